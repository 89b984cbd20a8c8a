/*
 * Runs the first-run setup window and the progress window that takes its place while a job works.
 * draw_setup_wizard_modal is the per-frame entry: it polls the job, then draws either the progress
 * modal or the wizard, whose body is the embedded file picker, a host notice, the toolchain page
 * or the media page. Steps, paths and messages live in LauncherModel, so a page can be redrawn
 * from the model alone; Wiz carries only what one frame needs. A button that starts a job also
 * closes the wizard's popup, and the progress modal must be opened after that popup has ended.
 */
#include "launcher/pages/setup_wizard.h"

#include <algorithm>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/builtin_picker.h"
#include "launcher/pages/game_page.h"
#include "launcher/pages/launcher_artwork.h"
#include "launcher/pages/pick_request.h"
#include "launcher/shell/launcher_widgets.h"

#ifndef QUELVARON_TOOLCHAIN_SITE_BASE
#define QUELVARON_TOOLCHAIN_SITE_BASE "https://github.com"
#endif
#ifndef QUELVARON_TOOLCHAIN_REPO
// With this empty default toolchain_releases_url() returns an empty string and the release links
// are left out of the toolchain page.
#define QUELVARON_TOOLCHAIN_REPO ""
#endif

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";
constexpr const char* kRedumperUrl = "https://github.com/superg/redumper";
// disc_set passes this array with a count of 6; a pattern added here needs the count changed
// there.
const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

bool has_text(const char* s) {
    return s && *s;
}

// Drops a UTF-8 sequence left incomplete at the end of `s`.
void utf8_trim_tail(char* s) {
    size_t n = std::strlen(s);
    size_t lead = n;
    while (lead > 0 && (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80) --lead;
    // An empty string, or nothing but continuation bytes: there is no lead byte to judge by.
    if (lead == 0) return;
    const unsigned char c = static_cast<unsigned char>(s[lead - 1]);
    // The length the lead byte announces is compared with the bytes present. For "ab" followed by
    // E2 80, n is 4 and lead stops at 3; E2 wants 3 bytes, only 2 are there, so the string is cut
    // back to "ab".
    const size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (n - (lead - 1) < want) s[lead - 1] = '\0';
}

// snprintf whose cut never ends inside a UTF-8 sequence.
__attribute__((format(printf, 3, 4))) int cut_format(char* buf, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, size, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted to write, so a result of size or more means the text
    // was cut, and only then can its tail be broken. Callers get that wanted length back, not the
    // trimmed one.
    if (size > 0 && n >= 0 && static_cast<size_t>(n) >= size) utf8_trim_tail(buf);
    return n;
}

// The host's setup callbacks and texts (null outside a setup-capable host).
const DorvikLauncherCGameInfo* setup_info(const LauncherModel* m) {
    return m->setup_group ? m->info : nullptr;
}

bool toolchain_step(const LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    return g && g->toolchain_offered;
}

// The build's generated sources are missing: setup ends by itself once
// Generate is done.
bool generate_required(const LauncherModel* m) {
    return toolchain_step(m);
}

bool prepare_fn(const LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    return g && g->prepare_generate;
}

bool generate_offered(const LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = setup_info(m);
    // One callback is enough for the step. Which one it is decides the wording and the way it
    // starts, in generate_step.
    return g && (g->prepare_generate || g->generate_sources || g->prepare_disc);
}

// The step converts a dump (disc preparation) rather than generating code.
bool converts_only(const DorvikLauncherCGameInfo* g) {
    return g->prepare_disc && !g->prepare_generate && !g->generate_sources;
}

// Generate works on the chosen disc when the host prepares it itself.
bool prepare_selected_disc(const LauncherModel* m) {
    return prepare_fn(m);
}

const char* noun(const LauncherModel* m) {
    return has_text(m->media_noun) ? m->media_noun : "ROM";
}

const char* title(const LauncherModel* m) {
    return has_text(m->title) ? m->title : "this game";
}

bool file_readable(const LauncherModel* m) {
    // A path alone is not enough: a size text of "--" counts as no readable file.
    return m->media_loaded && m->media_path[0] && std::strcmp(m->media_size_text, "--") != 0;
}

bool bios_selectable(const LauncherModel* m) {
    return m->offers_bios_choice != 0;
}

SetupPlatform platform(const LauncherModel* m) {
    return setup_platform_class(m->system_name);
}

bool psx(const LauncherModel* m) {
    return platform(m) == SetupPlatform::PlayStation;
}

bool openbios(const LauncherModel* m) {
    return launcher_model_bundled_bios_offered(m) != 0;
}

// Lives on the stack of draw_setup_wizard_modal for one frame, so a picker callback must capture
// the model pointer and not this. closed goes with CloseCurrentPopup and keeps later steps of the
// same frame from closing again.
struct Wiz {
    LauncherModel* m;
    const LauncherTheme& t;
    bool closed = false;  // the popup was closed this frame
};

void muted_wrapped(const LauncherTheme& t, const char* text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ruv(t.text_muted), "%s", text);
    ImGui::PopTextWrapPos();
}

void heading(const LauncherTheme& t, const char* text) {
    ImGui::TextColored(ruv(t.accent_text), "%s", text);
}

void wrapped(const RuvColor& colour, const char* text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ruv(colour), "%s", text);
    ImGui::PopTextWrapPos();
}

// Ends with SameLine, so the next item drawn, the path, stands beside the mark.
void mark(const LauncherTheme& t, bool ok) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ruv(ok ? t.good : t.warning), "%s", ok ? "OK" : "Needed");
    ImGui::SameLine();
}

void path_text(const LauncherTheme& t, const char* path, const char* empty, float width, size_t cap) {
    char shown[260];
    const bool set = has_text(path);
    // cap limits the bytes in addition to the pixel width; the min() keeps a cap above 260 from
    // running past the buffer.
    elide_left(set ? path : empty, width, shown, std::min(cap, sizeof shown));
    ImGui::TextColored(ruv(set ? t.text : t.text_muted), "%s", shown);
}

