#include "tests/fakes/debug/fake_debug_server_host.h"

#include "debug/server/debug_server_neighbours.h"
#include "host/diagnostics/debug_status.h"
#include "host/input/debug_input.h"
#include "host/menu/disc_menu.h"
#include "runtime/devices/cdrom/cdrom_tray.h"
#include "runtime/execution/dispatch_bookkeeping.h"

#include <cstdio>
#include <mutex>

struct CPUState;

namespace {
int s_push_ok = 1;
int s_menu_selected = 0;
}  // namespace

std::vector<FakeDebugHostCall>& fake_debug_host_calls() {
    static std::vector<FakeDebugHostCall> calls;
    return calls;
}

void fake_debug_host_set_push_result(int ok) {
    s_push_ok = ok;
}

extern "C" {

uint64_t s_frame_count = 0;
CPUState* debug_cpu_ptr = nullptr;

void starvation_watchdog_heartbeat(void) {}
void ls_suppress_begin(void) {}
void ls_suppress_end(void) {}
void psx_crash_trace_set_exit_origin(const char*) {}
uint64_t psx_segment_miss_total(void) {
    return 3;
}

int psx_debug_push_host_key(const char* name, int down, uint32_t modifiers) {
    fake_debug_host_calls().push_back({"key", name, down, static_cast<int>(modifiers)});
    return s_push_ok;
}
int psx_debug_push_host_button(const char* name, int down) {
    fake_debug_host_calls().push_back({"button", name, down, 0});
    return s_push_ok;
}
int psx_debug_push_host_mouse(float x, float y, int32_t wheel) {
    fake_debug_host_calls().push_back({"mouse", std::to_string(static_cast<int>(x)), static_cast<int>(y), wheel});
    return s_push_ok;
}
int32_t psx_debug_toggle_key(int32_t key, char* message, size_t size) {
    fake_debug_host_calls().push_back({"toggle", std::string(1, static_cast<char>(key)), 0, 0});
    if (message) std::snprintf(message, size, "unavailable (debug tools not built)");
    return 0;
}
int32_t psx_debug_menu_host_json(char* buf, size_t size) {
    return std::snprintf(buf, size, "\"provider\":\"fake\",\"open\":false");
}

int psx_runtime_menu_open(void) {
    return 0;
}
void psx_runtime_menu_close(void) {}
int psx_runtime_menu_is_open(void) {
    return 0;
}
void psx_runtime_menu_input(int, int) {}
int psx_runtime_menu_select_disc(int n) {
    if (n < 1) return 0;
    s_menu_selected = n;
    return 1;
}
int psx_runtime_menu_insert(void) {
    return 0;
}
int psx_runtime_menu_selected_disc(void) {
    return s_menu_selected;
}
int psx_disc_tray_mounted_disc(void) {
    return 1;
}
uint64_t psx_disc_tray_log(const PsxDiscTrayLogRecord** ring) {
    if (ring) *ring = nullptr;
    return 0;
}

}  // extern "C"
