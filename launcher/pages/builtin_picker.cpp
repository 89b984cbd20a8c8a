/*
 * Runs one in-window file browser at a time through the shared g_picker. open_builtin_picker fills
 * it from a request and chooses the starting folder; draw_builtin_rom_picker_contents then draws
 * it frame by frame, showing a cached listing and writing clicks and typed text back. The confirm
 * button gets a path from builtin_picker_confirm, and that path or a cancel goes to
 * builtin_picker_finish, which resets g_picker and then calls the request's callback. The kind and
 * patterns in g_picker steer both listing and confirmation, so they must be set first. Finished
 * picks leave their folder in s_last_folder for later requests.
 */
#include "launcher/pages/builtin_picker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_widgets.h"

namespace fs = std::filesystem;

BuiltinPickerState g_picker;

namespace {

constexpr const char* kTooLong = "That path is too long to use. Choose a shorter one.";

// Folds A to Z only, so the result does not depend on the locale and the bytes of non-ASCII UTF-8
// characters stay as they are.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The error_code overload turns a failed lookup into false instead of an exception. Links are
// followed, so a link to a regular file counts as a file.
bool is_file(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(fs::path(p), ec);
}

bool is_folder(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(fs::path(p), ec);
}

std::string working_folder() {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string() : cwd.string();
}

// Cuts src to size - 1 characters and terminates dst. That suits titles and messages; paths go
// through builtin_picker_take_path, which checks the length first, because a cut path would name
// something else.
void copy_text(char* dst, size_t size, const std::string& src) {
    std::snprintf(dst, size, "%s", src.c_str());
}

// The folder each kind of pick (by its title) last ended in, so the browser
// opens again where the player last chose a file of that kind.
std::map<std::string, std::string> s_last_folder;

// A path as the browser shows it: absolute, without "." and ".." parts.
std::string clean_path(const std::string& path) {
    // An empty path stays empty, as fs::absolute has nothing to resolve. Otherwise the ".." parts
    // are folded in the text alone, without looking at links: /a/./b/../c becomes /a/c. A path
    // that cannot be made absolute is still normalized.
    if (path.empty()) return path;
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(path), ec);
    return (ec ? fs::path(path) : absolute).lexically_normal().string();
}

// The first start candidate that applies.
std::string start_candidate(const LauncherModel* model, const std::string& start_path,
                            const std::string& title) {
    // The result may be a file or a folder; open_builtin_picker reduces a file to its parent. The
    // order of the tests is the priority, and the candidates before the working folder are checked
    // on disk, so a remembered folder that has since been deleted falls through to the next one.
    if (is_file(start_path) || is_folder(start_path)) return start_path;
    const auto last = s_last_folder.find(title);
    if (last != s_last_folder.end() && is_folder(last->second)) return last->second;
    if (model && is_file(model->media_path)) return model->media_path;
    if (const char* app = std::getenv("DORVIK_APPIMAGE_PATH")) {
        std::error_code ec;
        // The variable is read as the path of a file, so its parent is the candidate; a bare file
        // name has no parent and is passed over.
        const fs::path parent = fs::path(app).parent_path();
        if (!parent.empty() && fs::exists(parent, ec)) return parent.string();
    }
    // The game's folder: where its settings file lives, beside the program.
    const char* settings = model && model->info ? model->info->settings_file_path : nullptr;
    if (settings && *settings) {
        const std::string folder = fs::path(settings).parent_path().string();
        if (is_folder(folder)) return folder;
    }
    return working_folder();
}

// Expects both arguments lowered already. Only a leading * is special: *.iso leaves the rest .iso,
// and game.iso matches because its last 4 characters equal it. A * further on is compared as an
// ordinary character.
bool name_matches(const std::string& name, const std::string& pattern) {
    if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
    if (pattern[0] == '*') {
        const std::string rest = pattern.substr(1);
        // The length test comes first because a name shorter than rest would make the subtraction
        // wrap around.
        return name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0;
    }
    return name == pattern;
}

// CloseCurrentPopup acts on the popup being drawn, so it runs before the callback, which may
// change what the launcher shows.
void finish_now(const char* path, bool close_popup) {
    if (close_popup) ImGui::CloseCurrentPopup();
    builtin_picker_finish(path);
}

