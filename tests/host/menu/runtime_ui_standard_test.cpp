/*
 * Builds standard menus through dorvik_runtime_ui_create_standard and checks the item table,
 * sections, limits and prompts it derives from a mask of item flags and the caller's extra items.
 * Three small helpers read the finished model back as strings or look up one item, so a test can
 * compare a whole table in one expectation. A test that receives a model destroys it, while tests
 * of refused or failed creation expect null and have nothing to release.
 */
#include "host/menu/runtime_ui_standard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/menu/alloc_fail.h"

namespace runtime_ui_standard_test {

std::vector<std::string> ids(const DorvikRuntimeUi* ui) {
    std::vector<std::string> out;
    for (size_t i = 0; i < ui->spec.item_count; ++i) out.push_back(ui->spec.items[i].id);
    return out;
}

std::vector<std::string> sections(const DorvikRuntimeUi* ui) {
    return std::vector<std::string>(ui->sections, ui->sections + ui->section_count);
}

// Compares ids by content, since the item's pointer need not be the literal passed in. The result
// points into the model's table, so use it before the model is destroyed.
const DorvikRuntimeUiItem* find(const DorvikRuntimeUi* ui, const char* id) {
    for (size_t i = 0; i < ui->spec.item_count; ++i)
        if (std::string(ui->spec.items[i].id) == id) return &ui->spec.items[i];
    return nullptr;
}

using Strings = std::vector<std::string>;

TEST(RuntimeUiStandard, ExtrasAloneAndNothingAtAll) {
    DorvikRuntimeUiStandardSpec s{};
    // A zeroed spec has neither flags nor extras, so the table would be empty and creation is
    // refused, just as for a null spec.
    EXPECT_EQ(dorvik_runtime_ui_create_standard(&s), nullptr);
    EXPECT_EQ(dorvik_runtime_ui_create_standard(nullptr), nullptr);
    const DorvikRuntimeUiItem extra[] = {{"x.one", "Extra", "One", "", kRuntimeUiToggle, 0, 1, 1, nullptr, 0, nullptr},
                                         {"x.two", "Extra", "Two", "", kRuntimeUiToggle, 0, 1, 1, nullptr, 0, nullptr},
                                         {"x.three", "More", "Three", "", kRuntimeUiAction, 0, 0, 0, nullptr, 0,
                                          nullptr}};
    s.extra_items = extra;
    s.extra_count = 3;
    DorvikRuntimeUi* ui = dorvik_runtime_ui_create_standard(&s);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ids(ui), (Strings{"x.one", "x.two", "x.three"}));
    // The first two extras share the path "Extra", so three items give two sections, in order of
    // first appearance.
    EXPECT_EQ(sections(ui), (Strings{"Extra", "More"}));
    dorvik_runtime_ui_destroy(ui);
}

TEST(RuntimeUiStandard, CatalogueOrderSectionsAndMaxima) {
    struct Case {
        // The order in which flags are joined has no effect: Quit is written first in the last
        // case, yet its item comes last. One flag may add two items, as the menu look does, and
        // the bit at position 40 adds none.
        uint64_t flags;
        Strings ids;
        Strings sections;
    } cases[] = {
        {kRuntimeUiStdMenuLook, {"display.menu_dim", "display.menu_opacity"}, {"Display"}},
        {kRuntimeUiStdResume | kRuntimeUiStdFullscreen, {"display.fullscreen", "system.resume"}, {"Display", "System"}},
        {kRuntimeUiStdQuit | kRuntimeUiStdVolume | kRuntimeUiStdFmvFilter | kRuntimeUiStdStateSlot | (1ull << 40),
         {"graphics.fmv_filter", "audio.volume", "system.state_slot", "system.quit"},
         {"Graphics", "Audio", "System"}},
    };
    for (const Case& c : cases) {
        DorvikRuntimeUiStandardSpec s{};
        s.item_flags = c.flags;
        DorvikRuntimeUi* ui = dorvik_runtime_ui_create_standard(&s);
        ASSERT_NE(ui, nullptr);
        EXPECT_EQ(ids(ui), c.ids);
        EXPECT_EQ(sections(ui), c.sections);
        dorvik_runtime_ui_destroy(ui);
    }
    DorvikRuntimeUiStandardSpec s{};
    s.item_flags = kRuntimeUiStdWindowScale | kRuntimeUiStdResolutionScale | kRuntimeUiStdStateSlot |
                   kRuntimeUiStdVolume;
    s.resolution_scale_max = 4;
    // A negative maximum falls back to 8, while the 4 above is taken as it is.
    s.window_scale_max = -3;
    DorvikRuntimeUi* ui = dorvik_runtime_ui_create_standard(&s);
    EXPECT_EQ(find(ui, "display.window_scale")->max, 8);
    EXPECT_EQ(find(ui, "graphics.resolution_scale")->max, 4);
    EXPECT_EQ(find(ui, "system.state_slot")->max, 10);
    EXPECT_EQ(find(ui, "audio.volume")->step, 5);
    EXPECT_STREQ(find(ui, "audio.volume")->help, "Set the in-game mixer volume.");
    dorvik_runtime_ui_destroy(ui);
}

