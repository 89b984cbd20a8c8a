// State identity digests and the disc relocation loader. Expected digests
// come from the platform's SHA-256 (the system crypto library) over the
// bytes the rules say enter them.
#include "runtime/state/state_identity.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "platform/plat_crypto.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// High half of each byte first and lower case, so 0xAF becomes "af"; a 32-byte digest gives 64
// characters.
std::string sha_hex(const std::string& bytes) {
    const plat_sha256_digest d = plat_sha256(bytes.data(), bytes.size());
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d.bytes) s += {digits[b >> 4], digits[b & 15]};
    return s;
}

// Runs each test with no PSX_ variables at all, since the configuration digest is built from them,
// and puts the caller's own back afterwards.
class StateIdentityTest : public testing::Test {
  protected:
    fs::path dir;
    std::vector<std::string> saved;

    void SetUp() override {
        // The names are copied first and unset in a second loop, because unsetenv changes the very
        // array being walked and entries could be skipped.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("PSX_", 0) == 0) saved.emplace_back(*e);
        for (const std::string& e : saved) unsetenv(e.substr(0, e.find('=')).c_str());
        // The route digest is kept after its first success, so without this a test could get the
        // digest of another test's file.
        source_stateio_forget_caches();
        dir = fs::temp_directory_path() / ("qv_identity_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // Listed anew, since a test may have added names that were not there at the start. They
        // must be gone before the saved ones return.
        std::vector<std::string> now;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("PSX_", 0) == 0) now.emplace_back(*e);
        for (const std::string& e : now) unsetenv(e.substr(0, e.find('=')).c_str());
        // Splits at the first equals sign only, so PSX_A=x=1 comes back as PSX_A with the value
        // x=1.
        for (const std::string& e : saved) setenv(e.substr(0, e.find('=')).c_str(), e.substr(e.find('=') + 1).c_str(), 1);
        source_stateio_forget_caches();
        fs::remove_all(dir);
    }
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir / name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the path is handed out.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string config() {
        char out[kStateDigestText];
        EXPECT_EQ(source_stateio_config_digest_hex(out), 1);
        return out;
    }
};

TEST_F(StateIdentityTest, ConfigurationDigestSelectsSortsAndExcludes) {
    // With no variables set, the digest is that of zero bytes.
    EXPECT_EQ(config(), sha_hex(""));
    setenv("PSX_B", "2", 1);
    setenv("PSX_A", "x=1", 1);
    setenv("PSX", "short", 1);  // no equals sign at position 4 or later
    setenv("OTHER_PSX_C", "3", 1);
    // Each variable enters as NAME=value and a line feed, sorted: PSX_A comes first although PSX_B
    // was set first. PSX and OTHER_PSX_C do not start with PSX_ and stay out.
    const std::string want = sha_hex("PSX_A=x=1\nPSX_B=2\n");
    EXPECT_EQ(config(), want);
    // None of these may affect the digest, whatever its value. Listing a name here means that
    // changing it keeps the same identity.
    for (const char* name :
         {"PSX_INPUT_ROUTE_CAPTURE_DIR", "PSX_INPUT_ROUTE_FILE", "PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION",
          "PSX_TAS_SAVE_STATE_AT", "PSX_TAS_SAVE_STATE_PATH", "PSX_TAS_RESUME_STATE", "PSX_TAS_RESUME_MANIFEST",
          "PSX_TAS_RESUME_COMPATIBLE_BUILD", "PSX_TAS_RESUME_DISC_RELOCATION", "PSX_TAS_RESUME_LEGACY_CLOCK_PATH",
          "PSX_TAS_RESUME_SPU_KEYOFF_FROM", "PSX_TAS_RESUME_LEGACY_CLOCK_SHA256", "PSX_SOURCE_CPU_BOUNDARY_WINDOW",
          "PSX_SOURCE_GPU_COMMAND_WINDOW", "PSX_SOURCE_RAM_SNAPSHOT_FRAMES", "PSX_LOAD_SLOT", "PSX_E_SURVEY",
          "PSX_TAS_PERTURB_RESTORE", "PSX_STARVATION_TIMEOUT_US"})
        setenv(name, "anything", 1);
    EXPECT_EQ(config(), want);
    // The environment's order does not matter.
    unsetenv("PSX_A");
    unsetenv("PSX_B");
    setenv("PSX_A", "x=1", 1);
    setenv("PSX_B", "2", 1);
    EXPECT_EQ(config(), want);
}

