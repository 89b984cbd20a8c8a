/*
 * Drives the function-entry hook with made-up registers and fake guest RAM, and checks which
 * string arguments are pointed at translated copies and which bytes are written. The usual order
 * is to put bytes in RAM, write tables, call init() and then call(), after which the test reads
 * registers, RAM, VRAM or a JSON query. The engine's state lives outside the test object, so
 * settings and tables must be in place before init(). Other tests cover patches made in place,
 * pixel patches after uploads, capture of unknown text, and query replies cut to a buffer.
 */
#include <nlohmann/json.hpp>

#include "tests/runtime/translation/xlate_fixture.h"

using namespace QuelvaronV4;

namespace {

constexpr uint32_t kText = 0x80010000u;
constexpr uint32_t kSp = 0x801FF000u;
// Copies go below the stack pointer, 0x210 bytes apart and aligned down to 8. With kSp =
// 0x801FF000 the first is at 0x801FE700 and the second at 0x801FE4F0.
constexpr uint32_t kScratch0 = (kSp - 0x900) & ~7u;
constexpr uint32_t kScratch1 = (kSp - 0x900 - 0x210) & ~7u;

// n copies of one byte, then a NUL.
std::vector<uint8_t> repeated(uint8_t b, size_t n) {
    std::vector<uint8_t> out(n, b);
    out.push_back(0);
    return out;
}
// 510 ASCII bytes and a two-byte character filling bytes 510 and 511.
std::vector<uint8_t> with_pair_at_end() {
    std::vector<uint8_t> out(510, 'a');
    out.insert(out.end(), {0x82, 0xA0, 0});
    return out;
}
// The source bytes of a string (without its NUL) as a table's hex text.
std::string hex_of(const std::vector<uint8_t>& text) {
    std::string out;
    char byte[3];
    // Stopping one short leaves out the final NUL, and writing the bound as i + 1 keeps an empty
    // vector from wrapping size() - 1 around.
    for (size_t i = 0; i + 1 < text.size(); i++) {
        std::snprintf(byte, sizeof byte, "%02X", text[i]);
        out += byte;
    }
    return out;
}

class XlateEngineTest : public XlateTest {
  protected:
    CPUState cpu_{};
    void SetUp() override {
        XlateTest::SetUp();
        // Register 29 is the stack pointer, from which the scratch addresses are worked out, and
        // 31 the return address, which capture reports as ra.
        cpu_.gpr[29] = kSp;
        cpu_.gpr[31] = 0x80012345u;
    }
    // One call with a0..a3 as given.
    void call(std::initializer_list<uint32_t> args, unsigned func = 0x80050000u) {
        // a0 is register 4. Arguments left out keep their value from the call before, so a later
        // call with fewer arguments still presents the old strings. Give at most four, as a fifth
        // would land in register 8.
        uint32_t k = 4;
        for (uint32_t a : args) cpu_.gpr[k++] = a;
        text_xlate_on_dispatch(&cpu_, func);
    }
    void entry(const char* src_hex, const char* text, const char* term = nullptr) {
        // The number runs on through all tests of the process, so two entries in one folder get
        // separate files. Texts are pasted into a TOML string as they are, so a backslash and n in
        // one becomes a line feed when the table is read.
        static int n = 0;
        std::string body = std::string("[[entry]]\nsrc_hex = \"") + src_hex + "\"\nen = \"" + text + "\"\n";
        if (term) body += std::string("term = \"") + term + "\"\n";
        write("e" + std::to_string(n++) + ".toml", body);
    }
};

TEST_F(XlateEngineTest, RedirectsAStringToItsTranslationBelowTheStack) {
    xlate_fake_ram_put(kText, {0x82, 0xA0, 0x82, 0xA2, 0x00});
    entry("82A082A2", "Hi");
    init("en");
    call({kText});
    EXPECT_EQ(cpu_.gpr[4], kScratch0);
    // ASCII letters come out as full-width Shift-JIS pairs: H is 82 60 plus 7, so 82 67, and i is
    // 82 81 plus 8, so 82 89.
    EXPECT_EQ(xlate_fake_ram_get(kScratch0, 5), (std::vector<uint8_t>{0x82, 0x67, 0x82, 0x89, 0x00}));
    EXPECT_EQ(xlate_fake_ram_get(kText, 5), (std::vector<uint8_t>{0x82, 0xA0, 0x82, 0xA2, 0x00}));
    // Every byte written is noted with the memory core.
    ASSERT_EQ(xlate_fake_kernel_notes().size(), 5u);
    // The mask turns the guest address into an offset within the 2 MiB of RAM: 0x801FE700 becomes
    // 0x1FE700.
    EXPECT_EQ(xlate_fake_kernel_notes()[0].offset, kScratch0 & 0x1FFFFF);
    EXPECT_EQ(xlate_fake_kernel_notes()[0].length, 1u);
    // The scratch text is never translated again, even with an entry of its own.
    entry("82678289", "Yo");
    text_xlate_debug_json("reload", nullptr, 0);
    std::string reply = query("reload");
    EXPECT_EQ(reply, "{\"reloaded\":true,\"entries\":2}");
    call({kScratch0});
    EXPECT_EQ(cpu_.gpr[4], kScratch0);
    // The register cannot settle this alone: with the stack pointer unchanged, a second
    // translation would land at the same address. The bytes do, since Yo would begin 82 78. The
    // area was written before the reload, so the record of it has to outlive a reload.
    EXPECT_EQ(xlate_fake_ram_get(kScratch0, 4), (std::vector<uint8_t>{0x82, 0x67, 0x82, 0x89}));
}

TEST_F(XlateEngineTest, LowByteFirstSwitch) {
    setenv("PSX_XLATE_LE", "1", 1);
    xlate_fake_ram_put(kText, {0x82, 0xA0, 0x82, 0xA2, 0x00});
    entry("82A082A2", "Hi");
    init("en");
    call({kText});
    // The switch swaps the bytes of the pairs written, 82 67 to 67 82. The string in RAM is still
    // matched high byte first.
    EXPECT_EQ(xlate_fake_ram_get(kScratch0, 5), (std::vector<uint8_t>{0x67, 0x82, 0x89, 0x82, 0x00}));
}

TEST_F(XlateEngineTest, TerminatorsAndLineFeeds) {
    const uint32_t ffff_text = kText + 0x100;
    xlate_fake_ram_put(kText, {0x82, 0xA0, 0x82, 0xA2, 0x00});
    xlate_fake_ram_put(ffff_text, {0x82, 0xA4, 0x82, 0xA6, 0xFF, 0xFF});
    // This entry and the next have the same text and no term, so any difference between their
    // copies comes from how the string in RAM ends.
    entry("82A082A2", "A\\nB");
    entry("82A482A6", "A\\nB");
    entry("82A082A4", "A\\fB\\r", "ffff");  // 82 A0 82 A4 in RAM below
    xlate_fake_ram_put(kText + 0x200, {0x82, 0xA0, 0x82, 0xA4, 0x00});
    init("en");
    call({kText, ffff_text, kText + 0x200});
    // NUL: the line feed is dropped.
    EXPECT_EQ(xlate_fake_ram_get(kScratch0, 5), (std::vector<uint8_t>{0x82, 0x60, 0x82, 0x61, 0x00}));
    // FF FF: the line feed becomes FE FF and the copy ends FF FF.
    EXPECT_EQ(xlate_fake_ram_get(kScratch1, 8),
              (std::vector<uint8_t>{0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF}));
    // The entry's own FF FF terminator wins over the string's NUL; form feed
    // and carriage return become the game's two-byte marks.
    const uint32_t scratch2 = (kSp - 0x900 - 2 * 0x210) & ~7u;
    EXPECT_EQ(cpu_.gpr[6], scratch2);
    EXPECT_EQ(xlate_fake_ram_get(scratch2, 10),
              (std::vector<uint8_t>{0x82, 0x60, 0x30, 0xFC, 0x82, 0x61, 0x10, 0xFC, 0xFF, 0xFF}));
}

TEST_F(XlateEngineTest, WhichStringsAreReplaced) {
    // Where a rule about the text refuses the string, the entry's source still matches it in full,
    // so a missing entry cannot be the cause. Two bytes are too few and three are enough; 511
    // bytes are the most, and a pair that brings the length to 512 is refused like single bytes.
    // PSX_XLATE_ALLOW_NUL admits byte 01 inside a string but not as its first byte.
    const struct {
        const char* name;
        std::vector<uint8_t> ram;
        std::string src_hex;
        const char* allow_nul;
        bool replaced;
    } cases[] = {
        {"three ASCII characters", {'a', 'b', 'c', 0}, "616263", nullptr, true},
        {"two ASCII characters", {'a', 'b', 0}, "6162", nullptr, false},
        {"control byte 01", {0x82, 0xA0, 0x01, 0x82, 0xA2, 0}, "82A00182A2", nullptr, false},
        {"control byte 01 allowed", {0x82, 0xA0, 0x01, 0x82, 0xA2, 0}, "82A00182A2", "1", true},
        {"line feed and 10 pass", {0x82, 0xA0, 0x0A, 0x10, 0x82, 0xA2, 0}, "82A00A1082A2", nullptr, true},
        {"first byte not text", {0x01, 0x82, 0xA0, 0x82, 0xA2, 0}, "0182A082A2", "1", false},
        {"no entry", {0x82, 0xA0, 0x82, 0xA4, 0}, "82A082A2", nullptr, false},
        {"no source begins so", {0x82, 0xA2, 0x82, 0xA0, 0}, "82A082A2", nullptr, false},
        {"continues past its source", {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x82, 0xA8, 0},
         "82A082A282A4", nullptr, false},
        {"pairs across prefix marks", {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x82, 0xA8, 0x82, 0xAA, 0x82,
                                       0xAC, 0},
         "82A082A282A482A682A882AA82AC", nullptr, true},
        {"511 bytes", repeated('a', 511), hex_of(repeated('a', 511)), nullptr, true},
        {"512 bytes", repeated('a', 512), hex_of(repeated('a', 512)), nullptr, false},
        {"a pair ending at byte 512", with_pair_at_end(), hex_of(with_pair_at_end()), nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture by hand. The framework also runs SetUp before the test
        // body and TearDown after it, so both must stand being run twice in a row.
        SetUp();
        if (c.allow_nul) setenv("PSX_XLATE_ALLOW_NUL", c.allow_nul, 1);
        xlate_fake_ram_put(kText, c.ram);
        entry(c.src_hex.c_str(), "X");
        init("en");
        call({kText});
        EXPECT_EQ(cpu_.gpr[4] == kScratch0, c.replaced);
        TearDown();
    }
}

TEST_F(XlateEngineTest, EachTranslatedArgumentGetsItsOwnArea) {
    xlate_fake_ram_put(kText, {0x82, 0xA0, 0x82, 0xA2, 0x00});
    xlate_fake_ram_put(kText + 0x10, {0x82, 0xA4, 0x82, 0xA6, 0x00});
    entry("82A082A2", "A");
    entry("82A482A6", "B");
    init("en");
    // 0x1F801000 is in the hardware register area and 0 is a null pointer; the first is checked to
    // come back unchanged.
    call({kText, kText + 0x10, 0x1F801000u, 0});
    EXPECT_EQ(cpu_.gpr[4], kScratch0);
    EXPECT_EQ(cpu_.gpr[5], kScratch1);
    EXPECT_EQ(cpu_.gpr[6], 0x1F801000u);
    EXPECT_EQ(xlate_fake_ram_get(kScratch0, 3), (std::vector<uint8_t>{0x82, 0x60, 0x00}));
    EXPECT_EQ(xlate_fake_ram_get(kScratch1, 3), (std::vector<uint8_t>{0x82, 0x61, 0x00}));
    // Both areas are in the ring: neither is translated again.
    call({kScratch1, kScratch0});
    EXPECT_EQ(cpu_.gpr[4], kScratch1);
    EXPECT_EQ(cpu_.gpr[5], kScratch0);
    nlohmann::json stats = nlohmann::json::parse(query("stats"));
    // Hits count replaced arguments and calls count runs of the hook: two strings in the first
    // call, none in the second.
    EXPECT_EQ(stats["hits"], 2);
    EXPECT_EQ(stats["calls"], 2);
}

TEST_F(XlateEngineTest, LowStackOrUnavailableRamLeavesArgumentsAlone) {
    xlate_fake_ram_put(kText, {0x82, 0xA0, 0x82, 0xA2, 0x00});
    entry("82A082A2", "Hi");
    init("en");
    // The first copy would start at 0x800006F8, in the low RAM that the console's BIOS kernel
    // uses, so the string has to stay untranslated.
    cpu_.gpr[29] = 0x80000FF8u;
    call({kText});
    EXPECT_EQ(cpu_.gpr[4], kText);
    cpu_.gpr[29] = kSp;
    xlate_fake_ram_unavailable(true);
    call({kText});
    EXPECT_EQ(cpu_.gpr[4], kText);
}

TEST_F(XlateEngineTest, CaptureRecordsUntranslatedText) {
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    const std::vector<uint8_t> kana = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x00};
    xlate_fake_ram_put(kText, kana);                     // preceded by 00
    xlate_fake_ram_put(kText + 0x21, kana);              // preceded by 41
    xlate_fake_ram_put(kText + 0x40, {0x41, 0x42, 0x43, 0x44, 0x00});  // ASCII: not worth it
    // Puts a text byte right before the second string, which makes its address look like the
    // middle of a longer one. That string is then not recorded.
    xlate_fake_ram_put(kText + 0x20, {0x41});
    entry("8AA08AA28AA4", "Other");  // no source begins like the strings: capture still sees them
    init("en");
    call({kText, kText + 0x21, kText + 0x40}, 0x80070000u);
    // a1 and a2 still hold the earlier addresses. The count of 2 below is thus one per call from
    // kText; had the string at kText + 0x21 been recorded too, it would be 4. The pc shown is that
    // of the latest call.
    call({kText}, 0x80070100u);
    nlohmann::json todo = nlohmann::json::parse(query("todo"));
    ASSERT_EQ(todo.size(), 1u);
    EXPECT_EQ(todo[0]["hex"], "82a082a282a4");
    EXPECT_EQ(todo[0]["count"], 2);
    EXPECT_EQ(todo[0]["pc"], "80070100");
    EXPECT_EQ(todo[0]["ra"], "80012345");
    EXPECT_EQ(todo[0]["term"], "nul");
    EXPECT_EQ(todo[0]["xl"], false);
    // With an entry the string is marked translated and leaves the to-do list.
    entry("82A082A282A4", "Yes");
    // The reload also updates records already captured: xl turns true with no further call of the
    // hook.
    query("reload");
    EXPECT_EQ(nlohmann::json::parse(query("todo")).size(), 0u);
    EXPECT_EQ(nlohmann::json::parse(query("list"))[0]["xl"], true);
}

TEST_F(XlateEngineTest, CaptureStopsAtItsLimitButKeepsCounting) {
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    init("en");
    const std::vector<uint8_t> known = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x00};
    const std::vector<uint8_t> fresh = {0x82, 0xA6, 0x82, 0xA8, 0x82, 0xAA, 0x00};
    xlate_fake_ram_put(kText, known);
    xlate_fake_ram_put(kText + 0x20, fresh);
    call({kText});
    {
        XlateState& st = xlate_state();
        std::lock_guard<std::mutex> lock(xlate_mutex());
        // The loop watches the map's size and not i, because one string is already recorded and a
        // filler key that was present would add nothing. The lock ends with this block, before the
        // hook runs again.
        for (uint64_t i = 0; st.inv.size() < kXlateCaptureMax; i++) st.inv[i] = CaptureRecord{};
    }
    // The known string only has its count raised, from 1 to 2; the fresh one would need a new
    // record and is left out.
    call({kText, kText + 0x20});
    const XlateState& st = xlate_state();
    EXPECT_EQ(st.inv.size(), kXlateCaptureMax);
    EXPECT_EQ(st.inv.at(key({0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4})).count, 2u);
    EXPECT_EQ(st.inv.count(key({0x82, 0xA6, 0x82, 0xA8, 0x82, 0xAA})), 0u);
}

