/*
 * Runs the session BIOS lookup against forged images in a temporary program folder, with fake
 * backends registered so that an image is known by its CRC. Each test walks a table and calls the
 * lookup through the fixture's resolve(), which gathers the return code, path and label into one
 * Answer. The code tells whether the token names a session BIOS; the path tells whether an image
 * was found for it.
 */
#include "host/handoff/session_bios.h"

#include "handoff_fixture.h"

namespace {

namespace fs = std::filesystem;

using namespace handoff_bios;

class SessionBios : public ProgramFolder {
  protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        register_fake_backends();
    }
    void TearDown() override {
        psx_bios_registry_reset();
        ProgramFolder::TearDown();
    }
    struct Answer {
        int rc;
        fs::path path;
        const char* label;
    };
    // The outputs start as -1 and "untouched", so a value the lookup leaves alone can be told from
    // one it cleared to an empty path or a null label.
    Answer resolve(const char* token, uint32_t crc, const fs::path& preferred, const char* arg) {
        Answer a{-1, "untouched", "untouched"};
        const std::string exe = dir_.string();
        a.rc = resolve_match_session_bios_path(token, crc, preferred, arg, exe.c_str(), &a.path, &a.label);
        return a;
    }
};

// The retail image is searched in order: the preferred path, the BIOS
// argument (anchored on the executable's folder), bios.cfg, then near the
// executable; the first the registry knows as retail with the match's CRC
// wins. A shipped BIOS, an unknown image or another CRC is passed over.
TEST_F(SessionBios, RetailSearchOrder) {
    // Several files share the retail CRC and so the same label; only the path shows which search
    // step supplied the answer.
    const fs::path wanted = forge("pref.bin", kRetailCrc);
    const fs::path other = forge("other.bin", kOtherRetailCrc);
    const fs::path bundled = forge("open.bin", kBundledCrc);
    const fs::path unknown = forge("unknown.bin", kUnknownCrc);
    const fs::path arg = forge("bios/arg.bin", kRetailCrc);
    const fs::path cached = forge("cached.bin", kRetailCrc);
    const fs::path near = forge("bios/SCPH1001.BIN", kRetailCrc);
    struct Case {
        const char* name;
        uint32_t crc;
        fs::path preferred;
        const char* arg;
        bool with_cache;
        bool with_near;
        fs::path want;
        const char* label;
    } cases[] = {
        {"preferred first", kRetailCrc, wanted, "bios/arg.bin", true, true, wanted, "SCPH-1001"},
        {"missing preferred: the argument", kRetailCrc, dir_ / "gone.bin", "bios/arg.bin", true, true, arg, "SCPH-1001"},
        {"absolute argument", kRetailCrc, {}, arg.c_str(), false, false, arg, "SCPH-1001"},
        {"shipped or unknown image: bios.cfg", kRetailCrc, bundled, "unknown.bin", true, true, cached, "SCPH-1001"},
        {"other CRC: near the executable", kRetailCrc, other, nullptr, false, true, near, "SCPH-1001"},
        {"no CRC asked: any retail image", 0, other, "bios/arg.bin", true, true, other, "SCPH-5500"},
        {"nothing with that CRC", kOtherRetailCrc, wanted, "bios/arg.bin", true, true, {}, nullptr},
        {"nothing at all", kRetailCrc, {}, nullptr, false, false, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is shared by all cases, so a bios.cfg left by the previous one must go first.
        fs::remove(dir_ / "bios.cfg");
        if (c.with_cache) write_file(dir_ / "bios.cfg", "cached.bin\n");
        const fs::path parked = dir_ / "parked.bin";
        // Renaming hides the image for one lookup and is undone before the expectations. The last
        // case then still has pref.bin, cached.bin and parked.bin in the folder, yet expects an
        // empty path: a matching CRC under such a name is not enough.
        if (!c.with_near) fs::rename(near, parked);
        const Answer a = resolve("scph1001", c.crc, c.preferred, c.arg);
        if (!c.with_near) fs::rename(parked, near);
        // 1 even when nothing is found, since the token itself is known.
        EXPECT_EQ(a.rc, 1);
        EXPECT_EQ(a.path, c.want);
        if (c.label) {
            EXPECT_STREQ(a.label, c.label);
        } else {
            EXPECT_EQ(a.label, nullptr);
        }
    }
}

// OpenBIOS needs no file; an empty, missing or unknown token names no
// session BIOS at all. The label always starts cleared.
TEST_F(SessionBios, TokensOtherThanTheRetailImage) {
    // A matching image is in place for all tokens, so a refusal comes from the token alone. The
    // match is exact: "scph1001" is accepted above, "SCPH1001" is not.
    forge("bios/SCPH1001.BIN", kRetailCrc);
    struct Case {
        const char* token;
        int rc;
    } cases[] = {{"openbios", 1}, {"", 0}, {nullptr, 0}, {"scph5500", 0}, {"SCPH1001", 0}, {"openbios ", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token ? c.token : "(null)");
        const Answer a = resolve(c.token, kRetailCrc, dir_ / "bios/SCPH1001.BIN", "bios/SCPH1001.BIN");
        EXPECT_EQ(a.rc, c.rc);
        EXPECT_EQ(a.label, nullptr);
        // An accepted "openbios" clears the path, while a refused token leaves it as the caller
        // set it.
        EXPECT_EQ(a.path, c.rc ? fs::path() : fs::path("untouched"));
    }
}

}  // namespace
