// The game page in a renderer-less ImGui frame: the verdict block by state,
// the layouts by disc count and lock, the room kept below the cover, the
// cover gallery from local artwork, the cover buttons and the desktop icon
// files; and the start-from list with its thumbnails.
#include "launcher/pages/game_page.h"

#include "launcher/pages/pick_request.h"
#include "launcher/platform/cover_job.h"
#include "launcher/platform/game_icon.h"
#include "launcher/shell/launcher_dashboard.h"
#include "launcher/shell/launcher_shell.h"
#include "launcher/shell/launcher_widgets.h"
#include "../cover_https_site.h"
#include "pages_fixture.h"

namespace {

// Compared as a whole 32-bit value, so the same red at another opacity does not count.
constexpr ImU32 kRed = IM_COL32(241, 82, 82, 255);

// Searches the vertices of every draw list of the last rendered frame. The draw data is valid from
// Render() until the next NewFrame(), so call it after a finished frame.
bool drew_colour(ImU32 colour) {
    const ImDrawData* d = ImGui::GetDrawData();
    for (const ImDrawList* l : d->CmdLists)
        for (const ImDrawVert& v : l->VtxBuffer)
            if (v.col == colour) return true;
    return false;
}

// Looks at the window's own draw commands only; a child window has its own draw list and must be
// asked for by itself. A null window counts as not drawing.
bool draws_texture(const ImGuiWindow* window, uint32_t id) {
    if (!window) return false;
    for (const ImDrawCmd& c : window->DrawList->CmdBuffer)
        if (c.TexRef.GetTexID() == static_cast<ImTextureID>(id)) return true;
    return false;
}

// The height of the image drawn with texture `id` in the window (0: none).
float image_height(const ImGuiWindow* window, uint32_t id) {
    if (!window) return 0.0f;
    const ImDrawList* dl = window->DrawList;
    float top = 1e9f, bottom = -1e9f;
    for (const ImDrawCmd& c : dl->CmdBuffer) {
        if (c.TexRef.GetTexID() != static_cast<ImTextureID>(id)) continue;
        // Indices are relative to the command's VtxOffset, so both offsets are needed to reach the
        // right vertex in a shared buffer.
        for (unsigned i = c.IdxOffset; i < c.IdxOffset + c.ElemCount; ++i) {
            const float y = dl->VtxBuffer[c.VtxOffset + dl->IdxBuffer[i]].pos.y;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // With no matching command `top` stays above `bottom`, which gives 0 instead of a huge
    // negative height.
    return bottom > top ? bottom - top : 0.0f;
}

// Writes a square RGBA image whose bytes depend only on their index, so equal sizes give equal
// images. A failed ASSERT here leaves this helper but not the calling test, which goes on with the
// failure recorded.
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
        // These are globals that outlive a test, so they are reset here, after the base class has
        // set up, to keep one test's cover room and status line out of the next.
        g_game_visible_h = 0.0f;  // no cover unless a test asks for one
        g_cover_line[0] = '\0';
    }
    std::set<std::string> verdict(LauncherModel& lm) {
        return frame([&] { draw_verdict_block(&lm, theme, 380.0f, true, true); });
    }
    // A set of two discs, SLUS-00001 and SLUS-00002, the first one chosen.
    LauncherModel& two_discs() {
        d1 = file("d1.cue");
        d2 = file("d2.cue");
        // The scripted answers are keyed by file name and go in before the model that names the
        // file is made.
        pages_disc_answers()["d1.cue"] = pages_disc("SLUS-00001");
        pages_disc_answers()["d2.cue"] = pages_disc("SLUS-00002");
        set[0] = {1, "Disc 1", d1.c_str()};
        set[1] = {2, "Disc 2", d2.c_str()};
        info.discs = set;
        info.disc_count = 2;
        return model(d1.c_str());
    }
    std::set<std::string> page(LauncherModel& lm) {
        return frame([&] { draw_game_panel(&lm, theme, false); });
    }
    // The page's frame with everything it wrote as text (ImGui's log), for
    // texts that are not translated, such as the gallery's counter.
    std::string page_log(LauncherModel& lm) {
        std::string out;
        frame([&] {
            ImGui::LogToBuffer();
            draw_game_panel(&lm, theme, false);
            // Copied before LogFinish(), which clears the log buffer.
            out = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return out;
    }
    // Members rather than locals, because `set` holds pointers into these strings and `info`
    // points at `set` after two_discs() has returned.
    std::string d1, d2;
    DorvikLauncherCDisc set[2]{};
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
        // `texts` is a set, so count() is 0 or 1. The mark is expected in every loaded case, the
        // verified one included.
        EXPECT_EQ(texts.count("Mismatch"), c.loaded ? 1u : 0u) << "no marks or values without a file";
    }
}

// The Tracks row is expected only while netplay is available and there is something to show: it
// appears with 2 tracks and goes again at 0, with netplay still on.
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
        // Cleared by hand each frame, since no shell runs here to take the request. Otherwise the
        // third frame would still read the true left by the second.
        g_disc_note_reveal = false;
        verdict(lm);
        asked.push_back(g_disc_note_reveal);
    }
    EXPECT_EQ(asked, (std::vector<bool>{true, true, false}));
    // The note must record a range with some height, as this is what the shell scrolls to.
    EXPECT_LT(g_disc_note_top, g_disc_note_bottom);
    EXPECT_TRUE(drew_colour(kRed)) << "a serial problem is drawn in red";
}