TEST_F(XlateEngineTest, InPlaceMessagesLabelsAndSeparators) {
    // Source bytes, then what RAM must hold afterwards.
    xlate_fake_ram_put(0x80020000u, {0x82, 0xA0, 0x82, 0xA2, 0x00});             // longer text: cut
    xlate_fake_ram_put(0x80020100u, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x00});  // shorter: padded
    xlate_fake_ram_put(0x80020200u, {0x40, 0x81, 0x40, 0x81, 0x40, 0x81});        // label, width 6
    xlate_fake_ram_put(0x80020300u, {0x40});                                      // label, width 1
    xlate_fake_ram_put(0x80020400u, {0x40, 0x81});                                // separator
    write("p.toml", R"(
entry = [
  { src_hex = "82A082A2", en = "ABC", ram_addr = 0x80020000 },
  { src_hex = "82A082A282A4", en = "A\nB", ram_addr = 0x80020100, term = "ffff" },
  { src_hex = "82A8", en = "missing", ram_addr = 0x80020500 },
]
glyph_label = [
  { addr = 0x80020200, src_hex = "408140814081", en = "Go!" },
  { addr = 0x80020300, src_hex = "40", en = "W" },
]
msg_sep = [ { addr = 0x80020400 }, { addr = 0x80020600 } ]
)");
    init("en");
    // No argument is a string here: the patches are made by the dispatch itself.
    call({0});
    // In-place text is stored low byte first even without PSX_XLATE_LE. The source is 4 bytes,
    // room for two pairs, so A and B fit and C is cut.
    EXPECT_EQ(xlate_fake_ram_get(0x80020000u, 5), (std::vector<uint8_t>{0x60, 0x82, 0x61, 0x82, 0x00}));
    // The line feed takes a pair of its own, FE FF, so A, line feed and B fill the 6 source bytes
    // and FF FF follows.
    EXPECT_EQ(xlate_fake_ram_get(0x80020100u, 8),
              (std::vector<uint8_t>{0x60, 0x82, 0xFE, 0xFF, 0x61, 0x82, 0xFF, 0xFF}));
    EXPECT_EQ(xlate_fake_ram_get(0x80020200u, 6), (std::vector<uint8_t>{0x66, 0x82, 0x8F, 0x82, 0x49, 0x81}));
    // One byte has no room for a two-byte character, so this label is never written and stays in
    // glyph_pending below.
    EXPECT_EQ(xlate_fake_ram_get(0x80020300u, 1), (std::vector<uint8_t>{0x40}));
    EXPECT_EQ(xlate_fake_ram_get(0x80020400u, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    nlohmann::json stats = nlohmann::json::parse(query("stats"));
    EXPECT_EQ(stats["glyph_patched"], 1);
    EXPECT_EQ(stats["glyph_pending"], 1);
    EXPECT_EQ(stats["msg_inplace_patched"], 2);
    // The entry at 0x80020500 stays pending because its source bytes are not in RAM there.
    EXPECT_EQ(stats["msg_inplace_pending"], 1);
    // Each patch is reported to the text guard with its bytes as they now stand.
    const auto& blessed = xlate_fake_text_blessings();
    // One label, two messages and one separator. What could not be patched is not reported.
    ASSERT_EQ(blessed.size(), 4u);
    EXPECT_EQ(blessed[0].offset, 0x20200u);  // labels first
    EXPECT_EQ(blessed[1].offset, 0x20000u);
    EXPECT_EQ(blessed[1].length, 6u);        // the text and two more bytes
    EXPECT_EQ(blessed[3].bytes, (std::vector<uint8_t>{0xFF, 0xFF}));
    // A shorter message with a terminator is padded with full-width spaces.
    SetUp();
    xlate_fake_ram_put(0x80020100u, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x00});
    write("q.toml", "entry = [ { src_hex = \"82A082A282A4\", en = \"A\", ram_addr = 0x80020100 } ]\n");
    init("en");
    call({0});
    // A takes 2 of the 6 source bytes; two spaces, 40 81 each, fill the other 4 and the NUL keeps
    // its place.
    EXPECT_EQ(xlate_fake_ram_get(0x80020100u, 7), (std::vector<uint8_t>{0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0x00}));
}

