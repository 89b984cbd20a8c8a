// The product's least stand-ins for launcher parts that are not built yet.
// Each is weak and names the work that replaces it.
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_commit.h"

#define LAUNCHER_DEFAULT __attribute__((weak))

extern "C" {

// ---- Launcher pages (the pages' issues) ----
// A provider that prepares in the background commits on the run's commit
// job; Play follows when it succeeds.
LAUNCHER_DEFAULT void launch_play_now(LauncherModel* model) {
    if (!model) return;
    const DorvikLauncherCModProvider* p = model->mods;
    if (!model->host_managed && launcher_commit_provider_prepares(p) && launcher_commit_available()) {
        if (launcher_commit_running() || launcher_commit_request(p, launcher_model_effective_rom_path(model), true))
            return;
    }
    model->exit_request = 1;
}
LAUNCHER_DEFAULT int32_t try_capture(LauncherModel*, const SDL_Event*) {
    return 0;
}
LAUNCHER_DEFAULT void cover_show(LauncherModel*) {}
LAUNCHER_DEFAULT void mod_commit_launch(LauncherModel*, const char*) {}
LAUNCHER_DEFAULT const char* dorvik_emoji_backend_name(void) {
    return "none";
}
LAUNCHER_DEFAULT int32_t dorvik_emoji_render(const char*, size_t, int32_t, EmojiImage* out) {
    if (out) *out = EmojiImage{0, 0, nullptr};
    return 0;
}
LAUNCHER_DEFAULT void dorvik_emoji_free(EmojiImage* image) {
    if (image) *image = EmojiImage{0, 0, nullptr};
}
LAUNCHER_DEFAULT int32_t dorvik_emoji_flags_load(const char*) {
    return 0;
}
LAUNCHER_DEFAULT void dorvik_moderation_load(const char*) {}
LAUNCHER_DEFAULT int32_t dorvik_moderation_count(void) {
    return 0;
}

}  // extern "C"
