/*
 * Asks the player for the files and folders a mod feature needs and hands each chosen path to the
 * provider. One pick goes through ui_pick, the provider takes or refuses the path, mod_status gets
 * the outcome, and then the caller's callback runs. The walk over missing resources is built on
 * that callback: each accepted answer starts the search for the next one. Nothing is cached, so
 * counts and resources are read from the provider again at each step.
 */
#include "launcher/pages/mods/mod_resources.h"

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/pick_request.h"
#include "launcher/pages/play.h"

namespace {

bool is_folder(const DorvikLauncherCModResource& r) {
    return std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
}

// The resource `id` as the provider reports it now.
bool resource_now(const DorvikLauncherCModProvider* p, const std::string& package, const std::string& feature,
                  const std::string& id, DorvikLauncherCModResource* out) {
    if (!p->feature_resource_count || !p->feature_resource_get) return false;
    const int32_t n = p->feature_resource_count(p->user, package.c_str(), feature.c_str());
    for (int32_t i = 0; i < n; ++i) {
        *out = DorvikLauncherCModResource{};
        // Compares text, since id is a std::string. After a false return *out may hold a different
        // resource, so callers must test the result before reading it.
        if (p->feature_resource_get(p->user, package.c_str(), feature.c_str(), i, out) && id == out->id) return true;
    }
    return false;
}

// Finds the first required resource with an empty path at or after start and asks for that one
// alone. With 0 required and set, 1 optional and 2 required but empty, a start of 0 asks for 2;
// once that is accepted the walk resumes at 3.
void prompt_from(LauncherModel* m, const std::string& package_id, const std::string& feature_id, int32_t start) {
    const DorvikLauncherCModProvider* p = m ? m->mods : nullptr;
    if (!p || !p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
    const int32_t n = p->feature_resource_count(p->user, package_id.c_str(), feature_id.c_str());
    for (int32_t i = start; i < n; ++i) {
        DorvikLauncherCModResource r{};
        if (!p->feature_resource_get(p->user, package_id.c_str(), feature_id.c_str(), i, &r) || !r.required ||
            r.path[0])
            continue;
        const std::string label = r.label;
        pick_mod_feature_resource(m, package_id.c_str(), feature_id.c_str(), r,
                                  [m, package_id, feature_id, i, label](const char* path, bool accepted) {
                                      // Resuming at i + 1 keeps a resource that was accepted but
                                      // still reports an empty path from being asked for again and
                                      // again.
                                      if (accepted) return prompt_from(m, package_id, feature_id, i + 1);
                                      if (path) return;  // refused: the provider's message stays
                                      std::snprintf(m->mod_status, sizeof m->mod_status,
                                                    "%s not selected. Select it under Files before PLAY.",
                                                    label.c_str());
                                  });
        return;
    }
}

}  // namespace

// The loop also handles the terminator, so the last piece is stored without a trailing comma:
// "*.bin,,*.cue" gives "*.bin" and "*.cue". Null gives an empty list.
std::vector<std::string> mod_resource_patterns(const char* list) {
    std::vector<std::string> out;
    std::string piece;
    for (const char* c = list ? list : "";; ++c) {
        if (*c && *c != ',') {
            piece += *c;
            continue;
        }
        if (!piece.empty()) out.push_back(piece);
        piece.clear();
        if (!*c) break;
    }
    return out;
}

void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const DorvikLauncherCModResource& r, ModResourceDone done) {
    const DorvikLauncherCModProvider* p = m ? m->mods : nullptr;
    if (!p || !p->feature_resource_set_path || !package_id || !feature_id) return;
    // Everything taken from r and the ids is copied, because the built-in browser can answer after
    // this call has returned. The model and provider are held as plain pointers and must outlive
    // the pick.
    auto on_done = [m, p, package = std::string(package_id), feature = std::string(feature_id),
                    id = std::string(r.id), label = std::string(r.label), done](const char* path) {
        bool accepted = false;
        if (path) {
            accepted = p->feature_resource_set_path(p->user, package.c_str(), feature.c_str(), id.c_str(), path) != 0;
            if (accepted) {
                // Only a usable path is "verified"; otherwise the provider's
                // own verdict on it.
                DorvikLauncherCModResource now{};
                const bool ready = resource_now(p, package, feature, id, &now);
                if (ready && now.ok)
                    std::snprintf(m->mod_status, sizeof m->mod_status, "%s verified. Changes apply on PLAY.",
                                  label.c_str());
                else
                    std::snprintf(m->mod_status, sizeof m->mod_status, "%s",
                                  ready && now.status[0] ? now.status : "");
            } else {
                mod_note_error(m);
            }
        }
        // Runs last: it may start another pick, which reuses the desktop buffer that path can
        // point into.
        if (done) done(path, accepted);
    };
    if (is_folder(r)) ui_pick_folder(m, r.label, on_done);
    else
        ui_pick_file(m, r.label, mod_resource_patterns(r.file_patterns),
                     r.file_description[0] ? r.file_description : nullptr, on_done);
}

void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int32_t start) {
    if (m && package_id && feature_id) prompt_from(m, package_id, feature_id, start);
}
