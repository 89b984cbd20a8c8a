// VR, stereo and render-pass diagnostics for debug clients: the VR bridge's
// status, views, input and hands and its enable and recentre controls; the
// render-pass counters, refusal switch and frame dumps; the stereo counters,
// capture records and pair dumps.
#pragma once

extern "C" {

void handle_openxr_stats(int id, const char* line);
void handle_openxr_views(int id, const char* line);
void handle_openxr_input(int id, const char* line);
void handle_openxr_hands(int id, const char* line);
void handle_openxr_control(int id, const char* line);
void handle_render_pass_stats(int id, const char* line);
void handle_render_pass_refuse(int id, const char* line);
void handle_render_pass_dump(int id, const char* line);
void handle_stereo_stats(int id, const char* line);
void handle_stereo_dump(int id, const char* line);

}  // extern "C"
