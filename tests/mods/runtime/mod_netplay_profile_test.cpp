// The title netplay profile: registration, aspect, identities peers compare,
// the settings feature the host decides, and the game's netplay hooks.
#include "mods/mod_netplay_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fakes/mods/fake_lobby_caps.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_netplay.h"
#include "mods/runtime/mod_runtime_fixture.h"
#include "net/mods/netplay_domain_tags.h"
#include "runtime/include/cpu_state.h"

namespace {

using namespace QuelvaronV4;

// Registers small hand-made records with the single profile slot of the process and checks what
// each netplay query answers before registration, after it and once active. The tests start from
// this smallest accepted record and change only the fields they are about. The slot keeps the
// record's address, so records are statics or fixture members and the fixtures empty the slot
// around each test. The hook tests use a second, process-wide list that is filled once and stays.
// The settings tests add a real package catalog and compare the fingerprints that host and guest
// derive from it.
PSXModNetplayProfile base_profile() {
    PSXModNetplayProfile p{};
    p.plugin_id = "title.sim";
    p.version = "1.2";
    p.rollback_supported = 1;
    return p;
}

class NetplayProfileTest : public ::testing::Test {
  protected:
    // The slot outlives a test, so a record left by an earlier one would make the next
    // registration fail; emptying it first keeps the tests independent of their order.
    void SetUp() override {
        netplay_profile_forget_for_tests();
        mod_test::reset_lobby_caps();
    }
    void TearDown() override { netplay_profile_forget_for_tests(); }
};

TEST_F(NetplayProfileTest, RegistersOneRecordForTheRun) {
    // Static because the slot stores this address and not a copy, as the comparison with &first
    // below shows; a record on the stack would dangle.
    static PSXModNetplayProfile first = base_profile();
    static PSXModNetplayProfile second = base_profile();
    EXPECT_EQ(psx_mod_netplay_profile(), nullptr);
    EXPECT_STREQ(psx_mod_netplay_version("0.9"), "0.9");
    EXPECT_EQ(psx_mod_register_netplay_profile(&first), 1);
    // Registering the same address again succeeds, while an equal record at another address is
    // refused: identity goes by pointer, not by content.
    EXPECT_EQ(psx_mod_register_netplay_profile(&first), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&second), 0);
    EXPECT_EQ(psx_mod_netplay_profile(), &first);
    EXPECT_STREQ(psx_mod_netplay_version("0.9"), "1.2");
}

TEST_F(NetplayProfileTest, RefusesRecordsThatBreakTheRules) {
    const std::string long_version(64, '1');
    struct Case {
        const char* what;
        void (*edit)(PSXModNetplayProfile&);
    };
    // The edits are plain function pointers, so their lambdas cannot capture the local string.
    // This static pointer carries it to them and is set anew on every run, since the string dies
    // with the test.
    static const std::string* version64 = nullptr;
    version64 = &long_version;
    const Case cases[] = {
        {"no plug-in", [](PSXModNetplayProfile& p) { p.plugin_id = ""; }},
        {"no version", [](PSXModNetplayProfile& p) { p.version = nullptr; }},
        {"64-character version", [](PSXModNetplayProfile& p) { p.version = version64->c_str(); }},
        {"mask 8", [](PSXModNetplayProfile& p) { p.aspect_mask = 8; }},
        {"empty renderer", [](PSXModNetplayProfile& p) { p.renderer_plugin_id = ""; }},
        {"settings without feature", [](PSXModNetplayProfile& p) { p.settings_package = "rules"; }},
        {"renderer option without value",
         [](PSXModNetplayProfile& p) {
             // Settings and renderer are both complete here, which leaves the missing option value
             // as the one broken rule.
             p.settings_package = "rules";
             p.settings_feature = "match";
             p.renderer_plugin_id = "title.view";
             p.renderer_option = "wide";
         }},
        {"renderer option without renderer",
         [](PSXModNetplayProfile& p) {
             // The same option, now with its value but with no renderer plug-in to receive it.
             p.settings_package = "rules";
             p.settings_feature = "match";
             p.renderer_option = "wide";
             p.renderer_option_value = "true";
         }},
        {"loading without plug-in",
         [](PSXModNetplayProfile& p) {
             p.loading_package = "assets";
             p.loading_feature = "resident";
         }},
        {"loading and settings",
         [](PSXModNetplayProfile& p) {
             // Each half is complete on its own, so the refusal comes from declaring loading and
             // settings together.
             p.loading_package = "assets";
             p.loading_feature = "resident";
             p.loading_plugin_id = "title.loader";
             p.settings_package = "rules";
             p.settings_feature = "match";
         }},
    };
    for (const Case& c : cases) {
        static PSXModNetplayProfile record;
        // The static record is shared by all cases, so it is rebuilt each time; otherwise the
        // edits would pile up and a later case could fail for an earlier reason.
        record = base_profile();
        c.edit(record);
        EXPECT_EQ(psx_mod_register_netplay_profile(&record), 0) << c.what;
        // A refused record must leave the slot empty, which is also why the loop needs no forget
        // between cases.
        EXPECT_EQ(psx_mod_netplay_profile(), nullptr) << c.what;
    }
}

