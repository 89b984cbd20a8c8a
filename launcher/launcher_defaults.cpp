// The product's least stand-ins for launcher parts that are not built yet.
// Each is weak and names the work that replaces it.
#include <strings.h>

#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_commit.h"

#define LAUNCHER_DEFAULT __attribute__((weak))

extern "C" {

// ---- Look (runtime settings) ----
// The PlayStation theme for every console until the runtime settings bring
// the others; the default theme differs only in its scan lines.
LAUNCHER_DEFAULT void launcher_theme_by_name(LauncherTheme* theme, const char* system_id) {
    if (!theme) return;
    const bool psx = system_id && strncasecmp(system_id, "ps", 2) == 0;
    *theme = LauncherTheme{
        {0.039f, 0.047f, 0.078f, 1.0f}, {0.063f, 0.078f, 0.122f, 1.0f}, {0.071f, 0.094f, 0.149f, 1.0f},
        {0.11f, 0.153f, 0.251f, 1.0f},  {0.086f, 0.114f, 0.18f, 1.0f},  {0.129f, 0.176f, 0.271f, 1.0f},
        {0.157f, 0.196f, 0.282f, 1.0f}, {0.18f, 0.49f, 1.0f, 1.0f},     {0.102f, 0.353f, 0.839f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.0f},       {0.18f, 0.49f, 1.0f, 1.0f},     {0.91f, 0.925f, 0.961f, 1.0f},
        {0.494f, 0.541f, 0.639f, 1.0f}, {0.275f, 0.89f, 0.608f, 1.0f},  {0.961f, 0.698f, 0.235f, 1.0f},
        {0.22f, 0.882f, 0.902f, 1.0f},  {0.0f, 0.0f, 0.0f, 0.18f},
        4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 44.0f, 18.0f, 34.0f, 13.0f, 2.5f,
        psx ? 0 : 1,
        psx ? "psx" : "default"};
}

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
