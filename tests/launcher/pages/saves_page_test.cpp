// The saves page: block counts and card names, the grid's columns, and the
// card buttons' picks (Browse, and New as a save pick whose refusal by the
// model is shown).
#include "launcher/pages/saves_page.h"

#include "launcher/launcher_neighbours.h"
#include "launcher/pages/pick_request.h"
#include "pages_fixture.h"

namespace {

// What the recording dialog was last asked. Kind 0 is an open request and 1 a save request; -1
// means none came.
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
// Notes the request and replies with s_answer as a made choice, whether or not that file exists.
int32_t record(int kind, const char* title, const char* const* p, int32_t n, char* buf, size_t size) {
    s_ask = Ask{kind, title ? title : "", std::vector<std::string>(p, p + n)};
    std::snprintf(buf, size, "%s", s_answer.c_str());
    return 1;
}
// The lambdas capture nothing, so they convert to plain function pointers; they differ only in the
// kind they record. The folder entry is null, as these tests pick only files.
const LauncherDesktopPicker kRecorder{
    yes, [](const char* t, const char* const* p, int32_t n, const char*, char* b, size_t s) { return record(0, t, p, n, b, s); },
    [](const char* t, const char* const* p, int32_t n, const char*, char* b, size_t s) { return record(1, t, p, n, b, s); },
    nullptr};

class Saves : public PagesTest {
protected:
    void TearDown() override {
        // The picker is global and has to be taken out, or later tests would reach this recorder.
        launcher_set_desktop_picker(nullptr);
        PagesTest::TearDown();
    }
};

TEST_F(Saves, BlockCountsAndCardNames) {
    struct Case {
        uint16_t mask;
        // Each set bit among the low 15 is one used block. 0x7FFF gives 15, bit 15 alone gives 0,
        // and 37 is 32 + 4 + 1, so 3.
        int32_t used;
    } cases[] = {{0x7FFF, 15}, {0x8000, 0}, {37, 3}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(memcard_used_blocks(c.mask), c.used) << c.mask;
    char name[40];
    // A path that ends in a slash, like an empty one, has no file name. The card is then named by
    // its slot, counted from 1.
    memcard_card_name("/saves/cards/", 0, name, sizeof name);
    EXPECT_STREQ(name, "Memory Card 1");
    memcard_card_name("", 1, name, sizeof name);
    EXPECT_STREQ(name, "Memory Card 2");
    memcard_card_name("/saves/cards/slot1.mcd", 0, name, sizeof name);
    EXPECT_STREQ(name, "slot1.mcd");
}

TEST_F(Saves, GridColumnsAndSlots) {
    float tile = 0.0f;
    // Two tiles of 300 with one gap of 16 take 616 of the 700, while three would need 932.
    EXPECT_EQ(memcard_grid_columns(700.0f, 16.0f, 3, &tile), 2) << "Quick Mods starts the second row";
    EXPECT_EQ(tile, 300.0f);
    // Too narrow for two, so the single tile shrinks to the full width of 200.
    EXPECT_EQ(memcard_grid_columns(200.0f, 16.0f, 3, &tile), 1);
    EXPECT_EQ(tile, 200.0f);
    LauncherSystemProfile three = kSystemProfilePsx;
    // Even a profile with three card tabs gets two slots.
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
    // The button has to be drawn once before it can be activated, and the frame after the
    // activation carries out the press.
    frame(draw);
    ASSERT_TRUE(activate("##host", "Browse"));
    frame(draw);
    EXPECT_EQ(s_ask.kind, 0);
    EXPECT_EQ(s_ask.title, "Select memory card image");
    EXPECT_EQ(s_ask.patterns, (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc"}));
    EXPECT_STREQ(lm.settings.MemcardPath[0], chosen.c_str());

    // The folder already exists from old.mcd, but this file does not, so New has to create it.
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
    // The slot keeps the card from the step before, and the existing file is not put into it.
    EXPECT_STREQ(lm.settings.MemcardPath[0], (root / "cards" / "new.mcd").string().c_str());
    EXPECT_NE(std::string(lm.status_line).find("was not created"), std::string::npos) << lm.status_line;
}

}  // namespace
