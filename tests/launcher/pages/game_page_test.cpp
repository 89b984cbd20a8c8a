// The game page in a renderer-less ImGui frame: the verdict block by state,
// the layouts by disc count and lock, the room kept below the cover, the
// cover gallery from local artwork, the cover buttons and the desktop icon
// files; and the start-from list with its thumbnails.
#include "launcher/pages/game_page.h"

#include "launcher/pages/pick_request.h"
#include "launcher/platform/game_icon.h"
#include "launcher/shell/launcher_dashboard.h"
#include "pages_fixture.h"

namespace {

constexpr ImU32 kRed = IM_COL32(241, 82, 82, 255);

bool drew_colour(ImU32 colour) {
    const ImDrawData* d = ImGui::GetDrawData();
    for (const ImDrawList* l : d->CmdLists)
        for (const ImDrawVert& v : l->VtxBuffer)
            if (v.col == colour) return true;
    return false;
}

void png(const fs::path& path, int size) {
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(launcher_icon_write_png(path.string().c_str(), rgba.data(), size, size, size, 1));
}

class GamePage : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        g_game_visible_h = 0.0f;  // no cover unless a test asks for one
        g_cover_line[0] = '\0';
    }
    std::set<std::string> verdict(LauncherModel& lm) {
        return frame([&] { draw_verdict_block(&lm, theme, 380.0f, true, true); });
    }
    std::set<std::string> page(LauncherModel& lm) {
        return frame([&] { draw_game_panel(&lm, theme, false); });
    }
};

TEST_F(GamePage, VerdictHeadlineByState) {
    open_imgui();
    LauncherModel& lm = model();
    struct Case {
        bool loaded;
        int32_t verdict;
        const char* headline;
        bool red;
    } cases[] = {
        {false, 1, "No disc selected", false},        {true, 0, "Disc not recognized", false},
        {true, 1, "Disc verified", false},            {true, 2, "Disc verified (warnings)", false},
        {true, 3, "Disc verification failed", true}, {true, 4, "Disc not recognized", false},
    };
    for (const Case& c : cases) {
        lm.media_loaded = c.loaded;
        lm.disc_status = c.verdict;
        std::snprintf(lm.disc_region, sizeof lm.disc_region, "%s", "NTSC-U");
        const auto texts = verdict(lm);
        EXPECT_TRUE(texts.count(c.headline)) << c.headline;
        EXPECT_EQ(drew_colour(kRed), c.red) << c.headline;
        EXPECT_TRUE(texts.count("Serial") && texts.count("Region") && texts.count("ISO header"));
        EXPECT_EQ(texts.count("Mismatch"), c.loaded ? 1u : 0u) << "no marks or values without a file";
    }
}

TEST_F(GamePage, ChecklistRowsForRefusedImagesAndNetplayTracks) {
    open_imgui();
    LauncherModel& lm = model();
    lm.media_loaded = 1;
    lm.disc_status = 3;
    lm.setup_refused = 1;
    auto texts = verdict(lm);
    EXPECT_TRUE(texts.count("Not the image this kit was made from"));
    EXPECT_FALSE(texts.count("Tracks"));
    lm.netplay_available = 1;
    lm.disc_tracks = 2;
    EXPECT_TRUE(verdict(lm).count("Tracks"));
    lm.disc_tracks = 0;
    EXPECT_FALSE(verdict(lm).count("Tracks")) << "neither a count nor a note";
}

TEST_F(GamePage, ANewSerialNoteAsksTheShellToScrollTwice) {
    open_imgui();
    LauncherModel& lm = model();
    lm.media_loaded = 1;
    lm.disc_status = 3;
    lm.disc_serial_check = 2;
    std::snprintf(lm.disc_serial, sizeof lm.disc_serial, "SLES-00002");
    std::snprintf(lm.disc_expected_serial, sizeof lm.disc_expected_serial, "SLUS-00001");
    std::vector<bool> asked;
    for (int i = 0; i < 3; ++i) {
        g_disc_note_reveal = false;
        verdict(lm);
        asked.push_back(g_disc_note_reveal);
    }
    EXPECT_EQ(asked, (std::vector<bool>{true, true, false}));
    EXPECT_LT(g_disc_note_top, g_disc_note_bottom);
    EXPECT_TRUE(drew_colour(kRed)) << "a serial problem is drawn in red";
}