// Each state is drawn twice: first with textures, to find the rectangle its icon covers, then
// without, to see which colours the vertices inside that rectangle have.
TEST_F(GamePage, VerdictIconWithoutTextureFallsBackToTheDrawnMark) {
    open_imgui();
    LauncherModel& lm = model();
    const ImU32 good = ruv_u32(theme.good), warning = ruv_u32(theme.warning);
    struct Case {
        bool loaded;
        int32_t verdict;
        const LauncherTexture* icon;
        ImU32 mark;  // 0: none
    } cases[] = {
        {false, 1, &g_verdict_none, 0},   {true, 1, &g_verdict_ok, good},      {true, 2, &g_verdict_warn, warning},
        {true, 3, &g_verdict_bad, warning}, {true, 4, &g_verdict_none, warning},
    };
    for (const Case& c : cases) {
        lm.media_loaded = c.loaded;
        lm.disc_status = c.verdict;
        // Square icons, so the drawn mark takes the image's place exactly.
        g_verdict_ok = {11, 32, 32};
        g_verdict_warn = {12, 32, 32};
        g_verdict_bad = {13, 32, 32};
        g_verdict_none = {14, 32, 32};
        // Copied now: `c.icon` points at a global that is cleared before the second frame, where
        // the old id is still needed.
        const uint32_t id = c.icon->id;
        verdict(lm);
        const ImGuiWindow* host = window_named("##host");
        ASSERT_GT(image_height(host, id), 0.0f) << c.verdict << ": the state's own icon";
        // Starts inside out, so the first vertex sets both corners. The image check above
        // guarantees that there is at least one.
        ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
        const ImDrawList* dl = host->DrawList;
        for (const ImDrawCmd& cmd : dl->CmdBuffer) {
            if (cmd.TexRef.GetTexID() != static_cast<ImTextureID>(id)) continue;
            for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
                const ImVec2 v = dl->VtxBuffer[cmd.VtxOffset + dl->IdxBuffer[i]].pos;
                lo = ImMin(lo, v), hi = ImMax(hi, v);
            }
        }
        g_verdict_ok = g_verdict_warn = g_verdict_bad = g_verdict_none = LauncherTexture{};
        verdict(lm);
        host = window_named("##host");
        EXPECT_FALSE(draws_texture(host, id));
        int marked = 0, other = 0;
        // Transparent vertices are left out of `other`, because ImGui's anti-aliased edges have
        // vertices with zero alpha. When the mark is 0, `marked` means nothing and is not checked.
        for (const ImDrawVert& v : host->DrawList->VtxBuffer) {
            if (v.pos.x < lo.x || v.pos.x > hi.x || v.pos.y < lo.y || v.pos.y > hi.y) continue;
            if (v.col == c.mark) ++marked;
            else if ((v.col & IM_COL32_A_MASK) != 0) ++other;
        }
        if (c.mark) EXPECT_GT(marked, 0) << c.verdict << ": the drawn mark in the icon's place";
        EXPECT_EQ(other, 0) << c.verdict << ": nothing else there (no disc: an empty square)";
    }
}

TEST_F(GamePage, TheShellScrollsANewDiscNoteIntoView) {
    // A short window: the refused disc's note starts below the dashboard's body.
    open_imgui(1100, 340);
    DorvikLauncherCDiscVerify refused = pages_disc("SLES-00002");
    refused.verdict = 3;
    refused.serial_state = 2;
    std::snprintf(refused.expected, sizeof refused.expected, "%s", "SLUS-00001");
    pages_disc_answers()["other.cue"] = refused;
    LauncherModel& lm = model(file("other.cue").c_str());
    // Draws the whole shell instead of the page alone, because the scrolling is done by draw_ui().
    // The body window is looked up again after each frame.
    const auto ui_frame = [&] {
        ImGui::NewFrame();
        draw_ui(&lm, theme, 1100.0f);
        ImGui::Render();
        return window_named("##launcher/body_");
    };
    g_disc_note_reveal = false;
    g_disc_note_top = g_disc_note_bottom = 0.0f;
    ImGuiWindow* body = ui_frame();
    ASSERT_NE(body, nullptr);
    // Without this the test would prove nothing: a note already in view needs no scroll.
    ASSERT_GT(g_disc_note_bottom, body->Pos.y + body->Size.y) << "the note starts out of view";
    EXPECT_FALSE(g_disc_note_reveal) << "the shell takes the request";
    // The note asks twice; the body's children are measured over the first
    // frames, so the scroll may take a few more. Where the note is now
    // follows from the scroll since the last request.
    body = ui_frame();
    // Taken after the second frame, the last in which the note asks. If the scroll then went from
    // 0 to 120, a note recorded at y 400 would now be at 280, which is what subtracting `shift`
    // works out.
    const float asked_at = body->Scroll.y;
    for (int i = 0; i < 8; ++i) body = ui_frame();
    const float shift = body->Scroll.y - asked_at;
    EXPECT_GE(g_disc_note_top - shift, body->Pos.y + 10.0f);
    // The lower edge is the exact one: the note ends 10 pixels above the body's bottom, while the
    // check above only asks that its top is not cut off.
    EXPECT_NEAR(g_disc_note_bottom - shift, body->Pos.y + body->Size.y - 10.0f, 1.0f)
        << "scrolled just far enough, with a 10-pixel margin";

    // Kept for the last check. Had the body never scrolled, finding it at 0 after the reset would
    // say nothing about old notes.
    const float scrolled = body->Scroll.y;
    ImGui::SetScrollY(body, 0.0f);  // the person scrolls back up
    // SetScrollY() takes effect when the window next begins, so frames are needed both to apply it
    // and to give a wrong second reveal time to show.
    for (int i = 0; i < 3; ++i) body = ui_frame();
    EXPECT_EQ(body->Scroll.y, 0.0f) << "an old note is not revealed again";
    EXPECT_GT(scrolled, 0.0f);
}