TEST_F(XlateEngineTest, VramPatchesFollowUploads) {
    write("v.toml", R"(
vram_patch = [
  { x = 10, y = 10, w = 2, h = 1, src_hex = "01000200", en_hex = "0a000b00" },
  { x = 100, y = 100, w = 1, h = 1, src_hex = "0300", en_hex = "0c00" },
]
)");
    init("en");
    xlate_fake_vram(10, 10) = 1;
    xlate_fake_vram(11, 10) = 9;  // differs from the patch's pixels
    xlate_fake_vram(100, 100) = 3;
    text_xlate_vram_upload(0, 0, 64, 64);
    // One differing pixel holds back the whole patch, even though the first pixel matches.
    EXPECT_EQ(xlate_fake_vram(10, 10), 1);
    xlate_fake_vram(11, 10) = 2;
    text_xlate_vram_upload(0, 0, 64, 64);
    EXPECT_EQ(xlate_fake_vram(10, 10), 0x0A);
    EXPECT_EQ(xlate_fake_vram(11, 10), 0x0B);
    EXPECT_EQ(xlate_fake_vram(100, 100), 3);  // outside the upload
    text_xlate_vram_upload(100, 100, 1, 1);
    EXPECT_EQ(xlate_fake_vram(100, 100), 0x0C);
    // Putting the source pixels back lets both patches match once more; the query then applies
    // them without an upload. That makes 2 applied now, and 2 in total for each patch, counting
    // its earlier upload.
    xlate_fake_vram(100, 100) = 3;
    xlate_fake_vram(10, 10) = 1;
    xlate_fake_vram(11, 10) = 2;
    nlohmann::json reply = nlohmann::json::parse(query("vpatch"));
    EXPECT_EQ(reply["applied_now"], 2);
    EXPECT_EQ(reply["patches"][0]["applied"], 2);
    EXPECT_EQ(reply["patches"][1], nlohmann::json::parse(R"({"x":100,"y":100,"w":1,"h":1,"applied":2})"));
}

