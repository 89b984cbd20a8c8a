// Native dispatch stand-ins for the shard loader's tests: tier hold, load
// freeze, witness admission counts and the running-unit stack, all set by
// the test through l1_dispatch_fake().
#include "fakes/overlay/l1_fakes.h"

#include "runtime/execution/overlay/overlay_loader.h"

L1DispatchFake& l1_dispatch_fake() {
    static L1DispatchFake fake;
    return fake;
}

extern "C" {

int overlay_loader_tier_held(void) {
    return l1_dispatch_fake().tier_held;
}

void overlay_loader_witness_admission(int blocked) {
    ++l1_dispatch_fake().admission_checks;
    if (blocked) ++l1_dispatch_fake().blocked_admissions;
}

int overlay_loader_load_frozen(void) {
    return l1_dispatch_fake().tier_held || l1_dispatch_fake().load_frozen;
}

int overlay_loader_active_unit_count(void) {
    return l1_dispatch_fake().active_count;
}

int32_t overlay_loader_active_unit_at(int depth) {
    return depth >= 0 && depth < l1_dispatch_fake().active_count ? l1_dispatch_fake().active_units[depth]
                                                                 : -1;
}

}  // extern "C"
