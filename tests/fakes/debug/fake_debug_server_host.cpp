/*
 * Backs the debug server's commands with a small guest machine and a log of the host calls they
 * make. Guest bytes live in one array that the read, host-write and peek functions share, while
 * stores and I/O loads are also recorded for the suite. Input pushes append to one call list and
 * answer with the result a test has set. The setters write the same variables the C getters
 * return, so a change shows at the next call. Nothing here resets this state, so values and lists
 * carry over between tests until a test puts them back.
 */
#include "tests/fakes/debug/fake_debug_server_host.h"

#include "debug/crash_trace.h"
#include "debug/server/debug_server_neighbours.h"
#include "host/diagnostics/debug_status.h"
#include "host/input/debug_input.h"
#include "host/menu/disc_menu.h"
#include "runtime/devices/cdrom/cdrom_tray.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/precise/interp_probes.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"

#include <cstdio>
#include <cstring>
#include <mutex>

struct CPUState;

namespace {
int s_push_ok = 1;
int s_menu_selected = 0;
constexpr uint32_t kFakeRamBytes = 2u << 20;
uint8_t s_ram[kFakeRamBytes];
int s_io_loads = 0;
std::function<void()> s_menu_host_hook;
int s_exec_phase = 0;
const uint32_t* s_pgxp_frame = nullptr;

bool in_ram(uint32_t addr) {
    // Dropping the top three bits makes the segments equal: 0x80010000 and 0xA0010000 both become
    // 0x00010000, below 2 MB. 0x1F801070 stays far above the limit and counts as outside RAM.
    return (addr & 0x1FFFFFFFu) < kFakeRamBytes;
}
}  // namespace

uint8_t* fake_guest_ram() {
    return s_ram;
}
int fake_guest_io_loads() {
    return s_io_loads;
}
std::vector<std::pair<uint32_t, uint8_t>>& fake_guest_host_stores() {
    static std::vector<std::pair<uint32_t, uint8_t>> stores;
    return stores;
}
void fake_guest_put_word(uint32_t addr, uint32_t value) {
    // The mask folds the address into the array with no range check, so 0x80010004 lands at offset
    // 0x10004. Copying bytes also allows an unaligned address.
    std::memcpy(s_ram + (addr & (kFakeRamBytes - 1)), &value, 4);
}
void fake_guest_set_cycle(uint64_t cycle) {
    psx_cycle_count = cycle;
}
void fake_set_menu_host_hook(std::function<void()> hook) {
    s_menu_host_hook = std::move(hook);
}
void fake_set_interp_active(int active) {
    g_dirty_interp_active = active;
}
void fake_set_exec_phase(int phase, uint32_t native_unit) {
    s_exec_phase = phase;
    // The unit goes into the global itself, so code reading it in place and both overlay_loader
    // getters see the same value.
    g_overlay_native_inprogress = native_unit;
}
const uint32_t* fake_pgxp_frame_source() {
    return s_pgxp_frame;
}

std::vector<FakeDebugHostCall>& fake_debug_host_calls() {
    static std::vector<FakeDebugHostCall> calls;
    return calls;
}

void fake_debug_host_set_push_result(int ok) {
    // The result changes only the answer: a push that reports failure is still added to the call
    // list.
    s_push_ok = ok;
}

