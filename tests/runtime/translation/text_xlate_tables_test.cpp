/*
 * Loads TOML tables from a folder and checks what ends up in the shared translation state. A test
 * writes its files with write() and then calls init() with a language, which returns the log text
 * of the load; xlate_state() then shows what was kept. Writing a file loads nothing by itself, and
 * a later init() replaces what an earlier one loaded.
 */
#include "tests/runtime/translation/xlate_fixture.h"

#include "runtime/machine/dispatch_watch.h"

#include <sys/stat.h>

#include <filesystem>

using namespace QuelvaronV4;

namespace {

const std::vector<uint8_t> kHiragana = {0x82, 0xA0, 0x82, 0xA2};

TEST_F(XlateTest, LanguageChoosesTextsAndPixels) {
    // Differs from the argument of init() below, so the result shows which wins: fr is used
    // although de is asked for.
    setenv("PSX_LANG", "fr", 1);
    write("a.toml", R"(
[[entry]]
src_hex = "82A082A2"
en = "Hello"
fr = "Salut"
[[entry]]
src_hex = "82A4"
en = "Only"
[[entry]]
src_hex = "82A6"
de = "Nur"
[[vram_patch]]
x = 0
y = 0
w = 1
h = 1
src_hex = "0100"
en_hex = "0200"
fr_hex = "0080"
)");
    const std::string line = init("de");
    XlateState& st = xlate_state();
    EXPECT_EQ(st.lang, "fr");
    // Three entries are written and two kept. 82A4 has no fr text and falls back to en; 82A6 has
    // just de, so it is dropped.
    ASSERT_EQ(st.table.size(), 2u);
    EXPECT_EQ(st.table.at(key(kHiragana)).text, "Salut");
    EXPECT_EQ(st.table.at(key({0x82, 0xA4})).text, "Only");
    ASSERT_EQ(st.vram_patches.size(), 1u);
    EXPECT_EQ(st.vram_patches[0].match, std::vector<uint16_t>{0x0001});
    // Pixels are read low byte first: fr_hex 0080 is the bytes 00 80, so 0x8000. Taking en_hex
    // instead would give 0x0002.
    EXPECT_EQ(st.vram_patches[0].repl, std::vector<uint16_t>{0x8000});
    EXPECT_TRUE(st.apply_armed);
    EXPECT_NE(g_dispatch_watch & kDispatchWatchXlate, 0u);  // dispatches reach the engine
    EXPECT_EQ(line, "[xlate] loaded 2 entries + 0 glyph-labels + 1 vram-patches + 0 msg-inplace from 1 file(s) in " +
                        dir() + " (lang=fr apply=on)\n");
}

TEST_F(XlateTest, LanguagesThatDoNotApplyStillLoadEntries) {
    write("a.toml", R"(
entry = [ { src_hex = "82A0", en = "A" }, { src_hex = "82A2", en = "B", ram_addr = 0x80010000 } ]
glyph_label = [ { addr = 0x80020000, src_hex = "8140", en = "X" } ]
vram_patch = [ { x = 0, y = 0, w = 1, h = 1, src_hex = "0000", en_hex = "0100" } ]
msg_sep = [ { addr = 0x80030000 } ]
)");
    for (const char* lang : {"jp", "off"}) {
        SCOPED_TRACE(lang);
        const std::string line = init(lang);
        XlateState& st = xlate_state();
        EXPECT_FALSE(st.apply_armed);
        EXPECT_EQ(g_dispatch_watch & kDispatchWatchXlate, 0u);
        // An entry with ram_addr goes to msg_inplace and not to the table, so the two entries
        // written give one in each.
        EXPECT_EQ(st.table.size(), 1u);
        EXPECT_EQ(st.msg_inplace.size(), 1u);
        EXPECT_TRUE(st.glyph_labels.empty());
        EXPECT_TRUE(st.vram_patches.empty());
        EXPECT_TRUE(st.msg_seps.empty());
        EXPECT_NE(line.find("from 1 file(s) in " + dir() + " (lang=" + lang + " apply=off)\n"), std::string::npos)
            << line;
    }
}

TEST_F(XlateTest, HexReaders) {
    const struct {
        const char* text;
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> pixels;
    } cases[] = {
        {"82A0", {0x82, 0xA0}, {0xA082}},
        {"82 A0", {}, {}},        // any other character empties the value
        {"82A", {0x82}, {}},      // a trailing digit is ignored; one byte is no pixel
        {"0080", {0x00, 0x80}, {0x8000}},
        {"ffFF", {0xFF, 0xFF}, {0xFFFF}},
        {"0x12", {}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hex_to_bytes(c.text), c.bytes);
        EXPECT_EQ(hex_to_halfwords(c.text), c.pixels);
    }
}

TEST_F(XlateTest, ElementRules) {
    write("a.toml", R"(
entry = [
  { src_hex = "82 A0", en = "spaced" },
  { src_hex = "8140", en = "" },
  { src_hex = "8141", en = "f", term = "ffff" },
  { src_hex = "8142", en = "F", term = "FFFF" },
  { src_hex = "8143", en = "n", term = "none" },
  { src_hex = "8144", en = "o", term = "other" },
  { src_hex = "8145", en = "i", term = 2 },
]
glyph_label = [
  { addr = 0x80020000, src_hex = "81408140", en = "default width" },
  { addr = 0x80020010, src_hex = "81408140", en = "narrow", width = 3 },
  { addr = 0x80020020, src_hex = "8140", en = "wide", width = 8 },
  { addr = 0, src_hex = "8140", en = "no address" },
  { src_hex = "8140", en = "no address" },
]
vram_patch = [
  { x = 10, y = 20, w = 2, h = 2, src_hex = "0100020003000400", en_hex = "0500060007000800" },
  { x = 10, y = 20, w = 2, h = 2, src_hex = "010002000300", en_hex = "0500060007000800" },
  { x = 1023, y = 0, w = 2, h = 1, src_hex = "01000200", en_hex = "01000200" },
  { y = 0, w = 1, h = 1, src_hex = "0100", en_hex = "0100" },
]
msg_sep = [ { addr = 0x80040000 }, { addr = 0 }, { other = 1 } ]
)");
    init("en");
    XlateState& st = xlate_state();
    // Of seven entries, the one with spaced hex and the one with empty text are dropped. An odd
    // term does not drop an entry.
    ASSERT_EQ(st.table.size(), 5u);
    const std::pair<uint8_t, int32_t> terms[] = {
        {0x41, kXlateTermFfff}, {0x42, kXlateTermFfff}, {0x43, kXlateTermNone}, {0x44, kXlateTermNul}, {0x45, kXlateTermNul}};
    // ffff counts in either case. An unknown word and a value that is no string both fall back to
    // the NUL terminator.
    for (const auto& [low, term] : terms) EXPECT_EQ(st.table.at(key({0x81, low})).term, term) << int(low);
    ASSERT_EQ(st.glyph_labels.size(), 2u);
    // Without a width the label takes its source's length, 4 bytes. Width 3 cannot cover 4 source
    // bytes and drops the label; width 8 over 2 source bytes is kept.
    EXPECT_EQ(st.glyph_labels[0].width, 4u);
    EXPECT_EQ(st.glyph_labels[1].width, 8u);
    // One patch of four is kept: the second has 3 source pixels for 2 x 2, the third would end at
    // x = 1025 in a VRAM 1024 pixels wide, and the last has no x.
    ASSERT_EQ(st.vram_patches.size(), 1u);
    EXPECT_EQ(st.vram_patches[0].repl, (std::vector<uint16_t>{5, 6, 7, 8}));
    ASSERT_EQ(st.msg_seps.size(), 1u);
    EXPECT_EQ(st.glyph_pending, 2);
    EXPECT_EQ(st.msg_sep_pending, 1);
    EXPECT_EQ(st.vram_patch_n, 1);
}

TEST_F(XlateTest, LaterFileWinsAndBrokenFilesAndElementsAreSkipped) {
    // Written first, yet its text wins below: files are taken in name order, not in order of
    // creation.
    write("b.toml", "[[entry]]\nsrc_hex = \"82A082A2\"\nen = \"second\"\n");
    write("a.toml", "[[entry]]\nsrc_hex = \"82A082A2\"\nen = \"first\"\n");
    write("c.toml", "entry = [ \"not a table\", 7, { src_hex = \"82A4\", en = \"kept\" } ]\n");
    write("d.toml", "[[entry]\nbroken");
    write("e.txt", "[[entry]]\nsrc_hex = \"82A6\"\nen = \"not a table file\"\n");
    write("f.toml", "x = " + std::string(100, '[') + std::string(100, ']') + "\n");
    // The run of letters alone is 1048576 bytes; with the "# " and the newline the file has
    // 1048579, just over the limit.
    write("g.toml", "# " + std::string(1u << 20, 'g') + "\n");
    std::filesystem::create_directories(dir() + "/sub.toml");
    // A blocking open of a pipe that has no writer does not return, so a loader that opened it
    // that way would hang this test.
    ASSERT_EQ(::mkfifo((dir() + "/pipe.toml").c_str(), 0600), 0);
    const std::string line = init("en");
    XlateState& st = xlate_state();
    EXPECT_EQ(st.table.at(key(kHiragana)).text, "second");
    EXPECT_EQ(st.table.at(key({0x82, 0xA4})).text, "kept");
    EXPECT_EQ(st.table.size(), 2u);
    // The 3 counts entries read, not the table's size: a.toml and b.toml share one source, which
    // leaves 2 in the table.
    EXPECT_NE(line.find("loaded 3 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 3 file(s)"),
              std::string::npos)
        << line;
    // Each file that was skipped is named with what was wrong with it.
    for (const std::string& said : {"[xlate] skipped " + dir() + "/d.toml: not valid TOML: ",
                                    "[xlate] skipped " + dir() + "/f.toml: nested deeper than ",
                                    "[xlate] skipped " + dir() + "/g.toml: cannot read: larger than 1 MiB\n",
                                    "[xlate] skipped " + dir() + "/sub.toml: a folder, not a table file\n",
                                    "[xlate] skipped " + dir() + "/pipe.toml: not a regular file\n"})
        EXPECT_NE(line.find(said), std::string::npos) << said << "\n" << line;
}

TEST_F(XlateTest, FolderStatesAndLanguageChanges) {
    // No folder: silent, nothing applies.
    std::filesystem::remove_all(dir());
    EXPECT_EQ(init("en"), "");
    EXPECT_FALSE(xlate_state().apply_armed);
    // An empty folder: the line with every count 0.
    std::filesystem::create_directories(dir());
    EXPECT_EQ(init("en"), "[xlate] loaded 0 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 0 file(s) in " +
                              dir() + " (lang=en apply=off)\n");
    write("a.toml", "[[entry]]\nsrc_hex = \"82A0\"\nen = \"A\"\nfr = \"B\"\n");
    ::testing::internal::CaptureStderr();
    // en is already the language, so the folder is not read again and the new a.toml stays unseen.
    text_xlate_set_language("en");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(xlate_state().table.empty());
    ::testing::internal::CaptureStderr();
    // A change of language does read the folder again, which picks up a.toml and its fr text.
    text_xlate_set_language("fr");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("(lang=fr apply=on)"), std::string::npos);
    EXPECT_EQ(xlate_state().table.at(key({0x82, 0xA0})).text, "B");
    // PSX_LANG wins over the launcher's choice.
    setenv("PSX_LANG", "fr", 1);
    ::testing::internal::CaptureStderr();
    text_xlate_set_language("en");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(xlate_state().lang, "fr");
}

}  // namespace
