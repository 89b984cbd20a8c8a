// Guest memory as plug-ins see it, commands and counters, and the feature
// queries. Guest memory is the real one; byte host stores go to the suite's
// byte-array fake.
#include "mods/runtime/mod_guest_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fakes/mods/fake_guest_memory.h"
#include "mods/runtime/mod_hooks.h"
#include "mods/runtime/mod_session.h"
#include "runtime/include/psx_memory.h"

namespace {

using namespace QuelvaronV4;

constexpr uint32_t kWordAt = 0x80002000u;

void put_guest_word(uint32_t address, uint32_t value) {
    fake_guest_memory::put_word(address, value);
}

// Netplay view mode with a host-output hook running.
struct HostOutputScope {
    // Both parts are needed for the scope: the view mode and a depth above zero. The destructor
    // sets the mode to false without restoring an earlier value, so enter with it off.
    HostOutputScope() {
        state().netplay_view_mode = true;
        ++g_mod_host_output_depth;
    }
    ~HostOutputScope() {
        --g_mod_host_output_depth;
        state().netplay_view_mode = false;
    }
};

TEST(ModGuestMemoryTest, HostOutputScopePeeksAndDropsEveryWrite) {
    fake_guest_memory::reset();
    put_guest_word(kWordAt, 0xA1B2C3D4u);
    HostOutputScope scope;
    ASSERT_EQ(psx_mod_host_output_scope(), 1);
    // The word lies little-endian in RAM: D4 at offset 0, C3, B2, then A1 at offset 3. The half at
    // offset 2 is therefore 0xA1B2, and a word read at offset 1 gives the whole aligned word.
    EXPECT_EQ(psx_mod_read_byte(kWordAt + 3), 0xA1);
    EXPECT_EQ(psx_mod_read_byte(kWordAt), 0xD4);
    EXPECT_EQ(psx_mod_read_half(kWordAt + 2), 0xA1B2);
    EXPECT_EQ(psx_mod_read_word(kWordAt + 1), 0xA1B2C3D4u);
    psx_mod_write_byte(kWordAt, 0x11);
    psx_mod_write_half(kWordAt, 0x2222);
    psx_mod_write_word(kWordAt, 0x33333333u);
    psx_mod_write_code_word(kWordAt, 0x44444444u);
    uint32_t now = 0;
    ASSERT_TRUE(psx_peek_word(kWordAt, &now));
    EXPECT_EQ(now, 0xA1B2C3D4u);
    // A dropped code-word store must not report changed code either.
    EXPECT_TRUE(fake_guest_memory::marked().empty());
    EXPECT_EQ(psx_mod_alloc_guest_memory(16, 4), 0u);
    EXPECT_EQ(psx_mod_alloc_gpu_dma_memory(16, 4), 0u);
}

// The depth stays untouched here, so the outcome turns on the current plug-in. Of the four flags,
// the first marks the local view and the third host output.
TEST(ModGuestMemoryTest, HostOutputOwnerCannotWriteInNetplayViewModeButLocalViewCan) {
    ModResolution::Plugin host_output{"p.out", "pkg", "feat", false, false, true, false};
    ModResolution::Plugin local_view{"p.view", "pkg", "feat", true, false, false, false};
    put_guest_word(kWordAt, 0);
    RuntimeMods& s = state();
    s.netplay_view_mode = true;
    s.current_plugin = &host_output;
    psx_mod_write_word(kWordAt, 0x12345678u);
    // Starting from 1 keeps a peek that stored nothing from passing as the expected 0.
    uint32_t now = 1;
    psx_peek_word(kWordAt, &now);
    EXPECT_EQ(now, 0u);
    s.current_plugin = &local_view;
    psx_mod_write_word(kWordAt, 0x12345678u);
    psx_peek_word(kWordAt, &now);
    EXPECT_EQ(now, 0x12345678u);
    // The pointer refers to an object on this stack frame and must be cleared before the test
    // returns.
    s.current_plugin = nullptr;
    s.netplay_view_mode = false;
}

TEST(ModGuestMemoryTest, CodeWordStoreMarksTheWordAsChangedCode) {
    fake_guest_memory::reset();
    psx_mod_write_code_word(0x80003004u, 0x24020007u);
    uint32_t now = 0;
    psx_peek_word(0x80003004u, &now);
    EXPECT_EQ(now, 0x24020007u);
    ASSERT_EQ(fake_guest_memory::marked().size(), 1u);
    // The mark carries the physical address, 0x80003004 without its segment bits, and a length in
    // bytes.
    EXPECT_EQ(fake_guest_memory::marked()[0], std::make_pair(0x00003004u, 4u));
}

// Fills the whole buffer and leaves out the terminator, so that the caller has to supply it: 16
// bytes must come back as 15 characters and a zero.
int fill_reply(const char*, char* reply, int size) {
    memset(reply, 'x', size_t(size));
    return 7;
}
int echo_reply(const char* arguments, char* reply, int size) {
    snprintf(reply, size_t(size), "echo:%s", arguments);
    return 1;
}
int other_reply(const char*, char* reply, int size) {
    snprintf(reply, size_t(size), "other");
    return 2;
}

TEST(ModCommandTest, TableLimitsReplacementAndReplies) {
    // The table is process-wide: fill it up to 16 from whatever exists.
    int made = 0;
    // Registration ends at the first refusal, and the bound of 32 stops the loop if none comes.
    // Names cmd0 to cmd2 are used below, so at least three places must be free.
    for (int i = 0; made < 32; ++i) {
        const std::string name = "cmd" + std::to_string(i);
        if (!psx_mod_register_command(name.c_str(), echo_reply)) break;
        ++made;
    }
    EXPECT_LE(made, 16);
    EXPECT_EQ(psx_mod_register_command("one-more", echo_reply), 0);
    EXPECT_EQ(psx_mod_register_command("cmd2", other_reply), 1);  // a known name is replaced
    EXPECT_EQ(psx_mod_register_command(std::string(64, 'a').c_str(), echo_reply), 0);
    EXPECT_EQ(psx_mod_register_command("", echo_reply), 0);
    // A null handler is refused without disturbing the entry, since cmd0 still echoes below.
    EXPECT_EQ(psx_mod_register_command("cmd0", nullptr), 0);

    char reply[16] = "junk";
    EXPECT_EQ(psx_mod_run_command("cmd2", nullptr, reply, sizeof reply), 2);
    EXPECT_STREQ(reply, "other");
    EXPECT_EQ(psx_mod_run_command("cmd0", nullptr, reply, sizeof reply), 1);
    EXPECT_STREQ(reply, "echo:");
    // The junk text tells two failures apart: an unknown command empties the reply, while a size
    // of 0 leaves the buffer untouched.
    strcpy(reply, "junk");
    EXPECT_EQ(psx_mod_run_command("nope", "a", reply, sizeof reply), -1);
    EXPECT_STREQ(reply, "");
    strcpy(reply, "junk");
    EXPECT_EQ(psx_mod_run_command("cmd0", "a", reply, 0), -1);
    EXPECT_STREQ(reply, "junk");
    ASSERT_EQ(psx_mod_register_command("cmd1", fill_reply), 1);
    EXPECT_EQ(psx_mod_run_command("cmd1", "", reply, sizeof reply), 7);
    EXPECT_EQ(reply[sizeof reply - 1], '\0');
    EXPECT_EQ(strlen(reply), sizeof reply - 1);
}

TEST(ModCounterTest, OverflowCopiedNamesAndSnapshots) {
    uint64_t overflow = 0;
    // Counters are process-wide, so the index of the first new one depends on what ran before.
    const uint64_t existing = psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, &overflow);
    {
        std::string temporary = "test.temporary_name";
        psx_mod_counter_add(temporary.c_str(), 2);
        // Overwriting the text would show up in the snapshot if the counter had kept a pointer to
        // it.
        temporary.assign(temporary.size(), '#');
    }
    psx_mod_counter_add("test.temporary_name", 3);  // the same counter by text
    // The temporary name took index existing, so test.c followed by i lands at index i, and the
    // table ends full at 128 with test.c127 last.
    for (uint64_t i = existing + 1; i < 128; ++i) psx_mod_counter_add(("test.c" + std::to_string(i)).c_str(), 1);
    g_mod_vblanks = 42;
    // With the table full, the amounts 5 and 6 go to the overflow total, which grows by 11. The 9s
    // under an empty and a null name are not counted there.
    psx_mod_counter_add("test.the_129th", 5);
    psx_mod_counter_add("test.the_129th", 6);
    // An existing counter still works in a full table: 1 + 1 gives 2, and its stamp becomes the
    // vblank number 42 set above.
    psx_mod_counter_add("test.c127", 1);
    psx_mod_counter_add("", 9);
    psx_mod_counter_add(nullptr, 9);