// Walks one setup through three steps: a single disc, a set of two, then the same set locked. Each
// step changes `info` first and then makes a new model from it.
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
    // The lock takes away both ways to change the disc, even though the set of two is still there.
    EXPECT_FALSE(texts.count("Browse For") || texts.count("Disc to boot"));
}

TEST_F(GamePage, CoverRoomKeptForWhatFollows) {
    // Only the availability answer is filled in, so nothing in this test may open a dialog.
    const LauncherDesktopPicker none{[]() -> int32_t { return 0; }, nullptr, nullptr, nullptr};
    const LauncherDesktopPicker some{[]() -> int32_t { return 1; }, nullptr, nullptr, nullptr};
    // Points at a local, so the picker is set back to null before the test returns.
    launcher_set_desktop_picker(&some);
    EXPECT_EQ(game_page_cover_reserve(&model()), 372.0f);
    const std::string d1 = file("d1.cue"), d2 = file("d2.cue");
    const DorvikLauncherCDisc discs[] = {{1, "Disc 1", d1.c_str()}, {2, "Disc 2", d2.c_str()}};
    info.discs = discs;
    info.disc_count = 2;
    // The second disc adds 92 to the 372 kept for a single one.
    EXPECT_EQ(game_page_cover_reserve(&model()), 464.0f);
    // The set is taken away again so that the next sums start from 372 and each addition is
    // measured alone.
    info.discs = nullptr;
    info.disc_count = 0;
    info.sram_path = "/saves/game.srm";
    info.password_file = "/saves/password.txt";
    // The save file and the password file keep 96 each.
    EXPECT_EQ(game_page_cover_reserve(&model()), 372.0f + 96.0f + 96.0f);
    info.sram_path = info.password_file = nullptr;
    info.offers_bios_choice = 1;
    info.bios_file_name = "SCPH1001.BIN";
    LauncherModel& lm = model();
    lm.bios_usable = 0;
    // The BIOS choice with no usable file keeps 110.
    EXPECT_EQ(game_page_cover_reserve(&lm), 372.0f + 110.0f);
    launcher_set_desktop_picker(&none);
    // Without a desktop picker another 84 is kept, for 566 in all.
    EXPECT_EQ(game_page_cover_reserve(&lm), 372.0f + 110.0f + 84.0f);
    launcher_set_desktop_picker(nullptr);
}

TEST_F(GamePage, CoverHeightStaysBetween96And368) {
    // A cartridge's MSU-1 offer keeps 198 more.
    info.system_name = "SUPER NINTENDO";
    info.system_id = "snes";
    info.offers_msu1 = 1;
    LauncherModel& cart = model();
    const float plain = game_page_cover_reserve(&cart);
    cart.msu1_prompt_pending = 1;
    // Compared as a difference, so this holds whatever the cartridge page keeps for its other
    // parts.
    EXPECT_EQ(game_page_cover_reserve(&cart) - plain, 198.0f);

    info.system_name = "PLAYSTATION";
    info.system_id = "psx";
    info.offers_msu1 = 0;
    const LauncherDesktopPicker some{[]() -> int32_t { return 1; }, nullptr, nullptr, nullptr};
    launcher_set_desktop_picker(&some);
    pages_disc_answers()["one.cue"] = pages_disc("SLUS-00001");
    LauncherModel& lm = model(file("one.cue").c_str());
    const float reserve = game_page_cover_reserve(&lm);
    ASSERT_EQ(reserve, 372.0f);
    open_imgui();
    // The style exists only once open_imgui() has made a context. The padding above and below the
    // page's contents is part of the visible height but not of the reserve.
    const float frame = 2.0f * ImGui::GetStyle().WindowPadding.y;
    // The id 7 is what image_height() looks for below; the shape is upright, 10 by 14.
    g_boxart = LauncherTexture{7, 10, 14};
    const struct {
        float left;  // height left for the cover
        float drawn;  // 0: no cover
    } cases[] = {{2000, 368}, {368, 368}, {200, 200}, {96, 96}, {95, 0}};
    for (const auto& c : cases) {
        g_game_visible_h = reserve + frame + c.left;
        page(lm);
        const float h = image_height(window_named("/game_"), 7);  // with the anti-aliased edge, 1 unit
        // The 1 unit of edge comes off only when something was drawn, so a missing cover compares
        // as 0 and not as -1.
        EXPECT_NEAR(h > 0.0f ? h - 1.0f : 0.0f, c.drawn, 0.01f) << c.left;
    }
    launcher_set_desktop_picker(nullptr);
}