extern "C" {

uint64_t s_frame_count = 0;
// The owners' state the event ring and the dispatch hook read in place.
uint64_t psx_cycle_count = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t* g_psx_cyc_local_acc = nullptr;
uint32_t g_overlay_native_inprogress = 0;
int g_dirty_interp_active = 0;
CPUState* debug_cpu_ptr = nullptr;
uint32_t g_psx_ram_size = kFakeRamBytes;
PsxCycleSampleHook psx_cycle_sample_hook = nullptr;
uint32_t psx_cycle_sample_period = 0;

int psx_exec_phase(void) {
    return s_exec_phase;
}
int psx_get_in_exception(void) {
    return 0;
}
uint32_t overlay_loader_native_inprogress(void) {
    return g_overlay_native_inprogress;
}
uint32_t overlay_loader_get_inprogress(void) {
    return g_overlay_native_inprogress;
}
int dirty_ram_interp_is_active(void) {
    return g_dirty_interp_active;
}

void pgxp_set_trace_sources(const uint32_t*, const uint32_t* frame) {
    s_pgxp_frame = frame;
}
uint32_t i_stat = 0x0001;
uint32_t i_mask = 0x000D;
CallRetEntry g_callret_ring[kCallRetRing];
uint64_t g_callret_seq = 0;
uint32_t g_callret_lo = 0;
uint32_t g_callret_hi = 0;

int callret_armed(void) {
    // The range is half open, so equal bounds, as at the start with 0 and 0, mean not armed.
    return g_callret_lo < g_callret_hi ? 1 : 0;
}

// RAM is tried first and has no side effect. Outside it each read gives 0x5A, and only the exact
// address kFakeIoAddr adds to the load count; the same register through another segment does not.
uint8_t psx_read_byte(uint32_t addr) {
    if (in_ram(addr)) return s_ram[addr & (kFakeRamBytes - 1)];
    if (addr == kFakeIoAddr) ++s_io_loads;
    return 0x5A;
}
uint32_t psx_read_word(uint32_t addr) {
    uint32_t w = 0;
    // The highest byte is read first, so the byte at addr ends up lowest. A word read at
    // kFakeIoAddr counts one load, not four, because the other three addresses do not match, and
    // returns 0x5A5A5A5A.
    for (int i = 3; i >= 0; --i) w = (w << 8) | psx_read_byte(addr + static_cast<uint32_t>(i));
    return w;
}
void psx_host_write_byte(uint32_t addr, uint8_t value) {
    // The store is logged before the range test, so a write outside RAM shows in the list although
    // it changes no memory.
    fake_guest_host_stores().push_back({addr, value});
    if (in_ram(addr)) s_ram[addr & (kFakeRamBytes - 1)] = value;
}
uint32_t crash_peek_guest(uint32_t addr, void* dst, uint32_t len) {
    if (!in_ram(addr)) return 0;
    const uint32_t off = addr & (kFakeRamBytes - 1);
    // The copy is cut at the end of RAM: 4 bytes asked at offset 0x1FFFFE give 2. The caller has
    // to use the returned count, which is 0 outside RAM, where dst stays untouched and no I/O load
    // is counted.
    const uint32_t n = off + len > kFakeRamBytes ? kFakeRamBytes - off : len;
    std::memcpy(dst, s_ram + off, n);
    return n;
}
uint64_t psx_get_cycle_count(void) {
    return psx_cycle_count;
}

int sio_get_pad_buttons(void) {
    return 0xFFEF;
}
uint16_t sio_peek_stat(void) {
    return 0x0005;
}
uint16_t sio_peek_ctrl(void) {
    return 0x1003;
}

void ls_suppress_begin(void) {}
void ls_suppress_end(void) {}
void psx_crash_trace_set_exit_origin(const char* origin) {
    std::fprintf(stderr, "exit origin: %s\n", origin);
}
uint64_t psx_segment_miss_total(void) {
    return 3;
}
uint32_t psx_segment_miss_unique(void) {
    return 2;
}
// Three misses: record n at pc 0x80010000 + 16n, bios for odd n; the summary
// holds the two distinct sites.
PsxSegmentMiss* psx_segment_miss_get(PsxSegmentMiss* out, uint64_t index) {
    // The index is not held to the total of three; the record is computed from whatever number
    // comes in. Index 1 gives pc 0x80010010 and kind 1, which psx_segment_miss_kind_name calls
    // "bios".
    const uint32_t n = static_cast<uint32_t>(index);
    *out =
        PsxSegmentMiss{index, 0x80010000u + 16 * n, 0x80020000u, 0x80030000u + n, 0x801FFF00u, 7 + n, n & 1};
    return out;
}
const char* psx_segment_miss_kind_name(uint32_t kind) {
    return kind == 1 ? "bios" : "game";
}
uint32_t psx_segment_miss_summary(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds,
                                  uint32_t n) {
    // At most two sites are written, fewer if the caller's arrays are shorter. Their counts, 2 and
    // 1, add up to psx_segment_miss_total, and the two sites match psx_segment_miss_unique; change
    // these together.
    const uint32_t k = n < 2 ? n : 2;
    for (uint32_t i = 0; i < k; ++i) {
        pcs[i] = 0x80010000u + 16 * i;
        homes[i] = 0x80020000u;
        counts[i] = 2 - i;
        kinds[i] = i;
    }
    return k;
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
    // The call record has one text and two integers, so x is kept as text, y in a and the wheel in
    // b. Fractions are cut off: x 12.7 is recorded as "12".
    fake_debug_host_calls().push_back(
        {"mouse", std::to_string(static_cast<int>(x)), static_cast<int>(y), wheel});
    return s_push_ok;
}
int32_t psx_debug_toggle_key(int32_t key, char* message, size_t size) {
    fake_debug_host_calls().push_back({"toggle", std::string(1, static_cast<char>(key)), 0, 0});
    // The message buffer is optional; the call is recorded whether or not one is given.
    if (message) std::snprintf(message, size, "unavailable (debug tools not built)");
    return 0;
}
int32_t psx_debug_menu_host_json(char* buf, size_t size) {
    // The hook runs before the reply is written, so what it does happens while the command is
    // still being handled.
    if (s_menu_host_hook) s_menu_host_hook();
    // The text is a run of members without outer braces, for the caller to place inside an object.
    // The result is the full length even if the buffer cut it short.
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
    // A number below 1 is refused and the earlier choice stays. There is no upper limit, and 0
    // from psx_runtime_menu_selected_disc means nothing has been chosen yet.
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

}  // extern "C"
