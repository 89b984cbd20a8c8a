// What the save-state menu, the rewind panel and the load resynchronisation
// call in other subsystems: the starvation watchdog, the netplay host's
// synchronised slot requests, the projection passes, the mod runtime and the
// replay identity (setup/disc/disc_resolve.cpp follows a disc). savestate_defaults.cpp
// holds stand-ins for the netplay requests until their owner lands.
#pragma once

#include <cstdint>

#include "debug/freeze_heartbeat.h"

extern "C" {

void starvation_watchdog_heartbeat(void);
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
void mod_runtime_on_savestate_loaded(void);
void replay_identity_follow_disc(const char* serial, const char* image_path);

}  // extern "C"
