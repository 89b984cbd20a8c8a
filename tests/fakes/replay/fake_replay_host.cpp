/*
 * Supplies the replay session with a table of callbacks that read and write one global,
 * g_fake_replay. Tests change that global between session calls to script the answers, then
 * inspect its counters and notices. fake_replay_host_install must run first, since it restores the
 * defaults and hands the table to the session.
 */
#include "fakes/replay/fake_replay_host.h"

#include <cstdlib>
#include <cstring>
#include <new>

FakeReplayHost g_fake_replay;

namespace {

void copy_text(char* out, size_t size, const std::string& text) {
    // snprintf cuts long text to size - 1 characters and still terminates it.
    std::snprintf(out, size, "%s", text.c_str());
}

// The entries are matched to the ReplayHostServices fields by position, so their order must follow
// that struct.
const ReplayHostServices kTable = {
    [](const char* text, int32_t) { g_fake_replay.notices.push_back(text); },
    [](char*, size_t) { return 1; },
    [](ReplayIdentity* out, char*, size_t) {
        *out = g_fake_replay.identity;
        return 1;
    },
    [] { return 1; },
    [](uint8_t** blob, size_t* size) {
        const int r = g_fake_replay.anchor_result;
        // Only a positive result yields a blob, and nothing here frees it, so its ownership passes
        // to the caller. For zero or a negative result both outputs stay as they were.
        if (r > 0) {
            *blob = static_cast<uint8_t*>(std::malloc(8));
            std::memcpy(*blob, "BXSPdata", 8);
            *size = 8;
        }
        return r;
    },
    [](const uint8_t*, size_t) { return 1; },
    [] { return g_fake_replay.load_result; },
    [](uint32_t* pixels) {
        // Every pixel of the 128 x 96 picture differs, which exposes shifted or swapped rows: the
        // first is 0xFF000000 and the last, index 12287, is 0xFF002FFF.
        for (int i = 0; i < 128 * 96; ++i) pixels[i] = 0xFF000000u | (uint32_t)i;
        return 1;
    },
    [] { return static_cast<const char*>("Demo"); },
    [] { return 60u; },
    [] { return g_fake_replay.ram.empty() ? static_cast<const uint8_t*>(nullptr) : g_fake_replay.ram.data(); },
    [] { return g_fake_replay.cycle; },
    [](uint32_t* core, uint32_t* av, uint32_t* aux, uint32_t* ext) {
        // With digests off the four outputs are not written, so the caller must go by the return
        // value.
        if (!g_fake_replay.digests_on) return 0;
        *core = g_fake_replay.digest[0];
        *av = g_fake_replay.digest[1];
        *aux = g_fake_replay.digest[2];
        *ext = g_fake_replay.digest[3];
        return 1;
    },
    [] { return g_fake_replay.export_dir.c_str(); },
    [] { return g_fake_replay.serial.c_str(); },
    [] { return g_fake_replay.at_power_on ? 1 : 0; },
    [] {},
    [](uint8_t* card1, uint8_t*, uint32_t* mask) {
        // Only the first card is filled, and mask 1 has just its lowest bit set.
        std::memset(card1, 0x11, 131072);
        *mask = 1;
        return 1;
    },
    [](const uint8_t*, uint32_t) {
        ++g_fake_replay.cards_installed;
        return 1;
    },
    [] { ++g_fake_replay.cards_restored; },
    [](char* folder, size_t fs, char* stem, size_t ss) {
        copy_text(folder, fs, g_fake_replay.folder);
        copy_text(stem, ss, g_fake_replay.stem);
        return 1;
    },
    [](char* text, size_t size) { copy_text(text, size, g_fake_replay.settings); },
    [](const char*, char*, size_t) { ++g_fake_replay.settings_applied; },
    [] { ++g_fake_replay.settings_restored; },
    [](char* text, size_t size) { copy_text(text, size, g_fake_replay.product); },
    [] { return g_fake_replay.now; },
};

}  // namespace

void fake_replay_host_install() {
    // The session is shut down while the old fake still exists, and gets the table back only after
    // the new state is complete.
    replay_session_shutdown();
    replay_session_set_verdict_path(nullptr);
    g_fake_replay.~FakeReplayHost();
    // Rebuilding in place brings back every default member value at the same address, which the
    // table's callbacks refer to.
    new (&g_fake_replay) FakeReplayHost();
    ReplayIdentity& id = g_fake_replay.identity;
    id.present = 1;
    std::strcpy(id.build_pin, "0123456789abcdef0123456789abcdef01234567");
    std::strcpy(id.disc_serial, "SLUS-00001");
    std::strcpy(id.bios_name, "testbios");
    std::strcpy(id.boot_mode, "lle");
    id.digest_kind = 2;
    replay_session_set_host(&kTable);
}

std::string fake_replay_last_notice() {
    return g_fake_replay.notices.empty() ? std::string() : g_fake_replay.notices.back();
}