// A null text draws nothing, so callers can pass a blocker straight on whether or not there is
// one.
void tip_any(const char* text) {
    if (text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// A text link through the launcher's one opener; a refusal lands on the
// error line.
void link(LauncherModel* m, const char* label, const char* url) {
    if (ImGui::TextLink(label)) {
        std::string error;
        if (!launcher_open_url(url, error)) cut_format(m->status_line, sizeof m->status_line, "%s", error.c_str());
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
}

std::string toolchain_releases_url() {
    const std::string repo = QUELVARON_TOOLCHAIN_REPO;
    return repo.empty() ? std::string() : std::string(QUELVARON_TOOLCHAIN_SITE_BASE) + "/" + repo + "/releases";
}

// job_text is shown as good news and status_line as a warning, so a failure has to be written to
// status_line to look like one.
void message_lines(const Wiz& w) {
    if (w.m->job_text[0]) {
        ImGui::Dummy(ImVec2(0, 2));
        wrapped(w.t.good, w.m->job_text);
    }
    if (w.m->status_line[0]) {
        ImGui::Dummy(ImVec2(0, 0));
        wrapped(w.t.warning, w.m->status_line);
    }
}

// Closes the wizard's popup when a job started: the progress modal takes
// over in this very frame.
void yield_to_job(Wiz& w) {
    if (!w.m->job_running || w.closed) return;
    ImGui::CloseCurrentPopup();
    w.closed = true;
}

// Begins with SameLine and therefore needs an item before it on the row. notice_page, where Quit
// stands alone, draws its own button for that reason.
void quit_button(LauncherModel* m) {
    ImGui::SameLine();
    if (ImGui::Button("Quit", ImVec2(100, 34))) m->exit_request = 2;
}

void toolchain_zip_section(Wiz& w) {
    LauncherModel* m = w.m;
    ImGui::TextUnformatted("Toolchain zip");
    muted_wrapped(w.t, "Pick a cmake-clang-v1-*.zip release asset of the toolchain repository (the same pack the "
                       "automatic download installs).");
    const std::string releases = toolchain_releases_url();
    if (!releases.empty()) link(m, "Toolchain releases", releases.c_str());
    mark(w.t, m->toolchain_zip[0] != '\0');
    path_text(w.t, m->toolchain_zip, "(none selected)", 320.0f, 220);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button("Browse zip\xE2\x80\xA6##tc", ImVec2(128, 32))) {
        PickRequest r;
        r.kind = PickKind::Open;
        r.title = "Select cmake-clang-v1 toolchain zip";
        r.patterns = {"*.zip"};
        r.filter_label = "Toolchain zip archives";
        if (m->toolchain_zip[0]) r.start_path = m->toolchain_zip;
        r.embedded = true;
        // May run after this draw has returned, when w no longer exists, hence the capture of the
        // model alone.
        r.on_done = [m](const char* path) {
            // A path that does not fit is refused with a note, never cut.
            if (!path || !launcher_pick_path_fits(m, path, sizeof m->toolchain_zip)) return;
            cut_format(m->toolchain_zip, sizeof m->toolchain_zip, "%s", path);
            m->status_line[0] = '\0';
        };
        ui_pick(m, std::move(r));
    }
    ImGui::PopStyleVar();
}

void toolchain_page(Wiz& w) {
    LauncherModel* m = w.m;
    const bool update = setup_toolchain_update_form(m);
    heading(w.t, update ? "Toolchain update" : "Build tools");
    char text[400];
    const DorvikLauncherCGameInfo* g = setup_info(m);
    // What is there already: nothing to install then, only to confirm.
    const char* found = !update && m->toolchain_present && g && has_text(g->toolchain_found_note)
                            ? g->toolchain_found_note
                            : nullptr;
    if (update)
        cut_format(text, sizeof text,
                      "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                      "install for this session, or install from an offline zip.",
                      title(m));
    else if (found)
        cut_format(text, sizeof text, "%s builds game sources on your machine with the build tools below.",
                   title(m));
    else
        cut_format(text, sizeof text,
                      "%s builds game sources on your machine. Install the portable cmake/clang pack "
                      "(cmake-clang-v1), or provide a matching zip for offline setup.",
                      title(m));
    muted_wrapped(w.t, text);
    if (found) {
        ImGui::Dummy(ImVec2(0, 6));
        wrapped(w.t.good, found);
    }
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::TextUnformatted("1. Portable toolchain");
    muted_wrapped(w.t, "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across "
                       "titles (no per-game version pin). Uncheck to browse a local zip instead (for offline "
                       "machines, grab a release asset from the repo below).");
    // In the plain install form the line appears only when at least one of the two versions is
    // known; the unknown one is shown as a dash. The update form shows it in any case.
    if (update || m->toolchain_installed[0] || m->toolchain_available[0]) {
        char line[160];
        cut_format(line, sizeof line, "Installed: %s   Latest: %s",
                      m->toolchain_installed[0] ? m->toolchain_installed : "\xE2\x80\x94",
                      m->toolchain_available[0] ? m->toolchain_available : "\xE2\x80\x94");
        ImGui::TextColored(ruv(update ? w.t.warning : w.t.good), "%s", line);
    }
    const std::string releases = toolchain_releases_url();
    ImGui::TextColored(ruv(w.t.text_muted), "Source / manual download:");
    if (!releases.empty()) {
        ImGui::SameLine();
        link(m, "cmake-clang-v1 releases", releases.c_str());
    }
    bool download = m->toolchain_download != 0;
    // A host's note locks the checkbox at its present value and gives the reason. The stored
    // choice itself is not changed here.
    const char* no_download = g && has_text(g->toolchain_download_note) ? g->toolchain_download_note : nullptr;
    if (no_download) ImGui::BeginDisabled();
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
                        &download)) {
        m->toolchain_download = download ? 1 : 0;
        if (download) m->status_line[0] = '\0';
    }
    if (no_download) {
        ImGui::EndDisabled();
        tip_any(no_download);
        wrapped(w.t.warning, no_download);
    }
    // A zip is asked for only when nothing else supplies the tools: the download is off and no
    // installed toolchain was reported by the host.
    if (!m->toolchain_download && !found) toolchain_zip_section(w);
    message_lines(w);
    ImGui::Dummy(ImVec2(0, 12));
    // Taken once before the button: starting the job may change the answer, and BeginDisabled and
    // EndDisabled must agree.
    const bool can = launcher_model_can_advance_toolchain(m) != 0;
    if (!can) ImGui::BeginDisabled();
    if (ImGui::Button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34)))
        launcher_model_start_ensure_toolchain(m);
    if (!can) ImGui::EndDisabled();
    if (!can) tip_any("Enable automatic download or select a toolchain zip");
    // Only marks the popup as closed. The rest of the page is still drawn in this frame, so
    // control must go on to the matching EndPopup.
    yield_to_job(w);
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Keep the installed toolchain for this session.");
    }
    quit_button(m);
}

