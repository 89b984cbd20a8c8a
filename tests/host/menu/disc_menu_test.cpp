// The fallback game menu over a scripted disc tray, netplay flag and
// save-state menu image.
#include "host/menu/disc_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/devices/cdrom/cdrom_tray.h"

namespace {

// The script and the record of the stubs below: a test sets the answers here, and
// psx_disc_tray_cycle notes in asked and origin what the menu requested.
struct Tray {
    int count = 0;
    int mounted = 0;
    int result = kDiscTrayOk;
    int mounted_after = -1;  // mounted disc after a cycle; -1: the requested one on success
    uint32_t asked = 0;
    int origin = 0;
    int netplay = 0;
    int savestate_open = 0;
} g_tray;

uint32_t g_savestate_pixel = 0xFF123456u;

}  // namespace

extern "C" {
int psx_disc_tray_disc_count(void) {
    return g_tray.count;
}
int psx_disc_tray_mounted_disc(void) {
    return g_tray.mounted;
}
int psx_disc_tray_cycle(uint32_t disc, int origin) {
    g_tray.asked = disc;
    g_tray.origin = origin;
    if (g_tray.result == kDiscTrayOk) g_tray.mounted = static_cast<int>(disc);
    // Applied last, so it overrides the disc set just above. It also lets a refused change alter
    // the tray: with an open failure and 0 here, the old disc is gone and none is mounted.
    if (g_tray.mounted_after >= 0) g_tray.mounted = g_tray.mounted_after;
    return g_tray.result;
}
int psx_netplay_active(void) {
    return g_tray.netplay;
}
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
    if (!g_tray.savestate_open) return 0;
    // Each out pointer may be null and is then skipped. The image is one pixel whose address the
    // overlay test compares, to tell it from the menu's own image.
    if (pixels) *pixels = &g_savestate_pixel;
    if (width) *width = 1;
    if (height) *height = 1;
    return 1;
}
}

namespace disc_menu_test {

class DiscMenu : public ::testing::Test {
protected:
    // The tray and the menu are both global, so the script is put back to its defaults before a
    // test and the menu is closed after it; otherwise one test's state would reach the next.
    void SetUp() override { g_tray = Tray{}; }
    void TearDown() override { psx_runtime_menu_close(); }
    // The tray is scripted before init, so whatever init asks of it already gets these answers.
    static DorvikRuntimeUi* start(int count, int mounted) {
        g_tray.count = count;
        g_tray.mounted = mounted;
        return psx_runtime_menu_init();
    }
    // Finds an item of the live model by its id. An unknown id gives null, which the tests
    // dereference unchecked, so the ids they pass must exist.
    static const DorvikRuntimeUiItem* item(const char* id) {
        const DorvikRuntimeUi* ui = psx_runtime_menu_model();
        for (size_t i = 0; i < ui->spec.item_count; ++i)
            if (std::strcmp(ui->spec.items[i].id, id) == 0) return &ui->spec.items[i];
        return nullptr;
    }
};

TEST_F(DiscMenu, WithoutARosterOnlyResumeIsOffered) {
    DorvikRuntimeUi* ui = start(0, 0);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_STREQ(ui->spec.subtitle, "No disc roster configured");
    EXPECT_STREQ(ui->spec.title, "Game menu");
    // With no discs the range still ends at 1 and disc 1 stays selected, but the item is disabled
    // and even choosing disc 1 is refused.
    EXPECT_EQ(item("media.disc")->max, 1);
    EXPECT_EQ(dorvik_runtime_ui_item_enabled(ui, item("media.disc")), 0);
    EXPECT_EQ(dorvik_runtime_ui_item_enabled(ui, item("media.insert")), 0);
    EXPECT_EQ(dorvik_runtime_ui_item_enabled(ui, item("system.resume")), 1);
    EXPECT_EQ(psx_runtime_menu_select_disc(1), 0);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1);
}

TEST_F(DiscMenu, ChoosingAndInsertingADisc) {
    DorvikRuntimeUi* ui = start(2, 1);
    EXPECT_EQ(psx_runtime_menu_select_disc(2), 0);  // closed
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_STREQ(ui->spec.subtitle, "Mounted: Disc 1");
    EXPECT_EQ(item("media.disc")->max, 2);
    // Disc numbers run from 1 to the count, here 2. Both 3 and 0 are refused and leave the
    // selection on the mounted disc.
    EXPECT_EQ(psx_runtime_menu_select_disc(3), 0);
    EXPECT_EQ(psx_runtime_menu_select_disc(0), 0);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1);
    // Through the keys: into "Disc", right on "Selected disc", down, accept.
    psx_runtime_menu_input(kRuntimeUiKeyAccept, 0);
    psx_runtime_menu_input(kRuntimeUiKeyRight, 0);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    psx_runtime_menu_input(kRuntimeUiKeyDown, 0);
    psx_runtime_menu_input(kRuntimeUiKeyAccept, 0);
    EXPECT_EQ(g_tray.asked, 2u);
    EXPECT_EQ(g_tray.origin, kDiscTrayMenu);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_STREQ(ui->status_text, "Saved");  // from the disc choice: the action reports no "Done"

    // The mounted disc again: the tray accepts, the menu closes.
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    // The tray stub took the request and now reports disc 2 as mounted.
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    EXPECT_EQ(psx_runtime_menu_insert(), 1);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_EQ(psx_runtime_menu_insert(), 0);  // only while open
}

