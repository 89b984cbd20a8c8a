/*
 * Checks a chat word filter and a chat report builder through their public calls. The filter works
 * on a word list held between calls, so tests first load a list and then pass in text, which is
 * masked in place or copied out masked, and the returned match count is checked too. The switch
 * DNET_CHAT_FILTER is set or cleared before a load, and the fixture does this around its tests.
 * The folding and report tests need no list, as they compare direct results with tables and exact
 * JSON.
 */
#include "net/lobby/dnet_chat_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_paths.h"

namespace {

// A small list in the product's format: whole words, '~' substring words,
// a CR line end and an entry that folds to nothing.
constexpr const char* kWords =
    "bad\n"
    "frak\r\n"
    "~smeg\n"
    "κακο\n"
    "~gor\n"
    "gorram\n"
    "go\n"
    "  \n"
    "\xff\xfe\n";

struct ChatFilter : ::testing::Test {
    void SetUp() override {
        unsetenv("DNET_CHAT_FILTER");
        dnet_chat_filter_load_list(kWords);
    }
    void TearDown() override {
        unsetenv("DNET_CHAT_FILTER");
        dnet_chat_filter_load_list(nullptr);
    }
    // The filter edits its buffer in place, so the text is copied into a writable vector with a
    // terminator that counts towards the capacity. The result is read up to the first zero byte,
    // because masking can shorten it: the five bytes of "fräk" become four stars.
    static std::string filtered(const std::string& text, int* matches = nullptr) {
        std::vector<char> buf(text.begin(), text.end());
        buf.push_back(0);
        const int m = dnet_chat_filter_apply(buf.data(), buf.size());
        if (matches) *matches = m;
        return buf.data();
    }
};

TEST_F(ChatFilter, LoadsTheListAndObeysTheSwitch) {
    // Nine lines go in and seven words count: the line of blanks and the line of invalid bytes add
    // nothing.
    EXPECT_EQ(dnet_chat_filter_word_count(), 7);
    EXPECT_EQ(dnet_chat_filter_enabled(), 1);
    for (const char* off : {"0", "no", "N", "false", "F"}) {
        setenv("DNET_CHAT_FILTER", off, 1);
        // The list is loaded again after each change of the variable, so that the new value is in
        // force for the checks below.
        dnet_chat_filter_load_list(kWords);
        SCOPED_TRACE(off);
        EXPECT_EQ(dnet_chat_filter_enabled(), 0);
        int m = -1;
        EXPECT_EQ(filtered("bad", &m), "bad");
        EXPECT_EQ(m, 0);
    }
    for (const char* on : {"1", "yes", "", "true"}) {
        setenv("DNET_CHAT_FILTER", on, 1);
        dnet_chat_filter_load_list(kWords);
        EXPECT_EQ(dnet_chat_filter_enabled(), 1) << on;
    }
    // The variable still holds "true" from the last pass above, so it is this load, not the
    // switch, that turns the filter off.
    dnet_chat_filter_load_list("");
    EXPECT_EQ(dnet_chat_filter_enabled(), 0);
    EXPECT_EQ(filtered("bad"), "bad");
}

// One star replaces each character, not each byte, and joiners inside a match are starred as well:
// "f-r.a k" is seven characters and gives seven stars. For "gorram go" the list offers "~gor",
// "go" and "gorram" at the same place; taking the longest gives one match of six stars, and the
// separate "go" makes the count two.
TEST_F(ChatFilter, MasksListedWordsInTheirDisguises) {
    struct Case {
        const char* text;
        const char* expect;
        int matches;
    } cases[] = {
        {"bad", "***", 1},
        {"a bad day, bad!", "a *** day, ***!", 2},
        {"xbad badx", "xbad badx", 0},             // whole words only
        {"xsmegy SMEG", "x****y ****", 2},         // a substring word
        {"\xef\xbc\xa6\xef\xbc\xb2\xef\xbc\xa1\xef\xbc\xab", "****", 1},  // full-width capitals
        {"fr\xc3\xa4k Fr\xc3\x81K", "**** ****", 2},          // accented Latin
        {"fr4k fr@k 8ad", "**** **** 8ad", 2},     // '4' and '@' for 'a'
        {"baaad frrraaakkk", "***** **********", 2},  // repeats are masked too
        {"f-r.a k f_r'a*k", "******* *******", 2}, // joiners inside a longer word
        {"b-a-d b a d", "b-a-d b a d", 0},         // but not inside a three-letter one
        {"ΚΑΚΟ", "****", 1},                       // Greek capitals
        {"gorram go", "****** **", 2},             // the longest match wins
        {"1bad", "1***", 1},                       // a digit counts as a separator before a word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int m = -1;
        EXPECT_EQ(filtered(c.text, &m), c.expect);
        EXPECT_EQ(m, c.matches);
    }
}

TEST_F(ChatFilter, LeavesMalformedOrOverlongTextsAlone) {
    // One bad sequence anywhere leaves the whole text as it was: the valid "bad" in front stays
    // unmasked in these four cases.
    EXPECT_EQ(filtered("bad \xff"), "bad \xff");
    EXPECT_EQ(filtered("bad \xc3"), "bad \xc3");           // truncated sequence
    EXPECT_EQ(filtered("bad \xc0\xaf"), "bad \xc0\xaf");   // overlong form
    EXPECT_EQ(filtered("bad \xed\xa0\x80"), "bad \xed\xa0\x80");  // surrogate
    // Three letters and 1021 spaces make 1024 characters, the longest line still masked. One more
    // space and the line comes back untouched.
    std::string limit = "bad" + std::string(1021, ' ');
    EXPECT_EQ(filtered(limit), "***" + std::string(1021, ' '));
    EXPECT_EQ(filtered(limit + " "), limit + " ");

    // The masked text is never longer than the original, even in a buffer
    // without a terminator inside its capacity.
    char buf[8] = {'f', 'r', '\xc3', '\xa4', 'k', ' ', 'b', 'a'};
    // All eight bytes are text. The two-byte "ä" shrinks to one star, so the seven characters of
    // the result and a terminator fill the buffer exactly.
    EXPECT_EQ(dnet_chat_filter_apply(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "**** ba");
    char out[6];
    // The text is cut to the five bytes that fit before it is masked. "bad b" holds one whole
    // word, hence one match and a plain "b" at the end; masking first would have counted three.
    EXPECT_EQ(dnet_chat_filter_copy("bad bad bad", out, sizeof out), 1);
    EXPECT_STREQ(out, "*** b");
    EXPECT_EQ(dnet_chat_filter_copy(nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(dnet_chat_filter_apply(nullptr, 10), 0);
}

// The product's list is a file beside the executable; none lies beside the
// test program. The check runs in a fresh process (nothing loaded yet).
TEST(ChatFilterProductList, MissingListMasksNothingAndSaysSoOnce) {
    // The threadsafe style runs the test program anew for the child, where a plain fork would
    // inherit a list loaded by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Results inside the child reach the parent only through its exit code and stderr, so the
    // three checks are folded into the code. The pattern is anchored at both ends, so a second
    // message from the second call would fail the match.
    EXPECT_EXIT(
        {
            char text[] = "bad";
            const int first = dnet_chat_filter_apply(text, sizeof text);
            const int second = dnet_chat_filter_copy("bad", text, sizeof text);
            std::exit(first == 0 && second == 0 && dnet_chat_filter_enabled() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "^dnet_chat: no word list at [^\n]*/chat_filter_words\\.txt; chat lines are shown unfiltered\n$");
}

// The list the build puts beside the executables: our own 462 entries, 70
// of them substring words, masking by the rules above in several scripts
// while the innocent words around them stay.
TEST(ChatFilterProductList, TheShippedListMasksItsWords) {
    std::ifstream in(std::string(test_paths::binary_dir) + "/chat_filter_words.txt", std::ios::binary);
    ASSERT_TRUE(in) << "no chat_filter_words.txt beside the executables";
    const std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 462);
    EXPECT_EQ(list.find('#'), std::string::npos);  // no notes left in it
    // An entry on the very first line has no newline before it, so the search for "\n~" would miss
    // it and it is counted on its own.
    size_t substrings = list.rfind("~", 0) == 0 ? 1 : 0;
    for (size_t at = list.find("\n~"); at != std::string::npos; at = list.find("\n~", at + 1)) ++substrings;
    EXPECT_EQ(substrings, 70u);
    unsetenv("DNET_CHAT_FILTER");
    dnet_chat_filter_load_list(list.c_str());
    // This equals the newline count above, so no line of the file was dropped on loading.
    EXPECT_EQ(dnet_chat_filter_word_count(), 462);
    const struct {
        const char* text;
        const char* expect;
    } cases[] = {
        {"what the fuck", "what the ****"},
        {"MOTHERFUCKERS", "**********ERS"},
        {"F.U.C.K off", "******* off"},
        {"you b1tch", "you *****"},
        {"sh!t happens", "**** happens"},
        {"class assignment, Scunthorpe, cocktail, analysis",
         "class assignment, Scunthorpe, cocktail, analysis"},
        {"\xe4\xbd\xa0\xe6\x98\xaf\xe5\x82\xbb\xe9\x80\xbc\xe5\x90\xa7",
         "\xe4\xbd\xa0\xe6\x98\xaf**\xe5\x90\xa7"},
        {"\xd1\x81\xd1\x83\xd0\xba\xd0\xb0!", "****!"},
        {"\xce\x9c\xce\x91\xce\x9b\xce\x91\xce\x9a\xce\x91\xcf\x83", "*****\xce\x91\xcf\x83"},
        {"good game, well played", "good game, well played"},
    };
    for (const auto& c : cases) {
        std::vector<char> buf(c.text, c.text + std::strlen(c.text) + 1);
        dnet_chat_filter_apply(buf.data(), buf.size());
        EXPECT_STREQ(buf.data(), c.expect) << c.text;
    }
    dnet_chat_filter_load_list(nullptr);
}

// Folding can take two steps at once: 0xFF14 is the full-width '4', which becomes '4' and then
// 'a'. The signs 0xD7 and 0xF7 lie among the accented letters but must stay themselves.
TEST(ChatFold, FoldsByTheTables) {
    struct Case {
        uint32_t in, out;
    } cases[] = {
        {'Q', 'q'},       {'|', 'l'},       {'!', 'i'},       {'1', 'i'},       {'$', 's'},    {'5', 's'},
        {'+', 't'},       {'7', 't'},       {'0', 'o'},       {'3', 'e'},       {'4', 'a'},    {'@', 'a'},
        {0x20AC, 'e'},    {0xC5, 'a'},      {0xC7, 'c'},      {0xD1, 'n'},      {0xD7, 0xD7},  {0xD8, 'o'},
        {0xDE, 't'},      {0xDF, 's'},      {0xF7, 0xF7},     {0xFE, 't'},      {0xFF, 'y'},   {0x100, 'a'},
        {0x10C, 'c'},     {0x141, 'l'},     {0x142, 'l'},     {0x143, 'n'},     {0x14B, 'n'},  {0x14C, 'o'},
        {0x153, 'o'},     {0x158, 'r'},     {0x160, 's'},     {0x16E, 'u'},     {0x178, 'y'},  {0x17D, 'z'},
        {0x17F, 's'},     {0x391, 0x3B1},   {0x3A9, 0x3C9},   {0x386, 0x3B1},   {0x3CE, 0x3C9}, {0x3C2, 0x3C3},
        {0x410, 0x430},   {0x42F, 0x44F},   {0x401, 0x435},   {0x451, 0x435},   {0x404, 0x454}, {0x490, 0x491},
        {0xFF21, 'a'},    {0xFF3A, 'z'},    {0xFF14, 'a'},    {0xFF5C, 'l'},    {0xFF41, 'a'}, {0x3042, 0x3042},
    };
    for (const Case& c : cases) EXPECT_EQ(dnet_chat_fold(c.in), c.out) << std::hex << c.in;
}

TEST(ChatReport, BuildsTheReportMessage) {
    const char* ids[20];
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) names.push_back("m" + std::to_string(i));
    // The pointers are taken only once the vector is complete, since growing it may move the
    // strings and leave earlier pointers dangling.
    for (int i = 0; i < 20; ++i) ids[i] = names[size_t(i)].c_str();
    ids[1] = "";
    ids[2] = nullptr;
    const DNetChatReportContext ctx{"Demo", "1.0", "linux", nullptr, "main", "room"};
    char out[1024];
    // Unusable ids are skipped before the limit applies: without entries 1 and 2, the sixteen ids
    // kept are m0 and m3 to m17, while m18 and m19 are dropped.
    const size_t n = dnet_chat_report_build(out, sizeof out, ids, 20, "", "a\"b\\c\x01\n", &ctx);
    EXPECT_STREQ(out,
                 "{\"op\":\"chat_report\",\"v\":1,\"reason\":\"other\",\"note\":\"a\\\"b\\\\c\\u0001\\n\","
                 "\"game\":\"Demo\",\"game_version\":\"1.0\",\"platform\":\"linux\",\"server\":\"\","
                 "\"lobby\":\"main\",\"scope\":\"room\",\"mids\":[\"m0\",\"m3\",\"m4\",\"m5\",\"m6\",\"m7\",\"m8\","
                 "\"m9\",\"m10\",\"m11\",\"m12\",\"m13\",\"m14\",\"m15\",\"m16\",\"m17\"]}");
    EXPECT_EQ(n, std::strlen(out));

    const char* empty[] = {"", nullptr, ""};
    // With no usable id there is no report, and the result is 0.
    EXPECT_EQ(dnet_chat_report_build(out, sizeof out, empty, 3, "spam", nullptr, nullptr), 0u);
    const char* one[] = {"x"};
    EXPECT_EQ(dnet_chat_report_build(out, 63, one, 1, "spam", nullptr, nullptr), 0u);
    EXPECT_EQ(dnet_chat_report_build(out, sizeof out, one, 0, "spam", nullptr, nullptr), 0u);
    EXPECT_EQ(dnet_chat_report_build(out, 120, one, 1, "spam", nullptr, nullptr), 0u);  // does not fit
    const size_t m = dnet_chat_report_build(out, sizeof out, one, 1, "spam", nullptr, nullptr);
    EXPECT_STREQ(out, "{\"op\":\"chat_report\",\"v\":1,\"reason\":\"spam\",\"note\":\"\",\"game\":\"\",\"game_version\":\"\","
                      "\"platform\":\"\",\"server\":\"\",\"lobby\":\"\",\"scope\":\"\",\"mids\":[\"x\"]}");
    // The returned length leaves out the terminator, so m + 1 is the smallest capacity that works.
    // With m bytes the call returns 0 rather than a cut message.
    EXPECT_EQ(dnet_chat_report_build(out, m + 1, one, 1, "spam", nullptr, nullptr), m);
    EXPECT_EQ(dnet_chat_report_build(out, m, one, 1, "spam", nullptr, nullptr), 0u);

    // The note keeps 500 bytes at most, never ending inside a character.
    const std::string note = std::string(499, 'n') + "\xc3\xa4" + "tail";
    // The "ä" would take bytes 500 and 501, so it is dropped whole and the note ends at 499 bytes;
    // "tail" does not move up into the free byte.
    ASSERT_GT(dnet_chat_report_build(out, sizeof out, one, 1, "spam", note.c_str(), nullptr), 0u);
    EXPECT_NE(std::strstr(out, ("\"note\":\"" + std::string(499, 'n') + "\",").c_str()), nullptr);
}

}  // namespace
