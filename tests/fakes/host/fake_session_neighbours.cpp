/*
 * Answers the mod, netplay and front-end calls of a session start from one shared record and notes
 * many of them by name in `calls`, in order. A test calls fake_session_reset(), changes the
 * answers it cares about, runs the start, then reads the calls, started configs and message boxes.
 * The netplay part also plays the admission wait: each poll counts a pass, each receive wait moves
 * a fake clock, and the peer and admission answers depend on the pass count. The host reads that
 * clock only after fake_session_drive_clock(true), which the reset does not undo.
 */
#include "fakes/host/fake_session_neighbours.h"

#include <cstdio>

#include "host/frame/host_time.h"
#include "host/host_refusal.h"
#include "host/session/session_neighbours.h"
#include "host/session/session_states.h"
#include "host/video/video_neighbours.h"
#include "mods/mod_netplay_profile.h"

namespace {
FakeSessionNeighbours s_fake;
std::vector<SessionBox> s_boxes;
// Kept outside the reset: its mask is rewritten whenever the profile is handed out, and static
// storage keeps the returned pointer valid.
PSXModNetplayProfile s_profile{};

void note(const std::string& name) {
    s_fake.calls.push_back(name);
}
void record_box(const char* title, const char* text) {
    s_boxes.push_back(SessionBox{title, text});
}
}  // namespace

FakeSessionNeighbours& fake_session() {
    return s_fake;
}

void fake_session_reset() {
    s_fake = FakeSessionNeighbours{};
    s_boxes.clear();
    // Installed on each reset, so boxes are recorded even if a test put in another handler.
    host_set_message_box(record_box);
}

namespace {
uint64_t fake_clock_now() {
    return s_fake.wait.clock_ns;
}
void fake_clock_sleep(uint32_t us) {
    // Moves the clock instead of waiting. The widening to 64 bits comes before the multiplication,
    // since 5,000,000 us is 5,000,000,000 ns, which does not fit in 32 bits.
    s_fake.wait.clock_ns += uint64_t{us} * 1000u;
}
}  // namespace

// A test that switches this on has to switch it off again, or later tests keep reading the fake
// clock.
void fake_session_drive_clock(bool on) {
    if (on) {
        host_time_set_source(fake_clock_now, fake_clock_sleep);
    } else {
        host_time_set_source(nullptr, nullptr);
    }
}

std::vector<SessionBox>& fake_session_boxes() {
    return s_boxes;
}

// The mod session is linked for real; the suites wrap its commit and the
// two netplay answers the session start reads, so each test scripts them.
extern "C" bool
__wrap__ZN11QuelvaronV418mod_runtime_commitERKNSt10filesystem7__cxx114pathERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEb(
    const std::filesystem::path&, std::string& error, bool) {
    note("mod_runtime_commit");
    // The error text is written only on failure, so after a success the caller's string is still
    // what it passed in.
    if (!s_fake.commit_ok) error = s_fake.commit_error;
    return s_fake.commit_ok;
}
// The name is already mangled, and extern "C" keeps it from being mangled again, so it matches the
// symbol the linker redirects to. The linker does not compare signatures: a change to the real
// function's parameters or return type must be repeated here by hand.
extern "C" bool __wrap__ZN11QuelvaronV431mod_runtime_netplay_view_activeEv() {
    return s_fake.netplay_view_active;
}
extern "C" std::string __wrap__ZN11QuelvaronV427mod_runtime_session_plan_fpB5cxx11Ev() {
    return s_fake.plan_fp;
}

namespace {
// Shared by the four netplay commits. The recorded name tells which one ran; they succeed or fail
// together through `netplay_commit_ok`, apart from `commit_ok`, but use the same `commit_error`
// text as the plain commit.
bool netplay_commit(const char* variant, std::string& error) {
    note(variant);
    if (!s_fake.netplay_commit_ok) error = s_fake.commit_error;
    return s_fake.netplay_commit_ok;
}
}  // namespace