// The mask decides the starting aspect; a choice outside it is refused.
TEST_F(NetplayProfileTest, AspectStartsFromTheMask) {
    struct Case {
        uint32_t mask;
        int32_t start;
        std::vector<int> accepted;  // of choices -1..3
    };
    // Bit n of the mask allows choice n, and the lowest set bit is the start. Mask 6 is binary
    // 110: it starts at 1, and its row reads -1 no, 0 no, 1 yes, 2 yes, 3 no. Mask 0 starts at 0
    // yet accepts no choice, not even 0.
    const Case cases[] = {{6, 1, {0, 0, 1, 1, 0}}, {4, 2, {0, 0, 0, 1, 0}}, {0, 0, {0, 0, 0, 0, 0}}, {7, 0, {0, 1, 1, 1, 0}}};
    for (const Case& c : cases) {
        netplay_profile_forget_for_tests();
        static PSXModNetplayProfile record;
        record = base_profile();
        record.aspect_mask = c.mask;
        ASSERT_EQ(psx_mod_register_netplay_profile(&record), 1);
        EXPECT_EQ(psx_mod_netplay_aspect(), c.start) << c.mask;
        for (int choice = -1; choice <= 3; ++choice) {
            // Read before the attempt, because a refused choice must leave the current aspect as
            // it was and not fall back to the start.
            const int32_t before = psx_mod_netplay_aspect();
            const int ok = psx_mod_netplay_set_aspect(choice);
            EXPECT_EQ(ok, c.accepted[size_t(choice + 1)]) << c.mask << " " << choice;
            EXPECT_EQ(psx_mod_netplay_aspect(), ok ? choice : before);
        }
    }
    netplay_profile_forget_for_tests();
    EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0);  // no profile
}

TEST_F(NetplayProfileTest, OptionsIdentityIsEmptyOrLowerCaseHex) {
    EXPECT_EQ(psx_mod_netplay_set_options_identity(""), 1);  // always, even without a profile
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'A').c_str()), 0);  // no settings package
    static PSXModNetplayProfile record = base_profile();
    record.settings_package = "rules";
    record.settings_feature = "match";
    ASSERT_EQ(psx_mod_register_netplay_profile(&record), 1);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(nullptr), 0);
    // One digit short of 64, then the right length with a letter outside hex: length and alphabet
    // are checked separately.
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(63, 'a').c_str()), 0);
    EXPECT_EQ(psx_mod_netplay_set_options_identity((std::string(63, 'a') + "g").c_str()), 0);
    // 64 hex digits and the terminator.
    char lower[65], upper[65];
    ASSERT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'a').c_str()), 1);
    ASSERT_EQ(psx_mod_netplay_content_identity(nullptr, lower), 1);
    // Upper-case digits are accepted too, but the case must not reach the hash: two peers that
    // spell the same identity differently have to get equal content identities.
    ASSERT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'A').c_str()), 1);
    ASSERT_EQ(psx_mod_netplay_content_identity(nullptr, upper), 1);
    EXPECT_STREQ(lower, upper);
}

