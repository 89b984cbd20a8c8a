/*
 * Checks the texts kept about a refused start: folders are cut out of paths, strings are encoded
 * as JSON, and a refusal, two launcher rows and a disc warning are stored and read back. Texts
 * with paths go in through the setters and come out of the JSON calls already shortened. That
 * state is shared by the whole process, so the fixture clears it around each test. Many cases
 * concern small buffers, where a result must be whole, replaced by "null" or empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/start_refusal.h"

namespace {

// The buffer is filled with 0x7F so that a missing terminator shows up as stray characters;
// returning through c_str cuts at the first NUL.
std::string without_folders(const char* text, size_t capacity = 256) {
    std::string out(capacity, '\x7f');
    psx_start_refusal_without_folders(out.data(), capacity, text);
    return out.c_str();
}

// size is the room offered to the call, terminator included; length receives the count it
// returned.
std::string refusal_json(size_t size, size_t* length = nullptr) {
    std::string buf(size, '\x7f');
    const size_t n = psx_start_refusal_json(buf.data(), size);
    if (length) *length = n;
    return buf.c_str();
}

std::string status_json() {
    char buf[1024];
    psx_start_launcher_status_json(buf, sizeof buf);
    return buf;
}

class StartRefusal : public testing::Test {
  protected:
    void SetUp() override {
        psx_start_refusal_reset();
        // Cleared separately because resetting the refusal leaves the disc warning alone.
        psx_disc_warning_set("");
    }
    void TearDown() override { SetUp(); }
};

TEST_F(StartRefusal, FolderRemoval) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A path loses its folders when it begins with a slash, a drive or a double backslash at a
    // word start, also after "=" or "(". Relative "a/b/c" stays whole, and "/x" has no folder to
    // drop.
    const Case cases[] = {
        {"C:\\g\\x\\disc.cue: bad", "disc.cue: bad"},
        {"path=/home/u/a/b.bin", "path=b.bin"},
        {"open /srv/games/x.cue failed", "open x.cue failed"},
        {"\\\\server\\share\\d.chd", "d.chd"},
        {"see (/a/b) now", "see (b) now"},
        {"a/b/c", "a/b/c"},
        {"/x", "/x"},
        {"C:name", "C:name"},
        {"AC:\\x\\y", "AC:\\x\\y"},  // a letter inside a word is no drive
        {"x//y/z", "x//y/z"},        // not after a separator character
        {"a / b/c", "a / b/c"},      // the slash is followed by a blank
        {"one /p/q.bin\ntwo D:\\r\\s.cue end", "one q.bin\ntwo s.cue end"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(without_folders(c.in), c.out) << c.in;
}

TEST_F(StartRefusal, FolderRemovalCutsAtCapacityOnCharacterBoundary) {
    // The capacity counts the terminator, so 4 leaves room for three characters.
    EXPECT_EQ(without_folders("abcdef", 4), "abc");
    // "é" is two bytes: a cut after its first byte drops the whole character.
    EXPECT_EQ(without_folders("ab\xC3\xA9z", 4), "ab");
    // The euro sign takes three bytes: with "a" and the terminator that is 5, which fits. At 4 it
    // would be split, so it is dropped whole.
    EXPECT_EQ(without_folders("a\xE2\x82\xAC", 5), "a\xE2\x82\xAC");
    EXPECT_EQ(without_folders("a\xE2\x82\xACz", 4), "a");
    psx_start_refusal_without_folders(nullptr, 10, "x");  // ignored
    char one = 'q';
    psx_start_refusal_without_folders(&one, 0, "x");
    EXPECT_EQ(one, 'q');
}

TEST_F(StartRefusal, FirstRefusalWinsAndJsonLayout) {
    EXPECT_EQ(psx_start_refusal_kind(), nullptr);
    EXPECT_EQ(refusal_json(64), "null");
    // An empty or null kind stores nothing, so it does not use up the place of the first real
    // refusal.
    psx_start_refusal_set("", "ignored", "ignored");
    psx_start_refusal_set(nullptr, "ignored", "ignored");
    EXPECT_EQ(psx_start_refusal_kind(), nullptr);

    // Expected back without the folders, with the CR LF pair as one line break and the tab as a
    // blank.
    psx_start_refusal_set("no_disc", "No disc selected", "Pick /home/u/games/x.cue\r\nthen\tgo");
    psx_start_refusal_set("no_bios", "second", "second");
    EXPECT_STREQ(psx_start_refusal_kind(), "no_disc");
    size_t n = 0;
    const std::string want =
        "{\"kind\": \"no_disc\", \"title\": \"No disc selected\", \"message\": \"Pick x.cue\\nthen go\"}";
    EXPECT_EQ(refusal_json(256, &n), want);
    EXPECT_EQ(n, want.size());
    // Exactly enough room, then one byte short.
    EXPECT_EQ(refusal_json(want.size() + 1), want);
    EXPECT_EQ(refusal_json(want.size()), "null");
    EXPECT_EQ(refusal_json(9), "null");
    // Even "null" needs 5 bytes with its terminator, so 4 yields an empty string and length 0.
    EXPECT_EQ(refusal_json(4, &n), "");
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(psx_start_refusal_json(nullptr, 64), 0u);

    psx_start_refusal_reset();
    EXPECT_EQ(refusal_json(64), "null");
    psx_start_refusal_set("memcard_dir", nullptr, nullptr);
    EXPECT_EQ(refusal_json(128), "{\"kind\": \"memcard_dir\", \"title\": \"\", \"message\": \"\"}");
}

TEST_F(StartRefusal, LongTextsAreCutAtTheirBuffers) {
    psx_start_refusal_set(std::string(60, 'k').c_str(), std::string(200, 't').c_str(),
                          std::string(2000, 'm').c_str());
    // The limits are 47, 95 and 1023 characters, one less than 48, 96 and 1024 for the terminator.
    // Searching with the quotes included proves the exact length.
    EXPECT_EQ(std::string(psx_start_refusal_kind()), std::string(47, 'k'));
    std::string buf(4096, '\0');
    psx_start_refusal_json(buf.data(), buf.size());
    EXPECT_NE(buf.find("\"" + std::string(95, 't') + "\""), std::string::npos);
    EXPECT_NE(buf.find("\"" + std::string(1023, 'm') + "\""), std::string::npos);
}

TEST_F(StartRefusal, JsonStringEncoding) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "\"a\\nb\\n\""},
        {"t\tx\x01y", "\"t x y\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\xFF", "\"\\u00ff\""},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"\xC0\xAF", "\"\\u00c0\\u00af\""},                        // overlong
        {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},             // surrogate
        {"\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // above U+10FFFF
        {"\xE2\x82", "\"\\u00e2\\u0082\""},                        // cut short
        {"\x7f", "\"\x7f\""},
    };
    for (const Case& c : cases) {
        char buf[64];
        size_t pos = 0;
        ASSERT_EQ(put_json_string(buf, sizeof buf, &pos, c.in), 1) << c.in;
        EXPECT_STREQ(buf, c.out);
        // The position counts the quotes and escapes but not the terminator.
        EXPECT_EQ(pos, std::string(c.out).size());
    }
    char small[4];
    size_t pos = 0;
    EXPECT_EQ(put_json_string(small, sizeof small, &pos, "ab"), 0);  // needs 5 with the NUL
    // Starts again from the front, whatever the failed call left in pos.
    pos = 0;
    EXPECT_EQ(put_json_string(small, sizeof small, &pos, "a"), 1);
}

TEST_F(StartRefusal, LauncherRowsAndDiscWarning) {
    EXPECT_EQ(status_json(), "null");
    psx_start_note_launcher("bios", "C:\\bios\\scph1001.bin: ready");
    EXPECT_EQ(status_json(), "{\"bios\": \"scph1001.bin: ready\", \"disc\": \"\"}");
    psx_start_note_launcher("disc", "ok");
    // Row names other than "bios" and "disc" are ignored, as is a null name.
    psx_start_note_launcher("other", "x");
    psx_start_note_launcher(nullptr, "x");
    EXPECT_EQ(status_json(), "{\"bios\": \"scph1001.bin: ready\", \"disc\": \"ok\"}");
    // An empty or null text clears a row, and with both rows empty the status is "null" again.
    psx_start_note_launcher("bios", "");
    psx_start_note_launcher("disc", nullptr);
    EXPECT_EQ(status_json(), "null");

    psx_start_note_launcher("disc", "kept");
    psx_disc_warning_set("mounted /a/b/c.bin instead");
    psx_start_refusal_reset();
    EXPECT_EQ(status_json(), "null");
    char buf[64];
    // 21 characters of shortened text plus two quotes.
    EXPECT_EQ(psx_disc_warning_json(buf, sizeof buf), 23u);
    EXPECT_STREQ(buf, "\"mounted c.bin instead\"");  // the reset leaves the warning
    EXPECT_EQ(psx_disc_warning_json(buf, 10), 4u);
    EXPECT_STREQ(buf, "null");
    EXPECT_EQ(psx_disc_warning_json(buf, 4), 0u);
    EXPECT_STREQ(buf, "");
    psx_disc_warning_set(nullptr);
    EXPECT_EQ(psx_disc_warning_json(buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "null");
}

}  // namespace
