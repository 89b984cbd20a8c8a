// The session's save-state and rewind identity: the slot store's folder, BIOS
// and game identity and disc scope, the rewind history's settings, and a
// state load staged from the environment for the first frame.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct HostStartupOptions;

// Rewind options the launcher and the runtime menu set.
extern "C" int32_t g_rewind_enabled;
extern "C" int32_t g_rewind_depth;
extern "C" int32_t g_rewind_interval;

// Disc number to disc path for the discs this session has mounted.
extern std::map<int32_t, std::string> g_session_disc_images;

// The save-state disc scope: the selected disc (or program disc) of a set of
// several, else 0.
int32_t host_session_state_disc_scope(const HostStartupOptions* o);

// PSX_LOAD_SLOT's text as a slot: a whole decimal number 0..11, else -1.
int32_t host_load_slot_parse(const char* text);

// Configures save states, rewind and the staged load when the game's code
// range is known; `disc` is the mounted disc's path (empty without a disc).
void host_session_configure_states(const HostStartupOptions* o, const std::string& disc);