    uint64_t overflow_after = 0;
    EXPECT_EQ(psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, &overflow_after), 128u);
    EXPECT_EQ(overflow_after, overflow + 11);

    const char* names[128];
    uint64_t values[128];
    uint64_t stamps[128];
    ASSERT_EQ(psx_mod_counters_snapshot(names, values, stamps, 128, nullptr), 128u);
    EXPECT_STREQ(names[existing], "test.temporary_name");
    EXPECT_EQ(values[existing], 5u);
    EXPECT_STREQ(names[127], "test.c127");
    EXPECT_EQ(values[127], 2u);
    EXPECT_EQ(stamps[127], 42u);
}

TEST(ModFeatureTest, ActiveNeedsAPluginBindingOfThePlan) {
    RuntimeMods& s = state();
    s.initialized = true;
    s.plan = ModResolution();
    s.plan.ok = true;
    s.plan.plugins.push_back({"p.one", "pkg.a", "feat.x", false, false, false, false});
    EXPECT_EQ(psx_mod_feature_active("pkg.a", "feat.x"), 1);
    EXPECT_EQ(psx_mod_feature_active("pkg.a", "feat.y"), 0);
    EXPECT_EQ(psx_mod_feature_active("PKG.A", "feat.x"), 0);
    EXPECT_EQ(psx_mod_feature_active(nullptr, "feat.x"), 0);
    // State is shared by the process, so the plan and the flag are put back for later tests.
    s.plan = ModResolution();
    s.initialized = false;
    EXPECT_EQ(psx_mod_feature_selected("pkg.a", "feat.x"), 0);
}

}  // namespace