TEST_F(XlateEngineTest, Queries) {
    write("g.toml", R"(
glyph_label = [ { addr = 0x80020200, src_hex = "4081", en = "say \"hi\"\\\u0001" } ]
)");
    init("en");
    // A null command is expected to give the same members as stats.
    nlohmann::json stats = nlohmann::json::parse(query(nullptr));
    std::vector<std::string> keys;
    for (auto it = stats.begin(); it != stats.end(); ++it) keys.push_back(it.key());
    // The object's members in the order written (nlohmann sorts its keys, so
    // the text is checked for order).
    const std::string text = query("stats");
    const char* members[] = {"lang", "apply", "capture", "table_entries", "distinct_captured", "calls", "hits",
                             "glyph_labels", "glyph_patched", "glyph_pending", "vram_patches", "vram_applied",
                             "msg_inplace", "msg_inplace_patched", "msg_inplace_pending"};
    size_t at = 0;
    for (const char* m : members) {
        // The search resumes at the previous match, so a member out of order is not found. The
        // closing quote and colon keep msg_inplace from matching msg_inplace_patched.
        const size_t found = text.find(std::string("\"") + m + "\":", at);
        ASSERT_NE(found, std::string::npos) << m;
        at = found;
    }
    EXPECT_EQ(keys.size(), std::size(members));
    nlohmann::json glyphs = nlohmann::json::parse(query("glyph"));
    // The quotes, the backslash and the control character 01 must all be escaped in the reply for
    // it to parse back to this text.
    EXPECT_EQ(glyphs[0]["en"], "say \"hi\"\\\x01");
    EXPECT_EQ(glyphs[0]["addr"], "80020200");
    // The full length comes back even when the buffer is too small.
    char small[16];
    EXPECT_EQ(text_xlate_debug_json("stats", small, sizeof small), int(text.size()));
    // Of the 16 bytes, 15 carry text and the last is the NUL.
    EXPECT_EQ(std::string(small), text.substr(0, 15));
    EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 100), 0);
}

TEST_F(XlateEngineTest, CutListsStayValid) {
    std::string body = "glyph_label = [\n";
    for (int i = 0; i < 40; i++)
        body += "  { addr = " + std::to_string(0x80020000 + i * 16) + ", src_hex = \"4081\", en = \"label " +
                std::to_string(i) + " \\\"quoted\\\"\" },\n";
    // Forty labels are more than any of the sizes below can hold, and their escaped quotes would
    // expose a cut in the middle of a string.
    write("g.toml", body + "]\n");
    init("en");
    for (int size : {300, 700, 1500}) {
        const std::string text = query("glyph", size);
        ASSERT_LT(text.size(), size_t(size));
        // With exceptions turned off, a parse failure gives a discarded value, so the assertion
        // can print the text. A cut list must end after a whole element and still be closed.
        nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << text;
        EXPECT_GE(parsed.size(), 1u);
        EXPECT_LT(parsed.size(), 40u);
    }
}

}  // namespace
