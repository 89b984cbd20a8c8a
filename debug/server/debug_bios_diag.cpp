#include "debug/server/debug_bios_diag.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/memory.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kTtyMax = 65536;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

extern "C" {

// The newest bytes the guest printed, two lower-case hex digits each.
void handle_guest_tty_dump(int id, const char* line) {
    const int asked = std::clamp(json_get_int(line, "tail", 4096), 0, kTtyMax);
    const size_t size = static_cast<size_t>(asked) * 2 + 256;
    std::unique_ptr<char, FreeDeleter> out(static_cast<char*>(std::malloc(size)));
    std::unique_ptr<char, FreeDeleter> bytes(static_cast<char*>(std::malloc(static_cast<size_t>(asked) + 1)));
    if (!out || !bytes) return debug_server_send_error(id, "oom");
    uint64_t total = 0;
    const uint32_t n = psx_guest_tty_snapshot(bytes.get(), static_cast<uint32_t>(asked), &total);
    size_t pos = 0;
    json_appendf(out.get(), size, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"", id,
                 static_cast<unsigned long long>(total), static_cast<unsigned long long>(n));
    for (uint32_t i = 0; i < n; ++i)
        json_appendf(out.get(), size, &pos, "%02x", static_cast<unsigned char>(bytes.get()[i]));
    json_appendf(out.get(), size, &pos, "\"}");
    debug_server_send_line(out.get());
}

void handle_kernel_bless(int id, const char*) {
    PsxKernelBlessStats s{};
    psx_kernel_bless_stats(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
        "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
        id, static_cast<unsigned long long>(s.bodies), static_cast<unsigned long long>(s.blessed),
        static_cast<unsigned long long>(s.mismatched), static_cast<unsigned long long>(s.native_hits),
        static_cast<unsigned long long>(s.verifies), static_cast<unsigned long long>(s.invalidations),
        static_cast<unsigned long long>(s.patch_ranges), static_cast<unsigned long long>(s.patch_skips));
}

void handle_synth_recurse(int, const char*) {}

}  // extern "C"