TEST(RuntimeUiStandard, ViewModeChoices) {
    struct Case {
        uint32_t options;
        Strings labels;
        // A value belongs to its mode and not to its position: Adaptive is 2 even when it is the
        // second of two choices. Native is offered with no option bits at all.
        std::vector<int32_t> values;
    } cases[] = {
        {0, {"Native"}, {0}},
        {kRuntimeUiViewAdaptive, {"Native", "Adaptive"}, {0, 2}},
        {kRuntimeUiViewFixed | kRuntimeUiViewAdaptive, {"Native", "16:9 fixed", "Adaptive"}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        DorvikRuntimeUiStandardSpec s{};
        s.item_flags = kRuntimeUiStdViewMode;
        s.view_mode_options = c.options;
        DorvikRuntimeUi* ui = dorvik_runtime_ui_create_standard(&s);
        const DorvikRuntimeUiItem* it = find(ui, "display.view_mode");
        ASSERT_NE(it, nullptr);
        // The count must match before the loop, which indexes the item's arrays by the expected
        // length.
        ASSERT_EQ(it->choice_count, c.labels.size());
        for (size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(it->choice_labels[i], c.labels[i]);
            EXPECT_EQ(it->choice_values[i], c.values[i]);
        }
        dorvik_runtime_ui_destroy(ui);
    }
}

int g_quits = 0;
int count_quit(void*, const DorvikRuntimeUiItem* it) {
    if (std::string(it->id) == "system.quit") ++g_quits;
    return 0;
}

TEST(RuntimeUiStandard, QuitAsksTwice) {
    DorvikRuntimeUiStandardSpec s{};
    s.item_flags = kRuntimeUiStdResume | kRuntimeUiStdQuit;
    s.base.activate = count_quit;
    DorvikRuntimeUi* ui = dorvik_runtime_ui_create_standard(&s);
    ASSERT_EQ(dorvik_runtime_ui_open_section(ui, "System"), 1);
    // Resume is row 0 and quit is row 1, so one press down selects quit.
    dorvik_runtime_ui_handle_input(ui, kRuntimeUiKeyDown, 1, 0);
    g_quits = 0;
    // The first accept only arms the prompt; the callback runs on the second.
    dorvik_runtime_ui_handle_input(ui, kRuntimeUiKeyAccept, 1, 0);
    EXPECT_STREQ(ui->status_text, "Press again to quit");
    EXPECT_EQ(g_quits, 0);
    dorvik_runtime_ui_handle_input(ui, kRuntimeUiKeyAccept, 1, 0);
    EXPECT_EQ(g_quits, 1);
    dorvik_runtime_ui_destroy(ui);
}

TEST(RuntimeUiStandard, AllocationFailuresFreeEverything) {
    DorvikRuntimeUiStandardSpec s{};
    // These flags make all eight allocations happen: quit needs the prompts, view mode its labels
    // and values. The items fall into Display and System, so the model's four are itself, the
    // section array and two names.
    s.item_flags = kRuntimeUiStdViewMode | kRuntimeUiStdQuit | kRuntimeUiStdFullscreen;
    // Items, prompts, view labels, view values, then the model's own four.
    for (int nth = 1; nth <= 8; ++nth) {
        menu_alloc_fail_at(nth);
        EXPECT_EQ(dorvik_runtime_ui_create_standard(&s), nullptr) << nth;
    }
    // Zero switches the forced failure off, so that later tests can allocate.
    menu_alloc_fail_at(0);
}

}  // namespace runtime_ui_standard_test