TEST_F(GamePage, DiscChoicesFollowTheSetAndTheLock) {
    open_imgui();
    const std::string d1 = file("d1.cue"), d2 = file("d2.cue");
    auto texts = page(model(d1.c_str()));
    EXPECT_FALSE(texts.count("Disc Selection") || texts.count("Disc to boot")) << "one disc: no combo";
    EXPECT_TRUE(texts.count("Browse For"));

    const DorvikLauncherCDisc discs[] = {{1, "Disc 1", d1.c_str()}, {2, "Disc 2", d2.c_str()}};
    info.discs = discs;
    info.disc_count = 2;
    texts = page(model(d1.c_str()));
    EXPECT_TRUE(texts.count("Disc to boot"));
    EXPECT_FALSE(texts.count("Disc Selection")) << "the tabbed dashboard has no combo in the verdict block";

    info.media_locked = 1;
    texts = page(model(d1.c_str()));
    EXPECT_TRUE(texts.count("This disc was chosen before the game started. To change it, quit and start again."));
    EXPECT_FALSE(texts.count("Browse For") || texts.count("Disc to boot"));
}

TEST_F(GamePage, CoverRoomKeptForWhatFollows) {
    const LauncherDesktopPicker none{[]() -> int32_t { return 0; }, nullptr, nullptr, nullptr};
    const LauncherDesktopPicker some{[]() -> int32_t { return 1; }, nullptr, nullptr, nullptr};
    launcher_set_desktop_picker(&some);
    EXPECT_EQ(game_page_cover_reserve(&model()), 372.0f);
    const std::string d1 = file("d1.cue"), d2 = file("d2.cue");
    const DorvikLauncherCDisc discs[] = {{1, "Disc 1", d1.c_str()}, {2, "Disc 2", d2.c_str()}};
    info.discs = discs;
    info.disc_count = 2;
    EXPECT_EQ(game_page_cover_reserve(&model()), 464.0f);
    info.discs = nullptr;
    info.disc_count = 0;
    info.sram_path = "/saves/game.srm";
    info.password_file = "/saves/password.txt";
    EXPECT_EQ(game_page_cover_reserve(&model()), 372.0f + 96.0f + 96.0f);
    info.sram_path = info.password_file = nullptr;
    info.offers_bios_choice = 1;
    info.bios_file_name = "SCPH1001.BIN";
    LauncherModel& lm = model();
    lm.bios_usable = 0;
    EXPECT_EQ(game_page_cover_reserve(&lm), 372.0f + 110.0f);
    launcher_set_desktop_picker(&none);
    EXPECT_EQ(game_page_cover_reserve(&lm), 372.0f + 110.0f + 84.0f);
    launcher_set_desktop_picker(nullptr);
}

TEST_F(GamePage, MissingBiosSaysWhereToChooseIt) {
    open_imgui();
    info.offers_bios_choice = 1;
    info.bios_file_name = "SCPH1001.BIN";
    LauncherModel& lm = model();
    lm.bios_usable = 0;
    const auto texts = page(lm);
    EXPECT_TRUE(texts.count("required") && texts.count("Select it in Settings > System."));
}

TEST_F(GamePage, GalleryShowsReadableImagesWithinTheBudget) {
    open_imgui();
    info.artwork_folder = (root / "art").string().c_str();
    const std::string art = (root / "art").string();
    info.artwork_folder = art.c_str();
    for (const char* n : {"front.png", "back.png", "disc.png"}) png(root / "art" / "SLUS-00001" / n, 16);
    png(root / "art" / "SLUS-00002" / "front-huge.png", 16);
    png(root / "art" / "SLUS-00002" / "back.png", 16);
    pages_disc_answers()["one.cue"] = pages_disc("SLUS-00001");
    pages_disc_answers()["two.cue"] = pages_disc("SLUS-00002");
    pages_disc_answers()["none.cue"] = pages_disc("SLUS-00003");
    LauncherModel& lm = model(file("one.cue").c_str());
    g_game_visible_h = 900.0f;
    const int scans = game_page_artwork_scans();
    page(lm);
    ASSERT_EQ(g_artwork.textures.size(), 3u);
    EXPECT_EQ(g_artwork.index, 0u);
    ASSERT_TRUE(activate("/game_", "##cover_previous"));
    page(lm);
    EXPECT_EQ(g_artwork.index, 2u) << "left from the first shows the third";
    page(lm);
    EXPECT_EQ(game_page_artwork_scans(), scans + 1) << "one scan per serial";

    launcher_model_set_rom(&lm, file("two.cue").c_str());
    page(lm);
    EXPECT_EQ(game_page_artwork_scans(), scans + 2);
    EXPECT_EQ(g_artwork.index, 0u);
    EXPECT_EQ(g_artwork.files.size(), 2u);
    // The fake loader makes "huge" images 6000 x 6000: past the pixel budget,
    // skipped, and the next file is still loaded.
    EXPECT_EQ(g_artwork.textures.size(), 1u);

    launcher_model_set_rom(&lm, file("none.cue").c_str());
    EXPECT_TRUE(page(lm).count("No readable cover images in this folder."));
    g_boxart = pages_fake_from_rgba(reinterpret_cast<const uint8_t*>("x"), 10, 14);
    EXPECT_FALSE(page(lm).count("No readable cover images in this folder.")) << "the box art alone";
}

