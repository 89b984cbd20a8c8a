/*
 * Answers host, disc tray, mod and fallback-menu calls from one shared state object and records
 * what the code under test asked for. A test sets fields through fake_ingame_host(), runs the code
 * and reads the recorders back; a second shared object does the same for a menu provider. The
 * fallback menu and player 1's buttons follow the script only while `menu_scripted` is set, and
 * otherwise go to the real functions. Both objects live as long as the program, so each needs its
 * own reset between tests, and the provider's record gets its operations only in
 * fake_provider_reset().
 */
#include "fakes/host/fake_ingame_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/handoff/handoff_neighbours.h"
#include "host/ingame/ingame_menu.h"
#include "host/ingame/ingame_neighbours.h"
#include "host/ingame/menu_host.h"
#include "netplay/frontend/np_callbacks.h"
#include "setup/disc/disc_verify.h"

struct SDL_Window;

namespace {

FakeIngameHost s_host;
FakeProvider s_provider;
// A non-null handle with no window behind it: fit for null checks and comparisons, never for a
// real SDL call.
SDL_Window* const kFakeWindow = reinterpret_cast<SDL_Window*>(0x1000);

void note(const std::string& call) {
    s_provider.calls.push_back(call);
}

int32_t lobby_pending(void*) {
    ++s_host.lobby_asked;
    return s_host.launch_pending;
}
void lobby_pump(void*) {
    ++s_host.lobby_pumped;
}

// A null host or a version other than 1 changes only the recorded text. The return value is still
// `attach_result`, so a test has to look at `calls` to notice a bad host.
int p_attach(void*, void*, void*, const PsxMenuHost* host) {
    note(host && host->version == 1 ? "attach" : "attach(bad host)");
    return s_provider.attach_result;
}
int p_event(void*, const void*) {
    note("event");
    return s_provider.event_result;
}
// Leaves no entry in `calls`, so repeated queries do not clutter the recorded order.
int p_is_open(void*) {
    return s_provider.open;
}
// The text folds a nonzero value to 1 while `open` keeps the raw one: 5 is recorded as
// "set_open(1)" and p_is_open() then answers 5.
void p_set_open(void*, int open) {
    note(open ? "set_open(1)" : "set_open(0)");
    s_provider.open = open;
}
void p_draw(void*, int w, int h) {
    note("draw " + std::to_string(w) + "x" + std::to_string(h));
}
void p_detach(void*) {
    note("detach");
}

}  // namespace

FakeIngameHost& fake_ingame_host() {
    return s_host;
}

void fake_ingame_host_reset() {
    s_host = FakeIngameHost{};
    mh_reset_requests();
    g_lnch_netplay_available = true;
    // Starting from a fresh table drops the slots an earlier test installed before the two lobby
    // callbacks go in.
    g_lnch_netplay_callbacks = DorvikLauncherCNetplayCallbacks{};
    g_lnch_netplay_callbacks.launch_pending = lobby_pending;
    g_lnch_netplay_callbacks.pump = lobby_pump;
}

FakeProvider& fake_provider() {
    return s_provider;
}

void fake_provider_reset() {
    s_provider = FakeProvider{};
    // The initialiser is positional, so its entries must follow the field order of
    // PsxMenuProvider.
    s_provider.record = {1, "fake-menu", nullptr, p_attach, p_event, p_is_open, p_set_open, p_draw, p_detach};
}

// Player 1's held buttons have C++ linkage: the suite wraps the mangled name.
#define QV_P1_HELD "_Z20host_p1_held_buttonsv"
// The asm labels give these declarations the symbol names --wrap works with: calls to the mangled
// name arrive at __wrap_, and __real_ reaches the original function.
uint32_t real_p1_held_buttons() asm("__real_" QV_P1_HELD);
uint32_t scripted_p1_held_buttons() asm("__wrap_" QV_P1_HELD);

uint32_t scripted_p1_held_buttons() {
    if (!s_host.menu_scripted || s_host.pad_held.empty()) return real_p1_held_buttons();
    // The index stops at the last entry while `pad_reads` keeps counting: with two entries, reads
    // 0, 1, 2 and 3 use indexes 0, 1, 1 and 1. The empty check above must come first, because
    // size() - 1 would wrap on an empty list.
    const size_t i = std::min(s_host.pad_reads++, s_host.pad_held.size() - 1);
    return s_host.pad_held[i];
}

