/*
 * Answers the mod snapshot calls from three file-level variables, which the mod_snapshot_fake
 * functions set and read back. Capture hands out a heap copy of one fixed snapshot, and read
 * accepts what validate accepts and counts it. The variables outlive a test, so reset() puts back
 * the defaults: ready, no provider, no reads.
 */
#include "fakes/state/mod_snapshot_fake.h"

#include <stdlib.h>
#include <string.h>

#include "runtime/state/state_neighbours.h"

namespace {
constexpr uint32_t kCookie = 0x4D4F4431u;
constexpr uint8_t kSnapshot[8] = {'M', 'S', 'N', 'P', 1, 2, 3, 4};
bool s_ready = true;
bool s_provider = false;
int s_reads = 0;
}  // namespace

namespace mod_snapshot_fake {
void reset() {
    s_ready = true;
    s_provider = false;
    s_reads = 0;
}
void ready(bool on) {
    s_ready = on;
}
void provider_active(bool on) {
    s_provider = on;
}
int reads() {
    return s_reads;
}
}  // namespace mod_snapshot_fake

extern "C" {

int psx_mod_snapshot_ready(void) {
    return s_ready;
}
int psx_mod_snapshot_capture(uint8_t** out_buffer, uint32_t* out_size) {
    *out_buffer = nullptr;
    *out_size = 0;
    // Having no provider still counts as success, with a null buffer and size 0.
    if (!s_provider) return 1;
    *out_buffer = (uint8_t*)malloc(sizeof kSnapshot);
    if (!*out_buffer) return 0;
    memcpy(*out_buffer, kSnapshot, sizeof kSnapshot);
    *out_size = sizeof kSnapshot;
    return 1;
}
uint32_t psx_mod_snapshot_layout_cookie(void) {
    return s_provider ? kCookie : 0;
}
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) {
    return cookie == psx_mod_snapshot_layout_cookie();
}
int psx_mod_snapshot_validate(const uint8_t* data, uint32_t size) {
    // Compares the size and the first four bytes, so eight bytes that differ in the last four
    // still pass.
    return s_provider && size == sizeof kSnapshot && memcmp(data, kSnapshot, 4) == 0;
}
int psx_mod_snapshot_read(const uint8_t* data, uint32_t size) {
    if (!psx_mod_snapshot_validate(data, size)) return 0;
    s_reads++;
    return 1;
}
void psx_mod_snapshot_notify_loaded(const uint8_t*, uint64_t) {}
// No title netplay profile forbids save states.
int psx_mod_netplay_savestates_supported(void) {
    return 1;
}

}  // extern "C"
