// The replay code's process-wide objects that the disc checks share: the code-tier pin flag,
// the digest prefetch thread, the identity lock and the serial used for export names. Kept
// apart from the functions so that a suite with its own replay fakes links only these.
#include <mutex>
#include <string>
#include <thread>

bool s_replay_overlay_pinned = false;
std::thread s_replay_digest_thread;
std::mutex s_replay_identity_mutex;
std::string s_replay_disc_serial;
