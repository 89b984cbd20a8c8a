// Opening, reloading and closing the texture-replacement session, its
// diagnostics and the dump switch.
#include "runtime/textures/session/hd_texture_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "hd_session_fixture.h"
#include "runtime/textures/session/hd_texture_session_internal.h"
#include "runtime/textures/texture_image_fixture.h"

using namespace hd_session_fixture;
using namespace texture_fixture;
namespace fs = std::filesystem;

namespace {

// Opens, replaces and closes sessions on folders built for each test and checks the state that
// outlives a single call: the generation number, the recorded uploads, the renderer's HD mode and
// the stored diagnostic texts. configure either installs a new session or leaves the old one
// untouched, so tests note the counters before a call and compare them after it. current_recorded
// needs an open session. The Dumping fixture adds a pack with dumping on and one tracked upload,
// so that a single observed draw leaves something to write.
size_t current_recorded() {
    return hd_session::current()->recorded.size();
}

struct Session : testing::Test, SessionTest {
    // A plain folder, which opens as a hash-named pack.
    fs::path plain() {
        // Can be called again for the path alone, since create_directories accepts a folder that
        // already exists.
        const fs::path p = dir.path / "plain";
        fs::create_directories(p);
        return p;
    }
};

TEST_F(Session, EmptyRootClosesOnlyWithBothSwitchesOff) {
    ASSERT_EQ(configure(plain()), 1) << message;
    const uint64_t generation = gpu_hd_textures_generation();
    char err[64];
    // An empty root with dumping requested is an error, not a request to close, so neither the
    // session nor the generation changes.
    EXPECT_EQ(gpu_hd_textures_configure("", 0, 1, err, sizeof err), 0);
    EXPECT_STREQ(err, "Select an external texture-pack directory.");
    EXPECT_EQ(gpu_hd_textures_active(), 1) << "the session is kept";
    EXPECT_EQ(gpu_hd_textures_generation(), generation);

    EXPECT_EQ(gpu_hd_textures_configure(nullptr, 0, 0, err, sizeof err), 1);
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    EXPECT_EQ(g_renderer.hd_mode, 0);
    EXPECT_EQ(gpu_hd_textures_generation(), generation + 1);
    gpu_hd_textures_shutdown();
    EXPECT_EQ(gpu_hd_textures_generation(), generation + 2) << "shutdown without a session still counts";
}

TEST_F(Session, FormatFollowsTheFolder) {
    const Bytes png = png_filled(4, 4, 0xFF0000FFu);
    const fs::path named = dir.path / "a-texture-replacements";
    write_bytes(named / "1-2.png", png);
    const fs::path with_ini = dir.path / "ini";
    write_file(with_ini / "Hashes.ini");
    write_bytes(with_ini / "3-4.png", png);
    const fs::path parent = dir.path / "parent";
    write_file(parent / "Hashes.ini");
    write_bytes(parent / "inner" / "5-6.png", png);
    const fs::path numeric_only = dir.path / "bare";
    write_bytes(numeric_only / "7-8.png", png);
    // Four ways to be taken for a numeric-PNG pack: the folder's own name, Hashes.ini inside it,
    // Hashes.ini in its parent, or nothing but numeric file names. These report format 1, while a
    // hash-named pack reports 2.
    for (const fs::path& root : {named, with_ini, parent / "inner", numeric_only}) {
        ASSERT_EQ(configure(root), 1) << root << ": " << message;
        const GpuHdTextureDiag d = diag();
        EXPECT_EQ(d.format, 1) << root;
        EXPECT_EQ(d.replacement_count, 1u) << root;
        EXPECT_STREQ(d.root, root.string().c_str());
    }
    EXPECT_FALSE(fs::exists(numeric_only / "replacements")) << "numeric-PNG folders gain nothing";

    ASSERT_EQ(configure(plain()), 1) << message;
    EXPECT_EQ(diag().format, 2);
    EXPECT_TRUE(fs::is_directory(plain() / "replacements"));
    EXPECT_TRUE(fs::is_directory(plain() / "dumps"));

    // Selecting the image folder itself makes its parent the pack's root, so no second
    // replacements folder appears inside it.
    const fs::path images = dir.path / "pack2" / "replacements";
    fs::create_directories(images);
    ASSERT_EQ(configure(images), 1) << message;
    EXPECT_TRUE(fs::is_directory(dir.path / "pack2" / "dumps")) << "beside the replacements folder";
    EXPECT_FALSE(fs::exists(images / "replacements"));
}

TEST_F(Session, FailedOpensLeaveEverythingAsItWas) {
    ASSERT_EQ(configure(plain()), 1) << message;
    const uint64_t generation = gpu_hd_textures_generation();
    const int mode_calls = g_renderer.mode_calls;
    const fs::path broken = dir.path / "broken";
    // Hashes.ini marks the folder as numeric, but unlike the "ini" folder in the test above it
    // holds no image and no matching subfolder.
    write_file(broken / "Hashes.ini");
    const fs::path missing = dir.path / "missing" / "deeper";
    // Leads to the folder that is already open, so it is refused for its ".." component alone.
    const fs::path dotdot = plain() / ".." / "plain";
    struct Case {
        fs::path root;
        const char* message;
    };
    for (const Case& c : {Case{broken, "pack root must contain exactly one *-texture-replacements directory"},
                          Case{dotdot, "Texture-pack folders with \"..\" components are not accepted."}}) {
        EXPECT_EQ(configure(c.root), 0) << c.root;
        EXPECT_EQ(message, c.message) << c.root;
        EXPECT_EQ(diag().format, 2) << "the previous session stays";
        EXPECT_EQ(gpu_hd_textures_generation(), generation);
        EXPECT_EQ(g_renderer.mode_calls, mode_calls);
    }
    // A root that does not exist still opens, but its folders are not created because the parent
    // is absent too.
    ASSERT_EQ(configure(missing), 1) << "an empty hash-named pack: " << message;
    EXPECT_FALSE(fs::exists(dir.path / "missing")) << "no missing parents are made";
}

TEST_F(Session, SummaryAndPreloadLines) {
    const fs::path root = dir.path / "bare";
    write_bytes(root / "7-8.png", png_filled(4, 4, 0xFF0000FFu));
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(root), 1) << message;
    const std::string out = testing::internal::GetCapturedStdout();
    // The elapsed time varies, so the line is matched in two pieces around it. One 4 x 4 image
    // takes 64 bytes, which prints as 0.0 MiB.
    EXPECT_NE(out.find("quelvaron: texture pack: preloaded 1/1 images (0.0 MiB) in "), std::string::npos) << out;
    EXPECT_NE(out.find(" (complete); 0 over the 512 MiB preload cap, 0 failed (0 worker errors); the rest decode on "
                       "demand\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("quelvaron: texture pack '" + root.string() + "': 1 replacements, 0 ambiguous, 0 ignored\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(g_renderer.hd_mode, 1);

    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(root, 0, 1), 1) << message;
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("preloaded"), std::string::npos) << "only with replacements";
    EXPECT_EQ(g_renderer.hd_mode, 1) << "dumping alone keeps HD-texture mode on";
}