void rebuild_heading(const Wiz& w) {
    LauncherModel* m = w.m;
    if (launcher_model_bios_prepare_available(m)) {
        heading(w.t, launcher_model_bios_prepare_title(m));
        muted_wrapped(w.t, launcher_model_bios_prepare_note(m));
        return;
    }
    heading(w.t, "Rebuild required for this BIOS");
    char text[400];
    // Both variants of the format need exactly one %s, because they share the title argument.
    cut_format(text, sizeof text,
                  openbios(m) ? "%s was built against a different BIOS. Keep your selection below and choose Generate "
                                "& rebuild to compile this one in (you need a disc image for that), or switch back to "
                                "OpenBIOS to play now."
                              : "%s was built against a different BIOS. Keep your selection below and choose Generate "
                                "& rebuild to compile this one in (you need a disc image for that).",
                  title(m));
    muted_wrapped(w.t, text);
}

void confirm_heading(const Wiz& w) {
    LauncherModel* m = w.m;
    char text[400];
    if (bios_selectable(m)) cut_format(text, sizeof text, "Confirm BIOS and %s", noun(m));
    else cut_format(text, sizeof text, "Confirm %s", noun(m));
    heading(w.t, text);
    // text can be overwritten here because heading() has already drawn it. The tests run from the
    // narrowest offer up: no BIOS choice at all, then a BIOS without PlayStation wording, then
    // PlayStation with or without OpenBIOS.
    if (!bios_selectable(m))
        cut_format(text, sizeof text,
                      "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was "
                      "cleared from settings.",
                      noun(m));
    else if (!psx(m))
        cut_format(text, sizeof text,
                      "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 previous "
                      "picks were cleared from settings.",
                      noun(m));
    else
        cut_format(text, sizeof text,
                      openbios(m) ? "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) "
                                    "and a Redump-style .cue with sibling .bin tracks so %s can launch. Your previous "
                                    "disc/BIOS picks were cleared from settings."
                                  : "This build is already generated. Select a PlayStation BIOS and a Redump-style .cue "
                                    "with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were "
                                    "cleared from settings.",
                      title(m));
    muted_wrapped(w.t, text);
}

void setup_required_heading(const Wiz& w) {
    LauncherModel* m = w.m;
    heading(w.t, "Setup required");
    char text[400];
    const SetupPlatform p = platform(m);
    const bool bios = bios_selectable(m);
    // Tested before the BIOS question, so a Super Nintendo title gets a text without a BIOS even
    // if the host offers a choice. The remaining platforms speak of a BIOS only when one can be
    // selected, except that the PlayStation text leaves it to the step below.
    if (p == SetupPlatform::SuperNintendo)
        cut_format(text, sizeof text,
                      "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                      "legally own this dump).",
                      title(m), noun(m));
    else if (!bios)
        cut_format(text, sizeof text,
                      "%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                      "dump).",
                      title(m), noun(m));
    else if (p == SetupPlatform::PlayStation)
        cut_format(text, sizeof text, "%s needs a %s to launch. You must legally own the dumps.", title(m), noun(m));
    else if (p == SetupPlatform::GameBoyAdvance)
        cut_format(text, sizeof text,
                      "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                      "(you must legally own these dumps).",
                      title(m), noun(m));
    else
        cut_format(text, sizeof text,
                      "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                      "legally own these dumps).",
                      title(m), noun(m));
    muted_wrapped(w.t, text);
}

