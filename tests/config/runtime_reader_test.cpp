/*
 * Feeds short TOML documents to the runtime settings reader and checks the RuntimeConfig that
 * comes back, or the message it fails with. runtime_of returns the record and runtime_error_of the
 * error text; relative folders resolve against /project. Much of the checking concerns limits,
 * with values placed on and just past each bound, and the has_ flags, which separate a key that
 * was given from a default.
 */
#include "config/runtime_reader.h"

#include <gtest/gtest.h>

#include "config_test_support.h"

using namespace QuelvaronV4;
using config_test::runtime_error_of;
using config_test::runtime_of;

TEST(RuntimeBlock, EmptyDocumentGivesTheDefaults) {
    const RuntimeConfig rc = runtime_of("");
    EXPECT_EQ(rc.language, "en");
    EXPECT_TRUE(rc.openbios);
    EXPECT_TRUE(rc.bios_hle);
    EXPECT_TRUE(rc.hle_scheduler);
    EXPECT_EQ(rc.supersample_milli, 1000);
    EXPECT_EQ(rc.renderer, 1);
    EXPECT_EQ(rc.aspect_w, 4);
    EXPECT_EQ(rc.aspect_h, 3);
    EXPECT_EQ(rc.buffer_ms, 180);
    EXPECT_EQ(rc.guest_cycle_scale, 1u);
    EXPECT_EQ(rc.rondavi_mode, "stock");
    EXPECT_EQ(rc.dynamic_resolution_min, 720);
    EXPECT_EQ(rc.p1_mode, 1);
    // A has_ flag tells that the document supplied the setting, so it stays false while the value
    // itself already holds a default. rondavi_mode, for one, is "stock" here although
    // has_rondavi_timing is false.
    const bool flags[] = {rc.has_debug_port,
                          rc.has_window_title,
                          rc.has_controller,
                          rc.has_memcard_dir,
                          rc.has_disc_speed,
                          rc.has_instant_max_per_frame,
                          rc.has_turbo_loads,
                          rc.has_offer_turbo_loads,
                          rc.has_overlay_autocompile_cmd,
                          rc.has_overlay_autocompile_cmd_tcc,
                          rc.has_overlay_region_floor,
                          rc.has_rondavi_timing,
                          rc.has_depth24_trailing_margin,
                          rc.has_pgxp_tolerance,
                          rc.has_pgxp_position_fallback,
                          rc.has_pad_modes,
                          rc.has_p1_device,
                          rc.has_p2_device,
                          rc.has_deadzone,
                          rc.has_multitap_port,
                          rc.has_multitap_analog,
                          rc.has_multitap,
                          rc.has_anti_deadzone};
    for (bool f : flags) EXPECT_FALSE(f);
}

TEST(RuntimeBlock, LanguageLayers) {
    // [localization] default overrides [localization] language, and the next line shows [runtime]
    // language overriding that default in turn.
    EXPECT_EQ(runtime_of("[localization]\nlanguage = \"de\"\ndefault = \"fr\"\n").language, "fr");
    EXPECT_EQ(runtime_of("[localization]\ndefault = \"fr\"\n[runtime]\nlanguage = \"ja\"\n").language, "ja");
    // Entries with a missing or empty code are skipped, so two of the four remain. A missing label
    // is filled with the code, which is why "en" serves as both.
    const RuntimeConfig rc = runtime_of(
        "[localization]\nlanguages = [{code = \"en\"}, {label = \"Only label\"}, {code = \"\", label = "
        "\"x\"}, "
        "{code = \"de\", label = \"Deutsch\"}]\n");
    ASSERT_EQ(rc.languages.size(), 2u);
    EXPECT_EQ(rc.languages[0].code, "en");
    EXPECT_EQ(rc.languages[0].label, "en");
    EXPECT_EQ(rc.languages[1].label, "Deutsch");
    // A value that is not an array counts as no languages and is not an error.
    EXPECT_TRUE(runtime_of("[localization]\nlanguages = \"en\"\n").languages.empty());
}

