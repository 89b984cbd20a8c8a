/*
 * Works out which required resource files the lobby's mod plan needs and this machine does not
 * have ready, lists them in a modal, and turns file codes into readable labels. The missing list
 * is rebuilt from the netplay and mod provider callbacks whenever the dialog is drawn, and its
 * signature is compared with the last one seen to decide whether the dialog opens by itself.
 * Choosing a file goes through the resource picker; a resource the provider then reports as ok
 * drops out of the next list, and an empty list closes the dialog.
 */
#include "launcher/netplay/lobby_files.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/builtin_picker.h"
#include "launcher/pages/mods/mod_resources.h"
#include "launcher/shell/launcher_modal.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// The signature of the last missing list the dialog saw, and whether the
// dialog should show. Kept for the launcher run, across rooms.
std::string s_lobby_files_seen;
uint8_t s_lobby_files_open = 0;

// Guards for_each_resource, which calls both function pointers unchecked.
bool has_resource_slots(const DorvikLauncherCModProvider* p) {
    return p && p->feature_resource_count && p->feature_resource_get;
}

// Calls `take` with each non-empty piece of `text` (at most `size` bytes,
// stopping at a NUL) between `sep` characters.
template <class F>
void for_each_piece(const char* text, size_t size, char sep, F take) {
    // The bound matters for fixed-size arrays that may be filled to the last byte without a NUL;
    // null text counts as empty.
    const size_t n = text ? strnlen(text, size) : 0;
    size_t start = 0;
    // Runs one step past the last byte so the end of the text closes the final piece. With "a,,b",
    // pieces end at 1 and 4; at 2 start equals i, so nothing is passed on.
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && text[i] != sep) continue;
        if (i > start) take(std::string(text + start, i - start));
        start = i + 1;
    }
}

// Calls `take` with every resource of the feature that the provider reads.
template <class F>
void for_each_resource(const DorvikLauncherCModProvider* p, const std::string& package, const std::string& feature,
                       F take) {
    const int32_t n = p->feature_resource_count(p->user, package.c_str(), feature.c_str());
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCModResource r{};
        if (p->feature_resource_get(p->user, package.c_str(), feature.c_str(), i, &r)) take(r);
    }
}

// A text from another player as a label: control bytes dropped.
std::string printable(const std::string& text) {
    std::string out;
    // Compared as unsigned so that UTF-8 bytes from 0x80 up are kept; as signed chars they would
    // be negative and dropped.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
    return out;
}

// Depends on the ids and their order only. A changed path or status leaves it the same, and an
// empty list gives an empty string.
std::string signature(const std::vector<LobbyMissingFile>& list) {
    std::string sig;
    for (const LobbyMissingFile& f : list) sig += f.package_id + "/" + f.feature_id + "/" + f.resource.id + ";";
    return sig;
}

void draw_entry(LauncherModel* m, const LauncherTheme& t, const LobbyMissingFile& f) {
    // Entries share the same button captions, so without an id of their own ImGui would mix up
    // their buttons.
    ImGui::PushID((f.package_id + "/" + f.feature_id + "/" + f.resource.id).c_str());
    ImGui::Separator();
    ImGui::TextUnformatted(f.resource.label);
    ImGui::SameLine();
    ImGui::TextColored(ruv(t.text_muted), "(%s)", f.mod_name.c_str());
    if (f.resource.description[0]) launcher_wrapped_text(520.0f, t.text_muted, f.resource.description);
    launcher_wrapped_text(520.0f, t.warning, f.resource.status[0] ? f.resource.status : "Not selected");
    // An entry can already have a path, because the list goes by the provider's ok flag and not by
    // whether a file was chosen.
    if (ImGui::Button(f.resource.path[0] ? "Change file" : "Select file"))
        pick_mod_feature_resource(m, f.package_id.c_str(), f.feature_id.c_str(), f.resource, nullptr);
    ImGui::PopID();
}

}  // namespace