TEST_F(StateIdentityTest, ContentBoundFilesEnterByTheirBytes) {
    const std::string bytes = "0123456789";
    const fs::path a = write("a.tape", bytes), b = write("b.tape", bytes);
    char binding[128];
    ASSERT_EQ(source_stateio_content_binding(a.c_str(), binding, sizeof binding), 1);
    const std::string want_binding = "content:" + sha_hex(bytes) + ":10";
    EXPECT_EQ(binding, want_binding);
    // The binding is 8 characters of prefix, 64 of digest and 3 for ":10", 75 in all. A size of 75
    // is therefore one too small; 76 would do.
    EXPECT_EQ(source_stateio_content_binding(a.c_str(), binding, want_binding.size()), 0);  // no room for the zero

    setenv("PSX_CD_SOURCE_CLOCK_TAPE", a.c_str(), 1);
    const std::string with_a = config();
    EXPECT_EQ(with_a, sha_hex("PSX_CD_SOURCE_CLOCK_TAPE=" + want_binding + "\n"));
    setenv("PSX_CD_SOURCE_CLOCK_TAPE", b.c_str(), 1);
    // The same bytes under another path give the same digest, because the binding stands in the
    // line where the path would.
    EXPECT_EQ(config(), with_a);
    const std::string missing = (dir / "missing.tape").string();
    setenv("PSX_CD_SOURCE_CLOCK_TAPE", missing.c_str(), 1);
    // A file that cannot be read is no error: the variable enters with its plain text, here the
    // path. An empty value does the same below.
    EXPECT_EQ(config(), sha_hex("PSX_CD_SOURCE_CLOCK_TAPE=" + missing + "\n"));
    unsetenv("PSX_CD_SOURCE_CLOCK_TAPE");
    setenv("PSX_REPLAY_FILE", "", 1);
    EXPECT_EQ(config(), sha_hex("PSX_REPLAY_FILE=\n"));
}

TEST_F(StateIdentityTest, FileAndRouteDigests) {
    // Starts as "x" so that the empty string afterwards proves that a failed call clears the
    // buffer.
    char out[kStateDigestText] = "x";
    EXPECT_EQ(source_stateio_file_sha256((dir / "none").c_str(), out), 0);
    EXPECT_STREQ(out, "");
    // No route variable is set yet, which counts as failure.
    EXPECT_EQ(source_stateio_route_sha256(out), 0);
    const fs::path route = write("r.route", "route bytes");
    setenv("PSX_INPUT_ROUTE_FILE", route.c_str(), 1);
    ASSERT_EQ(source_stateio_route_sha256(out), 1);
    EXPECT_EQ(out, sha_hex("route bytes"));
    setenv("PSX_INPUT_ROUTE_FILE", (dir / "none").c_str(), 1);  // cached after the first success
    ASSERT_EQ(source_stateio_route_sha256(out), 1);
    EXPECT_EQ(out, sha_hex("route bytes"));
    EXPECT_EQ(source_stateio_exe_sha256(out), 1);
    EXPECT_EQ(strlen(out), 64u);
}