// The mod runtime's netplay commits (wrapped: the program links the real
// ones).
extern "C" bool
__wrap__ZN11QuelvaronV426mod_runtime_commit_netplayERKNSt10filesystem7__cxx114pathERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const std::filesystem::path&, std::string& error) {
    return netplay_commit("mod_runtime_commit_netplay", error);
}
extern "C" bool
__wrap__ZN11QuelvaronV431mod_runtime_commit_netplay_viewERKNSt10filesystem7__cxx114pathERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const std::filesystem::path&, std::string& error) {
    return netplay_commit("mod_runtime_commit_netplay_view", error);
}
extern "C" bool
__wrap__ZN11QuelvaronV430mod_runtime_commit_for_netplayERKNSt10filesystem7__cxx114pathERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const std::filesystem::path&, std::string& error) {
    return netplay_commit("mod_runtime_commit_for_netplay", error);
}
extern "C" bool
__wrap__ZN11QuelvaronV437mod_runtime_commit_for_direct_netplayERKNSt10filesystem7__cxx114pathERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const std::filesystem::path&, std::string& error) {
    return netplay_commit("mod_runtime_commit_for_direct_netplay", error);
}
extern "C" bool __wrap__ZN11QuelvaronV427mod_runtime_savestate_scopeERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_(
    std::string& scope, std::string& error) {
    scope.clear();  // no mods: the empty content scope
    if (!s_fake.scope_ok) error = s_fake.scope_error;
    return s_fake.scope_ok;
}