void bios_step(Wiz& w) {
    LauncherModel* m = w.m;
    const SetupPlatform p = platform(m);
    // The bundled OpenBIOS is what makes this step optional, and it counts for PlayStation only.
    const bool ob = p == SetupPlatform::PlayStation && openbios(m);
    // These defaults serve the consoles without wording of their own; the branches below replace
    // only what differs, so GBA keeps the "(none selected)" text.
    const char* head = "1. BIOS";
    const char* note = "Browse for a BIOS image required by this console.";
    const char* empty = "(none selected)";
    const char* pick = "Select BIOS file";
    if (p == SetupPlatform::PlayStation) {
        head = ob ? "1. PlayStation BIOS (optional)" : "1. PlayStation BIOS";
        note = ob ? "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB)."
                  : "This build needs a PlayStation BIOS image (exactly 512 KB). Select your own dump.";
        empty = ob ? "OpenBIOS" : "(none selected)";
        pick = "Select PlayStation BIOS";
    } else if (p == SetupPlatform::GameBoyAdvance) {
        head = "1. GBA BIOS (required)";
        note = "Select gba_bios.bin (16 KB, SHA-1 starting 300c20df), dumped from your own Game Boy Advance. Setup "
               "packages do not ship a redistributable GBA BIOS.";
        pick = "Select GBA BIOS (gba_bios.bin)";
    }
    ImGui::TextUnformatted(head);
    muted_wrapped(w.t, note);
    // Follows bios_usable and not the path: with OpenBIOS in use the path is empty, yet the step
    // can be complete.
    mark(w.t, m->bios_usable != 0);
    path_text(w.t, m->settings.BiosPath, empty, 300.0f, 220);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    // The last argument asks for the embedded picker, which wizard_body draws in place of the
    // pages.
    if (ImGui::Button("Browse BIOS##setup", ImVec2(120, 32))) request_bios_picker(m, pick, true);
    if (ob) {
        ImGui::SameLine();
        const bool chosen = m->settings.BiosPath[0] != '\0';
        if (!chosen) ImGui::BeginDisabled();
        if (ImGui::Button("Use OpenBIOS##setup", ImVec2(128, 32))) launcher_model_request_bios_path(m, "");
        if (!chosen) ImGui::EndDisabled();
        tip_any(chosen ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
    }
    ImGui::PopStyleVar();
    if (m->bios_status_text[0])
        wrapped(m->bios_refused || m->bios_crc_ok || m->bios_needs_prepare ? w.t.warning : w.t.text_muted,
                m->bios_status_text);
}

void dump_help_tooltip() {
    // Belongs to the item drawn just before the call, the "(?)" of disc_set, so nothing may be
    // drawn between the two.
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
    ImGui::TextUnformatted(
        "Accepted dumps: a .cue with its .bin tracks, a .chd compressed dump, or an official re-release image "
        "(.car). A single-track .bin or .iso cannot be turned into a multitrack disc. Redump-style dumps are the "
        "usual source; you can make your own from the original disc with redumper. Always point Generate at the "
        ".cue when one exists.");
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void disc_set(Wiz& w, int32_t step, int32_t n) {
    LauncherModel* m = w.m;
    ImGui::Text("%d. Disc images (%d)", step, n);
    const int32_t ready = launcher_model_discs_ready_count(m);
    char count[64];
    cut_format(count, sizeof count, "%d of %d located", ready, n);
    ImGui::TextColored(ruv(ready < n ? w.t.warning : w.t.good), "%s", count);
    ImGui::SameLine();
    ImGui::TextColored(ruv(w.t.text_muted), "- all discs are required.");
    ImGui::SameLine();
    ImGui::TextColored(ruv(w.t.text_muted), "(?)");
    dump_help_tooltip();
    const ImGuiStyle& st = ImGui::GetStyle();
    // The child has no scrollbar, so its height must hold all rows: n frame heights with spacing
    // plus the padding above and below. Four discs with rows of 27 and a padding of 8 need 4 * 27
    // + 16 = 124.
    const float h = static_cast<float>(n) * ImGui::GetFrameHeightWithSpacing() + 2.0f * st.WindowPadding.y;
    ImGui::BeginChild("##setup_discs", ImVec2(0, h), ImGuiChildFlags_Borders, ImGuiWindowFlags_NoScrollbar);
    for (int32_t i = 0; i < n; ++i) {
        // The rows share the label "Browse"; without an ID per row ImGui would take the buttons
        // for one widget.
        ImGui::PushID(i);
        const char* label = launcher_model_disc_label(m, i);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(ruv(w.t.text), "%s", label);
        ImGui::SameLine(72.0f);
        // The 100 covers the 88 wide Browse button and the spacing before it; the text keeps at
        // least 40 in a narrow window.
        const float room = std::max(40.0f, ImGui::GetContentRegionAvail().x - 100.0f);
        char shown[260];
        if (launcher_model_disc_ready(m, i)) {
            const char* path = launcher_model_disc_path(m, i);
            elide_left(path, room, shown, sizeof shown);
            ImGui::TextColored(ruv(w.t.text), "%s", shown);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
        } else if (const char* want = launcher_model_disc_suggested_name(m, i); has_text(want)) {
            elide_left(want, room, shown, sizeof shown);
            ImGui::TextColored(ruv(w.t.text_muted), "%s", shown);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Look for a file named:\n%s", want);
        } else {
            ImGui::TextColored(ruv(w.t.text_muted), "(not selected)");
        }
        ImGui::SameLine();
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 88.0f));
        if (ImGui::Button("Browse", ImVec2(88, 0))) {
            char pick[96];
            cut_format(pick, sizeof pick, "Select %s (.cue/.bin/.car/.chd)", label);
            request_disc_slot_picker(m, i, pick, kDiscPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)", true);
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // The search starts from a disc already located and is pointless once all are there: with
    // three discs the button works at one or two located. can is fixed before the click, because
    // the search may raise the count that the model reports.
    const bool can = ready >= 1 && ready < n;
    if (!can) ImGui::BeginDisabled();
    if (ImGui::Button("Find other discs", ImVec2(150, 28))) {
        const int32_t found = launcher_model_autofill_sibling_discs(m);
        if (found > 0)
            cut_format(m->job_text, sizeof m->job_text, "Located %d more disc image(s).", found);
        else
            cut_format(m->job_text, sizeof m->job_text, "%s",
                          "No sibling disc images found next to the one you picked -- browse for them.");
    }
    if (!can) ImGui::EndDisabled();
    if (ready == 0) tip_any("Pick one disc first, then this looks for the rest.");
}

void rom_pick_filter(const LauncherModel* m, const char* const** patterns, int32_t* count, const char** label) {
    launcher_media_filter(m, patterns, count, label);
}

void single_file(Wiz& w, int32_t step) {
    LauncherModel* m = w.m;
    const SetupPlatform p = platform(m);
    ImGui::Text("%d. %s image", step, noun(m));
    if (p == SetupPlatform::PlayStation) {
        muted_wrapped(w.t,
                      "Use a .cue with its .bin tracks, a .chd compressed dump, or an official re-release image "
                      "(.car); a single-track .bin or .iso cannot be turned into a multitrack disc. Note the number of "
                      "tracks required by this project; multitrack discs are often Redump-formatted dumps. You can "
                      "make your own from the original disc with redumper. Always point Generate at the .cue when "
                      "one exists.");
        link(m, "Open redumper", kRedumperUrl);
    } else {
        muted_wrapped(w.t, p == SetupPlatform::GameBoyAdvance ? "Select your verified Game Boy Advance ROM (.gba)."
                           : p == SetupPlatform::SuperNintendo ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                                               : "Select your game ROM file.");
    }
    // Besides a readable file, a disc profile needs a disc_status other than 0 or 3 before the
    // mark turns to OK.
    const bool needed = !m->media_loaded || std::strcmp(m->media_size_text, "--") == 0 ||
                        (m->is_disc_profile && (m->disc_status == 0 || m->disc_status == 3));
    mark(w.t, !needed);
    path_text(w.t, m->media_path, "(none selected)", 360.0f, 220);
    char browse[48];
    // The part after ## is not displayed but counts towards the widget's ID, which keeps this
    // button apart from others with the same visible text.
    cut_format(browse, sizeof browse, "Browse %s##setup", noun(m));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button(browse, ImVec2(128, 32))) {
        char pick[96];
        if (p == SetupPlatform::PlayStation) cut_format(pick, sizeof pick, "Select %s (.cue/.bin/.car/.chd)", noun(m));
        else cut_format(pick, sizeof pick, "Select %s", noun(m));
        const char* const* patterns = nullptr;
        int32_t count = 0;
        const char* label = nullptr;
        rom_pick_filter(m, &patterns, &count, &label);
        request_rom_picker(m, pick, patterns, count, label, true);
    }
    ImGui::PopStyleVar();
    if (m->is_disc_profile) draw_verdict_block(m, w.t, ImGui::GetContentRegionAvail().x, true, false);
    char warning[200];
    // The buffer comes back empty when there is nothing to warn about, so its first byte decides
    // whether a line is drawn.
    setup_track_warning(m, warning, sizeof warning);
    if (warning[0]) wrapped(w.t.warning, warning);
}

void generate_step(Wiz& w, int32_t step) {
    LauncherModel* m = w.m;
    // Not null here: media_page comes in only after generate_offered() and notice_page only after
    // its own setup_info() test.
    const DorvikLauncherCGameInfo* g = setup_info(m);
    const bool ps = psx(m);
    char head[128];
    const bool convert = converts_only(g);
    // The host's title wins. Without one, step 3 reads "3. Generate from disc" on a PlayStation
    // host that generates code, and "3. Convert raw dump (optional)" on a host that only converts.
    if (has_text(g->generate_title)) cut_format(head, sizeof head, "%d. %s", step, g->generate_title);
    else if (ps && !convert) cut_format(head, sizeof head, "%d. Generate from disc", step);
    else cut_format(head, sizeof head, "%d. Convert raw dump (optional)", step);
    ImGui::TextUnformatted(head);
    if (convert && has_text(g->prepare_disc_hint)) muted_wrapped(w.t, g->prepare_disc_hint);
    else
        muted_wrapped(w.t, ps ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
                                "with the local SDK, then verifies digests against the game identity. Always point "
                                "Generate at the .cue when one exists."
                              : "If your disc image is a raw dump that this game cannot boot directly, convert it "
                                "here. Output is written next to the game.");
    // The first rule that fits names the button, so the order matters: a host that offers a
    // rebuild shows "Generate & rebuild" on PlayStation too, and "Prepare disc" is left for a
    // PlayStation host without one.
    const char* label = has_text(g->generate_label)             ? g->generate_label
                        : convert && has_text(g->prepare_disc_label) ? g->prepare_disc_label
                        : g->rebuild_offered && g->rebuild_game    ? "Generate & rebuild\xE2\x80\xA6"
                        : ps                                      ? "Prepare disc\xE2\x80\xA6"
                                                                  : "Convert raw dump\xE2\x80\xA6";
    // There are two ways to start. A host with prepare_generate works on the disc chosen above, so
    // the button waits until nothing blocks that disc. Other hosts ask for a file of their own
    // when the button is pressed, so the chosen disc does not hold them back.
    if (prepare_selected_disc(m)) {
        // setup_generate_blocker may return a pointer into this buffer, so it has to live until
        // the tooltip has been drawn.
        char reason[96];
        const char* blocker = setup_generate_blocker(m, reason, sizeof reason);
        if (blocker) ImGui::BeginDisabled();
        if (ImGui::Button(label, ImVec2(240, 32))) launcher_model_start_prepare_disc(m, m->media_path);
        if (blocker) ImGui::EndDisabled();
        tip_any(blocker);
    } else if (ImGui::Button(label, ImVec2(240, 32))) {
        PickRequest r;
        r.kind = PickKind::Open;
        r.embedded = true;
        // The picker's patterns follow the kind of step: a converting host takes raw dumps, a
        // PlayStation host that generates takes the .cue or a single-file image, and the rest
        // accept any disc image.
        if (convert) {
            r.title = "Select a 2448-byte/sector dump";
            r.patterns = {"*.bin", "*.img", "*.iso", "*.*"};
            r.filter_label = "Disc dump";
        } else if (ps) {
            r.title = "Select disc (.cue/.bin/.car)";
            r.patterns = {"*.cue", "*.bin", "*.car"};
            r.filter_label = "PlayStation disc (.cue/.bin/.car)";
        } else {
            r.title = "Select raw disc dump to convert";
            r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
            r.filter_label = "Disc dump";
        }
        r.on_done = [m](const char* path) {
            if (path) launcher_model_start_prepare_disc(m, path);
        };
        ui_pick(m, std::move(r));
    }
    // A job started by the button itself shows in job_running at once. One started from the picker
    // may begin in a later frame, and draw_setup_wizard_modal then goes straight to the progress
    // modal.
    yield_to_job(w);
}

void bottom_row(Wiz& w, bool confirm_only, bool rebuild_button) {
    LauncherModel* m = w.m;
    // Tells whether Back stands on the row already; SameLine ahead of the first button would pull
    // it up beside the item above.
    bool any = false;
    if (toolchain_step(m)) {
        if (ImGui::Button("Back", ImVec2(100, 34))) {
            // Step 0 is the toolchain page. Clearing toolchain_kept lets a skipped update be
            // offered again, as setup_toolchain_update_form requires it to be zero, and the old
            // messages must not follow to the other page.
            m->wizard_step = 0;
            m->toolchain_kept = 0;
            m->job_text[0] = m->status_line[0] = '\0';
        }
        any = true;
    }
    // One of three endings is drawn: the BIOS rebuild, the automatic finish of a host with a
    // toolchain step, or the confirm button. Quit follows each of them.
    if (rebuild_button) {
        if (any) ImGui::SameLine();
        const char* label = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m)
                                                                      : "Generate & rebuild";
        // Asked for on each draw, so the button opens up by itself once the reason is gone. A null
        // means that the rebuild may start.
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        if (blocker) ImGui::BeginDisabled();
        if (ImGui::Button(label, ImVec2(220, 34))) launcher_model_setup_start_bios_regen(m);
        if (blocker) ImGui::EndDisabled();
        tip_any(blocker);
        yield_to_job(w);
        if (openbios(m)) {
            ImGui::SameLine();
            if (ImGui::Button("Use OpenBIOS", ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Play now with the bundled OpenBIOS (no rebuild).");
        }
    } else if (generate_required(m)) {
        // This ending has no button: the first draw in which the model can finish does so and
        // closes the popup. With exit_request at 3 it holds back, so setup is not finished while
        // that request is pending.
        if (launcher_model_can_finish_setup(m) && m->exit_request != 3) {
            launcher_model_finish_setup(m);
            if (!w.closed) ImGui::CloseCurrentPopup();
            w.closed = true;
        }
    } else {
        if (any) ImGui::SameLine();
        char label[64];
        if (confirm_only && bios_selectable(m)) cut_format(label, sizeof label, "Confirm BIOS and %s", noun(m));
        else if (confirm_only) cut_format(label, sizeof label, "Confirm %s", noun(m));
        else cut_format(label, sizeof label, "Continue to launcher");
        // Read before the click, because finishing may change the answer and the disabled pair
        // must see one value.
        const bool can = launcher_model_can_finish_setup(m) != 0;
        if (!can) ImGui::BeginDisabled();
        if (ImGui::Button(label, ImVec2(220, 34))) {
            launcher_model_finish_setup(m);
            if (!w.closed) ImGui::CloseCurrentPopup();
            w.closed = true;
        }
        if (!can) {
            ImGui::EndDisabled();
            char reason[96];
            tip_any(setup_finish_tooltip(m, reason, sizeof reason));
        }
    }
    quit_button(m);
}

void media_page(Wiz& w) {
    LauncherModel* m = w.m;
    const bool c = launcher_model_setup_media_confirm_only(m) != 0;
    const bool r = launcher_model_setup_needs_bios_regen(m) != 0;
    bool rebuild_button = r;
    // The confirm flag alone gives the confirm text. A needed BIOS rebuild gives the rebuild text,
    // and when the page also has a Generate step the bottom button is dropped, since that step
    // already starts the same work. With neither flag set the general setup text appears.
    if (c && !r) confirm_heading(w);
    else if (!c && r && generate_offered(m)) rebuild_heading(w), rebuild_button = false;
    else if (r) rebuild_heading(w);
    else setup_required_heading(w);
    ImGui::Dummy(ImVec2(0, 12));
    if (bios_selectable(m)) {
        bios_step(w);
        ImGui::Dummy(ImVec2(0, 12));
    }
    // The numbers depend on the BIOS step: with a BIOS choice the disc is step 2 and Generate step
    // 3, without one they are 1 and 2.
    const int32_t step = setup_disc_step(m);
    const int32_t n = launcher_model_disc_count(m);
    if (n > 1) disc_set(w, step, n);
    else single_file(w, step);
    // A build that only needs its files confirmed is already generated, so the step is left out
    // then.
    if (!c && generate_offered(m)) {
        ImGui::Dummy(ImVec2(0, 12));
        generate_step(w, step + 1);
    }
    message_lines(w);
    ImGui::Dummy(ImVec2(0, 12));
    bottom_row(w, c, rebuild_button);
}

// A host with nothing to set up says why, and what to do, with "Quit" and,
// when the host converts dumps, that step as its only controls.
bool notice_page(Wiz& w) {
    // Reads m->info directly and not through setup_info(), so a notice also shows for a host
    // without setup_group; the conversion step below still needs one. A true result means the
    // notice has replaced the pages.
    const DorvikLauncherCGameInfo* g = w.m->info;
    if (!g || !has_text(g->setup_notice_text)) return false;
    heading(w.t, has_text(g->setup_notice_title) ? g->setup_notice_title : "Nothing to set up");
    muted_wrapped(w.t, g->setup_notice_text);
    // A dump may still be converted for a project here.
    if (setup_info(w.m) && converts_only(setup_info(w.m))) {
        ImGui::Dummy(ImVec2(0, 12));
        generate_step(w, 1);
        message_lines(w);
    }
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::Button("Quit", ImVec2(100, 34))) w.m->exit_request = 2;
    return true;
}

// The wizard's body inside its popup.
void wizard_body(Wiz& w) {
    // The open picker takes over the whole body, so no page widget can be used until it closes. It
    // comes before the notice, whose conversion step may have opened it.
    if (g_picker.open && g_picker.embedded) {
        draw_builtin_rom_picker_contents(w.m, w.t, false);
        return;
    }
    if (notice_page(w)) return;
    // wizard_step matters only with a toolchain step; other hosts get the media page whatever it
    // holds.
    if (toolchain_step(w.m) && w.m->wizard_step == 0) toolchain_page(w);
    else media_page(w);
}

// Cuts `s` (length n) at or before byte `cut` on a UTF-8 boundary.
size_t utf8_floor(const char* s, size_t cut) {
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    // In "a" followed by E2 80 A6 a cut at 3 moves back to 1, before the lead byte. A cut at the
    // full length stays, because the terminating NUL is no continuation byte.
    return cut;
}

}  // namespace

