/*
 * Acts as a client of the debug server: each test sends JSON commands and compares the reply text,
 * whole or by fragment. The fixture starts the server, debug_test_on_emu runs a lambda that plants
 * guest state through the fakes or psx_bioscall_record, and the next command reads that state
 * back. Order matters within a test, because totals and sequence numbers build on what earlier
 * steps planted. Several tests ask first while nothing is planted, which fixes the shape of an
 * empty reply.
 */
#include "debug/server/debug_bios_diag.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_execution.h"
#include "tests/fakes/debug/fake_debug_machine_diag.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class BiosDiag : public ::testing::Test {
  protected:
    void SetUp() override { debug_test_start_server(); }
};

TEST_F(BiosDiag, GuestTtyTailIsHexOfTheNewestBytes) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"guest_tty_dump\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"tail\":0,\"hex\":\"\"}\n");
    // Eleven bytes, counting the newline and both quotes. The last four are newline, quote, A,
    // quote, hence 0a224122 for a tail of 4.
    debug_test_on_emu([] { fake_guest_tty_add("boot ok\n\"A\""); });
    // A negative tail counts as 0, while total still reports all 11 bytes.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"guest_tty_dump\",\"id\":2,\"tail\":-1"),
              "{\"id\":2,\"ok\":true,\"total\":11,\"tail\":0,\"hex\":\"\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"guest_tty_dump\",\"id\":3,\"tail\":4"),
              "{\"id\":3,\"ok\":true,\"total\":11,\"tail\":4,\"hex\":\"0a224122\"}\n");
    // A tail beyond the total shrinks to what is held, here 11.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"guest_tty_dump\",\"id\":4,\"tail\":100000"),
              "{\"id\":4,\"ok\":true,\"total\":11,\"tail\":11,\"hex\":\"626f6f74206f6b0a224122\"}\n");
}

TEST_F(BiosDiag, KernelBlessNamesEachStatistic) {
    // The fake numbers the statistics upward from 10, so two swapped fields would show up as
    // swapped values.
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
        // Four calls but three distinct table and index pairs, because 0xA0 with 0x3F comes twice.
        // The replies print the index in decimal: 0x3F is 63 and 0x13 is 19.
        psx_bioscall_record(0xA0, 0x3F, 0xBFC00100, 1, 2, 3, 4, 0x80010008);
        psx_bioscall_record(0xB0, 0x3F, 0xBFC00200, 0, 0, 0, 0, 0);
        psx_bioscall_record(0xA0, 0x3F, 0xBFC00100, 5, 6, 7, 8, 0x80010010);
        psx_bioscall_record(0xA0, 0x13, 0xBFC00300, 0, 0, 0, 0, 0);
    });
    // Without a tail the reply holds counts per pair instead of entries. An index of -1 matches
    // any index.
    const std::string a0 =
        debug_test_ask("\"cmd\":\"bioscall_dump\",\"id\":8,\"table\":\"0xA0\",\"index\":-1");
    EXPECT_EQ(a0.rfind("{\"id\":8,\"ok\":true,\"total\":4,\"unique\":3,\"counts\":[", 0), 0u) << a0;
    EXPECT_NE(a0.find("{\"table\":\"0x000000A0\",\"index\":63,\"count\":2}"), std::string::npos) << a0;
    EXPECT_NE(a0.find("{\"table\":\"0x000000A0\",\"index\":19,\"count\":1}"), std::string::npos) << a0;
    // The table filter thins out only the counts list; total and unique above still cover both
    // tables.
    EXPECT_EQ(debug_test_count(a0, "\"table\":"), 2);
    // The tail is cut before the filter runs: the newest three are seq 1, 2 and 3, and index 63
    // then drops seq 3. Filtering first would have brought in seq 0.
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

