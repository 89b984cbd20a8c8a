// Immediate-value overrides: configured guest instructions whose 16-bit
// immediate a mod replaces with one of the site's values, chosen per group
// by a selector that plug-ins set while they activate (offline only).
#pragma once

#include <stdint.h>

#include "host/config_layer/config_neighbours.h"

extern "C" {

// Non-zero while a selector is set and a site exists; the interpreter
// patches fetched words only then.
extern uint32_t g_psx_mod_immediate_live;

// Replaces the site table (at most 4096 kept); returns the sites kept.
int32_t psx_mod_immediate_set_sites(const PsxModImmediateSite* sites, int32_t count);
int32_t psx_mod_immediate_site_count(void);
void psx_mod_immediate_reset(void);
int psx_mod_immediate_begin_session(int online);
void psx_mod_immediate_begin_activation(void);
void psx_mod_immediate_end_activation(void);
// 1 stored with a site configured; 0 otherwise (also refused while online).
int psx_mod_set_immediate_selector(uint32_t group, uint32_t selector);
uint32_t psx_mod_immediate_selector(uint32_t group);
uint32_t psx_mod_immediate_select(uint32_t group);
int psx_mod_immediate_session_valid(void);
uint32_t psx_mod_immediate_patch(uint32_t address, uint32_t word);
}