TEST_F(GamePage, CoverSerialsOfTheSecondDiscIncludeTheFirst) {
    const std::string d1 = file("d1.cue"), d2 = file("d2.cue");
    pages_disc_answers()["d1.cue"] = pages_disc("SLUS-00001");
    pages_disc_answers()["d2.cue"] = pages_disc("SLUS-00002");
    const DorvikLauncherCDisc discs[] = {{1, "Disc 1", d1.c_str()}, {2, "Disc 2", d2.c_str()}};
    info.discs = discs;
    info.disc_count = 2;
    LauncherModel& lm = model(d1.c_str());
    char serials[2][16];
    ASSERT_EQ(cover_serials(&lm, serials), 1);
    EXPECT_STREQ(serials[0], "SLUS-00001");
    launcher_model_select_disc(&lm, 1);
    ASSERT_EQ(cover_serials(&lm, serials), 2);
    EXPECT_STREQ(serials[0], "SLUS-00002");
    EXPECT_STREQ(serials[1], "SLUS-00001");
}

TEST_F(GamePage, CoverButtonsWithoutSerialOrCurl) {
    open_imgui();
    pages_disc_answers()["blank.cue"] = pages_disc("");
    LauncherModel& lm = model(file("blank.cue").c_str());
    g_cover_tool = 1;
    page(lm);
    ASSERT_TRUE(activate("/game_", "##cover_fetch"));
    page(lm);
    EXPECT_STREQ(g_cover_line, "This disc has no serial to look up.");
    EXPECT_NEAR(g_cover_line_until - ImGui::GetTime(), 8.0, 0.1);
    g_cover_line[0] = '\0';
    g_cover_tool = 0;  // no curl: the button is disabled
    page(lm);
    activate("/game_", "##cover_fetch");
    page(lm);
    EXPECT_STREQ(g_cover_line, "");
}

TEST_F(GamePage, CoverFilesOutsideTheLimitsKeepTheBoxArt) {
    LauncherModel& lm = model();
    std::snprintf(lm.user_dir, sizeof lm.user_dir, "%s/", root.string().c_str());
    g_boxart = LauncherTexture{7, 10, 10};
    file("launcher-cover.jpg", 500);
    cover_show(&lm);
    EXPECT_EQ(g_boxart.id, 7u) << "under 1,024 bytes";
    png(root / "launcher-cover.jpg", 32);
    cover_show(&lm);
    EXPECT_EQ(g_boxart.id, 7u) << "under 64 pixels a side";
    png(root / "launcher-cover.jpg", 96);
    cover_show(&lm);
    EXPECT_NE(g_boxart.id, 7u);
    EXPECT_EQ(g_boxart.width, 96);
    EXPECT_STREQ(g_cover_path, (root / "launcher-cover.jpg").string().c_str());
}

TEST_F(GamePage, IconFilesAndTheirStatusLine) {
    LauncherModel& lm = model();
    std::snprintf(lm.user_dir, sizeof lm.user_dir, "%s/", root.string().c_str());
    std::vector<uint8_t> px(16 * 16 * 4, 200);
    icon_write(&lm, px.data(), 16, 16, true);
    EXPECT_STREQ(g_cover_line, "Icon saved in the game folder: launcher-icon.ico");
    EXPECT_TRUE(fs::exists(root / "launcher-icon.ico") && fs::exists(root / "launcher-icon.png"));
    std::snprintf(lm.user_dir, sizeof lm.user_dir, "%s/missing/", root.string().c_str());
    icon_write(&lm, px.data(), 16, 16, true);
    EXPECT_STREQ(g_cover_line, "The icon could not be saved in the game folder.");
}

