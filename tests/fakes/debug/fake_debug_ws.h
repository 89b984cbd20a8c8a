// A scripted widescreen engine and GTE projection for the debug server's
// widescreen commands: settings recorded as given, depth statistics that
// restart after each read, a dome probe with scripted slots, one
// configured aspect-cone site, a census of scripted rows and the streamer's
// check (10 tiles, 2 differing).
#pragma once

#include <cstdint>

// The last display aspect and dome expansion given to the projection.
void fake_ws_aspect(int* num, int* den);
void fake_ws_dome(int* on, int* num, int* den);
// A projected depth the statistics count (beyond the threshold is far).
void fake_ws_note_depth(int sz);
// The probe's used slots: call site, hits and largest depth each.
void fake_ws_set_dome_slots(const uint32_t* sites, const uint32_t* counts, const int32_t* sizes, int n);
// The configured aspect-cone site (stored with bit 31 set; counters 1..8).
constexpr uint32_t kFakeConeSite = 0x00012340;
// Census rows the dump writes for any frame range.
void fake_ws_set_census_rows(int rows);
// The last culling-margin override and HUD tag-rectangle switch given.
int32_t fake_ws_margin_override(void);
int32_t fake_ws_hud_tag_rects(void);