std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel* m,
                                                        const DorvikLauncherCNetplayCallbacks* np) {
    std::vector<LobbyMissingFile> out;
    const DorvikLauncherCModProvider* p = m ? m->mods : nullptr;
    if (!has_resource_slots(p) || !np || !np->lobby_mods_count || !np->lobby_mods_get) return out;
    const int32_t mods = np->lobby_mods_count(np->user);
    for (int32_t i = 0; i < mods; ++i) {
        DorvikLauncherCNetplayLobbyMod mod{};
        if (!np->lobby_mods_get(np->user, i, &mod) || !mod.installed) continue;
        const std::string package(mod.id, strnlen(mod.id, sizeof mod.id));
        const std::string name(mod.name, strnlen(mod.name, sizeof mod.name));
        // An item is a feature id, with its options after "=" when the host
        // sends them ("id=option~value+option~value").
        for_each_piece(mod.features, sizeof mod.features, ',', [&](const std::string& item) {
            // Without "=" find returns npos and substr keeps the whole item; "fx=size~2" gives
            // "fx", and "=x" gives an empty id that is skipped.
            const std::string feature = item.substr(0, item.find('='));
            if (feature.empty()) return;
            for_each_resource(p, package, feature, [&](const DorvikLauncherCModResource& r) {
                if (!r.required || r.ok) return;
                // A file with the same label is asked for once, under the first feature that needs
                // it. If a later feature still lacks it after that one is ok, it appears in a
                // following list.
                for (const LobbyMissingFile& seen : out)
                    if (std::strncmp(seen.resource.label, r.label, sizeof r.label) == 0) return;
                out.push_back({package, feature, name, r});
            });
        });
    }
    return out;
}

void draw_lobby_mod_files_popup(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
                                bool is_host) {
    const std::vector<LobbyMissingFile> list = lobby_local_missing_files(m, np);
    std::string sig = signature(list);
    if (sig != s_lobby_files_seen) {
        // Opens only when the signature grows, as from "a/b/c;" to "a/b/c;a/d/e;". When a chosen
        // file shortens it, a dialog the player put off stays closed.
        if (sig.size() > s_lobby_files_seen.size()) s_lobby_files_open = 1;
        s_lobby_files_seen = std::move(sig);
    }
    if (list.empty()) s_lobby_files_open = 0;
    // The open flag stays set while the picker is up, so the dialog can return afterwards.
    // EndPopup pairs only with a successful begin, hence the early return.
    if (!launcher_begin_closable_modal("Mod files needed", &s_lobby_files_open, !list.empty() && !g_picker.open, 0.0f))
        return;
    launcher_wrapped_text(520.0f, t.text,
                          is_host ? "Mods enabled for this lobby use files from your own copy of other games. Select "
                                    "them before you start the match."
                                  : "The host enabled mods that use files from your own copy of other games. Select "
                                    "them so the match can start.");
    ImGui::Spacing();
    for (const LobbyMissingFile& f : list) draw_entry(m, t, f);
    ImGui::Separator();
    ImGui::Spacing();
    if (ImGui::Button("Later", ImVec2(120, 0))) {
        // The stored signature is kept, so the unchanged list does not reopen the dialog on the
        // next frame.
        s_lobby_files_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

std::string lobby_files_labels(const LauncherModel* m, const char* codes) {
    const DorvikLauncherCModProvider* p = m ? m->mods : nullptr;
    std::vector<std::string> labels;
    auto add = [&labels](const std::string& label) {
        if (label.empty()) return;
        for (const std::string& seen : labels)
            if (seen == label) return;
        labels.push_back(label);
    };
    for_each_piece(codes, kLobbyFileCodesBytes, ';', [&](const std::string& code) {
        // Splits at the first slash; a code without one is ignored.
        const size_t slash = code.find('/');
        if (slash == std::string::npos) return;
        const std::string package = code.substr(0, slash), feature = code.substr(slash + 1);
        size_t found = 0;
        if (has_resource_slots(p))
            for_each_resource(p, package, feature, [&](const DorvikLauncherCModResource& r) {
                // The ok flag is not looked at here: it describes this machine, while the code
                // tells what another player lacks.
                if (!r.required) return;
                add(std::string(r.label, strnlen(r.label, sizeof r.label)));
                ++found;
            });
        // Falls back to the feature id when no required resource could be read for it, for example
        // when the mod is unknown here. A duplicate label still counts as found.
        if (found == 0) add(printable(feature));
    });
    std::string out;
    for (const std::string& label : labels) out += (out.empty() ? "" : ", ") + label;
    if (out.size() < kLobbyFileCodesBytes) return out;
    // Leaves room for a NUL in a buffer of that size. out[cut] is the first byte dropped: if it is
    // the second byte of a two-byte character, cut moves back one and the whole character goes.
    size_t cut = kLobbyFileCodesBytes - 1;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    out.resize(cut);
    return out;
}

void lobby_files_reset_for_test(void) {
    s_lobby_files_seen.clear();
    s_lobby_files_open = 0;
}