TEST_F(GamePage, MissingBiosSaysWhereToChooseIt) {
    open_imgui();
    info.offers_bios_choice = 1;
    info.bios_file_name = "SCPH1001.BIN";
    LauncherModel& lm = model();
    // Set after model(), as in the reserve test, to stand for a BIOS that is asked for but not
    // there.
    lm.bios_usable = 0;
    const auto texts = page(lm);
    EXPECT_TRUE(texts.count("required") && texts.count("Select it in Settings > System."));
}

TEST_F(GamePage, GalleryShowsReadableImagesWithinTheBudget) {
    open_imgui();
    info.artwork_folder = (root / "art").string().c_str();
    const std::string art = (root / "art").string();
    info.artwork_folder = art.c_str();
    // The images are written before the first page is drawn, as a folder is scanned once for a
    // serial and not looked at again while that serial stays.
    for (const char* n : {"front.png", "back.png", "disc.png"}) png(root / "art" / "SLUS-00001" / n, 16);
    png(root / "art" / "SLUS-00002" / "front-huge.png", 16);
    png(root / "art" / "SLUS-00002" / "back.png", 16);
    pages_disc_answers()["one.cue"] = pages_disc("SLUS-00001");
    pages_disc_answers()["two.cue"] = pages_disc("SLUS-00002");
    pages_disc_answers()["none.cue"] = pages_disc("SLUS-00003");
    LauncherModel& lm = model(file("one.cue").c_str());
    g_game_visible_h = 900.0f;
    // The scan counter is not reset between tests, so later checks are relative to this value.
    const int scans = game_page_artwork_scans();
    page(lm);
    ASSERT_EQ(g_artwork.textures.size(), 3u);
    EXPECT_EQ(g_artwork.index, 0u);
    ASSERT_TRUE(activate("/game_", "##cover_previous"));
    // The click made by activate() is handled by the next frame, so a page is drawn before the
    // index is read.
    page(lm);
    EXPECT_EQ(g_artwork.index, 2u) << "left from the first shows the third";
    // One more frame for the same serial must not raise the scan count.
    page(lm);
    EXPECT_EQ(game_page_artwork_scans(), scans + 1) << "one scan per serial";

    launcher_model_set_rom(&lm, file("two.cue").c_str());
    page(lm);
    EXPECT_EQ(game_page_artwork_scans(), scans + 2);
    // The index was 2 for the disc before. It has to go back to 0, as this serial has only two
    // files.
    EXPECT_EQ(g_artwork.index, 0u);
    // `files` lists what was found and `textures` what was loaded, so the two sizes may differ.
    EXPECT_EQ(g_artwork.files.size(), 2u);
    // The fake loader makes "huge" images 6000 x 6000: past the pixel budget,
    // skipped, and the next file is still loaded.
    EXPECT_EQ(g_artwork.textures.size(), 1u);

    launcher_model_set_rom(&lm, file("none.cue").c_str());
    EXPECT_TRUE(page(lm).count("No readable cover images in this folder."));
    g_boxart = pages_fake_from_rgba(reinterpret_cast<const uint8_t*>("x"), 10, 14);
    EXPECT_FALSE(page(lm).count("No readable cover images in this folder.")) << "the box art alone";
}

