// The console state with the real mod snapshot: a provider's state travels
// in a version-18 state (section 22) and comes back on load.
#include "state_machine_fixture.h"

#include <cstring>

#include "mods/runtime/mod_session.h"
#include "mods/runtime/mod_snapshot.h"

// The fixture resets the stand-in's switches; the real module has none.
namespace mod_snapshot_fake {
void reset() {}
}  // namespace mod_snapshot_fake

namespace {

using namespace state_test;

uint8_t g_counter[8] = {1, 2, 3, 4, 5, 6, 7, 8};

using BootStateMods = StateMachineTest;

TEST_F(BootStateMods, ProviderStateRoundTripsInAVersion18State) {
    run_to(2);

    PSXModSnapshotProvider p{};
    p.version = 1;
    p.size = [] { return uint32_t(sizeof g_counter); };
    p.write = [](uint8_t* to, uint32_t size) {
        std::memcpy(to, g_counter, size);
        return 1;
    };
    p.validate = [](const uint8_t*, uint32_t size) { return size == sizeof g_counter ? 1 : 0; };
    p.read = [](const uint8_t* from, uint32_t size) { std::memcpy(g_counter, from, size); };
    ASSERT_EQ(psx_mod_register_snapshot_provider("counter", &p), 1);
    QuelvaronV4::ModPackage package;
    package.id = "counter";
    QuelvaronV4::RuntimeMods& s = QuelvaronV4::state();
    s.initialized = true;
    s.plan.ok = true;
    s.plan.packages = {&package};

    const Bytes saved = raw();
    EXPECT_EQ(le32(&saved[4]), 18u);
    EXPECT_EQ(sections_of(saved).back().id, 22u);

    g_counter[0] = 99;
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_quiet(saved), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_counter[0], 1);

    s.plan.packages.clear();  // the provider's package left the plan: a state holding it is refused
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_quiet(saved), 0);
    testing::internal::GetCapturedStderr();
    s.plan = QuelvaronV4::ModResolution();
    s.initialized = false;
    QuelvaronV4::mod_snapshot_forget_for_tests();
}

}  // namespace
