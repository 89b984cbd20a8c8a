// The cover download: serials and addresses, the picture check, the walk
// over a game's serials with a scripted fetch, curl run from an argv array
// (a shell script stands in for it) and the one-at-a-time background job.
#include "launcher/platform/cover_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cover_https_site.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void write_bytes(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string read_file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Both picture formats store numbers high byte first. The casts drop everything above 16 bits, so
// png() can write a 32-bit width as be16(w >> 16) followed by be16(w).
void be16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// Only the signature and the start of the IHDR chunk are real; the rest is zero padding up to
// `size`. That is enough for a check that reads the header and the file size but decodes no
// pixels.
Bytes png(uint32_t w, uint32_t h, size_t size) {
    Bytes b = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    be16(b, w >> 16);
    be16(b, w);
    be16(b, h >> 16);
    be16(b, h);
    b.resize(size);
    return b;
}

// SOI, an APP0 segment, optional fill bytes and a restart marker, then the
// frame header `sof` with `components` components.
Bytes jpeg(uint8_t sof, uint32_t w, uint32_t h, uint8_t components, size_t size, bool fill = false) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0};
    // The segment length counts its own two bytes, so 16 here means 14 bytes of content follow.
    be16(b, 16);
    b.resize(b.size() + 14, 'j');
    // The first 0xFF is padding before the marker 0xFF 0xD3. A restart marker carries no length,
    // so a parser that reads one here would lose its place before the frame header.
    if (fill) b.insert(b.end(), {0xFF, 0xFF, 0xD3});
    b.insert(b.end(), {0xFF, sof});
    // The frame length covers itself (2), the precision (1), height and width (4), the component
    // count (1) and three bytes for each component: 17 for three components.
    be16(b, 8 + 3u * components);
    b.push_back(8);
    // A JPEG frame header gives the height before the width, the reverse of PNG.
    be16(b, h);
    be16(b, w);
    b.push_back(components);
    b.resize(b.size() + 3u * components, 1);
    // A `size` smaller than the headers is raised to fit them, so the frame header is never cut
    // off.
    b.resize(size < b.size() ? b.size() : size, 0);
    return b;
}

