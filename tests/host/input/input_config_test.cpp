/*
 * Feeds small input.ini texts to load_input_config_file and compares the mapping tables it fills
 * with expected source lists. The results land in globals: controller_map for the common mapping,
 * controller_maps_by_guid for per-device ones, and controller_deadzone. A load rebuilds the
 * mappings from the defaults, but leaves the deadzone alone when the file does not set it, so the
 * tests set a known deadzone before loading where it matters. Files live in the fixture's
 * temporary folder, where a load also brings keybinds.ini into being.
 */
#include "host/input/input_config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/input_test_support.h"
#include "host/input/keybinds.h"

namespace {

using input_test::exists;
using input_test::read_file;
using input_test::write_file;

// B, Pos and Neg keep the expected lists short: a button index, or one half of an axis. The same
// axis index with another sign is a different source, so "lefttrigger-" is Neg(4) while
// "lefttrigger" is Pos(4).
constexpr PadSource B(int i) {
    return {PAD_SOURCE_BUTTON, i};
}
constexpr PadSource Pos(int i) {
    return {PAD_SOURCE_AXIS_POSITIVE, i};
}
constexpr PadSource Neg(int i) {
    return {PAD_SOURCE_AXIS_NEGATIVE, i};
}

// Returns a reference into the map it is given, so the result must not be kept across a load that
// rebuilds that map. An unknown name fails the test without stopping it.
const std::vector<PadSource>& sources(const PsxPadMapping& map, const std::string& name) {
    for (const PsxButtonMap& b : map) {
        if (name == b.name) return b.sources;
    }
    // Static because it is returned by reference; a local vector would be gone by the time the
    // caller compares it.
    static const std::vector<PadSource> none;
    ADD_FAILURE() << "no input " << name;
    return none;
}

class InputConfig : public input_test::BindingFileTest {
  protected:
    std::string ini() const { return file("input.ini"); }
    // Replaces the whole file before loading, so a second call in one test sees none of the
    // earlier text, only what the globals still hold.
    void load(const std::string& text) {
        write_file(ini(), text);
        load_input_config_file(ini());
    }
};

TEST_F(InputConfig, MissingFileIsCreatedWithTheDefaultText) {
    testing::internal::CaptureStdout();
    load_input_config_file(ini());
    testing::internal::GetCapturedStdout();

    const std::string text = read_file(ini());
    EXPECT_EQ(text.size(), 872u);
    std::vector<std::string> lines;
    size_t pos = 0;
    // Collects only lines that end in a line feed. Afterwards pos is one past the last line feed,
    // so an unfinished last line would leave it short of text.size().
    for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1)
        lines.push_back(text.substr(pos, nl - pos));
    EXPECT_EQ(pos, text.size()) << "last line ends with a line feed";
    ASSERT_EQ(lines.size(), 37u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(lines[4],
              "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.");
    EXPECT_EQ(lines[7], "[controller]");
    EXPECT_EQ(lines[12], "[mapping]");
    EXPECT_EQ(lines[36], "rs_right = rightx+");

    // The default mapping is in force, and keybinds.ini was made beside it.
    EXPECT_EQ(sources(controller_map, "cross"), std::vector<PadSource>{B(0)});
    EXPECT_EQ(sources(controller_map, "select"), std::vector<PadSource>{B(4)});
    EXPECT_EQ(sources(controller_map, "l2"), std::vector<PadSource>{Pos(4)});
    EXPECT_EQ(sources(controller_map, "ls_up"), std::vector<PadSource>{Neg(1)});
    EXPECT_EQ(sources(controller_map, "rs_right"), std::vector<PadSource>{Pos(2)});
    EXPECT_TRUE(controller_maps_by_guid.empty());
    EXPECT_TRUE(exists(file("keybinds.ini")));

    // Reading the written default back gives the same tables.
    const PsxPadMapping before = controller_map;
    // The comparison needs the copy taken just before, because the second load refills
    // controller_map itself.
    testing::internal::CaptureStdout();
    load_input_config_file(ini());
    testing::internal::GetCapturedStdout();
    for (int i = 0; i < kPsxMappingInputs; ++i) EXPECT_EQ(controller_map[i].sources, before[i].sources) << i;
}

TEST_F(InputConfig, DeadzoneIsClampedAndNonNumbersReadZero) {
    struct Case {
        const char* value;
        int32_t deadzone;
    };
    // Out-of-range numbers are held to 0..32767, even one too long for 64 bits. Leading digits
    // count and the rest is dropped, so "12abc" gives 12, while "abc" has none and gives 0.
    const Case cases[] = {{"-5", 0},      {"99999", 32767}, {"abc", 0},
                          {"1200", 1200}, {"12abc", 12},    {"99999999999999999999", 32767}};
    for (const Case& c : cases) {
        // 777 is no case's expected value, so a load that left the deadzone untouched would fail
        // here.
        controller_deadzone = 777;
        load(std::string("[controller]\ndeadzone = ") + c.value + "\n");
        EXPECT_EQ(controller_deadzone, c.deadzone) << c.value;
    }
}

TEST_F(InputConfig, EnabledOffEmptiesEveryMappingAndUnknownWordsChangeNothing) {
    // The switch comes before the mapping lines and still wins over them: "up = a" and the
    // device's "cross = b" both end up with no sources.
    load("[controller]\nenabled = OFF\n[mapping.0300abcd]\ncross = b\n[mapping]\nup = a\n");
    for (const PsxButtonMap& b : controller_map) EXPECT_TRUE(b.sources.empty()) << b.name;
    // The device entry stays in the table with empty lists. This check must come before the
    // operator[] below, which would insert a missing entry and let the loop pass on it.
    ASSERT_EQ(controller_maps_by_guid.count("0300abcd"), 1u);
    for (const PsxButtonMap& b : controller_maps_by_guid["0300abcd"])
        EXPECT_TRUE(b.sources.empty()) << b.name;

    load("[controller]\nenabled = no\nenabled = maybe\n");
    EXPECT_TRUE(sources(controller_map, "cross").empty()) << "an unknown word keeps the earlier 'no'";
    // The previous load ended switched off; cross is back at its default here, so that state does
    // not carry over to the next file.
    load("[controller]\nenabled = maybe\n");
    EXPECT_EQ(sources(controller_map, "cross"), std::vector<PadSource>{B(0)});
}

TEST_F(InputConfig, SourceListParsing) {
    struct Case {
        const char* text;
        std::vector<PadSource> expected;
    };
    // Empty items, "none", "disabled" and unknown names add nothing, but the other items in the
    // list still count. A trigger without a sign means its positive half; a stick axis without
    // one, such as "lefty", is dropped, while "lsup" names its direction itself. Order and
    // duplicates are kept.
    const Case cases[] = {
        {"a, b", {B(0), B(1)}},
        {"", {}},
        {"none", {}},
        {"Disabled, a", {B(0)}},
        {"lefttrigger-", {Neg(4)}},
        {"lefttrigger", {Pos(4)}},
        {"lt", {Pos(4)}},
        {"RT+", {Pos(5)}},
        {"lefty", {}},
        {"lefty-", {Neg(1)}},
        {"lsup", {Neg(1)}},
        {"rsright", {Pos(2)}},
        {"dpup+", {B(11)}},
        {"dpad-up", {}},
        {"view, menu, lb, r1", {B(4), B(6), B(9), B(10)}},
        {"a, a", {B(0), B(0)}},
        {"misc1", {B(15)}},
        {"+", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_source_list(c.text), c.expected) << '"' << c.text << '"';
}

TEST_F(InputConfig, MappingLinesCommentsAndSections) {
    // Either ';' or '#' ends a value, and an empty value clears the input. "Triangle" and
    // "triangle" are the same key, so the later x (button 2) replaces y.
    load(
        "cross = b\n"  // before any header: ignored
        "[mapping]\n"
        "circle = a, b ; the rest is a comment\n"
        "square =\n"
        "triangle = y # comment\n"
        "Triangle = x\n");
    EXPECT_EQ(sources(controller_map, "cross"), std::vector<PadSource>{B(0)});
    EXPECT_EQ(sources(controller_map, "circle"), (std::vector<PadSource>{B(0), B(1)}));
    EXPECT_TRUE(sources(controller_map, "square").empty());
    EXPECT_EQ(sources(controller_map, "triangle"), std::vector<PadSource>{B(2)}) << "the last line wins";
}

// A device section starts from [mapping] as read so far, so its place in the
// file matters; its GUID is matched in lower case.
TEST_F(InputConfig, PerDeviceSectionsInheritWhatWasReadBeforeThem) {
    controller_deadzone = 3277;
    // aaaa0001 is first seen before [mapping], so it copies the default cross, B(0); bbbb0002
    // comes after "cross = x" and copies B(2). The second aaaa0001 header continues the existing
    // map instead of copying again, which is why its cross stays B(0) and its circle stays y.
    load(
        "[mapping.AAAA0001]\n"
        "circle = y\n"
        "deadzone = 20\n"
        "name_custom = 1\n"
        "l1 = none\n"
        "[mapping]\n"
        "cross = x\n"
        "[mapping.bbbb0002]\n"
        "circle = y\n"
        "[MAPPING.aaaa0001]\n"
        "square = a\n");
    ASSERT_EQ(controller_maps_by_guid.size(), 2u);
    const PsxPadMapping& early = controller_maps_by_guid.at("aaaa0001");
    const PsxPadMapping& late = controller_maps_by_guid.at("bbbb0002");
    EXPECT_EQ(sources(early, "cross"), std::vector<PadSource>{B(0)});
    EXPECT_EQ(sources(late, "cross"), std::vector<PadSource>{B(2)});
    EXPECT_EQ(sources(early, "circle"), std::vector<PadSource>{B(3)});
    EXPECT_EQ(sources(early, "square"), std::vector<PadSource>{B(0)})
        << "upper-case header reaches the same map";
    EXPECT_TRUE(sources(early, "l1").empty());
    EXPECT_EQ(controller_deadzone, 3277) << "a device section's deadzone is not the global one";
    EXPECT_EQ(sources(controller_map, "cross"), std::vector<PadSource>{B(2)});
}

TEST_F(InputConfig, ReloadDropsEarlierDeviceMaps) {
    load("[mapping.cccc0003]\ncross = b\n");
    ASSERT_EQ(controller_maps_by_guid.size(), 1u);
    // Even a file without any device section must empty the table, or a removed section would live
    // on until the program ends.
    load("[mapping]\n");
    EXPECT_TRUE(controller_maps_by_guid.empty());
}

// An input.ini that exists but cannot be read (a folder, or a FIFO nobody
// writes to, which must not block the start) leaves the defaults in force and
// is never replaced.
TEST_F(InputConfig, UnreadableFileIsLeftAlone) {
    // A folder under the file's name exists but cannot be read as text, so the loader must tell
    // this case from a missing file, which it would create.
    ASSERT_TRUE(std::filesystem::create_directory(ini()));
    testing::internal::CaptureStdout();
    load_input_config_file(ini());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::filesystem::is_directory(ini()));
    EXPECT_EQ(sources(controller_map, "cross"), std::vector<PadSource>{B(0)});
    EXPECT_TRUE(exists(file("keybinds.ini"))) << "the keyboard bindings still load";

    std::filesystem::remove(ini());
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(ini().c_str(), 0600), 0);
    testing::internal::CaptureStdout();
    load_input_config_file(ini());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::filesystem::status(ini()).type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(sources(controller_map, "cross"), std::vector<PadSource>{B(0)});
}

}  // namespace