TEST_F(Session, ReloadCarriesTrackingOverOnlyForTheSameRoot) {
    char err[128];
    EXPECT_EQ(gpu_hd_textures_reload(err, sizeof err), 0);
    EXPECT_STREQ(err, "No texture-pack session is active.");

    vram.upload(640, 0, 16, 16, 9);
    const uint32_t key = numeric_key(vram, 640, 0, 16, 16);
    char name[32];
    std::snprintf(name, sizeof name, "%x-0.png", key);
    const fs::path root = dir.path / "bare";
    write_bytes(root / name, png_filled(32, 32, 0x00FF00FFu));
    // The pack has to be open before the upload is reported, because recording depends on the
    // upload's key being among the pack's keys.
    ASSERT_EQ(configure(root), 1) << message;
    upload(vram, 640, 0, 16, 16, 9);
    ASSERT_EQ(current_recorded(), 1u);
    const uint64_t generation = gpu_hd_textures_generation();
    ASSERT_EQ(gpu_hd_textures_reload(err, sizeof err), 1) << err;
    // A reload counts as one change, not as a close followed by an open.
    EXPECT_EQ(gpu_hd_textures_generation(), generation + 1);
    EXPECT_EQ(current_recorded(), 1u);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(hd_session::current()->numeric), 1u);

    const fs::path other = dir.path / "other";
    // The same file under another root: the upload would match here as well, so the empty list
    // comes from the change of root and not from the image.
    write_bytes(other / name, png_filled(32, 32, 0x00FF00FFu));
    ASSERT_EQ(configure(other), 1) << message;
    EXPECT_EQ(current_recorded(), 0u);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(hd_session::current()->numeric), 0u);
}

TEST_F(Session, DiagnosticTextsAreStoredOnce) {
    ASSERT_EQ(configure(plain(), 1, 1), 1) << message;
    const GpuHdTextureDiag a = diag();
    // Compares the pointers, not the characters. Both calls find the empty text, and each took one
    // "hd_diag" turn on the render thread, which gives the count of 2.
    EXPECT_EQ(a.diagnostic, diag().diagnostic) << "an unchanged text keeps its pointer";
    EXPECT_EQ(std::count(g_renderer.syncs.begin(), g_renderer.syncs.end(), std::string("hd_diag")), 2);
    HdTextureSession* s = hd_session::current();
    // A hundred changes between two texts add only two entries; with the empty text from the first
    // call that makes three.
    for (int i = 0; i < 100; ++i) {
        s->last_error = i % 2 ? "one" : "two";
        EXPECT_STREQ(diag().diagnostic, s->last_error.c_str());
    }
    EXPECT_EQ(s->diag_texts.size(), 3u) << "alternating texts do not grow the store";
    EXPECT_STREQ(a.diagnostic, "") << "earlier pointers stay valid";
}