// The tags and the hashed layout are pinned: another build must produce the
// same identity or its players never meet.
TEST_F(NetplayProfileTest, ContentIdentityIsPinned) {
    EXPECT_EQ(std::strlen(kNetplayProfileDomainTag), 30u);
    EXPECT_EQ(std::strlen(kNetplaySettingsDomainLine), 24u);
    EXPECT_EQ(std::strlen(kSavestateImmediatesDomainLine), 30u);
    char out[65];
    // Without a profile nothing is hashed: a null base gives an empty string, and a valid one
    // comes back folded to lower case. A base of 63 characters or a null output buffer is refused.
    EXPECT_EQ(psx_mod_netplay_content_identity(nullptr, out), 1);
    EXPECT_STREQ(out, "");
    const std::string base(64, 'B');
    EXPECT_EQ(psx_mod_netplay_content_identity(base.c_str(), out), 1);
    EXPECT_EQ(out, std::string(64, 'b'));
    EXPECT_EQ(psx_mod_netplay_content_identity(std::string(63, 'b').c_str(), out), 0);
    EXPECT_EQ(psx_mod_netplay_content_identity("", nullptr), 0);

    static PSXModNetplayProfile record = base_profile();
    ASSERT_EQ(psx_mod_register_netplay_profile(&record), 1);
    // Once a profile is registered, even an empty base yields a full digest, so a title with a
    // profile never shares an identity with one that has none.
    ASSERT_EQ(psx_mod_netplay_content_identity("", out), 1);
    EXPECT_STREQ(out, "d4ff020c2a3202ec40d6004b0bdcac24fb2846821334cc769e54b15640b63da5");
    char lower[65], upper[65];
    ASSERT_EQ(psx_mod_netplay_content_identity(std::string(64, 'c').c_str(), lower), 1);
    // The base is folded to one case before hashing, and it does take part in the hash, since the
    // result differs from the empty-base digest above.
    ASSERT_EQ(psx_mod_netplay_content_identity(std::string(64, 'C').c_str(), upper), 1);
    EXPECT_STREQ(lower, upper);
    EXPECT_STRNE(lower, out);
}

TEST_F(NetplayProfileTest, SessionIdMixesVersionAspectAndLoading) {
    // With no profile the id passes through unchanged.
    EXPECT_EQ(psx_mod_netplay_session_id(7), 7u);
    static PSXModNetplayProfile plain = base_profile();
    ASSERT_EQ(psx_mod_register_netplay_profile(&plain), 1);
    // The profile's mix is xored into the id, so 1 becomes 0xE94218CD. The literal is pinned
    // because peers on different builds must compute the same value.
    EXPECT_EQ(psx_mod_netplay_session_id(1), 1u ^ 0xE94218CCu);

    netplay_profile_forget_for_tests();
    static PSXModNetplayProfile wide = base_profile();
    wide.aspect_mask = 6;
    wide.loading_package = "assets";
    wide.loading_feature = "resident";
    wide.loading_plugin_id = "title.loader";
    ASSERT_EQ(psx_mod_register_netplay_profile(&wide), 1);
    ASSERT_EQ(psx_mod_netplay_set_aspect(2), 1);
    // Any count is reduced to a flag: 5 reads back as 1, so peers passing different non-zero
    // values still agree on the session id.
    psx_mod_netplay_set_loading(5);
    EXPECT_EQ(psx_mod_netplay_loading(), 1);
    // With id 0 the xor leaves the bare mix, here for aspect 2 with loading on.
    EXPECT_EQ(psx_mod_netplay_session_id(0), 0xF28A5A11u);
    EXPECT_EQ(psx_mod_netplay_loading_feature("assets", "resident"), 1);
    // Both names have to match the declaration; a null feature is answered with 0.
    EXPECT_EQ(psx_mod_netplay_loading_feature("assets", nullptr), 0);
}

// Queries answer as without a profile until it is active, except those that
// only ask what the title declared.
TEST_F(NetplayProfileTest, QueriesFollowRegistrationAndActivity) {
    // Activation needs a registered record, and without one every renderer is acceptable.
    EXPECT_EQ(psx_mod_netplay_set_active(1), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 1);
    static PSXModNetplayProfile record = base_profile();
    record.rollback_supported = 0;
    record.requires_retained_textures = 1;
    record.state_digest = [] { return 0xABCDu; };
    ASSERT_EQ(psx_mod_register_netplay_profile(&record), 1);
    // Rollback, texture banks and the renderer check answer from the declaration alone, so they
    // already hold while the profile is inactive. Savestates and the state digest wait for
    // activation.
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 0);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);  // registered, inactive
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0);
    EXPECT_EQ(psx_mod_netplay_requires_texture_banks(), 1);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(1), 1);
    EXPECT_EQ(psx_mod_netplay_set_active(1), 1);
    EXPECT_EQ(psx_mod_netplay_is_active(), 1);
    // The same query gave 1 a few lines up; only activation has changed in between.
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);
    EXPECT_EQ(psx_mod_netplay_state_digest(), 0xABCDu);
}

// ---- The game's netplay hooks -------------------------------------------