// A path too long for the field leaves folder and file as they were and shows the refusal. After a
// real move the chosen file is cleared, since it was picked in the folder just left.
void go_to_folder(const std::string& path) {
    if (!builtin_picker_take_path(g_picker.folder, sizeof g_picker.folder, path)) return;
    g_picker.file[0] = '\0';
    g_picker.message[0] = '\0';
}

// The listing of a large folder costs more than a frame, so it is read
// again only when the folder or the request changes, or after 0.5 s.
struct Listing {
    std::string folder;
    uint64_t request = 0;
    double at = 0.0;
    bool opened = true;
    std::vector<PickerEntry> entries;
};
Listing s_listing;
uint64_t s_request = 0;  // counts openings, so a new request lists afresh

const Listing& current_listing() {
    const double now = ImGui::GetTime();
    // A new request forces a read because its patterns may differ for the same folder. By age, a
    // listing made at 10.0 is renewed at 10.5. The last test covers a clock that runs behind the
    // stored time, as after a new ImGui context, which would otherwise keep the old listing until
    // the clock caught up.
    if (s_listing.request != s_request || s_listing.folder != g_picker.folder || now - s_listing.at >= 0.5 ||
        now < s_listing.at) {
        s_listing.entries = builtin_picker_list(g_picker.folder, &s_listing.opened);
        s_listing.folder = g_picker.folder;
        s_listing.request = s_request;
        s_listing.at = now;
    }
    return s_listing;
}

const char* confirm_label() {
    switch (g_picker.kind) {
        case PickKind::Folder: return "Use this folder";
        case PickKind::Save: return g_picker.overwrite_armed ? "Overwrite" : "Save here";
        default: return "Use selected file";
    }
}

void draw_entries(const std::vector<PickerEntry>& entries) {
    // The clipper steps over just the rows near the view, which keeps a folder of thousands of
    // entries cheap to draw. It relies on rows of equal height, here one Selectable per entry.
    ImGuiListClipper clip;
    clip.Begin(static_cast<int>(entries.size()));
    std::string chosen_folder, chosen_file;
    while (clip.Step()) {
        for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
            const PickerEntry& e = entries[static_cast<size_t>(i)];
            const std::string name = fs::path(e.path).filename().string();
            // Text after ## counts for the widget's id but is not drawn, so the full path tells
            // rows apart without showing.
            const std::string label = (e.is_dir ? std::string("[Folder] ") + name : name) + "##" + e.path;
            const bool selected = !e.is_dir && e.path == g_picker.file;
            if (ImGui::Selectable(label.c_str(), selected)) (e.is_dir ? chosen_folder : chosen_file) = e.path;
        }
    }
    // A click is acted on after the loop, so the rows of one frame are all compared with the same
    // g_picker.file.
    if (!chosen_folder.empty()) {
        go_to_folder(chosen_folder);
    } else if (!chosen_file.empty() && builtin_picker_take_path(g_picker.file, sizeof g_picker.file, chosen_file)) {
        g_picker.message[0] = '\0';
    }
}

}  // namespace

bool builtin_picker_take_path(char* field, size_t size, const std::string& path) {
    // The >= keeps one byte for the terminator: a field of 8 takes at most 7 characters. On
    // refusal the field keeps its old text.
    if (path.size() >= size) {
        copy_text(g_picker.message, sizeof g_picker.message, kTooLong);
        return false;
    }
    copy_text(field, size, path);
    return true;
}

void builtin_picker_set_message(const char* text) {
    copy_text(g_picker.message, sizeof g_picker.message, text ? text : "");
}

void open_builtin_picker(LauncherModel* model, PickRequest request) {
    // A whole reset, so that an armed overwrite, a message or a chosen file of the previous
    // request does not carry over.
    g_picker = BuiltinPickerState{};
    ++s_request;
    g_picker.open = true;
    g_picker.kind = request.kind;
    g_picker.embedded = request.embedded;
    g_picker.patterns = std::move(request.patterns);
    g_picker.filter_label = std::move(request.filter_label);
    g_picker.on_done = std::move(request.on_done);
    const char* title = !request.title.empty()                ? request.title.c_str()
                        : request.kind == PickKind::Folder    ? "Select folder"
                        : request.kind == PickKind::Save      ? "Save file"
                                                              : "Select file";
    // The title is stored before the candidate is looked up, because s_last_folder is keyed by
    // g_picker.title, which may be cut to fit, and builtin_picker_finish uses the same stored
    // form.
    copy_text(g_picker.title, sizeof g_picker.title, title);
    std::string candidate = clean_path(start_candidate(model, request.start_path, g_picker.title));
    // With pattern *.iso, the candidate /games/a.iso fills the file field with its whole path and
    // the folder field with /games; with pattern *.zip just the folder is used. The match reads
    // g_picker.patterns, so the patterns have to be moved in before this point.
    if (is_file(candidate)) {
        // The file field starts with the candidate only when it is a file of
        // the kind asked for (not the disc when a mod package is picked).
        if (request.kind != PickKind::Folder && builtin_picker_matches(candidate.c_str()))
            builtin_picker_take_path(g_picker.file, sizeof g_picker.file, candidate);
        candidate = fs::path(candidate).parent_path().string();
    }
    if (!is_folder(candidate)) candidate = working_folder();
    builtin_picker_take_path(g_picker.folder, sizeof g_picker.folder, candidate);
    g_picker.focus_file = true;
}

