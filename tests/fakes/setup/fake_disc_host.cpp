/*
 * Stands in for the host, guest, replay and netplay functions that the disc checks call, and
 * records what they were given in g_fake_disc. Calls whose relative order matters append to its
 * single log, while the others have their own lists or counters. The identity setters also log
 * whether the replay identity lock was held at that moment. fake_disc_reset restores the recorder
 * and the setup globals between tests.
 */
#include "fakes/setup/fake_disc_host.h"

#include <cstdio>
#include <future>

#include "host/host_picker.h"
#include "host/host_refusal.h"
#include "host/process_state/process_state.h"
#include "host/start_refusal.h"
#include "setup/disc/disc_content.h"
#include "setup/disc/disc_neighbours.h"
#include "setup/disc/disc_roster.h"
#include "setup/disc/disc_validate.h"
#include "setup/disc/disc_verify.h"
#include "setup/setup_neighbours.h"

namespace fs = std::filesystem;

FakeDiscHost g_fake_disc;

// ---- Host application core ----
int32_t g_headless = 1;
int32_t g_hidden_window = 0;
std::string s_picker_game_name;

void launcher_warning(const char* title, const std::string& text) {
    g_fake_disc.warnings.emplace_back(title ? title : "", text);
}

void player_refusal_notice(const char* title, const std::string& text) {
    // Null titles become empty strings here and in the other recorders, because building a
    // std::string from null is undefined.
    g_fake_disc.refusals.emplace_back(title ? title : "", text);
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text.c_str());
}

// The real picker prints how to pass the file on the command line when it cannot ask; here a
// decline is an empty script.
bool pick_runtime_file(const char* title, const char*, std::string* out, const char* option) {
    // Title and option are recorded before the script is consulted, so a declined prompt is still
    // visible to the test.
    g_fake_disc.pick_titles.push_back(title ? title : "");
    g_fake_disc.pick_options.push_back(option ? option : "");
    if (g_fake_disc.picks.empty()) return false;
    *out = g_fake_disc.picks.front();
    // Each answer serves one prompt; with two scripted picks, the third prompt is declined.
    g_fake_disc.picks.pop_front();
    return true;
}

extern "C" void psx_start_note_launcher(const char* row, const char* text) {
    g_fake_disc.notes.emplace_back(row ? row : "", text ? text : "");
}

extern "C" void host_osd_push(const char* text, int32_t duration_ms) {
    g_fake_disc.osd.emplace_back(text ? text : "", duration_ms);
}

// ---- Guest machine core and guest code execution ----
extern "C" {
const char* g_lnch_argv0 = "";
int fntrace_is_game_started(void) {
    return g_fake_disc.game_started;
}
void dirty_ram_register_text_image(uint32_t base, const uint8_t* bytes, uint32_t size) {
    ++g_fake_disc.text_registrations;
    g_fake_disc.text_base = base;
    // The bytes are copied, so the caller's buffer may go away after the call.
    g_fake_disc.text.assign(bytes, bytes + size);
}
void overlay_loader_tier_release(int holder) {
    g_fake_disc.log.push_back("tier_release(" + std::to_string(holder) + ")");
}

// ---- Replays ----
void replay_session_shutdown(void) {
    g_fake_disc.log.push_back("replay_shutdown");
}
int replay_session_state(void) {
    return g_fake_disc.replay_state;
}
void disc_digest_cache_cancel(int flag) {
    // The log keeps the flag's raw value, while digest_cancel reduces it to true or false.
    g_fake_disc.log.push_back("cancel(" + std::to_string(flag) + ")");
    g_fake_disc.digest_cancel = flag != 0;
}
void replay_digest_prefetch_start(void) {
    g_fake_disc.log.push_back("prefetch_start");
}

// ---- Netplay ----
void psx_lobby_set_disc_fp(const char* text) {
    // Null is stored as an empty string, which stays distinct from the initial "(unset)" of a call
    // that never came.
    g_fake_disc.lobby_fp = text ? text : "";
}
}  // extern "C"

namespace {
// Whether some thread holds the replay identity lock, asked from another thread.
bool identity_lock_held() {
    // The lock has to be tried from a second thread: on the owning thread, try_lock is undefined
    // for a plain mutex and succeeds for a recursive one. launch::async forces that thread, and
    // get() waits for its answer.
    return std::async(std::launch::async,
                      [] {
                          if (!s_replay_identity_mutex.try_lock()) return true;
                          s_replay_identity_mutex.unlock();
                          return false;
                      })
        .get();
}
std::string identity_entry(const char* what, const std::string& serial, const std::string& path) {
    // Only the file name is logged, so entries don't depend on the test's folder. Serial
    // SLUS-00001 with /tmp/a/game.cue under the lock gives "replay_identity(SLUS-00001,game.cue)
    // locked".
    return std::string(what) + "(" + serial + "," + fs::path(path).filename().string() + ")" +
           (identity_lock_held() ? " locked" : " unlocked");
}
}  // namespace

void replay_identity_set_disc(const std::string& serial, const std::string& path) {
    g_fake_disc.log.push_back(identity_entry("replay_identity", serial, path));
}
void input_route_session_set_disc(const std::string& serial, const std::string& path) {
    g_fake_disc.log.push_back(identity_entry("route_identity", serial, path));
}

QuelvaronV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path&) {
    return g_fake_disc.netplay_expect;
}

namespace QuelvaronV4 {
namespace regional {
int picked(const fs::path&) {
    // Counting the calls lets a test tell a catalogue that was never asked from one that answered
    // 0.
    ++g_fake_disc.picked_calls;
    return g_fake_disc.picked;
}
}  // namespace regional
}  // namespace QuelvaronV4

void fake_disc_reset() {
    // The atomic member removes copy and move assignment, so the record is destroyed and rebuilt
    // in place instead of being assigned a fresh one.
    g_fake_disc.~FakeDiscHost();
    new (&g_fake_disc) FakeDiscHost();
    g_headless = 1;
    g_hidden_window = 0;
    s_picker_game_name = "Velk";
    g_lnch_argv0 = "";
    // These globals live outside the recorder and would otherwise carry one test's disc
    // requirements and session values into the next.
    g_disc_metadata_roster.clear();
    g_route_disc_serials.clear();
    g_program_discs.clear();
    QuelvaronV4::required_disc_sha256().clear();
    QuelvaronV4::required_disc_fps().clear();
    s_wrong_disc_sentence.clear();
    g_lnch_expected_serial.clear();
    g_lnch_expected_crc = 0;
    g_lnch_has_crc = false;
    g_lnch_netplay_available = false;
    s_replay_overlay_pinned = false;
    s_replay_disc_serial.clear();
    g_launcher_disc_path.clear();
    g_session_disc_fp.clear();
    g_session_netplay_disc_ok = false;
}