TEST_F(Session, DumpSwitch) {
    // Opening succeeds with both switches off, but the session does not count as active.
    ASSERT_EQ(configure(plain(), 0, 0), 1) << message;
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    // Drops the entries left by configure, so that an empty list, and later a single entry, can be
    // attributed to the switch.
    g_renderer.syncs.clear();
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_TRUE(g_renderer.syncs.empty()) << "asking for the current value takes no render thread";

    const int clears = g_renderer.cache_clears;
    gpu_hd_textures_set_dump_enabled(1);
    EXPECT_EQ(g_renderer.syncs, std::vector<std::string>{"hd_set_dump"});
    EXPECT_EQ(g_renderer.cache_clears, clears + 1) << "tracking reset: uploads went unseen";
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
    EXPECT_EQ(g_renderer.hd_mode, 1);
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 0);
    EXPECT_EQ(g_renderer.hd_mode, 0);

    // Replacements need tracking anyway, so uploads were followed while dumping was off, and
    // turning it on can keep what is known and leave the cache alone.
    ASSERT_EQ(configure(plain(), 1, 0), 1) << message;
    const int clears_on = g_renderer.cache_clears;
    gpu_hd_textures_set_dump_enabled(1);
    EXPECT_EQ(g_renderer.cache_clears, clears_on) << "with replacements on nothing was missed";
}

}  // namespace

namespace {

// A pack with one tracked 15-bit upload that has no replacement: drawing it
// gives the dumper a source.
struct Dumping : Session {
    fs::path root;
    void SetUp() override {
        root = plain();
        // Written before configure so that the option is in place when the pack is opened.
        write_file(root / "config.yaml", "DumpC16Textures: true\n");
        // Replacements off and dumping on: the draws below are there to be dumped, not to fetch an
        // image.
        ASSERT_EQ(configure(root, 0, 1), 1) << message;
        vram.upload(512, 256, 64, 64, 3);
        // The words are in VRAM by now; this call tells the session about the rectangle and passes
        // no data of its own.
        gpu_hd_textures_track_upload(512, 256, 64, 64, nullptr);
    }
    void observe() {
        // u and v 0..63 cover exactly the 64 x 64 tracked upload at the page's corner.
        const int uv[4] = {0, 0, 63, 63};
        gpu_hd_textures_observe_draw(texpage_direct(512, 256), 0, 0, uv, 0, 0);
    }
};

TEST_F(Dumping, SuppressionBlocksHandingOver) {
    // Suppression leaves the draw counted as a query and stops it only before it becomes a source.
    // The same draw yields one as soon as suppression ends.
    gpu_hd_textures_suppress_dumps(1);
    observe();
    EXPECT_EQ(diag().pending_dump_sources, 0u);
    EXPECT_EQ(diag().draw_queries, 1u);
    gpu_hd_textures_suppress_dumps(0);
    observe();
    EXPECT_EQ(diag().pending_dump_sources, 1u);
}

TEST_F(Dumping, FailingFlushKeepsDumpingOnButInert) {
    // Leaves one source waiting, so that switching off has something to write. With a file in
    // place of the dumps folder that write fails.
    observe();
    fs::remove_all(root / "dumps");
    write_file(root / "dumps", "not a folder");
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1) << "the switch stays on";
    const GpuHdTextureDiag d = diag();
    EXPECT_EQ(d.dump, 0) << "failed dumping reports off";
    const std::string error = hd_session::current()->last_error;
    ASSERT_FALSE(error.empty());
    EXPECT_NE(std::string(d.diagnostic).find(error), std::string::npos) << d.diagnostic;
    // After the failure a draw is dropped before it is even counted, unlike under suppression,
    // where the query count still rises.
    observe();
    EXPECT_EQ(diag().draw_queries, d.draw_queries) << "nothing more is handed over";

    // The file must go before a folder can take its name. The failure is then cleared in two
    // places: the pack's own by the reset, the session's by switching off and on again.
    fs::remove(root / "dumps");
    fs::create_directory(root / "dumps");
    hash_texture_pack_reset_dump(hd_session::current()->hashed);  // the pack forgets its failure
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 0);
    gpu_hd_textures_set_dump_enabled(1);
    EXPECT_EQ(diag().dump, 1) << "off and on again clears the failure";
    observe();
    // The counter is kept across the switch, so it continues from the value noted after the
    // failure.
    EXPECT_EQ(diag().draw_queries, d.draw_queries + 1);
}

}  // namespace