TEST_F(DiscMenu, RefusedChangesKeepTheMenuOpenWithAReason) {
    // A result code picks the status text, while the subtitle follows the disc the tray reports
    // afterwards. So a failed open that leaves the tray empty reads "No disc inserted", and a
    // refusal that changes nothing still reads "Mounted: Disc 1".
    struct Case {
        int result;
        int mounted_after;
        const char* status;
        const char* subtitle;
    } cases[] = {
        // The status line holds 47 bytes.
        {kDiscTrayOpenFailed, 0, "Could not open that disc. Check its image files", "No disc inserted"},
        {kDiscTrayNetplay, 1, "Disc changes are unavailable in this game mode.", "Mounted: Disc 1"},
        {kDiscTrayOutOfRange, 1, "Disc changes are unavailable in this game mode.", "Mounted: Disc 1"},
    };
    for (const Case& c : cases) {
        DorvikRuntimeUi* ui = start(2, 1);
        // Set on each pass after start(), which puts disc 1 back but leaves these two fields
        // alone.
        g_tray.result = c.result;
        g_tray.mounted_after = c.mounted_after;
        ASSERT_EQ(psx_runtime_menu_open(), 1);
        EXPECT_EQ(psx_runtime_menu_insert(), 0);
        EXPECT_EQ(psx_runtime_menu_is_open(), 1);
        EXPECT_STREQ(ui->status_text, c.status) << c.result;
        EXPECT_STREQ(ui->spec.subtitle, c.subtitle) << c.result;
        // Closing here lets the next case open the menu afresh; TearDown runs just once, after the
        // whole loop.
        psx_runtime_menu_close();
    }
}

TEST_F(DiscMenu, NetplayAndTheProviderKeepItClosed) {
    start(2, 1);
    g_tray.netplay = 1;
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    g_tray.netplay = 0;
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    // Netplay that begins while the menu is up does not close it, but disables the disc item and
    // refuses a selection.
    g_tray.netplay = 1;
    EXPECT_EQ(dorvik_runtime_ui_item_enabled(psx_runtime_menu_model(), item("media.disc")), 0);
    EXPECT_EQ(psx_runtime_menu_select_disc(2), 0);
    g_tray.netplay = 0;
    // Turning the fallback off closes an open menu at once and keeps it from opening until it is
    // turned on again.
    psx_runtime_menu_set_fallback_enabled(0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    psx_runtime_menu_set_fallback_enabled(1);
    EXPECT_EQ(psx_runtime_menu_open(), 1);
    psx_runtime_menu_input(kRuntimeUiKeyBack, 0);  // back on the section list closes
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    psx_runtime_menu_input(7, 0);
    psx_runtime_menu_input(kRuntimeUiKeyMenu, 0);  // passed on: the menu key opens the model
    EXPECT_EQ(psx_runtime_menu_is_open(), 1);
}

TEST_F(DiscMenu, OverlayImageIsTheMenusWhileOpenElseTheSaveStateMenus) {
    start(2, 1);
    const uint32_t* px = nullptr;
    int32_t w = 0, h = 0;
    EXPECT_EQ(psx_host_menu_overlay_image(&px, &w, &h), 0);
    g_tray.savestate_open = 1;
    ASSERT_EQ(psx_host_menu_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(px, &g_savestate_pixel);
    // Both menus are now open, and the game menu's image wins over the one-pixel save-state image.
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    ASSERT_EQ(psx_host_menu_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The fill 0xFF10151C under the backdrop (alpha 130): 125/255 of each channel.
    EXPECT_EQ(px[0], 0xFF070A0Du);
    // The panel's accent outline at x 76, y 12 (PS theme).
    EXPECT_EQ(px[12 * 640 + 76], 0xFF2D7CFFu);
}

TEST_F(DiscMenu, ResumeClosesTheMenu) {
    start(0, 0);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    // Down moves from the Disc section to Game, the first accept enters it, and the second runs
    // Resume, its first row.
    psx_runtime_menu_input(kRuntimeUiKeyDown, 0);
    psx_runtime_menu_input(kRuntimeUiKeyAccept, 0);
    psx_runtime_menu_input(kRuntimeUiKeyAccept, 0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
}

}  // namespace disc_menu_test