TEST_F(GamePage, GalleryCounterArrowsAndTheEnlargedCover) {
    open_imgui();
    // Held in a local that lives as long as the test, since `info` is given only the pointer.
    const std::string art = (root / "art").string();
    info.artwork_folder = art.c_str();
    for (const char* n : {"front.png", "back.png", "disc.png"}) png(root / "art" / "SLUS-00001" / n, 16);
    pages_disc_answers()["one.cue"] = pages_disc("SLUS-00001");
    pages_disc_answers()["bare.cue"] = pages_disc("SLUS-00009");
    LauncherModel& lm = model(file("one.cue").c_str());
    g_game_visible_h = 900.0f;
    // Read from the log because the counter is not among the texts that frame() returns.
    EXPECT_NE(page_log(lm).find("1 / 3"), std::string::npos);
    ASSERT_TRUE(activate("/game_", "##cover_next"));
    EXPECT_NE(page_log(lm).find("2 / 3"), std::string::npos);

    // A click on the cover opens the gallery window on the image shown.
    ASSERT_TRUE(activate("/game_", "##cover_image"));
    // The first frame takes the click; the second draws the opened window, and its texts are the
    // ones checked.
    page(lm);
    const auto texts = page(lm);
    ImGuiWindow* gallery = ImGui::FindWindowByName("Cover gallery");
    ASSERT_NE(gallery, nullptr);
    EXPECT_TRUE(gallery->Active && g_artwork.open);
    EXPECT_TRUE(texts.count("Close"));
    EXPECT_TRUE(draws_texture(gallery, g_artwork.textures[1].id)) << "the second image, as on the page";
    ASSERT_TRUE(activate("Cover gallery", "Close"));
    // Closing needs the same two frames: one to handle the button, one in which the window is no
    // longer drawn.
    page(lm);
    page(lm);
    EXPECT_FALSE(g_artwork.open);
    EXPECT_FALSE(gallery->Active);

    // Box art alone: no arrows, no counter; the gallery shows the box art.
    launcher_model_set_rom(&lm, file("bare.cue").c_str());
    g_boxart = pages_fake_from_rgba(reinterpret_cast<const uint8_t*>("x"), 10, 14);
    EXPECT_EQ(page_log(lm).find(" / "), std::string::npos);
    // The result is not checked, because without arrows there is nothing to press. The unchanged
    // index below is the proof.
    activate("/game_", "##cover_next");
    page(lm);
    EXPECT_EQ(g_artwork.index, 0u);
    activate("/game_", "##cover_image");
    page(lm);
    page(lm);
    EXPECT_TRUE(draws_texture(ImGui::FindWindowByName("Cover gallery"), g_boxart.id));
}

TEST_F(GamePage, CoverStatusStripShowsEachStateForEightSeconds) {
    open_imgui();
    pages_disc_answers()["one.cue"] = pages_disc("SLUS-00001");
    LauncherModel& lm = model(file("one.cue").c_str());
    g_game_visible_h = 900.0f;
    g_cover_tool = 0;
    // The strip has no text id of its own to look for, so it is recognised by its background: the
    // surface colour at 92% opacity.
    const ImU32 strip = ruv_u32(theme.surface, 0.92f);
    // ImGui's clock advances by DeltaTime per frame, so this makes the eight seconds independent
    // of how fast the test runs.
    ImGui::GetIO().DeltaTime = 0.5f;
    page(lm);
    EXPECT_FALSE(drew_colour(strip)) << "nothing to show";
    for (int32_t state = 1; state <= 8; ++state) {
        game_page_set_cover_line(launcher_cover_state_text(state));
        ASSERT_STRNE(g_cover_line, "");
        int32_t frames = 0;  // 0.5 s each; the strip shows while less than 8 s have passed
        // The limit of 20 lies past the 16 frames that make 8 s, so a strip that never goes away
        // ends the loop with a wrong count instead of hanging.
        for (int32_t i = 0; i < 20; ++i) {
            page(lm);
            if (!drew_colour(strip)) break;
            ++frames;
        }
        // The line is set after a frame, so the k-th frame comes 0.5 * k seconds later: the 15th
        // at 7.5 s still shows the strip, the 16th at exactly 8 s does not.
        EXPECT_EQ(frames, 15) << state;
    }
}

TEST_F(GamePage, UntabbedDashboardKeepsTheDiscChoiceInTheVerdictBlock) {
    const LauncherDesktopPicker some{[]() -> int32_t { return 1; }, nullptr, nullptr, nullptr};
    launcher_set_desktop_picker(&some);
    const std::string d1 = file("d1.cue"), d2 = file("d2.cue");
    pages_disc_answers()["d1.cue"] = pages_disc("");
    const DorvikLauncherCDisc discs[] = {{1, "Disc 1", d1.c_str()}, {2, "Disc 2", d2.c_str()}};
    info.discs = discs;
    info.disc_count = 2;
    LauncherModel& lm = model(d1.c_str());
    // A copy with the tabs turned off, so the shared profile stays as it is. The model points at
    // this local, which therefore has to outlive its last frame.
    LauncherSystemProfile flat = *lm.profile;
    flat.dashboard_tabbed = 0;
    lm.profile = &flat;
    // Less than the 464 that the tabbed dashboard keeps for two discs.
    EXPECT_EQ(game_page_cover_reserve(&lm), 434.0f);
    open_imgui();
    g_game_visible_h = 900.0f;
    // A tool is present and a line is set, so the strip and the buttons can be missing only
    // because of the layout.
    g_cover_tool = 1;
    game_page_set_cover_line("Cover saved.");
    const auto texts = page(lm);
    EXPECT_TRUE(texts.count("Disc Selection"));
    EXPECT_FALSE(texts.count("Disc to boot"));
    EXPECT_FALSE(drew_colour(ruv_u32(theme.surface, 0.92f))) << "no cover status strip";
    // No corner buttons: a cover fetch click finds nothing to press.
    g_cover_line[0] = '\0';
    activate("/game_", "##cover_fetch");
    page(lm);
    page(lm);
    EXPECT_STREQ(g_cover_line, "");
    launcher_set_desktop_picker(nullptr);
}

