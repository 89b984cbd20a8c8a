// Widescreen tuning and inspection for debug clients: native widescreen and
// its projection correction, the GTE aspect, dome expansion and far-depth
// threshold, the backdrop stretch, margin and debug selection, the culling
// margin override, HUD tag rectangles, tag statistics, one aspect-cone
// site, the UI prepass, the backdrop ring, the primitive census and the
// background streamer's check.
#pragma once

extern "C" {

void handle_ws_nw(int id, const char* line);
void handle_ws_aspect(int id, const char* line);
void handle_ws_dome(int id, const char* line);
void handle_ws_far_threshold(int id, const char* line);
void handle_ws_dome_probe(int id, const char* line);
void handle_ws_backdrop_stretch(int id, const char* line);
void handle_ws_dbg_stretch(int id, const char* line);
void handle_ws_backdrop_margin(int id, const char* line);
void handle_ws_margin(int id, const char* line);
void handle_ws_hud_mode(int id, const char* line);
void handle_ws_tag_stats(int id, const char* line);
void handle_ws_aspect_cone_site(int id, const char* line);
void handle_ws_ui_groups(int id, const char* line);
void handle_ws_backdrop_ring(int id, const char* line);
void handle_ws_census(int id, const char* line);
void handle_qurn_freshfix(int id, const char* line);

}  // extern "C"
