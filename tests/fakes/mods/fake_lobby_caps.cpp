/*
 * The tests write one shared capabilities record and one netplay flag through the mod_test
 * functions, and the C entry points hand the same storage to the runtime. A change made through a
 * returned reference or pointer is therefore seen at the next read, with no step to publish it.
 */
#include "fakes/mods/fake_lobby_caps.h"

#include <cstdint>
#include <cstring>

namespace {
PsxLobbyMatchCaps g_caps{};
int g_netplay_active = 0;

// strncpy writes no terminator when the source fills the space, so the last byte is set by hand.
// `size` must be at least 1.
void copy(char* to, size_t size, const char* from) {
    std::strncpy(to, from, size - 1);
    to[size - 1] = 0;
}
}  // namespace

extern "C" PsxLobbyMatchCaps* psx_lobby_match_caps(void) {
    return &g_caps;
}

extern "C" int psx_netplay_active(void) {
    return g_netplay_active;
}

namespace mod_test {

void reset_lobby_caps() {
    g_caps = PsxLobbyMatchCaps{};
    g_netplay_active = 0;
}

PsxLobbyMatchCaps& lobby_room(const char* fingerprint) {
    g_caps.present = 1;
    copy(g_caps.mod_plan_fp, sizeof g_caps.mod_plan_fp, fingerprint);
    // Packages offered next start again at slot 0.
    g_caps.mod_count = 0;
    return g_caps;
}

void offer_package(const char* id, const char* version, const char* feats) {
    PsxLobbyModPkg& pkg = g_caps.mods[g_caps.mod_count++];
    // Clears what an earlier room left in this slot.
    pkg = PsxLobbyModPkg{};
    copy(pkg.id, sizeof pkg.id, id);
    copy(pkg.ver, sizeof pkg.ver, version);
    copy(pkg.feats, sizeof pkg.feats, feats);
}

int& netplay_active_flag() {
    return g_netplay_active;
}

}  // namespace mod_test

// The netplay suites make no guest calls: the dispatcher does nothing.
struct CPUState;
extern "C" void __wrap_psx_dispatch_call(CPUState*, uint32_t, uint32_t) {}