TEST_F(GamePage, CoverSerialsOfTheSecondDiscIncludeTheFirst) {
    LauncherModel& lm = two_discs();
    char serials[2][16];
    // The return value is the number of serials filled in. With the first disc chosen there is
    // nothing to add, and its serial is not listed twice.
    ASSERT_EQ(cover_serials(&lm, serials), 1);
    EXPECT_STREQ(serials[0], "SLUS-00001");
    // The index counts from 0, so this chooses disc 2. Its own serial then comes first, with disc
    // 1's as the one to fall back on.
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
    // Answered on the page without starting a fetch, as there is no serial to ask for.
    EXPECT_STREQ(g_cover_line, "This disc has no serial to look up.");
    // The end time is measured on ImGui's clock, with 0.1 s of room for the frame in which the
    // line was set.
    EXPECT_NEAR(g_cover_line_until - ImGui::GetTime(), 8.0, 0.1);
    g_cover_line[0] = '\0';
    g_cover_tool = 0;  // no curl: the button is disabled
    page(lm);
    // Its result is left unchecked, because a disabled button may not take the click; what counts
    // is that no line appears.
    activate("/game_", "##cover_fetch");
    page(lm);
    EXPECT_STREQ(g_cover_line, "");
}

// The cover button with the real curl against a local site: disc 2 of 2
// has no cover there, disc 1's is fetched, saved in the game folder and
// shown in place of the box art.
TEST_F(GamePage, CoverFetchedThroughThePageReplacesTheBoxArt) {
    // The test runs in two roles. The outer run builds the site's files and starts this same test
    // again, by its filter, against the local site; the inner run skips this block and does the
    // real checks.
    if (!cover_https_site_inner()) {
        const fs::path site = root / "site";
        // PNG data under the name the fetch asks for. At 128 pixels a side it is above the 64 that
        // a cover needs. No file is made for SLUS-00002, so the first lookup has to miss.
        png(site / "covers" / "SLUS-00001.jpg", 128);
        std::string out;
        const CoverSiteRun run = cover_https_site_run(site, "GamePage.CoverFetchedThroughThePage*", &out);
        // A machine that cannot run the site skips the test, with the reason as its message,
        // instead of failing it.
        if (run == CoverSiteRun::Unavailable) GTEST_SKIP() << out;
        EXPECT_EQ(run, CoverSiteRun::Passed) << out;
        return;
    }
    launcher_cover_configure("/usr/bin/curl", "https://127.0.0.1/covers/", -1, -1);
    open_imgui();
    LauncherModel& lm = two_discs();
    launcher_model_select_disc(&lm, 1);
    std::snprintf(lm.user_dir, sizeof lm.user_dir, "%s/", root.string().c_str());
    cover_show(&lm);  // as the window does when it opens: no cover yet
    g_boxart = LauncherTexture{7, 10, 10};
    // Neither 0 nor 1, so that the page has to look for curl itself; the check after the first
    // frame expects 1.
    g_cover_tool = -1;
    g_game_visible_h = 900.0f;
    page(lm);
    ASSERT_EQ(g_cover_tool, 1) << "curl found";
    ASSERT_TRUE(activate("/game_", "##cover_fetch"));
    page(lm);
    EXPECT_STREQ(g_cover_line, "Fetching the cover...");
    // The fetch goes on while pages are drawn, so the loop waits for the line to change. It gives
    // up after 3000 waits of 10 ms, about 30 s, and the next check then fails.
    for (int i = 0; i < 3000 && std::strcmp(g_cover_line, "Fetching the cover...") == 0; ++i) {
        usleep(10000);
        page(lm);
    }
    EXPECT_STREQ(g_cover_line, "Cover saved.");
    char serial[16] = "";
    EXPECT_EQ(launcher_cover_job_poll(serial), LAUNCHER_COVER_SAVED);
    EXPECT_STREQ(serial, "SLUS-00001") << "disc 2's serial was tried first";
    // The id 7 was the box art put in before the fetch; another id and a width of 128 mean that
    // the fetched image took its place.
    EXPECT_NE(g_boxart.id, 7u);
    EXPECT_EQ(g_boxart.width, 128);
    EXPECT_TRUE(fs::exists(root / "launcher-cover.jpg"));
    launcher_cover_job_wait();
}

