#include "debug/server/debug_bios_diag.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_machine_diag.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class BiosDiag : public ::testing::Test {
  protected:
    void SetUp() override { debug_test_start_server(); }
};

TEST_F(BiosDiag, GuestTtyTailIsHexOfTheNewestBytes) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"guest_tty_dump\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"tail\":0,\"hex\":\"\"}\n");
    debug_test_on_emu([] { fake_guest_tty_add("boot ok\n\"A\""); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"guest_tty_dump\",\"id\":2,\"tail\":-1"),
              "{\"id\":2,\"ok\":true,\"total\":11,\"tail\":0,\"hex\":\"\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"guest_tty_dump\",\"id\":3,\"tail\":4"),
              "{\"id\":3,\"ok\":true,\"total\":11,\"tail\":4,\"hex\":\"0a224122\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"guest_tty_dump\",\"id\":4,\"tail\":100000"),
              "{\"id\":4,\"ok\":true,\"total\":11,\"tail\":11,\"hex\":\"626f6f74206f6b0a224122\"}\n");
}

TEST_F(BiosDiag, KernelBlessNamesEachStatistic) {
    debug_test_on_emu([] { fake_kernel_bless_base(10); });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"kernel_bless\",\"id\":5"),
              "{\"id\":5,\"ok\":true,\"entries\":10,\"clean\":11,\"mismatch\":12,\"native_hits\":13,"
              "\"verifies\":14,"
              "\"invalidations\":15,\"patch_ranges\":16,\"patch_skips\":17}\n");
}

TEST_F(BiosDiag, BiosCallsAreCountedAndFilteredByTable) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"bioscall_dump\",\"id\":7,\"tail\":3"),
              "{\"id\":7,\"ok\":true,\"total\":0,\"tail\":0,\"entries\":[]}\n");
    debug_test_on_emu([] {
        psx_bioscall_record(0xA0, 0x3F, 0xBFC00100, 1, 2, 3, 4, 0x80010008);
        psx_bioscall_record(0xB0, 0x3F, 0xBFC00200, 0, 0, 0, 0, 0);
        psx_bioscall_record(0xA0, 0x3F, 0xBFC00100, 5, 6, 7, 8, 0x80010010);
        psx_bioscall_record(0xA0, 0x13, 0xBFC00300, 0, 0, 0, 0, 0);
    });
    const std::string a0 =
        debug_test_ask("\"cmd\":\"bioscall_dump\",\"id\":8,\"table\":\"0xA0\",\"index\":-1");
    EXPECT_EQ(a0.rfind("{\"id\":8,\"ok\":true,\"total\":4,\"unique\":3,\"counts\":[", 0), 0u) << a0;
    EXPECT_NE(a0.find("{\"table\":\"0x000000A0\",\"index\":63,\"count\":2}"), std::string::npos) << a0;
    EXPECT_NE(a0.find("{\"table\":\"0x000000A0\",\"index\":19,\"count\":1}"), std::string::npos) << a0;
    EXPECT_EQ(debug_test_count(a0, "\"table\":"), 2);
    const std::string tail = debug_test_ask("\"cmd\":\"bioscall_dump\",\"id\":9,\"tail\":3,\"index\":63");
    EXPECT_EQ(
        tail.rfind(
            "{\"id\":9,\"ok\":true,\"total\":4,\"tail\":3,\"entries\":[{\"seq\":1,\"table\":\"0x000000B0\",",
            0),
        0u)
        << tail;
    EXPECT_NE(
        tail.find(
            ",{\"seq\":2,\"table\":\"0x000000A0\",\"index\":63,\"func\":\"0xBFC00100\",\"a0\":\"0x00000005\","
            "\"a1\":\"0x00000006\",\"a2\":\"0x00000007\",\"a3\":\"0x00000008\",\"ra\":\"0x80010010\","),
        std::string::npos)
        << tail;
    EXPECT_EQ(debug_test_count(tail, "\"seq\":"), 2);
}

TEST_F(BiosDiag, SynthRecurseAnswersNothing) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"synth_recurse\",\"id\":6"), "");
}

}  // namespace
