// The saves page: block counts and card names, the grid's columns, and the
// card buttons' picks (Browse, and New as a save pick whose refusal by the
// model is shown).
#include "launcher/pages/saves_page.h"

#include "launcher/launcher_neighbours.h"
#include "launcher/pages/pick_request.h"
#include "pages_fixture.h"

namespace {

struct Ask {
    int kind = -1;
    std::string title;
    std::vector<std::string> patterns;
};
Ask s_ask;
std::string s_answer;

int32_t yes() {
    return 1;
}
int32_t record(int kind, const char* title, const char* const* p, int32_t n, char* buf, size_t size) {
    s_ask = Ask{kind, title ? title : "", std::vector<std::string>(p, p + n)};
    std::snprintf(buf, size, "%s", s_answer.c_str());
    return 1;
}
const LauncherDesktopPicker kRecorder{
    yes, [](const char* t, const char* const* p, int32_t n, const char*, char* b, size_t s) { return record(0, t, p, n, b, s); },
    [](const char* t, const char* const* p, int32_t n, const char*, char* b, size_t s) { return record(1, t, p, n, b, s); },
    nullptr};

class Saves : public PagesTest {
protected:
    void TearDown() override {
        launcher_set_desktop_picker(nullptr);
        PagesTest::TearDown();
    }
};

TEST_F(Saves, BlockCountsAndCardNames) {
    struct Case {
        uint16_t mask;
        int32_t used;
    } cases[] = {{0x7FFF, 15}, {0x8000, 0}, {37, 3}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(memcard_used_blocks(c.mask), c.used) << c.mask;
    char name[40];
    memcard_card_name("/saves/cards/", 0, name, sizeof name);
    EXPECT_STREQ(name, "Memory Card 1");
    memcard_card_name("", 1, name, sizeof name);
    EXPECT_STREQ(name, "Memory Card 2");
    memcard_card_name("/saves/cards/slot1.mcd", 0, name, sizeof name);
    EXPECT_STREQ(name, "slot1.mcd");
}

TEST_F(Saves, GridColumnsAndSlots) {
    float tile = 0.0f;
    EXPECT_EQ(memcard_grid_columns(700.0f, 16.0f, 3, &tile), 2) << "Quick Mods starts the second row";
    EXPECT_EQ(tile, 300.0f);
    EXPECT_EQ(memcard_grid_columns(200.0f, 16.0f, 3, &tile), 1);
    EXPECT_EQ(tile, 200.0f);
    LauncherSystemProfile three = kSystemProfilePsx;
    three.card_tab_count = 3;
    LauncherModel lm{};
    lm.profile = &three;
    EXPECT_EQ(memcard_slot_count(&lm), 2);
    EXPECT_EQ(avail_save(&model()), 1) << "memory cards";
}

TEST_F(Saves, TabsShowTheCardsWithTheirBlocks) {
    open_imgui(1100, 880);
    LauncherModel& lm = model();
    lm.settings.MemcardEnabled[0] = 1;
    const auto texts = frame([&] { panel_save_draw(&lm, &theme); });
    EXPECT_TRUE(texts.count("Card") && texts.count("Enabled") && texts.count("Browse") && texts.count("New"));
}

TEST_F(Saves, BrowseAndNewPickCardImages) {
    open_imgui(1100, 880);
    launcher_set_desktop_picker(&kRecorder);
    LauncherModel& lm = model();
    const std::string chosen = file("cards/old.mcd");
    s_answer = chosen;
    auto draw = [&] { memcard_browse_new(&lm, theme, 0, 150, 32); };
    frame(draw);
    ASSERT_TRUE(activate("##host", "Browse"));
    frame(draw);
    EXPECT_EQ(s_ask.kind, 0);
    EXPECT_EQ(s_ask.title, "Select memory card image");
    EXPECT_EQ(s_ask.patterns, (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc"}));
    EXPECT_STREQ(lm.settings.MemcardPath[0], chosen.c_str());

    s_answer = (root / "cards" / "new.mcd").string();
    activate("##host", "New");
    frame(draw);
    EXPECT_EQ(s_ask.kind, 1);
    EXPECT_EQ(s_ask.title, "Create new memory card");
    EXPECT_STREQ(lm.settings.MemcardPath[0], s_answer.c_str());
    EXPECT_TRUE(fs::exists(s_answer));
    EXPECT_STREQ(lm.status_line, "");

    // New over an existing file: the model refuses, and the page says so.
    s_answer = chosen;
    activate("##host", "New");
    frame(draw);
    EXPECT_STREQ(lm.settings.MemcardPath[0], (root / "cards" / "new.mcd").string().c_str());
    EXPECT_NE(std::string(lm.status_line).find("was not created"), std::string::npos) << lm.status_line;
}

// Vertices of `colour` in the draw list of the child window whose name holds `part`.
int32_t vertices_in(const char* part, ImU32 colour) {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::string(w->Name).find(part) == std::string::npos || !w->Active) continue;
        int32_t n = 0;
        for (const ImDrawVert& v : w->DrawList->VtxBuffer) n += v.col == colour;
        return n;
    }
    return -1;
}

// The leftmost x of `colour` in the window, from its content's left edge.
float left_of(const ImGuiWindow* w, ImU32 colour) {
    float x = 1e9f;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        if (v.col == colour) x = std::min(x, v.pos.x);
    return x - w->ContentRegionRect.Min.x;
}

TEST_F(Saves, CardTabTileCountsBlocksAndWidensAt480) {
    open_imgui(1100, 880);
    LauncherModel& lm = model();
    lm.memcard_inspected[0] = 1;
    lm.settings.MemcardEnabled[0] = 0;  // dimmed: the card name leaves the accent to the blocks
    const ImU32 used = ruv_u32(theme.accent, ImGui::GetStyle().Alpha * 0.4f);
    auto draw_at = [&](float width) {
        std::string log;
        for (int i = 0; i < 2; ++i)
            frame([&] {
                ImGui::BeginChild("w", ImVec2(width, 600));
                ImGui::LogToBuffer();
                panel_save_draw(&lm, &theme);
                log = GImGui->LogBuffer.c_str();
                ImGui::LogFinish();
                ImGui::EndChild();
            });
        return log;
    };
    lm.memcard_flags[0] = 1;
    draw_at(600);
    const int32_t per_block = vertices_in("/mcp_", used);
    ASSERT_GT(per_block, 0);
    const struct {
        uint16_t mask;
        int32_t blocks;
        const char* count;
    } masks[] = {{0x7FFF, 15, "15 / 15"}, {0x8000, 0, "0 / 15"}, {37, 3, "3 / 15"}};
    for (const auto& c : masks) {
        lm.memcard_flags[0] = c.mask;
        const std::string log = draw_at(600);
        EXPECT_EQ(vertices_in("/mcp_", used), c.blocks * per_block) << c.mask;
        EXPECT_NE(log.find(c.count), std::string::npos) << log;
    }

    // Below 480 units of room the tile stacks the strip under the picture;
    // from 480 on it sits beside it.
    lm.memcard_flags[0] = 1;
    draw_at(600);
    const float frame_room = 600.0f - window_named("/mcp_")->ContentRegionRect.GetWidth();
    const struct {
        float room;
        bool wide;
    } rooms[] = {{450, false}, {479, false}, {480, true}, {560, true}};
    for (const auto& c : rooms) {
        draw_at(c.room + frame_room);
        const ImGuiWindow* tile = window_named("/mcp_");
        ASSERT_NE(tile, nullptr);
        ASSERT_FLOAT_EQ(tile->ContentRegionRect.GetWidth(), c.room);
        EXPECT_EQ(left_of(tile, used) > 100.0f, c.wide) << c.room;
    }
}

TEST_F(Saves, UntabbedGridPutsQuickModsOnTheSecondRow) {
    open_imgui(1100, 880);
    info.quick_controls = 1;
    LauncherModel& lm = model();
    LauncherSystemProfile flat = *lm.profile;
    flat.dashboard_tabbed = 0;
    lm.profile = &flat;
    ASSERT_EQ(launcher_model_card_tabs(&lm), 0);
    frame([&] {
        ImGui::BeginChild("w", ImVec2(700, 700));
        panel_save_draw(&lm, &theme);
        ImGui::EndChild();
    });
    const ImGuiWindow *one = window_named("/mcc0_"), *two = window_named("/mcc1_"), *quick = window_named("/quick_mods_");
    ASSERT_TRUE(one && two && quick);
    EXPECT_EQ(one->Pos.y, two->Pos.y);
    EXPECT_FLOAT_EQ(two->Pos.x - one->Pos.x, 300.0f + theme.space_sm);
    EXPECT_EQ(quick->Pos.x, one->Pos.x);
    EXPECT_GT(quick->Pos.y, one->Pos.y + one->Size.y);
}

// A cartridge game's save rows and ROM patch card.
class Cartridge : public Saves {
protected:
    void SetUp() override {
        Saves::SetUp();
        info.system_name = "SUPER NINTENDO";
        info.system_id = "snes";
        info.media_noun = "ROM";
        password = file("password.txt");
        std::ofstream(password) << "1111-2222-3333\n";
        sram = (root / "game.srm").string();
        info.password_file = password.c_str();
        info.sram_path = sram.c_str();
        info.offers_rom_patch = 1;
        open_imgui(1100, 880);
    }
    std::set<std::string> rows(LauncherModel& lm) {
        return frame([&] {
            ImGui::LogToBuffer();
            draw_save_row(&lm, theme);
            clear_disabled = (GImGui->LastItemData.ItemFlags & ImGuiItemFlags_Disabled) != 0;
            log = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
    }
    static void type(const char* text) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_A, true);
        io.AddKeyEvent(ImGuiKey_A, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        io.AddInputCharactersUTF8(text);
    }
    std::string read(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string password, sram, log;
    bool clear_disabled = false;
};

TEST_F(Cartridge, PasswordEditsAreSavedOrCancelled) {
    LauncherModel& lm = model();
    auto texts = rows(lm);
    EXPECT_TRUE(texts.count("Password") && texts.count("Edit"));
    EXPECT_NE(log.find("1111-2222-3333"), std::string::npos);
    for (const char* button : {"Cancel", "Save"}) {
        ASSERT_TRUE(activate("##host", "Edit"));
        rows(lm);
        texts = rows(lm);
        ASSERT_TRUE(texts.count("Cancel")) << "editing";
        EXPECT_FALSE(texts.count("Edit"));
        ASSERT_TRUE(activate("##host", "##pwedit"));
        rows(lm);
        for (int i = 0; i < 6; ++i) {
            if (i == 0) type("4444-5555-6666");
            rows(lm);
        }
        activate("##host", button);
        rows(lm);
        texts = rows(lm);
        EXPECT_TRUE(texts.count("Edit")) << button;
        const bool saved = std::string(button) == "Save";
        EXPECT_EQ(read(password), saved ? "4444-5555-6666\n" : "1111-2222-3333\n") << button;
        EXPECT_STREQ(lm.password_text, saved ? "4444-5555-6666" : "1111-2222-3333") << button;
    }
}

TEST_F(Cartridge, ClearNeedsABatterySave) {
    LauncherModel& lm = model();
    EXPECT_TRUE(rows(lm).count("no save yet"));
    EXPECT_TRUE(clear_disabled);
    std::ofstream(sram) << "battery";
    EXPECT_FALSE(rows(lm).count("no save yet"));
    EXPECT_NE(log.find("game.srm"), std::string::npos);
    EXPECT_FALSE(clear_disabled);
    ASSERT_TRUE(activate("##host", "Clear"));
    rows(lm);
    EXPECT_FALSE(fs::exists(sram));
    EXPECT_EQ(read(sram + ".bak"), "battery") << "kept aside";
    EXPECT_TRUE(rows(lm).count("no save yet"));
}

TEST_F(Cartridge, RomPatchSwitchWithoutAFileAsksForOne) {
    LauncherModel& lm = model();
    std::string shown;
    auto card = [&] {
        return frame([&] {
            ImGui::LogToBuffer();
            draw_rom_patch(&lm, &theme);
            shown = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
    };
    EXPECT_TRUE(card().count("No patch selected"));
    ASSERT_TRUE(activate("/##rom_patch_", "Enable ROM patch"));
    card();
    card();
    EXPECT_EQ(lm.settings.RomPatchEnabled, 0);
    EXPECT_NE(shown.find("Select a patch file first."), std::string::npos) << shown;
}

}  // namespace
