// What the two match exercisers share: the callback table the launcher
// would call, the launcher's frame pumped until something holds, and the
// launch record printed for the test scripts.
#pragma once

#include <chrono>
#include <cstdio>
#include <thread>

#include "netplay/frontend/np_callbacks.h"
#include "netplay/frontend/np_launch.h"

namespace np_exerciser {

inline const DorvikLauncherCNetplayCallbacks& T = g_lnch_netplay_callbacks;

// Pumps like the launcher's frame until `done` or 20 s.
template <typename F>
bool pump_until(F done) {
    for (int i = 0; i < 2000; ++i) {
        T.pump(nullptr);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

inline int fail(const char* program, const char* what) {
    const char* e = T.last_error(nullptr);
    std::fprintf(stderr, "%s: %s%s%s\n", program, what, e ? ": " : "", e ? e : "");
    return 1;
}

// "record ..." with the record's fields, then "key=..." with the match key
// in hex (for the harness peers; a test program only).
inline void print_record(const DorvikLauncherCNetplayLaunch& r) {
    std::printf("record local_slot=%d bind=%s peer=%s session=%u delay=%d prediction=%d players=%d mask=%u "
                "plan=%d\n",
                r.local_slot, r.bind, r.peer, r.session_id, r.input_delay, r.input_prediction, r.players,
                r.slot_mask, r.plan_present);
    uint8_t key[32];
    if (ae_np_launch_match_key(key, sizeof key) == 1) {
        std::printf("key=");
        for (uint8_t b : key) std::printf("%02x", b);
        std::printf("\n");
    }
    std::fflush(stdout);
}

}  // namespace np_exerciser
