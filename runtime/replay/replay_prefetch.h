// The background digest prefetch: one thread at a time computes the disc digest and the
// product digests while holding the replay identity lock, so that the first recording or
// playback does not wait for a whole-image hash.
#pragma once

#include <mutex>
#include <string>
#include <thread>

extern std::thread s_replay_digest_thread;
extern std::mutex s_replay_identity_mutex;
extern std::string s_replay_disc_serial;
extern bool s_replay_overlay_pinned;

extern "C" {
// Joins any previous prefetch, then starts a new one. The first call registers the join at exit.
void replay_digest_prefetch_start(void);
// Sets the cancel flag and joins the thread; the flag stays set.
void replay_digest_thread_join(void);
// The session end's join: the same, for a return to the lobby.
void replay_digest_join(void);
}