// The same path is written three times, so only the file's contents differ. The box art's id 7
// tells whether cover_show() kept it or loaded the file.
TEST_F(GamePage, CoverFilesOutsideTheLimitsKeepTheBoxArt) {
    LauncherModel& lm = model();
    std::snprintf(lm.user_dir, sizeof lm.user_dir, "%s/", root.string().c_str());
    g_boxart = LauncherTexture{7, 10, 10};
    file("launcher-cover.jpg", 500);
    cover_show(&lm);
    EXPECT_EQ(g_boxart.id, 7u) << "under 1,024 bytes";
    // This file has to fail on its sides alone, 32 against the 64 needed.
    png(root / "launcher-cover.jpg", 32);
    cover_show(&lm);
    EXPECT_EQ(g_boxart.id, 7u) << "under 64 pixels a side";
    png(root / "launcher-cover.jpg", 96);
    cover_show(&lm);
    EXPECT_NE(g_boxart.id, 7u);
    EXPECT_EQ(g_boxart.width, 96);
    // The path is kept along with the texture once a cover is accepted.
    EXPECT_STREQ(g_cover_path, (root / "launcher-cover.jpg").string().c_str());
}

TEST_F(GamePage, IconFilesAndTheirStatusLine) {
    LauncherModel& lm = model();
    std::snprintf(lm.user_dir, sizeof lm.user_dir, "%s/", root.string().c_str());
    // Four bytes a pixel, every one of them 200, alpha included.
    std::vector<uint8_t> px(16 * 16 * 4, 200);
    icon_write(&lm, px.data(), 16, 16, true);
    EXPECT_STREQ(g_cover_line, "Icon saved in the game folder: launcher-icon.ico");
    EXPECT_TRUE(fs::exists(root / "launcher-icon.ico") && fs::exists(root / "launcher-icon.png"));
    // A folder that does not exist makes the write fail, and the line must then replace the
    // success text left by the first call.
    std::snprintf(lm.user_dir, sizeof lm.user_dir, "%s/missing/", root.string().c_str());
    icon_write(&lm, px.data(), 16, 16, true);
    EXPECT_STREQ(g_cover_line, "The icon could not be saved in the game folder.");
}

// A memory card image holding one save, in block 1, of the game named by
// `name` ("BASLUS-00001SAVE"), with a 16-colour icon.
void memory_card(const fs::path& path, const char* name) {
    // 128 KiB, which is 16 blocks of 8,192 bytes; block 0 holds the directory in frames of 128
    // bytes.
    std::string c(131072, '\0');
    c[0] = 'M';
    c[1] = 'C';
    // The directory frame for block 1, with the save's name 10 bytes into it. The zeros already in
    // the string end the name.
    c[128] = 0x51;
    std::memcpy(&c[128 + 10], name, std::strlen(name));
    // Block 1 starts at byte 8,192 with the save's own header.
    c[8192] = 'S';
    c[8193] = 'C';
    c[8194] = 0x11;
    // The palette starts 96 bytes in, with two bytes a colour, low byte first. Colour 1 is
    // therefore at +2 and reads 0x7FFF, all 15 colour bits set.
    c[8192 + 96 + 2] = static_cast<char>(0xFF);  // colour 1 white
    c[8192 + 96 + 3] = 0x7F;
    // Icon pixels take four bits each, so this byte sets the first two to colour 1 and leaves the
    // rest at colour 0.
    c[8192 + 128] = 0x11;
    std::ofstream(path, std::ios::binary) << c;
}

TEST_F(GamePage, DesktopIconMenuTakesTheSaveIconFromCardOneThenTwo) {
    open_imgui();
    pages_disc_answers()["one.cue"] = pages_disc("SLUS-00001");
    LauncherModel& lm = model(file("one.cue").c_str());
    std::snprintf(lm.user_dir, sizeof lm.user_dir, "%s/", root.string().c_str());
    g_cover_tool = 0;
    const struct {
        const char* card1;
        const char* card2;
        // The expected g_icon_save_card: the number of the card that holds a save of this disc, or
        // 0 for neither. In the second case both match, and card 1 wins.
        int32_t found;
    } cases[] = {{"BESLES-09999SAVE", "BASLUS-00001SAVE", 2},
                 {"BASLUS-00001SAVE", "BASLUS-00001SAVE", 1},
                 {"BESLES-09999SAVE", "BESLES-09999SAVE", 0}};
    for (const auto& c : cases) {
        memory_card(root / "card1.mcd", c.card1);
        memory_card(root / "card2.mcd", c.card2);
        for (int slot = 0; slot < 2; ++slot)
            std::snprintf(lm.settings.MemcardPath[slot], sizeof lm.settings.MemcardPath[slot], "%s/card%d.mcd",
                          root.string().c_str(), slot + 1);
        // Draws a page with the new card paths before the menu button is pressed; the two frames
        // after the click open the menu and collect its texts.
        page(lm);
        ASSERT_TRUE(activate("/game_", "##desk_icon"));
        page(lm);
        const auto texts = page(lm);
        EXPECT_EQ(g_icon_save_card, c.found) << c.card1;
        EXPECT_EQ(texts.count("Icon from the game's save"), c.found ? 1u : 0u);
        EXPECT_TRUE(texts.count("Fetch the cover first, or save in the game\nto have its save icon here."));
        // Closed so that the next case opens the menu again with its own cards.
        ImGui::ClosePopupsExceptModals();
    }

    // With a cover in the game folder the menu names the .desktop line; the
    // cover's icon is written as both files.
    png(root / "launcher-cover.jpg", 96);
    cover_show(&lm);
    activate("/game_", "##desk_icon");
    page(lm);
    const auto texts = page(lm);
    EXPECT_TRUE(texts.count("The files are launcher-icon.ico and launcher-icon.png in the game folder.\n"
                            "Name launcher-icon.png on the Icon= line of your shortcut's .desktop file."));
    // ImGui names a popup's window "##Popup_" followed by a number, so the window is found by the
    // start of its name.
    ASSERT_TRUE(activate("##Popup_", "Icon from the cover"));
    page(lm);
    EXPECT_STREQ(g_cover_line, "Icon saved in the game folder: launcher-icon.ico");
    EXPECT_TRUE(fs::exists(root / "launcher-icon.ico") && fs::exists(root / "launcher-icon.png"));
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
    // With no entries there is nothing to warn about. The next test expects this line once the
    // list has two.
    EXPECT_FALSE(texts.count("Not checked: whether this build made them (no overlay_codegen_hash.h beside the game)."));
}

