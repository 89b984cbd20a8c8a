/*
 * Keeps one call list and one set of answers for the start-up suite: stages of start-up append
 * their name to the list and, where a test needs to steer them, return a stored result. Message
 * boxes go to a separate list with its own install step. Tests reset first and set their answers
 * afterwards, because the reset replaces answers and records alike.
 */
#include "fakes/host/fake_host_neighbours.h"

#include "host/command_line.h"
#include "host/host_refusal.h"

#include <cstdio>

namespace {
FakeHostNeighbours s_fake;
std::vector<FakeMessageBox> s_boxes;

void note(const char* name) {
    s_fake.calls.emplace_back(name);
}

void record_box(const char* title, const char* text) {
    s_boxes.push_back(FakeMessageBox{title, text});
}
}  // namespace

FakeHostNeighbours& fake_host_neighbours() {
    return s_fake;
}

void fake_host_neighbours_reset() {
    s_fake = FakeHostNeighbours{};
    // These globals sit outside the struct, and regional::startup writes selected_disc, so one
    // test's disc would otherwise carry into the next.
    QuelvaronV4::regional::selected_disc.clear();
    QuelvaronV4::regional::profiles.clear();
    QuelvaronV4::regional::self.clear();
    g_fullscreen = 0;
}

std::vector<FakeMessageBox>& fake_message_boxes() {
    return s_boxes;
}

void fake_message_boxes_install() {
    // The boxes are emptied here and not by fake_host_neighbours_reset, so a test that counts them
    // has to call this itself.
    s_boxes.clear();
    host_set_message_box(record_box);
}

namespace QuelvaronV4 {

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& paths) {
    note("mod_audit_registered_plugins");
    // Replaces the earlier list, so only the latest audit's paths remain.
    s_fake.audited_paths = paths;
    return s_fake.audit;
}

std::vector<std::string> mod_registered_plugin_ids() {
    return s_fake.registered_ids;
}

namespace regional {
int startup(int, char**) {
    note("regional::startup");
    // Set whatever result is returned, so a test can pair a disc with any answer.
    selected_disc = s_fake.regional_disc;
    return s_fake.regional_result;
}
int handoff() {
    note("regional::handoff");
    return s_fake.regional_result;
}
}  // namespace regional

}  // namespace QuelvaronV4

extern "C" {

void launcher_boot_timing_mark(const char* label) {
    s_fake.marks.emplace_back(label ? label : "?");
}
void dorvik_launcher_set_preserve_sdl(int flag) {
    s_fake.preserve_sdl = flag;
}
void psx_game_codegen_forward_if_built(int, char**) {
    note("psx_game_codegen_forward_if_built");
}
int32_t psx_crash_trace_install_handlers(void) {
    note("psx_crash_trace_install_handlers");
    return 0;
}
int bios_phase_report_install(void) {
    note("bios_phase_report_install");
    return 1;
}
void native_share_report_install(void) {
    note("native_share_report_install");
}
void psx_crash_trace_set_exit_origin(const char* origin) {
    // Null leaves the previous origin, which is "unknown" after a reset.
    if (origin) s_fake.exit_origin = origin;
}
void psx_crash_trace_note_settings(int32_t format, int32_t expected, int32_t legacy_dropped) {
    // Holds three values after a call and none before one, so an empty vector means no call came.
    s_fake.settings_note = {format, expected, legacy_dropped};
}
void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe) {
    s_fake.pause_probe = probe;
}
// Weak: suites that also link the guest machine's fakes take theirs.
__attribute__((weak)) int psx_netplay_active(void) {
    return 0;
}
int host_pause_refuse_netplay(const char*) {
    // Follows whichever psx_netplay_active was linked, so a suite with a stronger definition
    // steers this answer too.
    return psx_netplay_active();
}
void psx_netplay_config_defaults(PsxNetplayConfig* config) {
    *config = PsxNetplayConfig{};
    snprintf(config->bind, sizeof config->bind, "%s", "0.0.0.0:7777");
    config->seats = 2;
}
void psx_netplay_apply_env(PsxNetplayConfig*) {
    note("psx_netplay_apply_env");
}
int g_fullscreen = 0;

}  // extern "C"

void host_startup_worker_start(const HostStartupOptions*) {
    note("host_startup_worker_start");
}
void host_startup_worker_join_quietly(void) {
    note("host_startup_worker_join_quietly");
}
int host_launcher_disc_check(HostStartupOptions*) {
    note("host_launcher_disc_check");
    return s_fake.disc_check_result;
}
void host_player_settings_handoff(const HostStartupOptions*) {
    note("host_player_settings_handoff");
}
bool host_sdl_start(void) {
    note("host_sdl_start");
    return s_fake.sdl_start_result;
}
void host_launcher_prepare(HostStartupOptions*) {
    note("host_launcher_prepare");
}
int host_launcher_handoff(HostStartupOptions*) {
    note("host_launcher_handoff");
    return s_fake.handoff_result;
}
int host_game_session(HostStartupOptions* options) {
    note("host_game_session");
    // A null path is stored as an empty text, since a std::string cannot be built from null.
    s_fake.session_disc = options->disc_path ? options->disc_path : "";
    return s_fake.session_result;
}
