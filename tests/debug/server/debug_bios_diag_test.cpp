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
              "{\"id\":5,\"ok\":true,\"entries\":10,\"clean\":11,\"mismatch\":12,\"native_hits\":13,\"verifies\":14,"
              "\"invalidations\":15,\"patch_ranges\":16,\"patch_skips\":17}\n");
}

TEST_F(BiosDiag, SynthRecurseAnswersNothing) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"synth_recurse\",\"id\":6"), "");
}

}  // namespace