std::vector<std::string>& hook_calls() {
    // The hooks are captureless lambdas and can't hold a reference to a test's local, so they all
    // append to this one list, which each test clears before its call.
    static std::vector<std::string> calls;
    return calls;
}

constexpr uint32_t kHooked = 0x80031000u;

// The hooks stay registered for the life of the process. A second registration would append
// duplicates and change the expected call lists, so the static initializer lets this body run once
// per process.
void register_hooks_once() {
    static const bool done = [] {
        // Address 0 and a null callback are both refused.
        EXPECT_EQ(psx_game_register_netplay_function_entry(0, [](CPUState*, uint32_t) {}), 0);
        EXPECT_EQ(psx_game_register_netplay_function_filter(kHooked, nullptr), 0);
        psx_game_register_netplay_function_entry(kHooked, [](CPUState*, uint32_t) { hook_calls().push_back("entry1"); });
        // Another segment's view of the same function: masked with 0x1FFFFFFF, this and kHooked
        // are both 0x00031000, so the filter has to join the same list, between entry1 and
        // filter2.
        psx_game_register_netplay_function_filter(0xA0031000u, [](CPUState*, uint32_t) {
            hook_calls().push_back("filter1");
            return 0;
        });
        psx_game_register_netplay_function_filter(kHooked, [](CPUState*, uint32_t) {
            hook_calls().push_back("filter2");
            return 1;
        });
        // Registered behind the claiming filter2, so it must never show up in the recorded calls.
        psx_game_register_netplay_function_entry(kHooked, [](CPUState*, uint32_t) { hook_calls().push_back("entry3"); });
        return true;
    }();
    (void)done;
}

// In netplay the hooks of one address run in registration order until a
// filter claims the call; the guest function then returns at once.
TEST_F(NetplayProfileTest, GameNetplayHooksStopAtTheFirstClaim) {
    register_hooks_once();
    CPUState cpu{};
    // The return address register. A claimed call puts it in pc, so the guest goes on as if the
    // function had run and returned.
    cpu.gpr[31] = 0x80020000u;
    mod_test::netplay_active_flag() = 1;
    hook_calls().clear();
    EXPECT_EQ(mod_runtime_title_netplay_function_entry(&cpu, kHooked), 1);
    EXPECT_EQ(hook_calls(), (std::vector<std::string>{"entry1", "filter1", "filter2"}));
    EXPECT_EQ(cpu.pc, 0x80020000u);
    hook_calls().clear();
    // One instruction further on there is no hook: the match is on the exact address, not on a
    // range.
    EXPECT_EQ(mod_runtime_title_netplay_function_entry(&cpu, 0x80031004u), 0);
    EXPECT_TRUE(hook_calls().empty());
}

// Outside netplay nothing runs, unless the offline probe is switched on
// (read once per process, so each case runs in a child).
TEST_F(NetplayProfileTest, OfflineProbeRunsTheHooksOutsideNetplay) {
    // This style runs the test binary again for each child, so the variable read once per process
    // and the one-time hook registration both start fresh there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code packs both results as claimed * 10 + number of calls. With the probe on,
    // filter2 claims after three calls, giving 1 * 10 + 3 = 13; an empty value counts as off and
    // gives 0.
    for (const char* probe : {"", "1"}) {
        EXPECT_EXIT(
            {
                setenv("PSX_GAME_FILTER_OFFLINE_PROBE", probe, 1);
                register_hooks_once();
                CPUState cpu{};
                hook_calls().clear();
                const int claimed = mod_runtime_title_netplay_function_entry(&cpu, kHooked);
                std::_Exit(claimed * 10 + int(hook_calls().size()));
            },
            testing::ExitedWithCode(probe[0] ? 13 : 0), "");
    }
}

// ---- The settings feature -------------------------------------------------

const char* const kRulesSections = R"(
[[target]]
game_id = "*"
[[feature]]
id = "match"
name = "Match"
[[option]]
feature = "match"
id = "speed"
label = "Speed"
type = "integer"
min = 1
max = 3
default = 1
[[option]]
feature = "match"
id = "stage"
label = "Stage"
type = "choice"
default = "sky"
choice = [{ value = "sky", label = "Sky" }, { value = "cave", label = "Cave" }]
[[feature]]
id = "extra"
name = "Extra"
)";