void builtin_picker_forget_last_folders(void) {
    s_last_folder.clear();
}

// Looks at the last path component and does not touch the disk. Without patterns even null
// matches; with patterns null is refused.
bool builtin_picker_matches(const char* path) {
    if (g_picker.patterns.empty()) return true;
    if (!path) return false;
    const std::string name = lowered(fs::path(path).filename().string());
    for (const std::string& p : g_picker.patterns)
        if (name_matches(name, lowered(p))) return true;
    return false;
}

// The callback is moved out first and called last, after the reset, so it can open a new request
// at once without having it wiped.
void builtin_picker_finish(const char* path) {
    std::function<void(const char*)> done = std::move(g_picker.on_done);
    // The path may point into g_picker, which the reset clears.
    const std::string kept = path ? path : "";
    // A cancel leaves the remembered folder alone. A picked folder is remembered itself, a file by
    // its parent: /roms/a.bin stores /roms. This has to precede the reset, which replaces the
    // title used as the key.
    if (path) {
        const fs::path chosen(kept);
        s_last_folder[g_picker.title] = is_folder(kept) ? kept : chosen.parent_path().string();
    }
    g_picker = BuiltinPickerState{};
    if (done) done(path ? kept.c_str() : nullptr);
}

std::vector<PickerEntry> builtin_picker_list(const char* folder, bool* opened) {
    std::vector<PickerEntry> out;
    if (opened) *opened = true;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder ? folder : ""), fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        if (opened) *opened = ec == std::errc::permission_denied;
        return out;
    }
    std::vector<std::pair<std::string, PickerEntry>> keyed;
    // A failed increment ends the loop; the entries read so far are kept and *opened stays true.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& e = *it;
        // The type the folder listing reported, else the status of what a
        // link points to; an entry whose status cannot be read is left out.
        std::error_code sec;
        const bool dir = e.is_directory(sec);
        if (sec) continue;
        if (g_picker.kind == PickKind::Folder && !dir) continue;
        std::string path = e.path().string();
        if (!dir && !builtin_picker_matches(path.c_str())) continue;
        // The lowered name is kept beside its entry so that the sort need not build it again for
        // each comparison.
        keyed.emplace_back(lowered(e.path().filename().string()), PickerEntry{std::move(path), dir});
    }
    // Two names that differ only in ASCII case compare equal here, and std::sort may leave them in
    // either order.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.is_dir != b.second.is_dir) return a.second.is_dir;
        return a.first < b.first;
    });
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.second));
    return out;
}