TEST_F(GamePage, StartFromTitlesTagsAndWarnings) {
    LauncherStartEntry state = entry(1, "Before the boss");
    state.disc = 2;
    LauncherStartEntry replay = entry(2, "Speedrun");
    // 3,725 seconds at 60 frames a second. That is 1 h 2 min 5 s, shown below as 1:02, so the
    // seconds are dropped.
    replay.frames = 3725u * 60u;
    replay.from_power_on = 1;
    replay.build_match = 2;
    char text[192];
    start_from_title(state, text, sizeof text);
    EXPECT_STREQ(text, "Before the boss · Disc 2");
    start_from_subtitle(replay, text, sizeof text);
    // Searched from the separator on, which leaves out whatever the subtitle puts before the
    // length.
    EXPECT_NE(std::string(text).find(" · 1:02 · from power-on"), std::string::npos) << text;

    open_imgui();
    info.offers_start_from = 1;
    LauncherModel& lm = model();
    const LauncherStartEntry list[] = {state, replay};
    const LauncherStartStats stats{};
    launcher_model_set_start_entries(&lm, list, 2, &stats);
    // Index 1 is the replay, whose build_match of 2 is what the "other build" texts are about.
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
        // A header of 12 bytes, 4 of text and 8 zeros, so the pixels start at offset 12 and the
        // whole file is 20 bytes.
        f << "PSTH" << std::string(8, '\0');
        const uint8_t bgrx[2][4] = {{10, 20, 30, 0}, {40, 50, 60, 7}};
        f.write(reinterpret_cast<const char*>(bgrx), sizeof bgrx);
    }
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(start_from_read_thumbnail(thumb.string().c_str(), 12, 2, 1, &rgba));
    // Blue and red change places, and the fourth byte, 0 or 7 in the file, is replaced by 255: 10,
    // 20, 30, 0 becomes 30, 20, 10, 255.
    EXPECT_EQ(rgba, (std::vector<uint8_t>{30, 20, 10, 255, 60, 50, 40, 255}));
    // Three pixels from offset 12 would need 24 bytes, and the file has 20.
    EXPECT_FALSE(start_from_read_thumbnail(thumb.string().c_str(), 12, 3, 1, &rgba)) << "short file";

    LauncherStartEntry a = entry(1, "a"), b = entry(1, "b"), gone = entry(1, "gone");
    for (LauncherStartEntry* e : {&a, &b}) {
        std::snprintf(e->thumb_path, sizeof e->thumb_path, "%s", thumb.string().c_str());
        e->thumb_width = 1;
        e->thumb_height = 1;
    }
    a.thumb_offset = 12;
    // The second pixel of the same file, so only the offset tells this entry from `a`.
    b.thumb_offset = 16;
    // Other textures may be alive already, so the check below counts from here: four calls for two
    // entries add two textures.
    const int live = pages_fake_live();
    EXPECT_NE(start_from_thumbnail(a), nullptr);
    EXPECT_NE(start_from_thumbnail(b), nullptr);
    EXPECT_EQ(start_from_thumbnail(a), start_from_thumbnail(a));
    EXPECT_EQ(pages_fake_live(), live + 2) << "one texture per path@offset";
    std::snprintf(gone.thumb_path, sizeof gone.thumb_path, "%s", (root / "later.thumb").string().c_str());
    gone.thumb_width = gone.thumb_height = 1;
    EXPECT_EQ(start_from_thumbnail(gone), nullptr);
    // Now the file exists and is long enough for a 1 x 1 image at offset 0, so only the remembered
    // failure can explain the null.
    std::ofstream(root / "later.thumb") << std::string(64, 'x');
    EXPECT_EQ(start_from_thumbnail(gone), nullptr) << "a failed read is not retried";
}

}  // namespace
