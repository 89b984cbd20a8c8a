/*
 * Gives the launcher pages test doubles for translation, disc checks and textures, so they run
 * without real discs or a GPU. Pages reach them through the linker's wrap of the translation call
 * and through the function pointers PagesTest installs. Their state is global: frame() clears the
 * recorded texts and SetUp() the disc answers, but texture ids and the live count carry on from
 * test to test.
 */
#include "pages_fixture.h"

#include <cstdio>

#include "launcher/platform/launcher_platform.h"

std::set<std::string>& pages_texts() {
    static std::set<std::string> texts;
    return texts;
}

extern "C" const char* __real_launcher_i18n_text(const char* text);
extern "C" const char* __wrap_launcher_i18n_text(const char* text) {
    if (text) pages_texts().insert(text);
    return __real_launcher_i18n_text(text);
}

std::map<std::string, DorvikLauncherCDiscVerify>& pages_disc_answers() {
    static std::map<std::string, DorvikLauncherCDiscVerify> answers;
    return answers;
}

// A file name without an answer returns 0 and leaves out untouched.
int pages_disc_check(const char* path, DorvikLauncherCDiscVerify* out) {
    const std::string name = fs::path(path ? path : "").filename().string();
    const auto it = pages_disc_answers().find(name);
    if (it == pages_disc_answers().end()) return 0;
    *out = it->second;
    return 1;
}

namespace {
uint32_t s_next_id = 100;
int s_live = 0;
}  // namespace

LauncherTexture pages_fake_load(const char* path) {
    // A path containing "huge" gets a 6000 by 6000 texture without any file being read.
    if (std::string(path ? path : "").find("huge") != std::string::npos) {
        ++s_live;
        return LauncherTexture{s_next_id++, 6000, 6000};
    }
    int32_t w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(path, &w, &h);
    if (!px) return LauncherTexture{};
    launcher_image_free(px);
    ++s_live;
    return LauncherTexture{s_next_id++, w, h};
}

LauncherTexture pages_fake_from_rgba(const uint8_t* rgba, int32_t width, int32_t height) {
    if (!rgba || width <= 0 || height <= 0) return LauncherTexture{};
    ++s_live;
    return LauncherTexture{s_next_id++, width, height};
}

void pages_fake_free(LauncherTexture* t) {
    // Failed loads have id 0 and were never counted. Clearing the texture afterwards makes a
    // second free harmless to the count.
    if (t && t->id) --s_live;
    if (t) *t = LauncherTexture{};
}

int pages_fake_live(void) {
    return s_live;
}