// Folds ASCII letters only, so the locale plays no part. An empty needle matches nothing, unlike
// strstr, and the test of p[i] stops the inner loop at the end of the text.
bool setup_plat_contains_ci(const char* text, const char* needle) {
    if (!text || !*text || !needle || !*needle) return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const size_t n = std::strlen(needle);
    for (const char* p = text; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] && fold(p[i]) == fold(needle[i])) ++i;
        if (i == n) return true;
    }
    return false;
}

// Matches by substring, so "PlayStation 2" also counts as PlayStation. When a name holds words of
// several platforms the order of the loops decides: PlayStation, then Game Boy Advance, then Super
// Nintendo.
SetupPlatform setup_platform_class(const char* name) {
    if (!name) return SetupPlatform::Other;
    for (const char* s : {"PLAYSTATION", "PSX", "PS1"})
        if (setup_plat_contains_ci(name, s)) return SetupPlatform::PlayStation;
    for (const char* s : {"GAME BOY ADVANCE", "GBA"})
        if (setup_plat_contains_ci(name, s)) return SetupPlatform::GameBoyAdvance;
    for (const char* s : {"SUPER NINTENDO", "SNES"})
        if (setup_plat_contains_ci(name, s)) return SetupPlatform::SuperNintendo;
    return SetupPlatform::Other;
}

