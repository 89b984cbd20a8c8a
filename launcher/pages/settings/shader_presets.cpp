/*
 * Lists the shader files found under the asset folder and draws the settings row that chooses one
 * of them. Each draw goes through refresh_row, which rescans the folder once the last scan has
 * aged out and then works out, by file identity, which entries match the stored path. The preset
 * list and the match flags are read by the same index, so they have to be rebuilt together. A
 * choice from the combo goes through stored_form into the model, and the next draw compares the
 * new text.
 */
#include "launcher/pages/settings/shader_presets.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_artwork.h"
#include "launcher/pages/pick_request.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/platform/launcher_asset.h"
#include "launcher/shell/launcher_widgets.h"

namespace fs = std::filesystem;

// Sorted by display name after a scan. A rescan replaces the elements, so a pointer into an entry,
// such as name.c_str(), must not be kept across refresh_row.
std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

// The executable's folder stand-in of the tests (empty: SDL's base path).
std::string s_base;
std::string s_root;
// The row rescans at most every half second and compares the stored path
// with the presets once per scan: a scan of a few hundred files, and a file
// status per preset, cost more than a frame can spare.
constexpr double kRescanSeconds = 0.5;
std::chrono::steady_clock::time_point s_scanned_at;
bool s_scanned = false;
// The stored path that s_matches was computed for; a single NUL character marks the matches as out
// of date.
std::string s_matched_for;
std::vector<bool> s_matches;
// The folder button's last outcome: the address opened, or why not.
std::string s_folder_line;
bool s_folder_failed = false;

std::string base_asset(const char* relative) {
    return asset(relative, s_base.empty() ? nullptr : s_base.c_str());
}

const std::string& scan_root() {
    if (s_root.empty()) s_root = base_asset("assets/shaders");
    return s_root;
}

// Tests every component of the path, folders as well as the file name, so one marked folder hides
// all below it: "_lib/blur.glsl" and "crt/.old.glsl" are both hidden. The path must be relative to
// the scan root, or a marked folder above the root would hide all presets.
bool hidden_part(const fs::path& relative) {
    for (const fs::path& part : relative) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
    }
    return false;
}

bool shader_extension(const fs::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".glsl" || ext == ".glslp";
}

// The stored path relative to the working folder, else the full path; the
// family launcher's SNES settings keep "assets/shaders/" and the path under
// the scan root.
std::string stored_form(const LauncherModel* m, const std::string& preset) {
    if (m->is_snes_config) {
        const fs::path under = fs::path(preset).lexically_relative(scan_root());
        // With the root /opt/app/assets/shaders, the preset /opt/app/assets/shaders/crt/a.glslp is
        // kept as assets/shaders/crt/a.glslp, which no longer depends on where the launcher is
        // installed.
        if (!under.empty()) return (fs::path("assets/shaders") / under).generic_string();
    }
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) return preset;
    const fs::path rel = fs::path(preset).lexically_relative(cwd);
    // A preset outside the working folder still gets a relative form, with leading ".." parts; the
    // result is empty only when no relative form exists, as between two drive letters.
    return rel.empty() ? preset : rel.generic_string();
}

void open_folder() {
    const std::string folder = scan_root();
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string url, error;
    // The || stops at the first failure, so error holds the message of the step that failed and
    // the opener does not run without an address.
    s_folder_failed = !launcher_directory_url(folder.c_str(), url, error) || !launcher_open_url(url, error);
    s_folder_line = s_folder_failed ? error : url;
}

// The presets no older than the rescan period, and which of them match
// the stored path.
void refresh_row(const char* stored) {
    const auto now = std::chrono::steady_clock::now();
    if (!s_scanned || now - s_scanned_at >= std::chrono::duration<double>(kRescanSeconds)) {
        refresh_shader_presets();
        s_scanned = true;
        s_scanned_at = now;
        s_matched_for.assign(1, '\0');  // compare again
    }
    // Between scans a draw costs one string comparison. The size test catches a list rebuilt
    // through refresh_shader_presets() directly, where indexing s_matches by preset would
    // otherwise run past its end.
    if (s_matched_for == stored && s_matches.size() == g_shader_presets.size()) return;
    s_matched_for = stored;
    s_matches.assign(g_shader_presets.size(), false);
    for (size_t i = 0; i < g_shader_presets.size(); ++i) s_matches[i] = shader_path_matches(g_shader_presets[i].path, stored);
}

}  // namespace

void shader_presets_set_base_for_test(const char* base) {
    s_base = base ? base : "";
    // An empty s_root makes scan_root() resolve again under the new folder, and the cleared
    // s_scanned makes the next draw rescan without waiting out the half second.
    s_root.clear();
    s_folder_line.clear();
    s_scanned = false;
}