TEST(RuntimeBlock, RuntimeKeyRules) {
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {"debug_port = 65536", "[runtime] debug_port out of range (0..65535): 65536"},
        {"debug_port = -1", "[runtime] debug_port out of range (0..65535): -1"},
        {"controller = \"analog\"", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"instant_max_per_frame = 0", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"instant_max_per_frame = 4097", "[runtime] instant_max_per_frame out of range (1..4096): 4097"},
        {"overlay_capture_persist_dir = \"cache/../x\"",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"overlay_capture_persist_dir = \"..\"",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"overlay_capture_persist_dir = \"a\\\\..\\\\b\"",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"overlay_capture_persist_dir = \"D:cache\"",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"overlay_capture_persist_dir = \"/abs\"",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"overlay_capture_persist_dir = \"a\\u0000b\"",
         "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {"overlay_region_floor = 0x800000",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix "
         "allowed): 0x00800000"},
        {"overlay_region_floor = 0xFFFF",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix "
         "allowed): 0x0000FFFF"},
        {"overlay_region_floor = -1",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix "
         "allowed): -1"},
        {"overlay_native_block = [\"zz\"]",
         "config field 'runtime.overlay_native_block': expected hex string, got 'zz' (stoul)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runtime_error_of(std::string("[runtime]\n") + c.body + "\n"), c.error) << c.body;
}

TEST(RuntimeBlock, RuntimeValuesAndFlags) {
    // Several of these keys hold an empty, false or repeated value on purpose, to show which of
    // them still count as given.
    const RuntimeConfig rc = runtime_of(
        "[runtime]\ndebug_port = 65535\ncontroller = \"DualShock\"\nmemcard_dir = \"cards\"\nwindow_title = "
        "\"\"\n"
        "overlay_capture_persist_dir = \"cache//x\"\noverlay_region_floor = \"80010000\"\nturbo_loads = "
        "false\n"
        "overlay_autocompile_cmd = \"\"\noverlay_autocompile_cmd_tcc = "
        "\"tcc\"\nidle_skip_store_counter_sites = "
        "[\"80020000\", \"80020000\"]\nopenbios = false\n");
    EXPECT_EQ(rc.debug_port, 65535);
    EXPECT_TRUE(rc.has_debug_port);
    // The controller word is matched without regard to case and stored in lower case.
    EXPECT_EQ(rc.controller, "dualshock");
    EXPECT_EQ(rc.memcard_dir, std::filesystem::path("/project/cards"));
    // An empty window title still counts as given, whereas the empty overlay_autocompile_cmd below
    // leaves its flag false.
    EXPECT_TRUE(rc.has_window_title);
    // The text is kept exactly as written; the doubled slash is not collapsed.
    EXPECT_EQ(rc.overlay_capture_persist_dir, "cache//x");
    // The floor may be a hex string without a 0x prefix, as here, or a TOML integer, as tested
    // below. Either way the KSEG0 prefix stays in the stored value, although the range check works
    // on the physical address.
    EXPECT_EQ(rc.overlay_region_floor, 0x80010000u);
    // The flag follows the presence of the key, not its value, which is false here.
    EXPECT_TRUE(rc.has_turbo_loads);
    EXPECT_FALSE(rc.has_overlay_autocompile_cmd);
    EXPECT_TRUE(rc.has_overlay_autocompile_cmd_tcc);
    // Repeated sites are kept, so the count stays at two.
    EXPECT_EQ(rc.idle_skip_store_counter_sites.size(), 2u);
    EXPECT_FALSE(rc.openbios);

    EXPECT_EQ(runtime_of("[runtime]\noverlay_region_floor = 0x80010000\n").overlay_region_floor, 0x80010000u);
    // An empty name gives the project folder itself with no trailing separator; path equality
    // would treat "/project/" as a different path.
    EXPECT_EQ(runtime_of("[runtime]\nmemcard_dir = \"\"\n").memcard_dir, std::filesystem::path("/project"));
    EXPECT_EQ(runtime_of("[runtime]\nmemcard_dir = \"/cards\"\n").memcard_dir,
              std::filesystem::path("/cards"));
}

TEST(RuntimeBlock, WarmCdRoutes) {
    // Seventeen is one past the limit. Each route gets its own arm_lba, so the failure can come
    // only from the count and not from the duplicate check.
    std::string seventeen = "[runtime]\n";
    for (int i = 0; i < 17; ++i)
        seventeen += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i) + "\nlbas = [1]\n";
    // An empty array and a plain integer give the same message as too many routes, while an array
    // holding something other than tables has its own. Entry numbers in the messages start at 0.
    // 2147483648 is one more than a signed 32-bit integer can hold. Two routes are duplicates when
    // arm_lba and the first LBA agree, so [200, 201] and [200] under arm 100 clash although the
    // lists differ.
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {seventeen, "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = []\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = 3\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = [3]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\n",
         "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
        {"[[runtime.warm_cd_routes]]\narm_lba = -1\nlbas = [1]\n",
         "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -1"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = []\n",
         "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2147483648]\n",
         "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [1]\ninstant_max_per_frame = 0\n",
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 0"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [200, 201]\n[[runtime.warm_cd_routes]]\narm_lba "
         "= 100\n"
         "lbas = [200]\n",
         "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 100 / first LBA 200"},
    };
    for (const auto& c : cases) EXPECT_EQ(runtime_error_of(c.text), c.error) << c.text;

    // This builds 65 entries, one past the limit of 64. The comma left after the last number is
    // valid in a TOML array.
    std::string lbas65 = "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [";
    for (int i = 0; i < 65; ++i) lbas65 += std::to_string(i) + ",";
    EXPECT_EQ(runtime_error_of(lbas65 + "]\n"),
              "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries");
}

