/*
 * Plays the shard loader and an always-configured code provider from one static record, which
 * tests steer and read through l3_fakes().
 */
#include "fakes/overlay/l3_fakes.h"

#include "runtime/execution/overlay/overlay_backend.h"

namespace {
L3Fakes s_fakes;

int fake_configured() {
    return 1;
}
int fake_request() {
    // The request is counted before the scripted answer is given, so refused requests show up in
    // the count too.
    s_fakes.provider_requests++;
    return s_fakes.provider_accepts;
}
int fake_busy() {
    return s_fakes.provider_busy;
}
void fake_poll() {}

const CodeProviderOps kProvider = {"gcc", fake_configured, fake_request, fake_busy, fake_poll, nullptr};
}  // namespace

L3Fakes& l3_fakes() {
    return s_fakes;
}

void l3_fakes_reset() {
    // Assigning a fresh record also restores provider_accepts to 1, so requests succeed again by
    // default.
    s_fakes = L3Fakes();
}

extern "C" {

void overlay_loader_check_cache(uint32_t, uint32_t) {
    s_fakes.check_cache_calls++;
}

int32_t overlay_loader_registered_count(void) {
    return s_fakes.registered_count;
}

uint64_t overlay_cache_moved_aside(void) {
    return s_fakes.moved_aside;
}

const CodeProviderOps* code_provider_active(void) {
    return &kProvider;
}

}  // extern "C"