class NetplaySettingsTest : public mod_test::ModRuntimeTest {
  protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        netplay_profile_forget_for_tests();
        mod_test::reset_lobby_caps();
        profile_ = base_profile();
        profile_.settings_package = "rules";
        profile_.settings_feature = "match";
        // The slot now points into this fixture object, so TearDown has to empty it before the
        // object is destroyed.
        ASSERT_EQ(psx_mod_register_netplay_profile(&profile_), 1);
        // Only adds the package; each test calls initialize() itself, because one of them first
        // checks the error given while there is no catalog.
        add_package("rules", kRulesSections);
    }
    void TearDown() override {
        netplay_profile_forget_for_tests();
        mod_test::reset_lobby_caps();
        ModRuntimeTest::TearDown();
    }
    // Null caps take the host's path over its own catalog, non-null caps the guest's path over the
    // offer. Failure gives an empty string with the reason in error, which is cleared first so
    // that no old message can satisfy a check.
    std::string prepare(const PsxLobbyMatchCaps* caps, std::string& error) {
        ModResolution plan;
        std::string fingerprint;
        error.clear();
        if (!prepare_profile_settings(profile_, caps, plan, fingerprint, &error)) return "";
        return fingerprint;
    }

    PSXModNetplayProfile profile_{};
};

TEST_F(NetplaySettingsTest, OffersAreCheckedAgainstTheDeclaredFeature) {
    std::string error;
    EXPECT_EQ(prepare(nullptr, error), "");
    EXPECT_EQ(error, "Title netplay settings catalog is not initialized");
    ASSERT_TRUE(initialize());
    struct Case {
        const char* id;
        const char* version;
        const char* feats;
        int packages;
        const char* message;
    };
    // Each row spoils one part of an otherwise fitting offer: a second feature entry, a feature
    // the package has but the profile doesn't declare, a foreign package id, another version, two
    // packages, and an option without its ~value.
    const Case cases[] = {
        {"rules", "1.0.0", "match=speed~2,match", 1, "Title netplay profile accepts only its declared settings feature"},
        {"rules", "1.0.0", "extra", 1, "Title netplay profile accepts only its declared settings feature"},
        {"other", "1.0.0", "match", 1, "Title netplay profile accepts only its declared settings package"},
        {"rules", "2.0.0", "match", 1, "Title netplay profile accepts only its declared settings package"},
        {"rules", "1.0.0", "match", 2, "Title netplay profile accepts only its declared settings package"},
        {"rules", "1.0.0", "match=speed", 1, "rules/match: malformed option in netplay mod plan"},
    };
    for (const Case& c : cases) {
        // The room's fingerprint has the right form, so the refusal has to come from the offer, as
        // the expected messages confirm.
        PsxLobbyMatchCaps& caps = mod_test::lobby_room(std::string(64, 'a').c_str());
        for (int i = 0; i < c.packages; ++i) mod_test::offer_package(c.id, c.version, c.feats);
        EXPECT_EQ(prepare(&caps, error), "") << c.feats;
        EXPECT_EQ(error, c.message) << c.feats;
    }
    mod_test::reset_lobby_caps();
    std::string fingerprint;
    // With no offer in the room the guest must get an error rather than the fingerprint of its own
    // defaults.
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(psx_lobby_match_caps(), fingerprint, &error));
    EXPECT_EQ(error, "Title netplay settings offer is missing");
}

// The host hashes its own choices; a guest applying the host's token list
// over the defaults reaches the same text and digest.
TEST_F(NetplaySettingsTest, HostAndGuestAgreeOnTheFingerprint) {
    ASSERT_TRUE(initialize());
    std::string error;
    ASSERT_TRUE(state().catalog.set_feature_option("rules", "match", "speed", "2", &error)) << error;
    ASSERT_TRUE(state().catalog.set_feature_option("rules", "match", "stage", "cave", &error)) << error;
    const std::string host = prepare(nullptr, error);
    // Pinned like the content identity: a change in the text that is hashed would split builds
    // that should be able to play together.
    EXPECT_EQ(host, "d77e49597c85520adcac47a91b5588f1ad154373eba1f344557259db35191c95") << error;

    ASSERT_TRUE(initialize());  // the guest: its own saved choices are the defaults
    PsxLobbyMatchCaps& caps = mod_test::lobby_room(host.c_str());
    // Options are joined by + and written id~value. Stage comes first here although the host set
    // speed first, so the digest must not depend on the order of the tokens.
    mod_test::offer_package("rules", "1.0.0", "match=stage~cave+speed~2");
    std::string guest;
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(&caps, guest, &error)) << error;
    EXPECT_EQ(guest, host);
    EXPECT_FALSE(state().catalog.feature_enabled("rules", "match"));  // worked on a copy
}

}  // namespace