extern "C" {

int __wrap_psx_netplay_active(void) {
    return s_host.netplay;
}
SDL_Window* __wrap_host_frontend_window(void) {
    return s_host.window ? kFakeWindow : nullptr;
}
bool __wrap_SDL_SetWindowSize(SDL_Window*, int w, int h) {
    s_host.window_sizes.emplace_back(w, h);
    return true;
}
int __wrap_psx_disc_tray_disc_count(void) {
    return s_host.disc_count;
}
int __wrap_psx_disc_tray_mounted_disc(void) {
    return s_host.mounted;
}
const char* __wrap_psx_disc_tray_disc_path(int disc) {
    // Discs count from 1, so disc 2 is disc_paths[1]; 0, negative numbers and numbers past the
    // list give null. The returned pointer lasts only until the test changes that string or resets
    // the host.
    if (disc < 1 || disc > static_cast<int>(s_host.disc_paths.size())) return nullptr;
    return s_host.disc_paths[disc - 1].c_str();
}
int __wrap_psx_disc_tray_cycle(uint32_t disc, int origin) {
    // Recorded whatever the result is, and `mounted` stays as it was: a test that wants the new
    // disc to show sets it itself.
    s_host.cycles.emplace_back(static_cast<int>(disc), origin);
    return s_host.cycle_result;
}
int __wrap_cdrom_has_disc(void) {
    return s_host.has_disc;
}
uint32_t __wrap_psx_video_apply_live(const PsxHostVideoSettings* want) {
    s_host.video_applied.push_back(*want);
    return 0;
}
void __wrap_host_osd_push(const char* text, int32_t ms) {
    // A std::string cannot be built from a null pointer, so null text is stored as empty.
    s_host.osd.emplace_back(text ? text : "", ms);
}
void __wrap_netplay_soft_exit(const char* reason) {
    s_host.soft_exits.emplace_back(reason ? reason : "");
}
void __wrap_psx_request_return_to_lobby(void) {
    ++s_host.return_to_lobby;
}
void __wrap_shutdown_runtime(void) {
    ++s_host.shutdowns;
}

int __real_psx_runtime_menu_is_open(void);
void __real_psx_runtime_menu_close(void);
void __real_psx_runtime_menu_input(int key, int repeat);
void __real_debug_server_poll(void);

int __wrap_psx_runtime_menu_is_open(void) {
    return s_host.menu_scripted ? (s_host.menu_open ? 1 : 0) : __real_psx_runtime_menu_is_open();
}
void __wrap_psx_runtime_menu_close(void) {
    if (!s_host.menu_scripted) return __real_psx_runtime_menu_close();
    ++s_host.menu_closes;
    // Dropping the flag lets a loop that asks psx_runtime_menu_is_open() see its own close.
    s_host.menu_open = false;
}
void __wrap_psx_runtime_menu_input(int key, int repeat) {
    if (!s_host.menu_scripted) return __real_psx_runtime_menu_input(key, repeat);
    // The sign carries the repeat flag: key 5 is stored as 5 when pressed and as -5 when repeated.
    s_host.menu_keys.push_back(repeat ? -key : key);
}
void __wrap_debug_server_poll(void) {
    ++s_host.debug_polls;
    // Runs after the count and before the real poll, so on the first poll the hook already reads
    // `debug_polls` as 1.
    if (s_host.on_debug_poll) s_host.on_debug_poll();
    __real_debug_server_poll();
}

// The mod runtime's answers and recorders (wraps where the runtime defines
// the name, else over the weak stand-ins).
int __wrap_psx_mod_feature_active(const char*, const char*) {
    return s_host.feature_active;
}
int __wrap_psx_mod_feature_selected(const char*, const char*) {
    return s_host.feature_selected;
}
int __wrap_psx_mod_option_live_capable(const char*, const char*) {
    return s_host.live_capable;
}
int __wrap_psx_mod_option_live_host_only(const char*, const char*) {
    return s_host.host_only;
}
void __wrap_psx_mod_feature_set_option(const char* p, const char* f, const char* o, const char* v) {
    // Strings p, f, o and v are recorded as "set_option p f o=v"; all four must be non-null to be
    // joined.
    s_host.mod_calls.push_back(std::string("set_option ") + p + " " + f + " " + o + "=" + v);
}
int __wrap_psx_mod_set_option_live(const char* p, const char* f, const char* o, const char* v) {
    s_host.mod_calls.push_back(std::string("live ") + p + " " + f + " " + o + "=" + v);
    return 1;
}
void __wrap_psx_mod_feature_enable(const char* p, const char* f, int on) {
    s_host.mod_calls.push_back(std::string("enable ") + p + " " + f + (on ? " on" : " off"));
}
int __wrap_psx_mod_save_selection(void) {
    s_host.mod_calls.emplace_back("save");
    return 1;
}
int32_t __wrap_psx_mod_option_value(const char*, const char*, const char*, char* out, uint32_t size) {
    // With no value scripted, `out` is left untouched. Otherwise the text is cut to size - 1
    // characters and terminated, and the answer is 1 even when it was cut.
    if (s_host.option_value.empty()) return 0;
    std::snprintf(out, static_cast<size_t>(size), "%s", s_host.option_value.c_str());
    return 1;
}

}  // extern "C"