bool setup_wizard_shown(const LauncherModel* m) {
    // A running job keeps the window up even when wizard_open is off, so its progress stays
    // visible to the end.
    return m && m->offers_setup && (m->wizard_open || m->job_running);
}

bool setup_toolchain_update_form(const LauncherModel* m) {
    return m->toolchain_present && m->toolchain_queried && !m->toolchain_kept;
}

int32_t setup_disc_step(const LauncherModel* m) {
    return bios_selectable(m) ? 2 : 1;
}

// Gives the first obstacle in order, or null when there is none. Only the missing-media message is
// built in buf; the others are literals. The caller must therefore keep buf alive for as long as
// it uses the result.
const char* setup_finish_tooltip(const LauncherModel* m, char* buf, size_t size) {
    if (!m->media_loaded || !m->media_path[0]) {
        cut_format(buf, size, "Select a %s first", noun(m));
        return buf;
    }
    if (m->job_running) return "Wait for the current job to finish";
    const bool prepare = launcher_model_bios_prepare_available(m) != 0;
    // Reported ahead of the plain usability check because it has a way out, and the wording names
    // the one this host offers: its own preparation or a rebuild, and OpenBIOS where that is
    // bundled.
    if (bios_selectable(m) && m->bios_needs_prepare) {
        if (openbios(m))
            return prepare ? "Prepare this BIOS first, or switch to OpenBIOS"
                           : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
        return prepare ? "Prepare this BIOS first" : "Generate & rebuild with this BIOS first";
    }
    if (bios_selectable(m) && !m->bios_usable) return "BIOS check required";
    // disc_fp_ok is a reason only for disc profiles with netplay available; without netplay it is
    // not looked at.
    if (m->netplay_available && m->is_disc_profile && !m->disc_fp_ok) return "Disc mount / track layout not accepted";
    return nullptr;
}

