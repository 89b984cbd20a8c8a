/*
 * Checks the overlay commands: dumping changed RAM to files, switching loader options and
 * reporting loader counters. Requests go through debug_test_cmd, whose argument text starts with a
 * comma because it continues the JSON object after id and cmd. File tests first move into a new
 * temporary folder, since the dump commands work with relative paths. The other tests compare
 * replies with values from fakes and, for a few switches, look at what the fake received.
 */
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_execution.h"
#include "tests/fakes/debug/fake_debug_overlay.h"
#include "tests/fakes/debug/fake_debug_server_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class OverlayCmds : public ::testing::Test {
  protected:
    void SetUp() override { debug_test_start_server(); }
};

std::string read_file(const std::string& path) {
    // Opened in binary mode so the bytes compare unchanged; a file that can't be opened yields an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st {};
    // True for folders as well as files. Any failure of stat counts as absent.
    return ::stat(path.c_str(), &st) == 0;
}

// A fresh working folder per test.
std::string enter_temp_folder() {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/qv-ovldump-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    // The working folder belongs to the whole process, so relative paths used by the server
    // resolve here too, and it stays set after the test.
    EXPECT_EQ(chdir(dir), 0);
    return dir;
}

TEST_F(OverlayCmds, DumpWritesEachDirtyRunFromTheStartPage) {
    const std::string dir = enter_temp_folder();
    // The fake's dirty bitmap marks pages 0 and 1 (below the default start).
    EXPECT_EQ(debug_test_cmd(1, "overlay_dump"), "{\"id\":1,\"ok\":true,\"regions\":[]}\n");
    // With no region to write, not even the default output folder is created.
    EXPECT_FALSE(exists(dir + "/overlays"));

    // A pattern that varies from byte to byte makes a wrong offset or a swapped page show up in
    // the file comparison.
    for (int i = 0; i < 8192; ++i) fake_guest_ram()[i] = static_cast<uint8_t>(i * 7);
    const std::string r = debug_test_cmd(2, "overlay_dump", ",\"lo\":0,\"dir\":\"dumps/run1\"");
    // The checksum is taken from the reply instead of being computed here. It starts 11 characters
    // after the match, the length of the searched text, and has 8 hex digits. The same digits must
    // then name the file.
    const size_t at = r.find("\"crc32\":\"0x");
    ASSERT_NE(at, std::string::npos) << r;
    const std::string crc = r.substr(at + 11, 8);
    // Pages 0 and 1 touch, so they come back as one run of 8192 bytes and not as two regions.
    EXPECT_EQ(r, "{\"id\":2,\"ok\":true,\"regions\":[{\"addr\":\"0x00000000\",\"size\":8192,\"crc32\":\"0x" +
                     crc + "\",\"file\":\"" + crc + ".bin\"}]}\n");
    // Reading the file from this path also shows that both levels of the nested folder were
    // created.
    EXPECT_EQ(read_file(dir + "/dumps/run1/" + crc + ".bin"),
              std::string(reinterpret_cast<const char*>(fake_guest_ram()), 8192));
}

TEST_F(OverlayCmds, DumpFolderMustStayInsideTheOutputFolder) {
    const std::string dir = enter_temp_folder();
    const std::string absolute = dir + "/abs";
    // The third name starts inside the folder: a/.. cancels out and the next .. climbs above it.
    // The list needs c_str so that its elements share one type; a std::string among the literals
    // would not compile.
    for (const std::string bad : {"..", "../x", "a/../../x", absolute.c_str(), "$(touch pwned);x 2>nul"}) {
        const std::string r = debug_test_cmd(1, "overlay_dump", ",\"lo\":0,\"dir\":\"" + bad + "\"");
        if (bad[0] == '$') {
            // A name full of shell syntax is only a folder name.
            EXPECT_NE(r.find("\"ok\":true"), std::string::npos) << r;
            EXPECT_FALSE(exists(dir + "/pwned"));
            EXPECT_TRUE(exists(dir + "/$(touch pwned);x 2>nul"));
        } else {
            EXPECT_EQ(r, "{\"id\":1,\"ok\":false,\"error\":\"path not allowed\"}\n") << bad;
        }
    }
    // A refused absolute path must leave no folder behind, even though its parent exists.
    EXPECT_FALSE(exists(absolute));
    EXPECT_EQ(debug_test_cmd(2, "overlay_fp_dump", ",\"path\":\"../fp.json\""),
              "{\"id\":2,\"ok\":false,\"error\":\"path not allowed\"}\n");
    // Without a path the command uses its default file name, which stays relative to the working
    // folder.
    EXPECT_EQ(debug_test_cmd(3, "overlay_fp_dump"),
              "{\"id\":3,\"ok\":true,\"file\":\"overlay_fp.json\",\"entries\":3}\n");
    EXPECT_EQ(fake_overlay_calls().fp_path, "overlay_fp.json");
}