TEST(CoverSerial, NormalisesTheSerialForms) {
    struct Case {
        const char* text;
        // The underscore and dot form, the plain form and the dashed form all give the same
        // serial. Exactly four letters and five digits are needed, and a dot combined with a dash
        // is refused.
        const char* serial;  // null: not a serial
    } cases[] = {{"abcd_123.45", "ABCD-12345"}, {"ABCD12345", "ABCD-12345"}, {"abcd-12345", "ABCD-12345"},
                 {"ABCD-1234", nullptr},        {"ABCD-123456", nullptr},    {"ABC1-12345", nullptr},
                 {"ABCD-12.345", nullptr},      {"ABCD--12345", nullptr},    {"", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[16] = "x";
        EXPECT_EQ(launcher_cover_serial(c.text, out), c.serial ? 1 : 0);
        if (c.serial) {
            EXPECT_STREQ(out, c.serial);
        }
    }
    char out[16];
    EXPECT_EQ(launcher_cover_serial(nullptr, out), 0);

    char url[160] = "x";
    ASSERT_EQ(launcher_cover_url("slus_005.94", url, sizeof url), 1);
    const std::string u = url;
    EXPECT_EQ(u.rfind("https://", 0), 0u) << u;
    // The tail is 15 characters long: a slash, the ten of the serial and four for ".jpg". The
    // input "slus_005.94" shows that the address is built from the normalised serial.
    EXPECT_EQ(u.substr(u.size() - 15), "/SLUS-00594.jpg") << u;
    // A refused serial must also empty the buffer, which still holds the address from the call
    // above.
    EXPECT_EQ(launcher_cover_url("SLUS-0059", url, sizeof url), 0);
    EXPECT_STREQ(url, "");
    EXPECT_EQ(launcher_cover_url("SLUS-00594", url, 20), 0);
    EXPECT_STREQ(url, "");
}

TEST(CoverPicture, AcceptsOnlyPicturesOfSensibleSize) {
    struct Case {
        const char* label;
        Bytes file;
        int32_t width, height;  // 0: refused
    } cases[] = {
        {"png", png(300, 400, 2000), 300, 400},
        {"png 48 x 48", png(48, 48, 2000), 0, 0},
        {"png 4097 wide", png(4097, 100, 2000), 0, 0},
        {"png under 1 KiB", png(300, 400, 1023), 0, 0},
        {"jpeg baseline", jpeg(0xC0, 640, 480, 3, 4000), 640, 480},
        {"jpeg progressive, fill bytes", jpeg(0xC2, 64, 4096, 1, 4000, true), 64, 4096},
        {"jpeg under 1 KiB", jpeg(0xC0, 640, 480, 3, 1000), 0, 0},
        {"jpeg lossless frame", jpeg(0xC3, 640, 480, 3, 4000), 0, 0},
        {"jpeg five components", jpeg(0xC0, 640, 480, 5, 4000), 0, 0},
        {"text", Bytes(4000, '<'), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        write_bytes("pic", c.file);
        // Both start at -1, so a refused picture passes only if the check writes 0 into them. The
        // cases mark the limits: a side of 64 or 4096 passes, while 48 or 4097 does not, and 1023
        // bytes is too short a file.
        int32_t w = -1, h = -1;
        EXPECT_EQ(launcher_cover_check_file("pic", &w, &h), c.width ? 1 : 0);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
    // A segment whose length runs past the end of the file.
    Bytes cut = jpeg(0xC0, 640, 480, 3, 1100);
    // Byte 4 is the high byte of the APP0 length, so 0x0010 becomes 0x7F10, or 32528, in a file of
    // 1100 bytes. The walk over the segments has to stop there and not read on.
    cut[4] = 0x7F;
    write_bytes("pic", cut);
    EXPECT_EQ(launcher_cover_check_file("pic", nullptr, nullptr), 0);
    // Over 8 MiB, whatever the header says.
    write_bytes("pic", png(300, 400, 2000));
    // Grows the valid PNG to 8 x 1024 x 1024 + 1 bytes, one past the limit, so size is the only
    // reason left to refuse it.
    fs::resize_file("pic", 8388609);
    EXPECT_EQ(launcher_cover_check_file("pic", nullptr, nullptr), 0);
    EXPECT_EQ(launcher_cover_check_file("absent", nullptr, nullptr), 0);
}

// ---- The walk over serials with a scripted fetch ----

enum Answer { kPicture, kHtml, kNotFound, kFailed, kNoTool };

// Stands in for the network. The walk passes the object back through `user`, which is how the
// static run() reaches it, and `asked` records the serials in the order they were requested.
struct ScriptedFetch {
    std::map<std::string, Answer> answers;  // by serial
    std::vector<std::string> asked;

    static int32_t run(void* user, const char* url, const char* out_path) {
        auto* self = static_cast<ScriptedFetch*>(user);
        // The file name in the address is the serial: ".../SLUS-00001.jpg" gives "SLUS-00001".
        std::string serial = fs::path(url).stem().string();
        self->asked.push_back(serial);
        // Whatever happens, something is left in the temporary file.
        write_bytes(out_path, Bytes(10, 'p'));
        // A serial without a scripted answer counts as not found, so the cases list only the
        // answers that differ from a 404.
        switch (self->answers.count(serial) ? self->answers[serial] : kNotFound) {
            case kPicture:
                write_bytes(out_path, png(256, 256, 4096));
                return LAUNCHER_COVER_FETCH_OK;
            case kHtml:
                write_bytes(out_path, Bytes(4096, '<'));
                return LAUNCHER_COVER_FETCH_OK;
            case kNotFound:
                return LAUNCHER_COVER_FETCH_NOT_FOUND;
            case kFailed:
                return LAUNCHER_COVER_FETCH_FAILED;
            default:
                return LAUNCHER_COVER_FETCH_NO_TOOL;
        }
    }
};

TEST(CoverFetch, TriesEachSerialOnceAndReportsTheOutcome) {
    struct Case {
        const char* label;
        std::vector<const char*> texts;
        std::map<std::string, Answer> answers;
        // 2 is a saved cover, 3 nothing found, 4 a failed fetch, 5 a download that is no picture,
        // 6 no usable serial and 7 no tool. A missing tool ends the walk at once, but it gives 7
        // only if no earlier serial had failed or returned a bad file: kFailed then kNoTool gives
        // 4.
        int32_t code;
        std::vector<std::string> asked;
        const char* serial;  // of the saved cover
    } cases[] = {
        {"404 then a picture", {"SLUS-00001", "SLUS-00002"}, {{"SLUS-00002", kPicture}}, 2,
         {"SLUS-00001", "SLUS-00002"}, "SLUS-00002"},
        {"duplicates once", {"SLUS-00001", "slus_000.01", "bad", "SLUS00001"}, {}, 3, {"SLUS-00001"}, ""},
        {"all 404", {"SLUS-00001", "SLUS-00002"}, {}, 3, {"SLUS-00001", "SLUS-00002"}, ""},
        {"one failure", {"SLUS-00001", "SLUS-00002"}, {{"SLUS-00001", kFailed}}, 4,
         {"SLUS-00001", "SLUS-00002"}, ""},
        {"no tool", {"SLUS-00001", "SLUS-00002"}, {{"SLUS-00001", kNoTool}}, 7, {"SLUS-00001"}, ""},
        {"failure, then no tool", {"SLUS-00001", "SLUS-00002"}, {{"SLUS-00001", kFailed}, {"SLUS-00002", kNoTool}},
         4, {"SLUS-00001", "SLUS-00002"}, ""},
        {"html", {"SLUS-00001", "SLUS-00002"}, {{"SLUS-00001", kHtml}, {"SLUS-00002", kFailed}}, 5,
         {"SLUS-00001", "SLUS-00002"}, ""},
        {"html, then no tool", {"SLUS-00001", "SLUS-00002"}, {{"SLUS-00001", kHtml}, {"SLUS-00002", kNoTool}}, 5,
         {"SLUS-00001", "SLUS-00002"}, ""},
        {"no serial", {"none", "ABCD-1234"}, {}, 6, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without a fresh folder, a cover saved by an earlier case would satisfy or spoil the
        // exists check below.
        fs::remove_all("game");
        fs::create_directories("game");
        ScriptedFetch fetch{c.answers, {}};
        char serial[16] = "x";
        EXPECT_EQ(launcher_cover_fetch_sync(c.texts.data(), static_cast<int32_t>(c.texts.size()), "game/cover.jpg",
                                            ScriptedFetch::run, &fetch, serial),
                  c.code);
        EXPECT_EQ(fetch.asked, c.asked);
        EXPECT_STREQ(serial, c.serial);
        EXPECT_EQ(fs::exists("game/cover.jpg"), c.code == 2);
        // The scripted fetch writes to its output path for every answer, 404 included, so this
        // shows that the walk removes the temporary file on each outcome.
        EXPECT_FALSE(fs::exists("game/cover.jpg.part"));
    }
}

TEST(CoverFetch, DestinationRules) {
    const char* texts[] = {"SLUS-00001"};
    ScriptedFetch fetch{{{"SLUS-00001", kPicture}}, {}};
    const std::string long_path(1025, 'a');
    // Code 8 is a destination that cannot be used and 6 a list without serials. All five calls
    // must be turned down before a fetch is made, which the empty `asked` confirms afterwards.
    EXPECT_EQ(launcher_cover_fetch_sync(texts, 1, nullptr, ScriptedFetch::run, &fetch, nullptr), 8);
    EXPECT_EQ(launcher_cover_fetch_sync(texts, 1, "", ScriptedFetch::run, &fetch, nullptr), 8);
    EXPECT_EQ(launcher_cover_fetch_sync(texts, 1, long_path.c_str(), ScriptedFetch::run, &fetch, nullptr), 8);
    EXPECT_EQ(launcher_cover_fetch_sync(nullptr, 1, "cover.jpg", ScriptedFetch::run, &fetch, nullptr), 6);
    EXPECT_EQ(launcher_cover_fetch_sync(texts, 0, "cover.jpg", ScriptedFetch::run, &fetch, nullptr), 6);
    EXPECT_TRUE(fetch.asked.empty());

    // An older cover is replaced; a folder in its place cannot be, and the
    // download does not stay behind.
    std::ofstream("cover.jpg") << "old";
    EXPECT_EQ(launcher_cover_fetch_sync(texts, 1, "cover.jpg", ScriptedFetch::run, &fetch, nullptr), 2);
    // 4096 is the size of the scripted picture, so the three bytes of the old cover are gone.
    EXPECT_EQ(fs::file_size("cover.jpg"), 4096u);
    // The inner folder keeps "blocked.jpg" from being empty, so putting a file in its place has to
    // fail. The fetch itself succeeds, and the error arises only at the saving step.
    fs::create_directories("blocked.jpg/inside");
    EXPECT_EQ(launcher_cover_fetch_sync(texts, 1, "blocked.jpg", ScriptedFetch::run, &fetch, nullptr), 8);
    EXPECT_FALSE(fs::exists("blocked.jpg.part"));
    EXPECT_TRUE(fs::exists("blocked.jpg/inside"));
}

TEST(CoverFetch, StateTexts) {
    EXPECT_STREQ(launcher_cover_state_text(1), "Fetching the cover...");
    EXPECT_STREQ(launcher_cover_state_text(7), "This system has no curl to fetch the cover with.");
    EXPECT_STREQ(launcher_cover_state_text(8), "The cover could not be saved in the game folder.");
    // Codes outside 1 to 8 give an empty string, not null, so a caller can display the result
    // directly.
    EXPECT_STREQ(launcher_cover_state_text(0), "");
    EXPECT_STREQ(launcher_cover_state_text(9), "");
}

// ---- curl, played by a shell script ----

// The script records its arguments, then does what the file "mode" says:
// "<status> <exit code>" writes a body and the status, "hang" sleeps.
class CurlRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::absolute("curl-run");
        fs::create_directories(dir);
        tool = dir / "curl";
        // The folder is written into the script, so it finds "mode" and "args" from any working
        // directory. The status alone goes to stdout, as with curl's -w, and the noise on stderr
        // must not spoil it. The exec turns the shell itself into the sleep, so killing that one
        // process ends the hang.
        std::ofstream(tool) << "#!/bin/sh\n"
                               "d='"
                            << dir.string()
                            << "'\n"
                               "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                               "read status code < \"$d/mode\"\n"
                               "echo 'noise on stderr' >&2\n"
                               "[ \"$status\" = hang ] && exec sleep 600\n"
                               "printf 'body' > \"${11}\"\n"
                               "printf '%s' \"$status\"\n"
                               "exit \"$code\"\n";
        // A newly written file has no execute permission, and without it the script could not be
        // run as the tool.
        fs::permissions(tool, fs::perms::owner_all);
        launcher_cover_configure(tool.c_str(), nullptr, 60000, 5000);
    }
    // The configuration outlives the fixture, so it is put back for the tests that follow in the
    // same process.
    void TearDown() override { launcher_cover_configure("/usr/bin/curl", nullptr, 30000, 5000); }

    int32_t run(const std::string& mode, const std::string& url = "https://covers.example/x/SLUS-00001.jpg") {
        std::ofstream(dir / "mode") << mode << "\n";
        // Removed before each run, so an "args" file found afterwards proves that this call
        // started the script.
        fs::remove(dir / "args");
        return launcher_cover_fetch_curl(nullptr, url.c_str(), out().c_str());
    }
    std::string out() const { return (dir / "cover.jpg.part").string(); }

    fs::path dir, tool;
};

TEST_F(CurlRun, RunsCurlWithAnArgvArray) {
    ASSERT_EQ(launcher_cover_tool_available(), 1);
    ASSERT_EQ(run("200 0"), LAUNCHER_COVER_FETCH_OK);
    EXPECT_EQ(read_file_text(out()), "body");
    EXPECT_FALSE(fs::exists(out() + ".code"));
    // The script writes the body to its eleventh argument: the order matters.
    EXPECT_EQ(read_file_text(dir / "args"), "-s\n-S\n-L\n--max-time\n20\n--proto\n=https\n--proto-redir\n=https\n-o\n" +
                                           out() + "\n-w\n%{http_code}\nhttps://covers.example/x/SLUS-00001.jpg\n");
}

TEST_F(CurlRun, StatusAndExitDecideWhatStays) {
    struct Case {
        const char* mode;
        // Success needs a status of 200 together with exit code 0. A 404 counts as not found only
        // when the exit code is also 0, and "2000", "20" and "abc" are failures because they are
        // not three-digit statuses.
        int32_t result;
    } cases[] = {{"404 0", LAUNCHER_COVER_FETCH_NOT_FOUND}, {"2000 0", LAUNCHER_COVER_FETCH_FAILED},
                 {"200 22", LAUNCHER_COVER_FETCH_FAILED},   {"404 22", LAUNCHER_COVER_FETCH_FAILED},
                 {"abc 0", LAUNCHER_COVER_FETCH_FAILED},    {"20 0", LAUNCHER_COVER_FETCH_FAILED},
                 {"500 0", LAUNCHER_COVER_FETCH_FAILED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(run(c.mode), c.result);
        // The script wrote a body in every case, so a missing file means the fetch deleted it.
        EXPECT_FALSE(fs::exists(out()));
        EXPECT_FALSE(fs::exists(out() + ".code"));
    }
}

TEST_F(CurlRun, AHangIsKilledAtTheDeadline) {
    // The null tool keeps the script from SetUp and only the deadline is shortened. If it did not
    // hold, the test would sit through the script's 600-second sleep.
    launcher_cover_configure(nullptr, nullptr, 300, 5000);
    EXPECT_EQ(run("hang 0"), LAUNCHER_COVER_FETCH_FAILED);
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_FALSE(fs::exists(out() + ".code"));
}

TEST_F(CurlRun, AddressesAreCheckedBeforeAnythingRuns) {
    // 23 characters of scheme and host, 133 of name and 4 of extension make 160, a length that is
    // already refused.
    const std::string too_long = "https://covers.example/" + std::string(133, 'a') + ".jpg";
    ASSERT_EQ(too_long.size(), 160u);
    // In order: a scheme other than https, no host, a space, shell characters, a port, a semicolon
    // and too great a length. Since run() deletes "args" first, its absence shows that the script
    // never started.
    for (const std::string& url : {std::string("http://covers.example/a.jpg"), std::string("https://"),
                                  std::string("https://covers.example/a b.jpg"),
                                  std::string("https://covers.example/$(touch x).jpg"),
                                  std::string("https://covers.example:443/a.jpg"),
                                  std::string("https://covers.example/a.jpg;rm"), too_long}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(run("200 0", url), LAUNCHER_COVER_FETCH_FAILED);
        EXPECT_FALSE(fs::exists(dir / "args"));
    }
    EXPECT_EQ(launcher_cover_fetch_curl(nullptr, "https://covers.example/a.jpg", ""), LAUNCHER_COVER_FETCH_FAILED);
    EXPECT_FALSE(fs::exists(dir / "args"));
}

TEST_F(CurlRun, MissingToolIsReported) {
    launcher_cover_configure((dir / "absent").c_str(), nullptr, -1, -1);
    EXPECT_EQ(launcher_cover_tool_available(), 0);
    EXPECT_EQ(run("200 0"), LAUNCHER_COVER_FETCH_NO_TOOL);
    // A folder exists and may carry execute permission, so testing for either alone would wrongly
    // accept it as a tool.
    launcher_cover_configure(dir.c_str(), nullptr, -1, -1);
    EXPECT_EQ(launcher_cover_tool_available(), 0);
    EXPECT_EQ(run("200 0"), LAUNCHER_COVER_FETCH_NO_TOOL);
    const char* texts[] = {"SLUS-00001"};
    // With a null fetch function the walk uses the configured curl, so the missing tool comes out
    // as code 7.
    EXPECT_EQ(launcher_cover_fetch_sync(texts, 1, "cover.jpg", nullptr, nullptr, nullptr), 7);
}

TEST(CoverQuoting, WindowsCommandLineRules) {
    struct Case {
        std::vector<const char*> args;
        // Every argument is quoted. Backslashes stay as they are unless a quote follows, and then
        // they are doubled: a\"b becomes a\\\"b, two for the backslash and one to escape the
        // quote. A final backslash is doubled as well, or it would escape the closing quote.
        const char* line;
    } cases[] = {
        {{"curl.exe", "-o", "C:\\My Games\\cover.jpg.part"}, R"("curl.exe" "-o" "C:\My Games\cover.jpg.part")"},
        {{"a\"b"}, R"("a\"b")"},
        {{"a\\\"b"}, R"("a\\\"b")"},
        {{"C:\\dir\\"}, R"("C:\dir\\")"},
        {{""}, R"("")"},
    };
    for (const Case& c : cases) {
        char line[128];
        ASSERT_EQ(launcher_cover_quote_command_line(c.args.data(), static_cast<int32_t>(c.args.size()), line,
                                                    sizeof line),
                  1);
        EXPECT_STREQ(line, c.line);
    }
    const char* args[] = {"abc"};
    // Quoted, "abc" takes five characters and a terminator, so six bytes are just enough and five
    // are one short. The failure empties the buffer and leaves no partial command.
    char small[5] = "x";
    EXPECT_EQ(launcher_cover_quote_command_line(args, 1, small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    char exact[6];
    EXPECT_EQ(launcher_cover_quote_command_line(args, 1, exact, sizeof exact), 1);
}

// ---- The background job ----

// A fetch that waits for the test's go-ahead.
struct GatedFetch {
    // The lock guards the three fields below. One condition variable serves both directions, so
    // each wait checks its own flag.
    std::mutex lock;
    std::condition_variable cv;
    bool entered = false, open = false;
    int32_t calls = 0;

    static int32_t run(void* user, const char*, const char* out_path) {
        auto* self = static_cast<GatedFetch*>(user);
        std::unique_lock<std::mutex> hold(self->lock);
        ++self->calls;
        self->entered = true;
        self->cv.notify_all();
        // Waiting gives up the lock, which lets the test's thread see `entered` and later set
        // `open`. The gate stays open once released.
        self->cv.wait(hold, [self] { return self->open; });
        write_bytes(out_path, png(128, 128, 2048));
        return LAUNCHER_COVER_FETCH_OK;
    }
    void wait_entered() {
        std::unique_lock<std::mutex> hold(lock);
        cv.wait(hold, [this] { return entered; });
    }
    void release() {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
        cv.notify_all();
    }
};

TEST(CoverJob, OneJobAtATimeAndItsResultOnce) {
    const char* texts[] = {"bad", "SLUS-00001", "slus_000.01", "SLUS-00002"};
    GatedFetch gate;
    // An empty destination is refused without starting a job, so the gate's call count is still 1
    // at the end.
    EXPECT_EQ(launcher_cover_job_start(texts, 4, "", GatedFetch::run, &gate), 0);
    ASSERT_EQ(launcher_cover_job_start(texts, 4, "job-cover.jpg", GatedFetch::run, &gate), 1);
    // Only once the worker is inside the fetch is the running state certain; polling earlier would
    // race with the thread's start.
    gate.wait_entered();
    char serial[16] = "x";
    EXPECT_EQ(launcher_cover_job_poll(serial), 1);
    GatedFetch other;
    EXPECT_EQ(launcher_cover_job_start(texts, 4, "other.jpg", GatedFetch::run, &other), 0);
    EXPECT_EQ(launcher_cover_job_take_finished(), 0);
    // Must come before the wait, which would otherwise never return because the job is held inside
    // the gate.
    gate.release();
    launcher_cover_job_wait();
    EXPECT_EQ(launcher_cover_job_poll(serial), 2);
    // "bad" is skipped, and the first usable text succeeds, so the two after it are never fetched.
    EXPECT_STREQ(serial, "SLUS-00001");
    EXPECT_EQ(launcher_cover_job_take_finished(), 1);
    EXPECT_EQ(launcher_cover_job_take_finished(), 0);
    EXPECT_EQ(launcher_cover_job_poll(nullptr), 2);  // stays until the next start
    EXPECT_EQ(gate.calls, 1);
    EXPECT_EQ(other.calls, 0);
    EXPECT_TRUE(fs::exists("job-cover.jpg"));
    EXPECT_FALSE(fs::exists("other.jpg"));

    // The next job starts over.
    const char* none[] = {"none"};
    // `other` is never released, so a fetch through it would hang the wait below. The job ends
    // with 6 because "none" gives no serial, and the serial left by the first job is cleared.
    ASSERT_EQ(launcher_cover_job_start(none, 1, "job-cover.jpg", GatedFetch::run, &other), 1);
    launcher_cover_job_wait();
    EXPECT_EQ(launcher_cover_job_poll(serial), 6);
    EXPECT_STREQ(serial, "");
    EXPECT_EQ(launcher_cover_job_take_finished(), 1);
}

// ---- The real curl against a local HTTPS server ----

// The inner run fetches one serial that is missing and one that is there.
TEST(CoverRealCurl, FetchesOverHttpsInAPrivateNetwork) {
    // This test runs twice: the outer run builds the site and starts the program again, and the
    // inner one does the fetching. Without this branch the inner run would try to start yet
    // another.
    if (cover_https_site_inner()) {
        launcher_cover_configure("/usr/bin/curl", "https://127.0.0.1/covers/", -1, -1);
        // The outer run puts only SLUS-00200 in the site, so the first address is missing and the
        // walk has to go on to the second.
        const char* texts[] = {"SLUS-00404", "SLUS-00200"};
        char serial[16];
        EXPECT_EQ(launcher_cover_fetch_sync(texts, 2, "cover.jpg", nullptr, nullptr, serial), LAUNCHER_COVER_SAVED);
        EXPECT_STREQ(serial, "SLUS-00200");
        int32_t w = 0, h = 0;
        EXPECT_EQ(launcher_cover_check_file("cover.jpg", &w, &h), 1);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        return;
    }
    const fs::path site = fs::absolute("site");
    fs::create_directories(site / "covers");
    // 3000 bytes keep the picture above the 1 KiB minimum, and 320 x 240 is what the inner run
    // expects to read back.
    write_bytes(site / "covers" / "SLUS-00200.jpg", png(320, 240, 3000));
    std::string out;
    const CoverSiteRun run = cover_https_site_run(site, "CoverRealCurl.*", &out);
    // Only a machine that lacks the tools or namespaces skips the test; a failed setup or inner
    // run is reported as a failure.
    if (run == CoverSiteRun::Unavailable) GTEST_SKIP() << out;
    EXPECT_EQ(run, CoverSiteRun::Passed) << out;
}

}  // namespace