// Writes *out only when it returns true. The fields are checked on disk at the press, since they
// accept typed text and a listed entry may be gone by then.
bool builtin_picker_confirm(std::string* out) {
    switch (g_picker.kind) {
        case PickKind::Folder:
            if (is_folder(g_picker.folder)) {
                *out = g_picker.folder;
                return true;
            }
            builtin_picker_set_message("Open an existing folder first.");
            return false;
        case PickKind::Save: {
            fs::path target = fs::path(g_picker.file);
            // A path that ends in a separator, such as /data/, has no file name part and is
            // refused like an empty field.
            if (g_picker.file[0] == '\0' || target.filename().empty()) {
                builtin_picker_set_message("Type a file name to save as.");
                return false;
            }
            // A name without a root is taken relative to the folder shown: sub/a.sav in /data
            // gives /data/sub/a.sav. A rooted path is used as typed.
            if (!target.has_root_name() && !target.has_root_directory()) target = fs::path(g_picker.folder) / target;
            fs::path parent = target.parent_path();
            if (parent.empty()) parent = fs::path(g_picker.folder);
            if (!is_folder(parent.string())) {
                builtin_picker_set_message("That folder does not exist.");
                return false;
            }
            std::error_code ec;
            const bool exists = fs::exists(target, ec);
            // A new target passes at once. For an existing one the first press arms the overwrite
            // and returns false; the second press finds it armed and returns the path.
            if (!exists || ec || g_picker.overwrite_armed) {
                *out = target.string();
                return true;
            }
            g_picker.overwrite_armed = true;
            builtin_picker_set_message("That file already exists. Press Overwrite to replace it.");
            return false;
        }
        default:
            if (is_file(g_picker.file) && builtin_picker_matches(g_picker.file)) {
                *out = g_picker.file;
                return true;
            }
            if (!g_picker.filter_label.empty()) {
                char line[256];
                std::snprintf(line, sizeof line, "Select an existing file matching: %s", g_picker.filter_label.c_str());
                builtin_picker_set_message(line);
            } else {
                builtin_picker_set_message("Select an existing file of the right type.");
            }
            return false;
    }
}

void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme& t, bool close_popup) {
    ImGui::TextColored(ruv(t.accent), "%s", g_picker.title);
    ImGui::TextColored(ruv(t.text_muted), "%s",
                       launcher_i18n_text("Built-in browser (no desktop file-picker service required)"));
    if (!g_picker.filter_label.empty())
        ImGui::TextColored(ruv(t.text_muted), launcher_i18n_text("Showing: %s"), g_picker.filter_label.c_str());
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    // With this flag InputText returns true on Enter rather than on each edit, so the check here
    // waits for Enter. The listing below follows g_picker.folder by itself.
    if (ImGui::InputText("##builtin_picker_directory", g_picker.folder, sizeof g_picker.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (is_folder(g_picker.folder)) g_picker.message[0] = '\0';
        else builtin_picker_set_message("That folder does not exist or cannot be opened.");
    }
    if (launcher_button(launcher_i18n_text("Up"), ImVec2(82, 30))) {
        // The parent of a root is the root itself, so Up stays there; a single relative name has
        // no parent and is left alone.
        const fs::path parent = fs::path(g_picker.folder).parent_path();
        if (!parent.empty()) go_to_folder(parent.string());
    }
    ImGui::SameLine();
    if (launcher_button(launcher_i18n_text("Home"), ImVec2(82, 30))) {
        if (const char* home = std::getenv("HOME")) go_to_folder(home);
    }
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), ImGuiChildFlags_Borders);
    const Listing& listing = current_listing();
    // Sets the message only when the line is empty, so a refusal already shown is not replaced on
    // every frame the folder stays closed.
    if (!listing.opened && g_picker.message[0] == '\0') builtin_picker_set_message("Unable to open this folder.");
    draw_entries(listing.entries);
    ImGui::EndChild();
    if (g_picker.kind != PickKind::Folder) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(launcher_i18n_text(g_picker.kind == PickKind::Save ? "Save as" : "File"));
        ImGui::SameLine();
        // SetKeyboardFocusHere aims at the next widget, so it must stand before the InputText. The
        // flag is cleared at once; asking every frame would keep pulling focus back to this field.
        if (g_picker.focus_file) {
            ImGui::SetKeyboardFocusHere();
            g_picker.focus_file = false;
        }
        ImGui::SetNextItemWidth(-1);
        if (ImGui::InputText("##builtin_picker_selected", g_picker.file, sizeof g_picker.file))
            g_picker.overwrite_armed = false;
    }
    if (g_picker.message[0]) ImGui::TextColored(ruv(t.warning), "%s", g_picker.message);
    ImGui::Dummy(ImVec2(0, 6));
    bool finish = false;
    std::string chosen;
    // The path is held in a local string and the finish waits until Cancel is drawn, because
    // finishing resets the g_picker fields that this function reads.
    if (launcher_button(launcher_i18n_text(confirm_label()), ImVec2(180, 34))) finish = builtin_picker_confirm(&chosen);
    ImGui::SameLine();
    if (launcher_button(launcher_i18n_text("Cancel"), ImVec2(110, 34))) {
        finish_now(nullptr, close_popup);
        return;
    }
    if (finish) finish_now(chosen.c_str(), close_popup);
}