// With the key-off conditions met, the key-off digest without the legacy
// clock is tried before the one with it, and a mismatch there ends the
// search.
TEST_F(StateIdentityTest, AcceptanceOrder) {
    const fs::path replay = write("replay.bin", "replay");
    setenv("PSX_REPLAY_FILE", replay.c_str(), 1);
    setenv("PSX_SPU_KEYOFF_MODEL", "octoshock-1.11.9", 1);
    char current[kStateDigestText], legacy[kStateDigestText], keyoff[kStateDigestText], keyoff_clock[kStateDigestText];
    ASSERT_EQ(source_stateio_config_digest_hex(current), 1);
    ASSERT_EQ(config_digest_legacy_hex(legacy, 0), 1);
    // The legacy digest takes the replay file by its path text, where the current one takes its
    // content binding.
    EXPECT_EQ(legacy, sha_hex("PSX_REPLAY_FILE=" + replay.string() + "\nPSX_SPU_KEYOFF_MODEL=octoshock-1.11.9\n"));
    EXPECT_EQ(source_stateio_config_digest_spu_keyoff_legacy_hex(keyoff, 0), 0);  // conditions not met
    // Starts outside the values the call reports, so the 0 checked next must have been written by
    // it. 0 is the current digest, 1 the legacy clock one and 2 the key-off one.
    int32_t kind = -1;
    EXPECT_EQ(source_stateio_config_digest_accepts(current, &kind), 1);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(source_stateio_config_digest_accepts(legacy, &kind), 1);
    EXPECT_EQ(kind, 1);

    // All three are on the excluded list above, so setting them opens the key-off path without
    // changing the current digest.
    setenv("PSX_TAS_RESUME_SPU_KEYOFF_FROM", "unversioned", 1);
    setenv("PSX_TAS_RESUME_COMPATIBLE_BUILD", "1", 1);
    setenv("PSX_TAS_RESUME_STATE", "state.pst", 1);
    ASSERT_EQ(source_stateio_config_digest_spu_keyoff_legacy_hex(keyoff, 0), 1);
    ASSERT_EQ(source_stateio_config_digest_spu_keyoff_legacy_hex(keyoff_clock, 1), 1);
    char binding[128];
    ASSERT_EQ(source_stateio_content_binding(replay.c_str(), binding, sizeof binding), 1);
    // Both key-off digests leave out the PSX_SPU_KEYOFF_MODEL line. They differ only in the replay
    // file, entered here by its binding and in the next one by its path.
    EXPECT_EQ(keyoff, sha_hex(std::string("PSX_REPLAY_FILE=") + binding + "\n"));
    EXPECT_EQ(keyoff_clock, sha_hex("PSX_REPLAY_FILE=" + replay.string() + "\n"));
    EXPECT_EQ(source_stateio_config_digest_accepts(keyoff, &kind), 1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(source_stateio_config_digest_accepts(keyoff_clock, &kind), 0);
    // A refusal sets the kind back to 0 instead of leaving the 2 from the call before, so the
    // return value must be checked first.
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(source_stateio_config_digest_accepts(nullptr, &kind), 0);
}

class DiscRelocationTest : public StateIdentityTest {
  protected:
    const std::string game = std::string(64, 'a');
    const std::string route = std::string(64, 'b');
    const std::vector<fs::path> roster = {"/rec/disc1.cue", "/rec/disc2.cue"};
    // Hashes the path's text, not a file, so none of the disc paths has to exist.
    static std::string digest_of(const fs::path& p) { return sha_hex(p.string()); }

    std::string line(int i, const std::string& digest, const std::string& recorded, const std::string& local) {
        return std::to_string(i) + "\t" + digest + "\t" + recorded + "\t" + local + "\n";
    }
    // A valid file: the format name, the game and route digests, the disc count, then one
    // tab-separated line per disc counted from 1. The "/./" and "/x/../" check that paths are
    // normalised before they are compared, hashed or returned.
    std::string good() {
        return "PSX-ROSTER-RELOCATION-1\n" + game + "\n" + route + "\n2\n" +
               line(1, digest_of("/local/a.cue"), "/rec/./disc1.cue", "/local/a.cue") +
               line(2, digest_of("/local/b.cue"), "/rec/disc2.cue", "/local/x/../b.cue");
    }
    bool load(const std::string& text, std::vector<fs::path>& out, const fs::path& disc = "/local/a.cue") {
        return psx_tas_disc_relocation::load(write("reloc.txt", text), game, route, roster, disc, digest_of, out);
    }
};

TEST_F(DiscRelocationTest, AcceptsAValidFile) {
    std::vector<fs::path> out;
    ASSERT_TRUE(load(good(), out));
    EXPECT_EQ(out, (std::vector<fs::path>{"/local/a.cue", "/local/b.cue"}));
}

TEST_F(DiscRelocationTest, RefusesWithoutTouchingTheOutput) {
    const std::string head = "PSX-ROSTER-RELOCATION-1\n" + game + "\n" + route + "\n2\n";
    const std::string first = line(1, digest_of("/local/a.cue"), "/rec/disc1.cue", "/local/a.cue");
    struct Case {
        const char* name;
        std::string text;
    };
    // Where the digest is not the point, the disc line carries one that fits its local path, so it
    // is not the reason for refusal. In the first case substr(24) skips the 23-character format
    // name and its line feed, leaving the other lines as they were.
    const std::vector<Case> cases = {
        {"CR LF at line 1", "PSX-ROSTER-RELOCATION-1\r\n" + good().substr(24)},
        {"a repeated local path", head + first + line(2, digest_of("/local/a.cue"), "/rec/disc2.cue", "/local/a.cue")},
        {"a fifth field", head + first + "2\t" + digest_of("/local/b.cue") + "\t/rec/disc2.cue\t/local/b.cue\tmore\n"},
        {"a wrong digest", head + first + line(2, digest_of("/local/c.cue"), "/rec/disc2.cue", "/local/b.cue")},
        {"a wrong identity", "PSX-ROSTER-RELOCATION-1\n" + route + "\n" + route + "\n2\n"},
        {"a relative local path", head + first + line(2, digest_of("b.cue"), "/rec/disc2.cue", "b.cue")},
        {"another recorded path", head + first + line(2, digest_of("/local/b.cue"), "/rec/other.cue", "/local/b.cue")},
        {"a line after the last disc", good() + "\n"},
        {"a missing disc line", head + first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry lets the check below tell an untouched vector from one that was cleared or
        // partly filled before the refusal.
        std::vector<fs::path> out = {"kept"};
        EXPECT_FALSE(load(c.text, out));
        EXPECT_EQ(out, std::vector<fs::path>{"kept"});
    }
    std::vector<fs::path> out = {"kept"};
    EXPECT_FALSE(load(good(), out, "/local/b.cue"));  // the first local path is not the --disc path
    EXPECT_EQ(out, std::vector<fs::path>{"kept"});
    EXPECT_FALSE(load(good() + std::string(67200, 'x'), out));  // too large
}

}  // namespace
