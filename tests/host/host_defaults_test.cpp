// The host's start-up defaults: the picker's game name, the replacement BIOS path, the
// default pad mapping, the LAN room records, the regional objects, and the replay digest
// thread joined before its destructor runs at exit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/host_defaults.h"
#include "host/host_neighbours.h"
#include "host/input/input_config.h"
#include "host/process_state/process_state.h"

// Declared by hand, and the linker does not compare the types of variables, so both lines must be
// kept in step with their definitions.
extern "C" const char* s_bundled_bios_rel;
extern std::thread s_replay_digest_thread;

namespace {

TEST(HostDefaults, PickerNameAndReplacementBiosBeforeConfiguration) {
    EXPECT_EQ(s_picker_game_name, "Quelvaron");
    EXPECT_STREQ(s_bundled_bios_rel, "bios/openbios.bin");
}

TEST(HostDefaults, PadMappingIsTheTwentyFourEntryDefault) {
    struct Entry {
        const char* name;
        uint16_t mask;
        uint16_t second;
    };
    // One row per input, in the order of controller_map. If kPsxMappingInputs grows, the missing
    // rows get a null name and fail the name check; if it shrinks, the extra rows do not compile.
    // The ls_ rows have no mask of their own but repeat the direction's bit as second: ls_up
    // carries 0x0010, the mask of up.
    const Entry expected[kPsxMappingInputs] = {
        {"up", 0x0010, 0},       {"down", 0x0040, 0},     {"left", 0x0080, 0},     {"right", 0x0020, 0},
        {"cross", 0x4000, 0},    {"circle", 0x2000, 0},   {"square", 0x8000, 0},   {"triangle", 0x1000, 0},
        {"l1", 0x0400, 0},       {"r1", 0x0800, 0},       {"l2", 0x0100, 0},       {"r2", 0x0200, 0},
        {"l3", 0x0002, 0},       {"r3", 0x0004, 0},       {"start", 0x0008, 0},    {"select", 0x0001, 0},
        {"ls_up", 0, 0x0010},    {"ls_down", 0, 0x0040},  {"ls_left", 0, 0x0080},  {"ls_right", 0, 0x0020},
        {"rs_up", 0, 0},         {"rs_down", 0, 0},       {"rs_left", 0, 0},       {"rs_right", 0, 0},
    };
    for (int i = 0; i < kPsxMappingInputs; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(controller_map[i].name, expected[i].name);
        EXPECT_EQ(controller_map[i].mask, expected[i].mask);
        EXPECT_EQ(controller_map[i].dpad_mask, expected[i].second);
    }
    EXPECT_TRUE(controller_maps_by_guid.empty());
}

TEST(HostDefaults, RecordsStartInTheirNoneState) {
    // The loop would pass on an empty container, so the size check after it is needed too.
    for (const HostLanRoom& room : g_lnch_lan_discovered) {
        EXPECT_EQ(room.status, (std::array<int32_t, 4>{0, 2, 0, -1}));
        EXPECT_EQ(room.settings, (std::array<int32_t, 5>{6, 10, 1, 1, 0}));
    }
    EXPECT_EQ(g_lnch_lan_discovered.size(), 16u);
    // The count is kept apart from the 16 slots, which exist before any room is found.
    EXPECT_EQ(g_lnch_lan_discovered_n, 0);
    EXPECT_TRUE(g_lnch_remote_lan_state.host_endpoint.empty());
    EXPECT_EQ(g_lnch_remote_lan_state.max_players, 2);
    EXPECT_EQ(g_lnch_remote_lan_state.session_id, 1u);
    EXPECT_FALSE(g_smooth_60_state.have_previous);
    EXPECT_TRUE(QuelvaronV4::regional::root.empty());
    EXPECT_TRUE(QuelvaronV4::regional::pending_disc.empty());
    EXPECT_TRUE(QuelvaronV4::regional::launch_flags.empty());
}

// Destroying a std::thread that is still joinable calls std::terminate, even if its function has
// returned, so exit code 0 shows the join came first. The statement runs in a child process, which
// leaves this process's thread object untouched.
TEST(HostDefaultsDeathTest, ARunningDigestThreadIsJoinedBeforeExit) {
    EXPECT_EXIT(
        {
            host_defaults_register_exit();
            s_replay_digest_thread = std::thread([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