const char* setup_generate_blocker(const LauncherModel* m, char* buf, size_t size) {
    const bool blocks = launcher_model_setup_bios_blocks_generate(m) != 0;
    if (file_readable(m) && !blocks) return nullptr;
    // The BIOS is named first even when the file is missing too; the message about the file
    // follows once the BIOS no longer blocks.
    if (blocks) return "Select a PlayStation BIOS first";
    cut_format(buf, size, "Select a verified %s first", noun(m));
    return buf;
}

void setup_track_warning(const LauncherModel* m, char* buf, size_t size) {
    buf[0] = '\0';
    if (!psx(m) || !m->media_loaded || !m->media_path[0]) return;
    // Takes the last dot of the whole path. A dot in a folder name does no harm: "/discs.v2/game"
    // gives ".v2/game", which equals neither extension, so no warning is made.
    const char* dot = std::strrchr(m->media_path, '.');
    if (!dot || !(lps_streq_ci(dot, ".bin") || lps_streq_ci(dot, ".img"))) return;
    cut_format(buf, size,
                  "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs are "
                  "handled correctly.",
                  dot);
}

bool setup_status_emphasised(const char* s) {
    // Case counts, and only "WARNING" has to stand at the start. A job text that should stand out
    // must use one of these spellings.
    return s && (std::strncmp(s, "WARNING", 7) == 0 || std::strstr(s, "Do not close") || std::strstr(s, "DO NOT"));
}

