// Shared by the route preload and fetch histogram suites: the serial port on
// the device harness, every route and histogram setting cleared, a fresh
// observation folder per test, and route files written into it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "debug/server/debug_fetch_histogram.h"
#include "debug/server/debug_pad_input.h"
#include "debug/server/debug_route_preload.h"
#include "debug/server/debug_update_replay.h"
#include "tests/fakes/debug/fake_debug_reply.h"
#include "tests/fakes/debug/fake_route_observer.h"
#include "tests/runtime/devices/sio/sio_test_support.h"

// Builds route files byte by byte and gives each test a fixture with a clean route state and a
// folder of its own. The builders share one 24-byte header and append numbered records; the
// fixture writes the bytes into its folder, preloads them with both output streams captured and
// can play a poll on port 1. Route, replay, observer and frame counter are global, so reset_route
// has to run between two independent preloads.
extern "C" uint64_t s_frame_count;

namespace route_test {

// The capture folder's variable is left out on purpose of this list, so a test can clear its
// settings midway and still write into its own folder.
inline const char* const kRouteVariables[] = {
    "PSX_INPUT_UPDATE_CLOCK",        "PSX_INPUT_UPDATE_CONTEXTS",     "PSX_INPUT_UPDATE_PROTECTED_RAW_MASK",
    "PSX_INPUT_UPDATE_PREDICTOR",    "PSX_INPUT_UPDATE_REFRESH_GUARD", "PSX_INPUT_UPDATE_DECISIONS",
    "PSX_INPUT_ROUTE_PAD_ACK_MODEL", "PSX_INPUT_ROUTE_MODE_MODEL",    "PSX_INPUT_ROUTE_PORT2",
    "PSX_INPUT_ROUTE_AXIS_MODEL",    "PSX_INPUT_HISTOGRAM_RANGE",     "PSX_INPUT_HISTOGRAM_SITES",
    "PSX_DEBUG_OUT_DIR",
};

// Overwrites four bytes in place, low byte first: 300 at offset 16 becomes 2C 01 00 00. The vector
// does not grow, so at + 4 must not exceed its size.
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Magic in bytes 0 to 6, version at 8, record size at 12, frame count at 16; byte 7 and the last
// four bytes stay zero. The magic must have at least seven characters.
inline std::vector<uint8_t> header(const char* magic, uint32_t version, uint32_t record, uint32_t frames) {
    std::vector<uint8_t> b(24, 0);
    for (int i = 0; i < 7; ++i) b[i] = uint8_t(magic[i]);
    put32(b, 8, version);
    put32(b, 12, record);
    put32(b, 16, frames);
    return b;
}

// A one-digital-pad file, one record per word.
inline std::vector<uint8_t> digital_file(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> b = header("PSXRTI1", 1, 8, uint32_t(words.size()));
    for (size_t i = 0; i < words.size(); ++i) {
        const uint8_t r[8] = {0, 0, 0, 0, uint8_t(words[i]), uint8_t(words[i] >> 8), 0, 0};
        b.insert(b.end(), r, r + 8);
        // The record goes in with a zero sequence number, which is filled in here at the record's
        // start. Numbers begin at 1: the third record starts at 24 + 16 = 40 and gets 3.
        put32(b, b.size() - 8, uint32_t(i + 1));
    }
    return b;
}

// One frame in file order; the sticks are stored as given, and any reordering or rescaling happens
// after loading.
struct DualRecord {
    uint16_t buttons;
    uint8_t sticks[4];
    uint8_t mode;
};

inline std::vector<uint8_t> dualshock_file(const std::vector<DualRecord>& records) {
    std::vector<uint8_t> b = header("PSXRTI2", 2, 12, uint32_t(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        const DualRecord& d = records[i];
        // Sequence at 0, buttons at 4 with the low byte first, sticks at 6 to 9, mode at 10 and a
        // zero byte at 11.
        const uint8_t r[12] = {0, 0, 0, 0, uint8_t(d.buttons), uint8_t(d.buttons >> 8), d.sticks[0], d.sticks[1],
                               d.sticks[2], d.sticks[3], d.mode, 0};
        b.insert(b.end(), r, r + 12);
        put32(b, b.size() - 12, uint32_t(i + 1));
    }
    return b;
}

// A file that cannot be opened gives an empty string, so a missing log shows up as a failed
// comparison.
inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Outcome {
    int result;
    std::string out, err;
};

class RouteTest : public sio_test::SioTest {
protected:
    void SetUp() override {
        sio_test::SioTest::SetUp();
        // The shell that starts the tests may have some of these set, and they would change the
        // first preload.
        for (const char* name : kRouteVariables) unsetenv(name);
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/quelvaron-route-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("PSX_INPUT_ROUTE_CAPTURE_DIR", dir_.c_str(), 1);
        reset_route();
    }
    void TearDown() override {
        reset_route();
        for (const char* name : kRouteVariables) unsetenv(name);
        unsetenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
        std::filesystem::remove_all(dir_);
        sio_test::SioTest::TearDown();
    }
    static void reset_route() {
        handle_clear_input(0, "{\"id\":0}");
        handle_input_route_clear(0, "{\"id\":0}");
        // Throws away the replies to the two clear commands above. The observer is reset after
        // them as well, so calls caused by the clearing do not show up in a test's list.
        fake_debug_reply_take();
        fake_route_observer_reset();
        input_instruction_histogram_reset_for_tests();
        debug_update_replay_reset_for_tests();
        // A preload is taken only before the first frame.
        s_frame_count = 0;
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed out.
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size()));
        return path(name);
    }
    std::string write_text(const std::string& name, const std::string& text) const {
        return write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    static Outcome preload(const std::string& file) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int r = debug_server_preload_input_route(file.c_str());
        Outcome o{r, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
        return o;
    }
    // One port-1 poll of the pad sampling: the word is handed out and the
    // serial port holds it until the next poll.
    static int poll() {
        const int word = debug_server_get_input_override();
        // A negative word means that there is no override, and the port then keeps what it holds.
        if (word >= 0) sio_set_pad_state_slot(0, word);
        return word;
    }

    std::string dir_;
};

}  // namespace route_test