TEST(RuntimeBlock, DeprecatedWarmRouteWarnsAndCountsApart) {
    // The old single table does not use up one of the 16 places: one old route plus 16 new ones
    // load as 17. The new arms run from 10 to 25, which keeps them clear of arm 5.
    std::string text = "[runtime.warm_cd_route]\narm_lba = 5\nlbas = [6]\n";
    for (int i = 0; i < 16; ++i)
        text += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i + 10) + "\nlbas = [1]\n";
    // Capturing has to start before the read, because the warning is printed while the document is
    // being parsed.
    testing::internal::CaptureStderr();
    const RuntimeConfig rc = runtime_of(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
    ASSERT_EQ(rc.warm_cd_routes.size(), 17u);
    // The route from the old table is placed ahead of those from the array.
    EXPECT_EQ(rc.warm_cd_routes[0].arm_lba, 5);
    // A route that gives no instant_max_per_frame gets 32.
    EXPECT_EQ(rc.warm_cd_routes[0].instant_max_per_frame, 32);

    // This capture only keeps the warning out of the test output; its text is discarded. The error
    // names the single table and has no entry number, unlike errors from the array form.
    testing::internal::CaptureStderr();
    const std::string err = runtime_error_of("[runtime.warm_cd_route]\narm_lba = 5\n");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[runtime.warm_cd_route] arm_lba and lbas are required");
}

TEST(RuntimeBlock, RondaviAndTiming) {
    // The bare table header is enough to set has_rondavi_timing, while the mode keeps its default.
    const RuntimeConfig empty = runtime_of("[rondavi_timing]\n");
    EXPECT_TRUE(empty.has_rondavi_timing);
    EXPECT_EQ(empty.rondavi_mode, "stock");
    // The mode is stored in lower case, and 60 is the highest value allowed; the table below tries
    // 61 for the sibling key.
    const RuntimeConfig set = runtime_of("[rondavi_timing]\nmode = \"Tight\"\nextra_early = 60\n");
    EXPECT_EQ(set.rondavi_mode, "tight");
    EXPECT_EQ(set.extra_early, 60);

    // Nine predicates are one more than the gate accepts. Each is valid by itself, so only the
    // count can be at fault.
    std::string nine = "[timing]\nguest_cycle_scale_gate = [";
    for (int i = 0; i < 9; ++i) nine += "{addr = 0x80010000, value = 1},";
    nine += "]\n";
    // A gate may be a single table or an array of tables. Without a size, 0x80010002 is refused,
    // though the same address with size 2 is accepted further down, which shows that an omitted
    // size means four bytes. 0x1F801070 is aligned but lies in the hardware register area, not in
    // main RAM. The scale is tried at 0 and 65, just outside 1..64.
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"[rondavi_timing]\nextra_late = 61\n", "[rondavi_timing] extra_late out of range (0..60): 61"},
        {"[timing]\nguest_cycle_scale = 65\n", "[timing] guest_cycle_scale must be 1..64"},
        {"[timing]\nguest_cycle_scale = 0\n", "[timing] guest_cycle_scale must be 1..64"},
        {nine, "[timing] guest_cycle_scale_gate: at most 8 predicates"},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0x80010002, value = 1}\n",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0x1F801070, value = 1, size = 4}\n",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0x80010000, value = 1, size = 3}\n",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0x80010000, value = -1}\n",
         "[timing] guest_cycle_scale_gate: value must be 0..0xFFFFFFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(runtime_error_of(c.text), c.error) << c.text;

    // Halfword alignment is enough once size is 2. The scale of 64 is the top of its range.
    const RuntimeConfig gate = runtime_of(
        "[timing]\nguest_cycle_scale = 64\nguest_cycle_scale_gate = [{addr = 0x80010002, size = 2, value = "
        "7}]\n");
    EXPECT_EQ(gate.guest_cycle_scale, 64u);
    ASSERT_EQ(gate.guest_cycle_scale_gate.size(), 1u);
    // An omitted mask compares all 32 bits, and it is not narrowed to the predicate's size of two
    // bytes.
    EXPECT_EQ(gate.guest_cycle_scale_gate[0].mask, 0xFFFFFFFFu);
    EXPECT_EQ(gate.guest_cycle_scale_gate[0].size, 2u);
    // An empty gate list is accepted and means no predicates, unlike an empty warm_cd_routes
    // array, which is an error.
    EXPECT_TRUE(runtime_of("[timing]\nguest_cycle_scale_gate = []\n").guest_cycle_scale_gate.empty());
    // A missing addr is the library's key error.
    EXPECT_NE(runtime_error_of("[timing]\nguest_cycle_scale_gate = {value = 1}\n").find("addr"),
              std::string::npos);
}

TEST(RuntimeBlock, WrongTypesAreTheLibraryErrors) {
    // Type mismatches are not reworded by the reader, so the test looks only for the name of the
    // failing conversion and does not depend on the rest of the library's message.
    EXPECT_NE(runtime_error_of("[runtime]\ndebug_port = \"80\"\n").find("as_integer"), std::string::npos);
    EXPECT_NE(runtime_error_of("runtime = 3\n").find("as_table"), std::string::npos);
}
