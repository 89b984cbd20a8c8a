// The launcher's Mods view without its window, for end-to-end tests: it opens
// the mod store of a product folder as the product's start-up does and plays
// the steps named on its command line through the mod provider the view's
// buttons call, which save the choices to mods/state.toml there:
//   quelvaron-mods-view PRODUCT_DIR GAME_ID DISC STEP...
//   install ZIP                        the Install button
//   package PKG on|off                 a legacy package's switch
//   feature PKG FEATURE on|off         a feature's switch
//   option PKG FEATURE OPTION VALUE    an option's editor
//   resource PKG FEATURE RESOURCE PATH a file or folder picked under Files
//   remove PKG VERSION                 the Remove button and its confirmation
//   commit                             PLAY's commit of the selection
// Each step prints "mods-view: <verb> ok" or, with the provider's message,
// "mods-view: <verb> failed: <text>" and ends the run with 1.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/dorvik_launcher.h"
#include "mods/runtime/mod_provider.h"
#include "mods/runtime/mod_session.h"

namespace {

namespace fs = std::filesystem;

bool on(const char* text) {
    return std::strcmp(text, "on") == 0;
}

int32_t play(const DorvikLauncherCModProvider* p, const std::string& disc,
             const std::vector<const char*>& a) {
    const std::string verb = a[0];
    if (verb == "install") return p->install(p->user, a[1]);
    if (verb == "package") return p->enable(p->user, a[1], on(a[2]) ? 1 : 0);
    if (verb == "feature") return p->feature_enable(p->user, a[1], a[2], on(a[3]) ? 1 : 0);
    if (verb == "option") return p->feature_set_option(p->user, a[1], a[2], a[3], a[4]);
    if (verb == "resource") return p->feature_resource_set_path(p->user, a[1], a[2], a[3], a[4]);
    if (verb == "remove") return p->remove(p->user, a[1], a[2]);
    return p->commit(p->user, disc.c_str());
}

size_t arguments_of(const std::string& verb) {
    if (verb == "install") return 1;
    if (verb == "package" || verb == "remove") return 2;
    if (verb == "feature") return 3;
    if (verb == "option" || verb == "resource") return 4;
    if (verb == "commit") return 0;
    return SIZE_MAX;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PRODUCT_DIR GAME_ID DISC STEP...\n", argv[0]);
        return 2;
    }
    const fs::path mods = fs::path(argv[1]) / "mods";
    const std::string disc = argv[3];
    std::string error;
    if (!QuelvaronV4::mod_runtime_initialize(mods, argv[2], 0, disc, error)) {
        std::printf("mods-view: open failed: %s\n", error.c_str());
        return 1;
    }
    const DorvikLauncherCModProvider* p = QuelvaronV4::mod_runtime_launcher_provider();
    for (int i = 4; i < argc;) {
        const std::string verb = argv[i];
        const size_t n = arguments_of(verb);
        if (n == SIZE_MAX || i + 1 + int(n) > argc) {
            std::fprintf(stderr, "mods-view: bad step at %s\n", argv[i]);
            return 2;
        }
        const std::vector<const char*> step(argv + i, argv + i + 1 + n);
        i += 1 + int(n);
        if (play(p, disc, step)) {
            std::printf("mods-view: %s ok\n", verb.c_str());
            continue;
        }
        const char* why = p->error ? p->error(p->user) : nullptr;
        std::printf("mods-view: %s failed: %s\n", verb.c_str(), why ? why : "");
        return 1;
    }
    return 0;
}