std::string shader_preset_name(const std::string& relative) {
    std::string name = fs::path(relative).replace_extension().generic_string();
    bool word_start = true;
    for (char& c : name) {
        // The separator becomes a space before the word test, so the letter after it is
        // capitalised. Only the last extension has been dropped: "crt-v1.2.glslp" gives "Crt
        // V1.2".
        if (c == '-' || c == '/' || c == '_') c = ' ';
        if (word_start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        word_start = std::isspace(static_cast<unsigned char>(c)) != 0;
    }
    return name;
}

void shader_presets_scan(const std::string& root, std::vector<ShaderPresetEntry>* out) {
    out->clear();
    std::error_code ec;
    if (!fs::exists(root, ec) || ec) return;
    fs::recursive_directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        // Each entry has its own error code: a failed type query skips that one file, while an
        // error in ec ends the walk and keeps what was found so far.
        std::error_code type_ec;
        if (!e.is_regular_file(type_ec) || type_ec || !shader_extension(e.path())) continue;
        const fs::path rel = e.path().lexically_relative(root);
        if (rel.empty() || hidden_part(rel)) continue;
        out->push_back({shader_preset_name(rel.generic_string()), e.path().generic_string()});
    }
    std::sort(out->begin(), out->end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.name < b.name; });
}

void refresh_shader_presets() {
    shader_presets_scan(scan_root(), &g_shader_presets);
}

bool shader_path_matches(const std::string& preset_path, const char* stored) {
    if (!stored || !*stored) return false;
    std::error_code ec;
    // equivalent() asks the file system, so links and different spellings of one file match, and a
    // missing file does not. The stored text is tried as it stands first, then as an asset path,
    // which covers the "assets/shaders/" form.
    if (fs::equivalent(preset_path, stored, ec) && !ec) return true;
    ec.clear();
    return fs::equivalent(preset_path, base_asset(stored), ec) && !ec;
}

void draw_shader_row(LauncherModel* m, const LauncherTheme& t) {
    if (!m || !m->offers_shader) return;
    const char* stored = m->settings.Shader;
    const bool has = stored[0] != '\0';
    row_label("Shader", t);
    refresh_row(stored);
    const char* preview = has ? "Custom" : "None";
    for (size_t i = 0; i < g_shader_presets.size(); ++i)
        if (s_matches[i]) {
            preview = g_shader_presets[i].name.c_str();
            break;
        }
    const float gap = t.space_sm;
    // Leaves room for the three buttons (78, 72 and 64 wide) and the gap before each; a changed
    // button width has to be changed here too. With 500 available and a gap of 8 the combo gets
    // 500 - 214 - 24 = 262.
    ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78.0f - 72.0f - 64.0f - 3.0f * gap));
    // The preview may name a preset the open combo's scan drops; keep a copy.
    const std::string shown = preview;
    if (ImGui::BeginCombo("##shader_preset", shown.c_str())) {
        refresh_row(stored);
        if (ImGui::Selectable(launcher_i18n_text("None"), !has)) launcher_model_clear_shader_path(m);
        bool matched = false;
        // A choice changes the stored text: later rows compare with a copy.
        const std::vector<bool> matches = s_matches;
        const std::vector<ShaderPresetEntry> presets = g_shader_presets;
        for (size_t i = 0; i < presets.size(); ++i) {
            const ShaderPresetEntry& p = presets[i];
            const bool match = matches[i];
            matched = matched || match;
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(p.name.c_str(), match))
                launcher_model_set_shader_path(m, stored_form(m, p.path).c_str());
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) ImGui::SetTooltip("%s", p.path.c_str());
            ImGui::PopID();
        }
        if (has && !matched) {
            ImGui::BeginDisabled();
            ImGui::Selectable(launcher_i18n_text("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    if (m->settings.Shader[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
        ImGui::SetTooltip("%s", m->settings.Shader);
    ImGui::SameLine(0.0f, gap);
    if (launcher_button(launcher_i18n_text("Browse"), ImVec2(78, 30)))
        ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                     [m](const char* path) {
                         // A null path leaves the stored one alone. A browsed file is stored as
                         // picked, without stored_form.
                         if (path) launcher_model_set_shader_path(m, path);
                     });
    ImGui::SameLine(0.0f, gap);
    if (launcher_button(launcher_i18n_text("Folder"), ImVec2(72, 30))) open_folder();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
        ImGui::SetTooltip("%s", launcher_i18n_text("Open assets/shaders to add presets."));
    ImGui::SameLine(0.0f, gap);
    // Kept in a local because the click may clear the path: testing the path again for EndDisabled
    // would then leave BeginDisabled and EndDisabled unpaired.
    const bool clear_enabled = m->settings.Shader[0] != '\0';
    if (!clear_enabled) ImGui::BeginDisabled();
    if (launcher_button(launcher_i18n_text("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
    if (!clear_enabled) ImGui::EndDisabled();
    if (!s_folder_line.empty())
        ImGui::TextColored(ruv(s_folder_failed ? t.warning : t.text_muted), "%s", s_folder_line.c_str());
}