void setup_fit_status(const char* status, float width, char* out, size_t size) {
    // At most 259 bytes are kept, and the trial buffer of 272 leaves room for the three bytes of
    // the ellipsis behind them.
    char s[260];
    cut_format(s, sizeof s, "%s", status ? status : "");
    const float box = 2.0f * ImGui::GetTextLineHeight() + 1.0f;
    auto height = [&](const char* text) { return ImGui::CalcTextSize(text, nullptr, false, width).y; };
    if (height(s) <= box) {
        cut_format(out, size, "%s", s);
        return;
    }
    // Binary search for the longest prefix that fits together with the ellipsis: lo is a length
    // that fits, or 0, and hi the largest still possible. Each pass raises lo, lowers hi or
    // leaves, so the loop ends.
    size_t lo = 0, hi = std::strlen(s);
    char trial[272];
    while (lo < hi) {
        // The + 1 rounds up, so that with lo 4 and hi 5 the trial is 5 and not 4 again. Moving
        // back to a character boundary can still land on lo, and the branch below deals with that.
        const size_t mid = utf8_floor(s, (lo + hi + 1) / 2);
        if (mid <= lo) {
            // No boundary between lo and hi other than lo: step past the
            // next whole sequence, or stop.
            size_t next = lo + 1;
            while (next < hi && (static_cast<unsigned char>(s[next]) & 0xC0) == 0x80) ++next;
            cut_format(trial, sizeof trial, "%.*s%s", static_cast<int>(next), s, kEllipsis);
            if (next <= hi && height(trial) <= box) lo = next;
            else break;
            continue;
        }
        cut_format(trial, sizeof trial, "%.*s%s", static_cast<int>(mid), s, kEllipsis);
        if (height(trial) <= box) lo = mid;
        else hi = mid - 1;
    }
    // hi may have stopped inside a character and taken lo with it; this puts the ellipsis after a
    // whole one.
    lo = utf8_floor(s, lo);
    cut_format(out, size, "%.*s%s", static_cast<int>(lo), s, kEllipsis);
}

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& t) {
    if (!ImGui::IsPopupOpen("Setup progress")) ImGui::OpenPopup("Setup progress");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(480, 0), ImVec2(480, FLT_MAX));
    if (ImGui::BeginPopupModal("Setup progress", nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse)) {
        const DorvikLauncherCGameInfo* g = m->setup_group ? m->info : nullptr;
        heading(t, m->job_title[0]                           ? m->job_title
                   : g && has_text(g->generate_label)         ? g->generate_label
                                                              : "Setup");
        char text[320];
        cut_format(text, sizeof text, "Please wait \xE2\x80\x94 %s is working. Do not close this window.", title(m));
        muted_wrapped(t, text);
        const char* s = m->job_text[0] ? m->job_text : "Working\xE2\x80\xA6";
        const float width = ImGui::GetContentRegionAvail().x;
        char shown[280];
        // Fitted against the same width that the wrap position below uses; with two different
        // widths the text could take a third line.
        setup_fit_status(s, width, shown, sizeof shown);
        const float top = ImGui::GetCursorPosY();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextColored(ruv(setup_status_emphasised(s) ? t.warning : t.accent_text), "%s", shown);
        ImGui::PopTextWrapPos();
        // Puts the bar under a slot of fixed height, so the window does not jump when the message
        // changes between one line and two. The slot must match the box in setup_fit_status.
        ImGui::SetCursorPosY(top + 2.0f * ImGui::GetTextLineHeight() + 1.0f + ImGui::GetStyle().ItemSpacing.y);
        // A negative job_progress means there is no fraction to show, and the bar takes
        // job_spinner instead. The empty text suppresses ImGui's percentage.
        ImGui::ProgressBar(m->job_progress >= 0.0f ? m->job_progress : m->job_spinner, ImVec2(-1.0f, 14.0f), "");
        if (m->status_line[0]) wrapped(t.warning, m->status_line);
        ImGui::EndPopup();
    }
}

extern "C" void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* theme) {
    if (!setup_wizard_shown(m)) return;
    const LauncherTheme& t = *theme;
    // Polled before the tests below, so the choice between progress modal and wizard uses the
    // job's state of this frame.
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, t);
        return;
    }
    if (!m->wizard_open) return;
    // While wizard_open is set the popup is opened again on the next draw, so closing it does not
    // leave the wizard; the flag in the model decides that.
    if (!ImGui::IsPopupOpen("First-run setup")) ImGui::OpenPopup("First-run setup");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The embedded picker needs more room than the pages, so the window is wider while it is open.
    const float width = g_picker.open && g_picker.embedded ? 720.0f : 640.0f;
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(520.0f, width), 0.0f),
                                        ImVec2(std::max(520.0f, width), vp->WorkSize.y * 0.92f));
    Wiz w{m, t};
    if (ImGui::BeginPopupModal("First-run setup", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
        wizard_body(w);
        ImGui::EndPopup();
    }
    // Catches a job started by the body above. It has to come after EndPopup: opened inside, the
    // progress popup would be a child of the wizard's and would close along with it.
    if (m->job_running) draw_setup_progress_modal(m, t);
}

void request_bios_picker(LauncherModel* m, const char* title_text, bool embedded) {
    PickRequest r;
    r.kind = PickKind::Open;
    r.title = has_text(title_text) ? title_text : "Select BIOS file";
    const DorvikLauncherCGameInfo* g = m ? m->info : nullptr;
    // The host's patterns replace the default pair entirely, and null entries in its list are
    // skipped. All three fields must be usable before the list is read.
    if (g && g->bios_patterns && g->bios_pattern_count > 0) {
        for (int32_t i = 0; i < g->bios_pattern_count; ++i)
            if (g->bios_patterns[i]) r.patterns.push_back(g->bios_patterns[i]);
        r.filter_label = g->bios_filter_text ? g->bios_filter_text : "BIOS image";
    } else {
        r.patterns = {"*.bin", "*.rom"};
        r.filter_label = "BIOS image (.bin .rom)";
    }
    if (m && m->settings.BiosPath[0]) r.start_path = m->settings.BiosPath;
    r.embedded = embedded;
    // The model is captured by pointer and must outlive the picker. The choice goes through the
    // same request as the OpenBIOS buttons, so nothing is written to the settings here.
    r.on_done = [m](const char* path) {
        if (path && m) launcher_model_request_bios_path(m, path);
    };
    ui_pick(m, std::move(r));
}
