// The files a mod feature needs: the walk through missing required
// resources after switching it on, the picker each format gets, and the
// status each answer leaves.
#include "launcher/pages/mods/mod_resources.h"

#include "fake_mod_provider.h"
#include "launcher/pages/mods/mod_options.h"
#include "pages_fixture.h"

namespace {

// The feature starts switched off with four resources: one optional, one already holding a path,
// and two that are required and empty. Only those last two, the disc at index 2 and the folder at
// index 3, are left to ask for.
class ModResources : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        desk.install();
        FakeModFeature& f = mods.add("demo.pkg", "donor", false);
        f.resource("extra", "Extra sounds", false);
        std::snprintf(f.resource("chosen", "Chosen ROM", true).path, 1024, "%s", "/roms/have.bin");
        DorvikLauncherCModResource& disc = f.resource("disc", "Donor disc", true, "psx-disc");
        // The list has an empty entry, a blank after a comma and a trailing comma on purpose.
        // Empty entries must be dropped, while the blank stays part of " *.iso".
        std::snprintf(disc.file_patterns, sizeof disc.file_patterns, "%s", "*.cue,,*.bin, *.iso,");
        std::snprintf(disc.file_description, sizeof disc.file_description, "%s", "Donor disc image");
        f.resource("textures", "Texture folder", true, "directory");
    }
    void TearDown() override {
        FakeDesktop::uninstall();
        PagesTest::TearDown();
    }
    LauncherModel& switch_on() {
        const std::string path = file("game.cue");
        pages_disc_answers()["game.cue"] = pages_disc("SLUS-00001");
        LauncherModel& lm = model(path.c_str());
        lm.mods = mods.table();
        // This is a copy, so nothing written through the pointer reaches the provider's own
        // record.
        DorvikLauncherCModFeature f = mods.features[0].feature;
        // The file dialogs are answered during this call, so a test must fill desk.answers before
        // switch_on().
        EXPECT_TRUE(change_mod_feature(&lm, &f, true));
        return lm;
    }
    FakeModProvider mods;
    FakeDesktop desk;
};

TEST_F(ModResources, SwitchingOnAsksForEachMissingRequiredResourceInTurn) {
    desk.answers = {"/discs/donor.cue", "/textures"};
    LauncherModel& lm = switch_on();
    ASSERT_EQ(desk.asked.size(), 2u) << "optional and chosen resources are skipped";
    EXPECT_FALSE(desk.asked[0].folder);
    EXPECT_EQ(desk.asked[0].title, "Donor disc");
    EXPECT_EQ(desk.asked[0].label, "Donor disc image");
    EXPECT_EQ(desk.asked[0].patterns, (std::vector<std::string>{"*.cue", "*.bin", " *.iso"}));
    EXPECT_TRUE(desk.asked[1].folder);
    EXPECT_EQ(mods.calls.back(), "path demo.pkg/donor/textures=/textures");
    EXPECT_STREQ(lm.mod_status, "Texture folder verified. Changes apply on PLAY.");
}

TEST_F(ModResources, ACancelOrRefusalStopsTheWalk) {
    struct Case {
        const char* answer;
        bool refuse;
        const char* status;
    } cases[] = {
        {nullptr, false, "Donor disc not selected. Select it under Files before PLAY."},
        {"/discs/donor.cue", true, "provider says no"},
    };
    for (const Case& c : cases) {
        // The copy is restored after each case, so the second one again starts with the feature
        // off, no path chosen and no refusal set.
        FakeModProvider fresh = mods;
        desk.asked.clear();
        // A null answer is a cancelled dialog. The second answer stays on offer, so a walk that
        // wrongly went on would ask again and break the count of 1.
        desk.answers = {c.answer, "/textures"};
        if (c.refuse) mods.refuse_at["set_path"] = 1;
        LauncherModel& lm = switch_on();
        EXPECT_EQ(desk.asked.size(), 1u) << "the second resource is not asked for";
        EXPECT_STREQ(lm.mod_status, c.status);
        mods = fresh;
    }
}

TEST_F(ModResources, AnAcceptedButUnusablePathIsNotCalledVerified) {
    mods.unusable_paths = {"/discs/wrong.cue"};
    // Cancelling here leaves the feature on with its disc still missing, so the direct pick below
    // is what sets the path.
    desk.answers = {nullptr};
    LauncherModel& lm = switch_on();
    desk.answers = {"/discs/wrong.cue"};
    bool accepted = false;
    pick_mod_feature_resource(&lm, "demo.pkg", "donor", mods.features[0].resources[2],
                              [&](const char*, bool ok) { accepted = ok; });
    EXPECT_TRUE(accepted) << "the provider stored it";
    EXPECT_STREQ(lm.mod_status, "Wrong disc") << "the provider's verdict, not \"verified\"";
}

}  // namespace