TEST_F(OverlayCmds, SwitchesClampAndReport) {
    // Rows run in order against one server, so a switch set by one row is still set for later
    // ones. Mode names are case-sensitive: "Conservative" falls back to normal. A rate limit of 0
    // becomes 1, and data_shards ignores an enable of 2 but applies 1.
    const struct {
        const char* cmd;
        const char* args;
        const char* reply;
    } cases[] = {
        {"overlay_native_event_granularity", ",\"mode\":\"Conservative\"",
         "{\"id\":1,\"ok\":true,\"event_granularity\":\"normal\"}\n"},
        {"overlay_native_event_granularity", ",\"mode\":\"conservative\"",
         "{\"id\":1,\"ok\":true,\"event_granularity\":\"conservative\"}\n"},
        {"overlay_native_event_granularity", "",
         "{\"id\":1,\"ok\":false,\"error\":\"missing mode (conservative|normal)\"}\n"},
        {"overlay_irq_ratelimit", ",\"n\":0", "{\"id\":1,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}\n"},
        {"overlay_irq_suppress_off", "", "{\"id\":1,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":12}\n"},
        {"overlay_irq_suppress_on", "", "{\"id\":1,\"ok\":true,\"irq_suppress\":1}\n"},
        {"overlay_native_off", "", "{\"id\":1,\"ok\":true,\"native_exec\":0}\n"},
        {"overlay_diff_on", "", "{\"id\":1,\"ok\":true,\"diff_mode\":1}\n"},
        {"overlay_static_entries", "",
         "{\"id\":1,\"ok\":false,\"error\":\"no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C "
         "unset)\"}\n"},
        {"func_override", "", "{\"id\":1,\"ok\":true,\"count\":0,\"overrides\":[]}\n"},
        {"data_shards", ",\"enable\":2", "{\"id\":1,\"ok\":true,\"enabled\":0,\"enters\":0}\n"},
        {"data_shards", ",\"enable\":1", "{\"id\":1,\"ok\":true,\"enabled\":1,\"enters\":0}\n"},
        {"overlay_status", "",
         "{\"id\":1,\"ok\":true,\"save_menu_open\":true,\"save_slot\":3,\"save_unavailable\":false,"
         "\"rewind_open\":false,\"rewind_blocked\":false}\n"},
        {"autocompile_run", "", "{\"id\":1,\"ok\":true,\"started\":1,\"backend\":\"gcc\"}\n"},
        {"overlay_capture_dump", "", "{\"id\":1,\"ok\":true,\"capture_entries\":9}\n"},
        {"overlay_candidates", ",\"pc\":\"80100000\",\"lazy\":1",
         "{\"id\":1,\"ok\":true,\"candidates\":[\"lazy 0x80100000\"]}\n"},
        {"overlay_candidates", ",\"pc\":\"80100000\"",
         "{\"id\":1,\"ok\":true,\"candidates\":[\"at 0x80100000\"]}\n"},
        {"overlay_native_ring", "", "{\"id\":1,\"ok\":true,\"ring\":{\"native_exec\":1,\"recent\":[]}}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_test_cmd(1, c.cmd, c.args), c.reply) << c.cmd << c.args;
    // The replies could merely echo the request, so the fake is asked whether the switches reached
    // it.
    EXPECT_EQ(fake_overlay_calls().irq_on, 1);
    EXPECT_EQ(fake_overlay_calls().ds_enabled, 1);

    // The never-run list keeps 64 targets.
    for (int i = 0; i < 65; ++i)
        debug_test_cmd(2, "overlay_native_block", ",\"addr\":" + std::to_string(0x80100000 + i * 4));
    // Of the 65 distinct targets 64 are listed, and the first one added still heads the list, so a
    // full list does not push out its oldest entry. The addresses went in as decimal numbers:
    // 0x80100000 was sent as 2148532224.
    const std::string r = debug_test_cmd(3, "overlay_native_block");
    EXPECT_EQ(r.rfind("{\"id\":3,\"ok\":true,\"count\":64,\"hits\":7,\"blocked\":[\"0x80100000\",", 0), 0u);
    EXPECT_EQ(debug_test_count(r, "\"0x801"), 64);
    // Clearing empties the target list but leaves the hit counter at 7.
    EXPECT_EQ(debug_test_cmd(4, "overlay_native_block", ",\"clear\":1"),
              "{\"id\":4,\"ok\":true,\"count\":0,\"hits\":7,\"blocked\":[]}\n");
}

TEST_F(OverlayCmds, StatusReportsGatherTheLoaderCounters) {
    // The autocapture and compile parts are nested objects inside the reply, so a missing brace or
    // comma in either would break the match.
    EXPECT_EQ(
        debug_test_cmd(1, "autocompile_status"),
        "{\"id\":1,\"ok\":true,\"autocapture_enabled\":1,\"triggers\":2,\"futile_skips\":6,\"backoff_mult\":"
        "5,"
        "\"last_pressure\":3,\"last_insns_pressure\":4,\"autocapture\":{\"wedged\":1,\"gate\":\"interval\","
        "\"ms_since_sample\":45000,\"capture_active\":1,\"write_state\":2,\"write_job_pending\":0,"
        "\"write_job_attempts\":3,\"provider_pending\":0,\"provider_attempts\":4},\"compile\":{\"state\":"
        "\"idle\"}}\n");
    // Neighbouring counters have different values, such as 21 to 26 for the irq group and 31 to 36
    // for the ci group, so two swapped fields fail the comparison. The folder and the last message
    // contain backslashes and quotes, which must arrive escaped.
    EXPECT_EQ(
        debug_test_cmd(2, "overlay_loader_status"),
        "{\"id\":2,\"ok\":true,\"active\":1,\"registered\":5,\"regions_checked\":2,\"last_crc\":"
        "\"0xDEADBEEF\","
        "\"file_found\":1,\"cache_dir\":\"C:\\\\cache\\\\shards\",\"game_id\":\"SLUS-00001\","
        "\"last_msg\":\"loaded \\\"a\\\\b\\\"\",\"checked\":[\"0x80100000\",\"0x80180000\"],\"regions\":3,"
        "\"loads\":3,\"invalidations\":4,\"revalidations\":9,\"unregistered_funcs\":5,\"dispatch_native\":"
        "600,"
        "\"dispatch_interp_fallback\":70,\"stale_blocked\":8,\"last_write_pc\":\"0x80010000\","
        "\"last_write_addr\":\"0x80100010\",\"last_write_size\":4,\"r0_valid\":1,\"r0_writes_since_invalid\":"
        "2,"
        "\"r0_fn_lo\":\"0x00000028\",\"r0_fn_hi\":\"0x00000003\",\"r0_crc_live\":\"0x00001234\","
        "\"reval_attempts\":6,\"reval_crc_miss\":1,\"last_reval_crc\":\"0x00001234\",\"gen_fastpath\":11,"
        "\"range_links\":12,\"range_index_overflow\":0,\"lazy_manifests\":13,\"lazy_manifest_overflow\":0,"
        "\"candidate_overflow\":14,\"pair_aliases\":15,\"segment_alias_interp\":16,\"segment_native\":17,"
        "\"irq_need_defer\":21,\"irq_need_delivery\":22,\"irq_skip_none\":23,\"irq_skip_sr\":24,"
        "\"irq_skip_cooldown\":25,\"irq_skip_nested\":26,\"ci_skip_unit\":31,\"ci_skip_supp\":32,"
        "\"ci_skip_none\":33,\"ci_skip_sr\":34,\"ci_skip_deliv\":35,\"ci_enter\":36,\"call_unit_depth\":2,"
        "\"image_warm_loaded\":6,\"image_warm_pending\":0}\n");
    // The probe address loses its top bit, so 80100000 is reported as 0x00100000, and the chosen
    // address is given in the same form.
    EXPECT_EQ(debug_test_cmd(3, "overlay_cps_probe", ",\"addr\":\"80100000\""),
              "{\"id\":3,\"ok\":true,\"probe_pc\":\"0x00100000\",\"count\":3,\"chosen_addr\":\"0x00100040\","
              "\"ci\":5,\"chosen_nranges\":2,\"cands_in_range\":4,\"crc_matched\":1,\"outcome\":2}\n");
}

}  // namespace