extern "C" {
int __wrap_mod_texture_banks_begin_session(int) {
    // The recorded text differs from the function's name, so tests must search `calls` for
    // "mod_session_setup".
    note("mod_session_setup");
    return s_fake.banks_ok;
}
void __wrap_mod_runtime_activate_plugins(void) {
    // Not recorded in `calls`; a test that needs to know it ran can note that in its hook.
    if (s_fake.on_activate) s_fake.on_activate();
}
// The builtin enhancement packages as a player's launcher leaves them: the
// title's own resolution, rewind as the runtime's settings say, no look.
void __wrap_psx_host_enh_requests(PsxHostEnhRequests* out) {
    if (!out) return;
    *out = PsxHostEnhRequests{};
    out->resolution = {1, 0};
    out->crt = {0, -1, -1, 50};
    out->image = {0, -1, -1, -1};
    // Read from the runtime's globals at the time of the call, so rewind settings changed
    // beforehand show up here.
    out->rewind = {g_rewind_enabled ? 1 : 0, g_rewind_depth, g_rewind_interval};
}
const char* __wrap_mod_runtime_activation_error(void) {
    return s_fake.activation_error;
}
int __wrap_psx_mod_immediate_session_valid(void) {
    return s_fake.immediate_valid;
}
int32_t __wrap_psx_mod_netplay_aspect(void) {
    return s_fake.mod_aspect;
}
const PSXModNetplayProfile* __wrap_psx_mod_netplay_profile(void) {
    if (s_fake.mod_aspect == 0) return nullptr;
    // The aspect code is used as a bit number: code 3 gives the mask 8. Codes must stay within 1
    // to 31 for the shift to be valid; 0 has already returned as no profile.
    s_profile.aspect_mask = 1u << s_fake.mod_aspect;
    return &s_profile;
}
int __wrap_psx_mod_netplay_set_aspect(int32_t code) {
    note("psx_mod_netplay_set_aspect:" + std::to_string(code));
    // Code 0 is taken in every case. With `mod_aspect_accepted` at its default of 0, any other
    // code is refused, though the attempt is still recorded.
    return code == 0 || code == s_fake.mod_aspect_accepted;
}
int __wrap_psx_mod_netplay_requires_texture_banks(void) {
    return s_fake.texture_banks_required;
}
// Without a __wrap_ prefix this is the symbol's own definition, so a program that also links
// another one gets a duplicate symbol.
void text_xlate_set_language(const char* language) {
    note(std::string("text_xlate_set_language:") + language);
}
// The real admission is linked; the session's suites put this answer in front of it.
int __wrap_input_route_session_admit(const char*) {
    return s_fake.route_admitted;
}
int psx_netplay_start(const PsxNetplayConfig* config) {
    note("psx_netplay_start");
    // Stored by value and even when the scripted result is a failure. psx_netplay_input_delay()
    // reads the latest entry.
    s_fake.netplay_started.push_back(*config);
    return s_fake.netplay_start_result;
}
int __wrap_netplay_seat_refusal(int32_t kind, int32_t player, char* reason, int32_t size) {
    note("netplay_seat_refusal:" + std::to_string(kind) + ":" + std::to_string(player));
    // The reason buffer is written only on a refusal; otherwise it keeps the caller's contents.
    if (s_fake.seat_refused) std::snprintf(reason, static_cast<size_t>(size), "%s", "this seat needs a pad");
    return s_fake.seat_refused;
}
const char* __wrap_netplay_start_failure(int, const PsxNetplayConfig*) {
    return "the peer did not answer";
}
const char* psx_netplay_transport_name(void) {
    return "udp";
}
// The started session's delay: the asked one, raised to 5 in rollback as
// the session does.
int psx_netplay_input_delay(void) {
    // Before any start the answer is 2.
    if (s_fake.netplay_started.empty()) return 2;
    const PsxNetplayConfig& c = s_fake.netplay_started.back();
    // In rollback a delay of 2 becomes 5, while 7 stays 7 and 0 stays 0; without rollback 2 stays
    // 2.
    return c.rollback && c.input_delay >= 1 && c.input_delay < 5 ? 5 : c.input_delay;
}
void psx_netplay_bind_cpu(CPUState*) {}
void psx_netplay_bind_guest_saves(void) {}
// The soft exit is linked for real (it would end the test program); the
// suite wraps it.
void __wrap_netplay_soft_exit(const char* reason) {
    note(std::string("netplay_soft_exit:") + reason);
}
uint32_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void) {
    return s_fake.boot_mismatch_since_ms;
}
int psx_netplay_is_running(void) {
    return s_fake.wait.running;
}
uint32_t psx_netplay_sim_tick(void) {
    return s_fake.wait.sim_tick;
}
int psx_netplay_peer_disconnected(uint32_t timeout_ms) {
    s_fake.wait.liveness_timeouts.push_back(timeout_ms);
    // The + 1 counts the pass under way, whose poll has not happened yet: with `peer_gone_on_pass`
    // at 3, the peer is gone as soon as two polls are done. At 0 it never leaves.
    return s_fake.wait.peer_gone_on_pass && s_fake.wait.passes + 1 >= s_fake.wait.peer_gone_on_pass;
}
int psx_netplay_in_load_barrier(void) {
    return s_fake.wait.state_barrier;
}
int psx_netplay_running_liveness_timeout_ms(void) {
    return 5000;
}
int psx_netplay_input_desync(uint32_t* tick, uint32_t* local, uint32_t* remote) {
    // Counts down by one per call: at 2, two calls report a mismatch and the third returns 0 with
    // the outputs untouched.
    if (s_fake.wait.desync_passes <= 0) return 0;
    --s_fake.wait.desync_passes;
    *tick = 77;
    *local = 0x11111111;
    *remote = 0x22222222;
    return 1;
}
int psx_netplay_needs_local_sample(void) {
    return s_fake.wait.needs_sample;
}
void psx_netplay_stage_local(const PsxNetPad* pad) {
    s_fake.wait.staged.push_back(*pad);
}
int psx_netplay_poll_admit(void) {
    // Counted before the comparison, so an `admit_on_pass` of 1 admits on the first poll and 3
    // refuses twice, then admits from the third on. At 0 no poll admits.
    ++s_fake.wait.passes;
    return s_fake.wait.admit_on_pass && s_fake.wait.passes >= s_fake.wait.admit_on_pass;
}
int psx_netplay_wait_recv(int ms) {
    // No datagram ever arrives, but the wait uses up its time: 1 ms adds 1,000,000 ns, so a loop
    // on the fake clock reaches its timeouts without real delay. `ms` must not be negative, as the
    // cast would turn it into a huge step.
    s_fake.wait.clock_ns += uint64_t(ms) * 1000000u;
    return 0;
}
}  // extern "C"

// The session's renderer choice and front-end, reached through the linker's
// wrap (tests/host/CMakeLists.txt): recorded, and the front-end answers what
// the test asks.
extern "C" int __wrap__Z28host_session_renderer_choiceP18HostStartupOptions(HostStartupOptions*) {
    note("renderer_choice");
    return -1;
}
extern "C" int __wrap__Z22host_session_front_endP18HostStartupOptions(HostStartupOptions*) {
    note("front_end");
    return s_fake.front_end_result;
}

// Defined outright with C++ linkage, hence outside the extern "C" blocks. The PlayerInput is left
// alone; only the device and mode are recorded.
void set_player_device(PlayerInput*, const char* device, int32_t mode) {
    note(std::string("set_player_device:") + device + ":" + std::to_string(mode));
}