TEST_F(BiosDiag, HleDumpStatusAndEntriesFromAStart) {
    EXPECT_EQ(debug_test_cmd(1, "hle_dump"),
              "{\"id\":1,\"ok\":true,\"backend\":\"openbios\",\"boot_skip\":1,\"boot_turbo_active\":0,"
              "\"total\":0}\n");
    // 20000 calls exceed the 16,384 that can be reached back to, so the since of 0 further down
    // starts at 20000 - 16384 = 3616. There since also wins over tail, as a tail of 1 would start
    // at 19999.
    debug_test_on_emu([] { fake_hle_calls(20000, 2000); });
    // A since past the end is echoed as the start and gives an empty list, not an error.
    EXPECT_EQ(debug_test_cmd(2, "hle_dump", ",\"tail\":5,\"since\":20001"),
              "{\"id\":2,\"ok\":true,\"total\":20000,\"start\":20001,\"entries\":[],\"truncated\":0}\n");
    // The start is 20000 - 4 = 19996 and is reported as it was before filtering; of those four
    // calls only seq 19999 has both fn 1 and route 1.
    const std::string last = debug_test_cmd(3, "hle_dump", ",\"tail\":4,\"fn\":1,\"route\":1");
    EXPECT_EQ(
        last,
        "{\"id\":3,\"ok\":true,\"total\":20000,\"start\":19996,\"entries\":[{\"seq\":19999,"
        "\"cycle\":1999900,\"cycle_last\":1999905,\"vec\":\"0xA0\",\"fn\":\"0x01\",\"a0\":\"0x00000001\","
        "\"a1\":\"0x00000002\",\"a2\":\"0x00000003\",\"a3\":\"0x00000004\",\"ra\":\"0x80010000\","
        "\"v0\":\"0x00000000\",\"repeat\":1,\"tcb\":\"0x80100000\",\"exc\":0,\"route\":1}],"
        "\"truncated\":0}\n");
    // An old start moves up to the last 16,384 calls.
    EXPECT_NE(debug_test_cmd(4, "hle_dump", ",\"tail\":1,\"since\":0")
                  .find("\"start\":3616,\"entries\":[{\"seq\":3616,"),
              std::string::npos);
}

TEST_F(BiosDiag, BiosInfoComparesTheLoadedSum) {
    // The quotes inside the image id must come back escaped, or the reply would not parse as JSON.
    const char* head =
        "\"image_id\":\"test \\\"image\\\"\",\"sha256\":\"0123abcd\",\"crc32\":\"1234ABCD\",\"size\":524288,"
        "\"bundled\":1,\"kbless_ram_lo\":\"0x500\",\"kbless_ram_hi\":\"0x8000\",\"kbless_rom_off\":"
        "\"0x10000\","
        "\"shell_entry_phys\":\"0xBFC00000\",\"deliver_event_ret\":\"0x80001234\",";
    debug_test_on_emu([] { fake_bios_sums(0xCAFEF00Du, 0xCAFEF00Du); });
    EXPECT_EQ(debug_test_cmd(1, "bios_info"),
              std::string("{\"id\":1,\"ok\":true,") + head +
                  "\"image_wordsum\":\"CAFEF00D\",\"loaded_wordsum\":\"CAFEF00D\",\"match\":1}\n");
    // Differing sums turn match to 0, and a small sum is padded to eight digits.
    debug_test_on_emu([] { fake_bios_sums(0xCAFEF00Du, 0x1u); });
    EXPECT_NE(debug_test_cmd(2, "bios_info").find("\"loaded_wordsum\":\"00000001\",\"match\":0}"),
              std::string::npos);
}

TEST_F(BiosDiag, GpuUploadAndReadHistories) {
    EXPECT_EQ(debug_test_cmd(1, "a0_history"), "{\"id\":1,\"ok\":true,\"count\":0,\"uploads\":[]}\n");
    // The total is kept apart from count: it reads 300 while no read is listed.
    EXPECT_EQ(debug_test_cmd(2, "c0_history"),
              "{\"id\":2,\"ok\":true,\"count\":0,\"total\":300,\"reads\":[]}\n");
    debug_test_on_emu([] { fake_gpu_histories(128, 256); });
    const std::string a0 = debug_test_cmd(3, "a0_history");
    EXPECT_EQ(
        a0.rfind("{\"id\":3,\"ok\":true,\"count\":128,\"uploads\":[{\"i\":0,\"x\":0,\"y\":2,\"w\":16,\"h\":1,"
                 "\"fw0\":\"0x11111111\",\"fw1\":\"0x22222222\",\"words\":8,\"func\":\"0x80020000\","
                 "\"sp\":\"0x801FFF00\",\"ra\":\"0x80020100\",\"s1\":\"0x00000051\",\"s2\":\"0x00000052\","
                 "\"a0\":\"0x000000A0\",\"a1\":\"0x000000A1\",\"frame\":60,\"stk\":[\"0x00000000\","
                 "\"0x01010101\",",
                 0),
        0u);
    EXPECT_EQ(debug_test_count(a0, "{\"i\":"), 128);
    // These replies are long, so the closing brackets are checked to show that the text was not
    // cut short.
    EXPECT_EQ(a0.substr(a0.size() - 4), "}]}\n");
    const std::string c0 = debug_test_cmd(4, "c0_history");
    EXPECT_NE(
        c0.find("{\"i\":1,\"frame\":101,\"x\":0,\"y\":1,\"w\":2,\"h\":2,\"func\":\"0x00000000\","
                "\"sp\":\"0x00000000\",\"s1\":\"0x00000000\",\"fw0\":\"0xAAAA0000\",\"fw1\":\"0xBBBB0000\","
                "\"reads\":2}"),
        std::string::npos);
    EXPECT_EQ(c0.substr(c0.size() - 4), "}]}\n");
}

}  // namespace
