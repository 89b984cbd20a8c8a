/*
 * Answers the session and host input commands with JSON replies that echo the request's id.
 * Handlers read options from the raw request line, with -1 as the usual mark of a missing value,
 * call the input, pause, menu or tray code, and report its result. Quit and turbo only set flags
 * held here; the quit handler does not end the process itself but leaves that to whoever polls
 * debug_server_quit_requested.
 */
#include "debug/server/debug_session_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "host/ingame/host_pause.h"
#include "host/input/debug_input.h"
#include "runtime/devices/cdrom/cdrom_tray.h"
#include "runtime/execution/dispatch_bookkeeping.h"

#include <cstring>

extern "C" uint64_t s_frame_count;

namespace {

int s_turbo = 0;
int s_quit = 0;

const char* tf(int v) {
    return v ? "true" : "false";
}

void send_ok(int id, int ok) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, tf(ok));
}

// Press and release when "down" is missing or negative (no release after
// a failed press); else only the edge asked for.
template <typename Push>
int push_edges(int down, Push push) {
    // A down of 0 sends a lone release and 1 or more a lone press; -1, the callers' default, falls
    // through to the full tap.
    if (down >= 0) return push(down > 0 ? 1 : 0);
    return push(1) ? push(0) : 0;
}

}  // namespace

extern "C" {

void handle_ping(int id, const char*) {
    uint64_t miss_total = 0;
    int miss_unique = 0;
    debug_server_dispatch_miss_counts(&miss_total, &miss_unique);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%d,"
        "\"segment_miss_total\":%llu}",
        id, static_cast<unsigned long long>(s_frame_count), static_cast<unsigned long long>(miss_total),
        miss_unique, static_cast<unsigned long long>(psx_segment_miss_total()));
}

void handle_quit(int id, const char*) {
    // The reply is handed over before the flag goes up, so the client is answered before a poll of
    // debug_server_quit_requested can see the request.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    s_quit = 1;
}

int debug_server_quit_requested(void) {
    return s_quit;
}

void handle_pause(int id, const char*) {
    debug_server_send_error(id,
                            "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, "
                            "etc.) instead of synthesizing a snapshot");
}

void handle_continue(int id, const char*) {
    debug_server_send_error(id, "continue is removed (pause is removed; nothing to resume)");
}

void handle_step(int id, const char*) {
    debug_server_send_error(id,
                            "step is removed; query a ring buffer over the window of interest instead of "
                            "advancing N frames synchronously");
}

void handle_run_to_frame(int id, const char*) {
    debug_server_send_error(
        id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead");
}

void handle_host_key(int id, const char* line) {
    char name[64] = "";
    json_get_str(line, "name", name, sizeof name);
    const uint32_t mod = static_cast<uint32_t>(json_get_int(line, "mod", 0));
    send_ok(id, push_edges(json_get_int(line, "down", -1),
                           [&](int d) { return psx_debug_push_host_key(name, d, mod); }));
}

void handle_host_button(int id, const char* line) {
    char name[64] = "";
    json_get_str(line, "name", name, sizeof name);
    send_ok(id, push_edges(json_get_int(line, "down", -1),
                           [&](int d) { return psx_debug_push_host_button(name, d); }));
}

void handle_host_mouse(int id, const char* line) {
    const float x = static_cast<float>(json_get_int(line, "x", 0));
    const float y = static_cast<float>(json_get_int(line, "y", 0));
    send_ok(id, psx_debug_push_host_mouse(x, y, json_get_int(line, "wheel", 0)));
}

void handle_host_pause(int id, const char* line) {
    // 1 pushes a pause labelled debug and 0 pops one; any other value, or none, changes nothing
    // and just returns the current depth with ok true.
    const int on = json_get_int(line, "on", -1);
    int ok = 1;
    if (on == 1) ok = psx_host_pause_push("debug");
    else if (on == 0) psx_host_pause_pop();
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, tf(ok), psx_host_pause_depth());
}

void handle_debug_key(int id, const char* line) {
    const int key = json_get_int(line, "key", -1);
    char state[256] = "";
    int ok = 0;
    int ch = -1;
    // Maps 0 to 9 onto the characters '0' to '9' and 110 to 112 onto 'b' to 'd', so 111 becomes
    // 'c'. Other keys leave ch at -1, and the reply is ok false with an empty state.
    if (key >= 0 && key <= 9) ch = '0' + key;
    else if (key >= 110 && key <= 112) ch = 'b' + (key - 110);
    if (ch >= 0) {
        ok = psx_debug_toggle_key(ch, state, sizeof state) != 0;
        // Quotes and backslashes would break the hand-built JSON string below, so they become
        // apostrophes, which keeps the length unchanged.
        for (char* p = state; *p; ++p)
            if (*p == '"' || *p == '\\') *p = '\'';
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", id, tf(ok), state);
}

void handle_menu_host(int id, const char*) {
    // The reply splices body in after a comma, so the callee has to supply at least one bare JSON
    // member without enclosing braces.
    char body[768] = "";
    psx_debug_menu_host_json(body, sizeof body);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, body);
}

void handle_runtime_menu(int id, const char* line) {
    char op[32] = "";
    json_get_str(line, "op", op, sizeof op);
    // Stays 1 for close, input, status and a missing op; an unknown op sets 0. Menu and tray state
    // is read only after the operation, so the reply shows its outcome.
    int ok = 1;
    if (std::strcmp(op, "open") == 0) ok = psx_runtime_menu_open();
    else if (std::strcmp(op, "close") == 0) psx_runtime_menu_close();
    else if (std::strcmp(op, "select") == 0) ok = psx_runtime_menu_select_disc(json_get_int(line, "n", 0));
    else if (std::strcmp(op, "insert") == 0) ok = psx_runtime_menu_insert();
    else if (std::strcmp(op, "input") == 0) psx_runtime_menu_input(json_get_int(line, "button", -1), 0);
    else if (op[0] && std::strcmp(op, "status") != 0) ok = 0;
    const PsxDiscTrayLogRecord* ring = nullptr;
    const uint64_t total = psx_disc_tray_log(&ring);
    // The log index wraps at 32: with total 33 the newest record is at index 0. An empty or null
    // log gives 0.
    const int last = total && ring ? ring[(total - 1) % 32].result : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":%s,\"open\":%s,\"selected\":%d,\"mounted\":%d,\"tray_events\":%llu,\"last_result\":%d}", id,
        tf(ok), tf(psx_runtime_menu_is_open()), psx_runtime_menu_selected_disc(), psx_disc_tray_mounted_disc(),
        static_cast<unsigned long long>(total), last);
}

void handle_turbo(int id, const char* line) {
    int v = json_get_int(line, "enabled", -1);
    // Accepts on as a second spelling of enabled; the error goes out only when neither holds zero
    // or more.
    if (v < 0) v = json_get_int(line, "on", -1);
    if (v < 0) {
        debug_server_send_error(id, "missing enabled");
        return;
    }
    s_turbo = v != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo);
}

void handle_turbo_state(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo);
}

int debug_server_turbo_enabled(void) {
    return s_turbo;
}

void debug_server_wait_if_paused(void) {}

}  // extern "C"
