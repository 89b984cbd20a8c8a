/*
 * Hashes the disc, executable and BIOS on a background thread that holds the identity lock
 * throughout. Starting joins an earlier thread first; joining raises the cancel flag beforehand.
 */
#include "runtime/replay/replay_prefetch.h"

#include <cstdlib>

#include "runtime/replay/replay_identity.h"

namespace {

void prefetch_body() {
    std::lock_guard<std::mutex> lock(s_replay_identity_mutex);
    replay_identity_prefetch_disc_digest();
    replay_product_hash_locked();
}

void join_at_exit() {
    replay_digest_thread_join();
}

}  // namespace

extern "C" {

void replay_digest_prefetch_start(void) {
    // Assigning to a std::thread that is still joinable would terminate the process, so the
    // previous one is joined first.
    if (s_replay_digest_thread.joinable()) s_replay_digest_thread.join();
    // Registered after the thread object was constructed, so it runs before its destructor.
    static const bool registered = std::atexit(join_at_exit) == 0;
    (void)registered;
    s_replay_digest_thread = std::thread(prefetch_body);
}

void replay_digest_thread_join(void) {
    disc_digest_cache_cancel(1);
    if (s_replay_digest_thread.joinable()) s_replay_digest_thread.join();
}

void replay_digest_join(void) {
    replay_digest_thread_join();
}

}  // extern "C"
