/*
 * Gives debug callers the host's FMV skip settings and answers the debug key toggle with a fixed
 * "unavailable" text.
 */
#include "host/debug_status.h"

#include <cstdio>

#include "host/config_layer/host_config_state.h"
#include "host/host_startup.h"

extern "C" {

void debug_get_fmv_config(uint32_t* auto_skip, uint32_t* total_table, uint32_t* movie_id, uint32_t* no_xa_hold,
                          const char** config_path) {
    // Each output pointer may be null, so a caller can ask for just some values.
    if (auto_skip) *auto_skip = static_cast<uint32_t>(g_auto_skip_fmv);
    if (total_table) *total_table = g_fmv_skip_total_table;
    if (movie_id) *movie_id = g_fmv_skip_movie_id;
    if (no_xa_hold) *no_xa_hold = static_cast<uint32_t>(g_fmv_skip_no_xa_hold);
    // A missing path becomes the text "(null)", so the caller gets a printable string.
    if (config_path) *config_path = g_active_config_path ? g_active_config_path : "(null)";
}

int32_t psx_debug_toggle_key(int32_t /*key*/, char* message, size_t size) {
    if (message != nullptr && size > 0) std::snprintf(message, size, "%s", "unavailable (debug tools not built)");
    return 0;
}

}  // extern "C"
