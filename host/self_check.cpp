/*
 * Runs three quick checks on this machine: a SHA-256 digest, fiber switching and SDL start-up.
 * Each check prints its own line through report and returns its result, and host_self_check_run
 * combines them into one verdict. The checks share no state and clean up what they created when
 * they succeed.
 */
#include "host/self_check.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <string>

#include "platform/plat_crypto.h"
#include "platform/plat_fiber.h"

static void report(const char* name, bool ok, const std::string& detail) {
    std::fprintf(stderr, "quelvaron: self-check %s: %s%s%s%s\n", name, ok ? "ok" : "FAIL",
                 detail.empty() ? "" : " (", detail.c_str(), detail.empty() ? "" : ")");
}

static bool check_sha256() {
    // "abc" is the standard test message for SHA-256 and its digest is well known. On a mismatch
    // the digest that was computed goes into the report.
    const plat_sha256_digest d = plat_sha256("abc", 3);
    const std::string hex = plat_hex(d.bytes, sizeof d.bytes);
    const bool ok = hex == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    report("sha256", ok, ok ? "" : hex);
    return ok;
}

struct FiberPing {
    plat_fiber* home = nullptr;
    int count = 0;
};

// Counts one visit and switches back home, for as long as it is resumed. It does not return; the
// fiber is deleted while it waits inside the switch.
static void fiber_body(void* arg) {
    auto* ping = static_cast<FiberPing*>(arg);
    for (;;) {
        ++ping->count;
        plat_fiber_switch(ping->home);
    }
}

// Guest threads run on fibers; a broken context switch would only show up
// deep inside a game, so prove it here.
static bool check_fibers() {
    FiberPing ping;
    // Switching needs a fiber to come back to, so the thread is converted unless it already runs
    // as one.
    ping.home = plat_fiber_current() ? plat_fiber_current() : plat_fiber_convert_thread();
    std::string err;
    plat_fiber* f = plat_fiber_create(64 * 1024, fiber_body, &ping, &err);
    if (!f) {
        report("fibers", false, err);
        return false;
    }
    // Each switch resumes the body for one round, so 1000 switches must leave the count at exactly
    // 1000. A lost or doubled switch shows up as another number.
    for (int i = 0; i < 1000; ++i) plat_fiber_switch(f);
    plat_fiber_delete(f);
    const bool ok = ping.count == 1000;
    report("fibers", ok, std::to_string(ping.count) + " switches");
    return ok;
}

static bool check_sdl() {
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO)) {
        report("sdl", false, SDL_GetError());
        return false;
    }
    // Version and driver names are formatted into a local buffer before SDL_Quit, because the
    // current drivers can be asked for only while SDL is running.
    const int v = SDL_GetVersion();
    char detail[96];
    std::snprintf(detail, sizeof detail, "SDL %d.%d.%d, video %s, audio %s", SDL_VERSIONNUM_MAJOR(v),
                  SDL_VERSIONNUM_MINOR(v), SDL_VERSIONNUM_MICRO(v), SDL_GetCurrentVideoDriver(),
                  SDL_GetCurrentAudioDriver());
    SDL_Quit();
    report("sdl", true, detail);
    return true;
}

bool host_self_check_run() {
    bool ok = true;
    // The &= operator does not short-circuit as && would, so later checks still run and report
    // after a failure.
    ok &= check_sha256();
    ok &= check_fibers();
    ok &= check_sdl();
    std::fprintf(stderr, "quelvaron: self-check %s\n", ok ? "passed" : "FAILED");
    return ok;
}