// ---- Start-from list ----

LauncherStartEntry entry(int32_t kind, const char* label) {
    LauncherStartEntry e{};
    e.kind = kind;
    std::snprintf(e.label, sizeof e.label, "%s", label);
    e.mtime = 0;
    return e;
}

TEST_F(GamePage, EmptyStartFromListExplainsBothGroups) {
    open_imgui();
    LauncherModel& lm = model();
    const auto texts = frame([&] { draw_start_from(&lm, theme, 400, 500); });
    for (const char* t : {"START FROM", "Power on", "Save states", "Replays",
                          "No save state yet. In the game, the save-state menu (F7) makes one.",
                          "No replay yet. Tick Record replay below, or record in the game (F12)."})
        EXPECT_TRUE(texts.count(t)) << t;
    EXPECT_FALSE(texts.count("Not checked: whether this build made them (no overlay_codegen_hash.h beside the game)."));
}

TEST_F(GamePage, StartFromTitlesTagsAndWarnings) {
    LauncherStartEntry state = entry(1, "Before the boss");
    state.disc = 2;
    LauncherStartEntry replay = entry(2, "Speedrun");
    replay.frames = 3725u * 60u;
    replay.from_power_on = 1;
    replay.build_match = 2;
    char text[192];
    start_from_title(state, text, sizeof text);
    EXPECT_STREQ(text, "Before the boss · Disc 2");
    start_from_subtitle(replay, text, sizeof text);
    EXPECT_NE(std::string(text).find(" · 1:02 · from power-on"), std::string::npos) << text;

    open_imgui();
    info.offers_start_from = 1;
    LauncherModel& lm = model();
    const LauncherStartEntry list[] = {state, replay};
    const LauncherStartStats stats{};
    launcher_model_set_start_entries(&lm, list, 2, &stats);
    launcher_model_select_start(&lm, 1);
    const auto texts = frame([&] { draw_start_from(&lm, theme, 400, 500); });
    EXPECT_TRUE(texts.count("other build"));
    EXPECT_TRUE(texts.count("Another build made this replay. It may go out of sync."));
    EXPECT_TRUE(texts.count("Not checked: whether this build made them (no overlay_codegen_hash.h beside the game)."));
}

TEST_F(GamePage, ThumbnailsAreReadOnceAsOpaqueRgba) {
    const fs::path thumb = root / "slot1.thumb";
    {
        std::ofstream f(thumb, std::ios::binary);
        f << "PSTH" << std::string(8, '\0');
        const uint8_t bgrx[2][4] = {{10, 20, 30, 0}, {40, 50, 60, 7}};
        f.write(reinterpret_cast<const char*>(bgrx), sizeof bgrx);
    }
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(start_from_read_thumbnail(thumb.string().c_str(), 12, 2, 1, &rgba));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{30, 20, 10, 255, 60, 50, 40, 255}));
    EXPECT_FALSE(start_from_read_thumbnail(thumb.string().c_str(), 12, 3, 1, &rgba)) << "short file";

    LauncherStartEntry a = entry(1, "a"), b = entry(1, "b"), gone = entry(1, "gone");
    for (LauncherStartEntry* e : {&a, &b}) {
        std::snprintf(e->thumb_path, sizeof e->thumb_path, "%s", thumb.string().c_str());
        e->thumb_width = 1;
        e->thumb_height = 1;
    }
    a.thumb_offset = 12;
    b.thumb_offset = 16;
    const int live = pages_fake_live();
    EXPECT_NE(start_from_thumbnail(a), nullptr);
    EXPECT_NE(start_from_thumbnail(b), nullptr);
    EXPECT_EQ(start_from_thumbnail(a), start_from_thumbnail(a));
    EXPECT_EQ(pages_fake_live(), live + 2) << "one texture per path@offset";
    std::snprintf(gone.thumb_path, sizeof gone.thumb_path, "%s", (root / "later.thumb").string().c_str());
    gone.thumb_width = gone.thumb_height = 1;
    EXPECT_EQ(start_from_thumbnail(gone), nullptr);
    std::ofstream(root / "later.thumb") << std::string(64, 'x');
    EXPECT_EQ(start_from_thumbnail(gone), nullptr) << "a failed read is not retried";
}

}  // namespace
