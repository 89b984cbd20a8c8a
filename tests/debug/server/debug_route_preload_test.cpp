// The route preload and the accepted-update replay on the real serial port:
// route files written by the tests, the observer recorded.
#include "tests/debug/server/debug_route_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Turns route files on disk into pad words and checks what is accepted, refused, delivered and
// reported, then does the same with the update replay that a clock setting switches on. A case
// typically resets the route, writes a file, sets environment variables, preloads and compares the
// return value and the captured text. Delivery tests then move s_frame_count by hand and ask for
// the next word, while the fake observer's list shows the order of notifications. Settings must be
// in place before the preload that should see them, and reset_route leaves them alone, so loops
// that vary settings clear or overwrite them between cases.
extern "C" uint8_t g_fake_guest_ram[0x200000];

namespace {

using namespace route_test;

// Five bytes go out so that five come back; the last two replies carry the button word low byte
// first, so 0xFFEF returns as EF FF.
const std::vector<uint8_t> kPoll = {0x01, 0x42, 0x00, 0x00, 0x00};
// Twelve numbers, counted from 0 in the case notes below. Number 3 (0x200) is the gate's address,
// number 7 (100) the last frame and number 8 (50) the watchdog limit, which may not exceed number
// 7. Decimal, octal and hexadecimal spellings may be mixed.
constexpr const char* kClock = "0x100,4,8,0x200,0x10,0x20,0,100,50,0,7,9";

using RoutePreload = RouteTest;

TEST_F(RoutePreload, OneDigitalPadFileBecomesOneStepAndOnlyOnceBeforeTheFirstFrame) {
    // Equal neighbouring words merge into one step, so 300 records of 0xFFFF give frames=300 but
    // steps=1.
    const std::string file = write("all.route", digital_file(std::vector<uint16_t>(300, 0xFFFF)));
    const Outcome o = preload(file);
    EXPECT_EQ(o.result, 1) << o.err;
    EXPECT_EQ(o.out, "input_route_preloaded: start_frame=0 frames=300 steps=1\n");
    // The observer is told the number of frames, not the number of steps.
    EXPECT_EQ(fake_route_observer().calls, std::vector<std::string>{"init 300"});

    // An existing route, a command-built route or a started frame: 0 without a message.
    const Outcome again = preload(file);
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(again.out + again.err, "");
    // Removes the file route, so that the route built by the append command is the only thing left
    // to block the next preload.
    reset_route();
    handle_input_route_append(1, "{\"id\":1,\"frames\":2,\"buttons\":65535}");
    const Outcome beside_command_route = preload(file);
    // Adding the two values checks both a result of 0 and an empty error text in one comparison.
    EXPECT_EQ(beside_command_route.result + int(beside_command_route.err.size()), 0);
    reset_route();
    // Frame 1 is already too late, even though the reset has left no route in the way.
    s_frame_count = 1;
    const Outcome late = preload(file);
    EXPECT_EQ(late.result + int(late.err.size()), 0);
}

TEST_F(RoutePreload, RefusedFilesNameTheirReasonAndLeaveNoRoute) {
    // A 24-byte header and three 8-byte records, 48 bytes in all; the offsets in the cases below
    // count on this layout.
    const std::vector<uint8_t> good = digital_file({0xFFFF, 0xFFBF, 0xFFBF});
    // One 12-byte record after the 24-byte header, 36 bytes in all.
    const std::vector<uint8_t> dual = dualshock_file({{0xFFFF, {128, 128, 128, 128}, 0}});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    // Takes the bytes by value, so each case patches its own copy and the good file stays intact
    // for the next one.
    auto with = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        put32(b, at, v);
        return b;
    };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    cases.push_back({"one byte more", trailing, "trailing bytes/read error"});
    // put32 stores the low byte first, so the file now starts with PSXQ instead of PSXR.
    cases.push_back({"wrong magic", with(good, 0, 0x51585350), "header identity"});
    cases.push_back({"wrong version", with(good, 8, 2), "header identity"});
    cases.push_back({"wrong record size", with(good, 12, 12), "header identity"});
    cases.push_back({"no frames", with(good, 16, 0), "frame count"});
    // The count is refused from the header alone: the reason is the frame count and not a short
    // record, although only three records follow.
    cases.push_back({"too many frames", with(good, 16, 1000001), "frame count"});
    cases.push_back({"reserved header", with(good, 20, 1), "frame count"});
    // Keeps 20 of the 24 header bytes, so the last header field is cut off.
    cases.push_back({"short header", std::vector<uint8_t>(good.begin(), good.begin() + 20), "short header"});
    // Offset 32 is the start of the second record, whose sequence number must be 2 because
    // numbering starts at 1.
    cases.push_back({"sequence", with(good, 24 + 8, 3), "record sequence/reserved"});
    // Writes four bytes at offset 36: FF FF is a valid button word, and the 01 lands in the
    // record's last byte, which must be zero.
    cases.push_back({"reserved record byte", with(good, 24 + 8 + 4, 0x0100FFFF), "record sequence/reserved"});
    // Leaves 45 bytes, so the third record has only 5 of its 8.
    cases.push_back({"short record", std::vector<uint8_t>(good.begin(), good.end() - 3), "short record"});
    // The header promises four records and the file ends after three, which gives the same reason
    // as a record cut in the middle.
    cases.push_back({"more frames than records", with(good, 16, 4), "short record"});
    cases.push_back({"DualShock frame count", with(dual, 16, 0), "frame count/reserved"});
    std::vector<uint8_t> mode2 = dual;
    // Byte 10 of a DualShock record is the mode byte. The other tests use 0 and 1 there; 2 is out
    // of range.
    mode2[24 + 10] = 2;
    cases.push_back({"DualShock mode byte", mode2, "record sequence/button/reserved"});
    for (const Case& c : cases) {
        // Needed before each case: a route left over from an earlier one would make the preload
        // return 0 without a message, and the expected reason would be missing.
        reset_route();
        const Outcome o = preload(write("bad.route", c.bytes));
        EXPECT_EQ(o.result, 0) << c.name;
        EXPECT_EQ(o.err, std::string("input route rejected: ") + c.reason + "\n") << c.name;
        EXPECT_EQ(o.out, "") << c.name;
        // A refusal halfway through the records must not leave the steps read so far behind as a
        // route.
        EXPECT_EQ(debug_pad_route_idle(), 1) << c.name;
    }
    reset_route();
    // Three bytes are also less than a header, but unlike the 20-byte file above this one is
    // turned down without a message.
    const Outcome tiny = preload(write("tiny.route", {'P', 'S', 'X'}));
    EXPECT_EQ(tiny.result + int(tiny.err.size()), 0);
    EXPECT_EQ(preload(path("missing.route")).result, 0);
}

TEST_F(RoutePreload, AtMostSixtyFiveThousandFiveHundredThirtySixSteps) {
    // The last accepted number of steps and the first refused one.
    for (const uint32_t frames : {65536u, 65537u}) {
        reset_route();
        std::vector<uint16_t> words(frames);
        // Alternating words keep neighbours from merging, so each frame costs a step of its own
        // and the frame count equals the step count.
        for (uint32_t i = 0; i < frames; ++i) words[i] = i % 2 ? 0xFFBF : 0xFFFF;
        const Outcome o = preload(write("long.route", digital_file(words)));
        if (frames == 65536u) {
            EXPECT_EQ(o.result, 1) << o.err;
            EXPECT_EQ(o.out, "input_route_preloaded: start_frame=0 frames=65536 steps=65536\n");
        } else {
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(o.err, "input route rejected: step capacity\n");
        }
    }
}

TEST_F(RoutePreload, FileRoutePlaysEveryWordAndReportsEachDelivery) {
    sio_connect_pad(0);
    // Two steps: three frames of 0xFFBF, then two of 0xFFFF.
    std::vector<uint16_t> words = {0xFFBF, 0xFFBF, 0xFFBF, 0xFFFF, 0xFFFF};
    ASSERT_EQ(preload(write("steps.route", digital_file(words))).result, 1);
    // Drops the calls made by the preload, so that the list starts with the first poll.
    fake_route_observer().calls.clear();
    std::vector<int> got;
    for (int i = 0; i < 7; ++i) {
        // Nothing else advances the frame counter here, so the test plays the part of the running
        // game.
        s_frame_count = uint64_t(i);
        got.push_back(poll());
    }
    // Frames 0 to 4 come from the file; frames 5 and 6 lie past its end and get the released word
    // 0xFFFF.
    EXPECT_EQ(got, (std::vector<int>{0xFFBF, 0xFFBF, 0xFFBF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
    const std::vector<std::string>& calls = fake_route_observer().calls;
    ASSERT_GE(calls.size(), 5u);
    // The first poll reports its boundary and the word it hands out. The delivery of that word is
    // reported only by the second poll, before that poll's own boundary, because the port holds
    // the word in between.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5),
              (std::vector<std::string>{"boundary 0 0", "input FFBF", "applied FFBF 1 0", "boundary 1 1",
                                        "input FFBF"}));
    EXPECT_EQ(calls.back(), "input FFFF");
    // A one-pad route has no word for port 2, which is told by -1 and not by a neutral word.
    EXPECT_EQ(debug_server_get_input_override_port2(), -1);

    // Seeking to the sum of all frames leaves the route inactive; clear_input on port 1 stops it.
    reset_route();
    ASSERT_EQ(preload(write("steps.route", digital_file(words))).result, 1);
    // The file has 3 + 2 = 5 frames, so 5 is its end: the seek succeeds and uses the route up, and
    // the next seek finds none and returns 0.
    EXPECT_EQ(debug_server_seek_input_route(5), 1);
    EXPECT_EQ(fake_route_observer().calls.back(), "resume 5");
    EXPECT_EQ(debug_server_seek_input_route(0), 0);
    reset_route();
    ASSERT_EQ(preload(write("steps.route", digital_file(words))).result, 1);
    EXPECT_EQ(poll(), 0xFFBF);
    handle_clear_input(1, "{\"id\":1,\"port\":1}");
    EXPECT_EQ(poll(), 0xFFFF);
}

TEST_F(RoutePreload, TwoPadRouteCarriesThePortTwoWord) {
    FakeRouteObserver& fake = fake_route_observer();
    // The file written below is a bare header without records. The frame count and both ports'
    // words come from these fields of the fake, which stands in for the reader of this format.
    fake.port_count = 2;
    fake.frames = 2;
    fake.port1 = {0xFFBF, 0xFFFF};
    fake.port2 = {0xFFEF, 0xFFFF};
    std::vector<uint8_t> v3 = header("PSXRTI3", 3, 12, 2);
    const std::string file = write("two.route", v3);
    const Outcome o = preload(file);
    ASSERT_EQ(o.result, 1) << o.err;
    EXPECT_EQ(o.out, "input_route_preloaded: start_frame=0 frames=2 steps=2 format=PSXRTI3 ports=two-digital\n");
    EXPECT_EQ(poll(), 0xFFBF);
    // Read after the port 1 poll, and it gives the port 2 word of the same frame 0.
    EXPECT_EQ(debug_server_get_input_override_port2(), 0xFFEF);
    int16_t word = 0;
    EXPECT_EQ(debug_server_route_port2(&word), 1);
    // The word is signed, so 0xFFEF is held as -17; the cast back to 16 unsigned bits makes the
    // comparison work.
    EXPECT_EQ(uint16_t(word), 0xFFEF);
    EXPECT_EQ(fake.calls.back(), "port2_input FFEF");
    // Frame 1 lies within the two-frame route, so it is the two-pad route itself that does not
    // take a seek.
    EXPECT_EQ(debug_server_seek_input_route(1), 0);

    // The first pass is refused because of the clock setting, the second because of the reader's
    // own error text, which is passed on as the reason.
    for (const bool clock : {true, false}) {
        reset_route();
        FakeRouteObserver& f = fake_route_observer();
        // reset_route has emptied the fake, so its fields are filled in again for each pass.
        f.port_count = 2;
        f.frames = 2;
        f.port1 = {0xFFBF, 0xFFFF};
        f.port2 = {0xFFEF, 0xFFFF};
        if (clock) setenv("PSX_INPUT_UPDATE_CLOCK", kClock, 1);
        else f.reader_error = "route does not declare two digital pads";
        const Outcome refused = preload(file);
        EXPECT_EQ(refused.result, 0);
        EXPECT_EQ(refused.err, clock ? "input route rejected: two-pad routes do not admit input retiming\n"
                                     : "input route rejected: route does not declare two digital pads\n");
        unsetenv("PSX_INPUT_UPDATE_CLOCK");
    }
}

TEST_F(RoutePreload, DualShockSticksReachThePortInReportOrderRescaled) {
    // The stick bytes differ from each other, so that a swapped position or a changed scale shows
    // up in the result.
    const std::string file = write("ds.route", dualshock_file({{0xFFBF, {255, 128, 0, 10}, 0}}));
    struct Case {
        const char* axis_model;
        const char* port2;
        // The bytes of each pair change places: 255, 128, 0, 10 in the file becomes 128, 255, 10,
        // 0 at the port. Without an axis model 255 is also rescaled to 254, while 128, 10 and 0
        // keep their values.
        uint8_t sticks[4];
        int port2_connected;
    } cases[] = {
        {nullptr, nullptr, {128, 254, 10, 0}, 0},
        {"octoshock-byte", "dualshock-neutral", {128, 255, 10, 0}, 1},
    };
    for (const Case& c : cases) {
        reset_route();
        if (c.axis_model) setenv("PSX_INPUT_ROUTE_AXIS_MODEL", c.axis_model, 1);
        if (c.port2) setenv("PSX_INPUT_ROUTE_PORT2", c.port2, 1);
        const Outcome o = preload(file);
        ASSERT_EQ(o.result, 1) << o.err;
        EXPECT_EQ(o.out, "input_route_preloaded: start_frame=0 frames=1 steps=1 format=PSXRTI2 "
                         "physical_analog=neutral_only\n");
        // Port 2 has a pad only when the setting asks for a neutral DualShock, and that pad can
        // then enter configuration mode too.
        EXPECT_EQ(sio_get_pad_connected(1), c.port2_connected);
        EXPECT_EQ(sio_get_pad_config_capable(1), c.port2_connected);
        // Asks for the word directly instead of using poll(), because poll() would put only the
        // buttons on the port; the apply call after it sets buttons and sticks together.
        const int word = debug_server_get_input_override();
        EXPECT_EQ(word, 0xFFBF);
        EXPECT_EQ(debug_server_apply_dualshock_input(word), 1);
        uint8_t sticks[4];
        sio_get_pad_sticks(0, sticks);
        EXPECT_EQ(std::vector<uint8_t>(sticks, sticks + 4), std::vector<uint8_t>(c.sticks, c.sticks + 4));
        EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFBF);
        // The next poll reports what the port holds; past the route's end the sample is neutral.
        EXPECT_EQ(debug_server_get_input_override(), 0xFFFF);
        const std::vector<std::string>& calls = fake_route_observer().calls;
        char delivered[64];
        // Builds the observer's line from the values expected at the port, not from those in the
        // file: FFBF 80FE0A00 in the first case.
        std::snprintf(delivered, sizeof delivered, "dualshock_applied FFBF %02X%02X%02X%02X 1 1", c.sticks[0],
                      c.sticks[1], c.sticks[2], c.sticks[3]);
        EXPECT_NE(std::find(calls.begin(), calls.end(), delivered), calls.end()) << delivered;
        // The poll past the end first names source frame 2, then reports the neutral sample with
        // the four sticks at 0x80.
        EXPECT_EQ(calls[calls.size() - 2], "source_frame 2");
        EXPECT_EQ(calls.back(), "dualshock_input FFFF 80808080 0");
        unsetenv("PSX_INPUT_ROUTE_AXIS_MODEL");
        unsetenv("PSX_INPUT_ROUTE_PORT2");
    }
}

TEST_F(RoutePreload, DualShockRefusalsComeInTheirOrder) {
    const std::string plain = write("ds.route", dualshock_file({{0xFFFF, {128, 128, 128, 128}, 0}}));
    const std::string pressed = write("mode.route", dualshock_file({{0xFFFF, {128, 128, 128, 128}, 1}}));
    // Where several grounds for refusal hold at once, the message shows which check comes first:
    // the first case has both an ACK profile and a clock set, and the profile is the one named.
    struct Case {
        const char* ack;
        bool clock;
        const std::string* file;
        const char* mode_model;
        // The last two cases use the same file with its mode byte at 1; only the mode model makes
        // it acceptable.
        const char* refusal;  // null: accepted
    } cases[] = {
        {"nymashock-2.8-gamepad", true, &plain, nullptr, "2.8 plain-gamepad ACK profile cannot qualify a DualShock route"},
        {"octoshock-2.2.2-digital", false, &plain, nullptr,
         "digital Octoshock ACK profile cannot qualify a Nymashock DualShock"},
        {nullptr, true, &plain, nullptr, "DualShock does not admit input retiming"},
        {nullptr, false, &pressed, nullptr, "physical Analog press is not qualified"},
        {nullptr, false, &pressed, "nymashock-1.29.0", nullptr},
    };
    for (const Case& c : cases) {
        reset_route();
        if (c.ack) setenv("PSX_INPUT_ROUTE_PAD_ACK_MODEL", c.ack, 1);
        if (c.clock) setenv("PSX_INPUT_UPDATE_CLOCK", kClock, 1);
        if (c.mode_model) setenv("PSX_INPUT_ROUTE_MODE_MODEL", c.mode_model, 1);
        const Outcome o = preload(*c.file);
        EXPECT_EQ(o.result, c.refusal ? 0 : 1) << o.err;
        EXPECT_EQ(o.err, c.refusal ? std::string("input route rejected: ") + c.refusal + "\n" : "");
        // Without this the ACK profile of one case would still be set in the next and would hide
        // the refusal that case is about.
        for (const char* v : kRouteVariables) unsetenv(v);
    }
}

// ---- Accepted-update replay ----

class UpdateReplay : public RouteTest {
protected:
    void SetUp() override {
        RouteTest::SetUp();
        // The array is global and outlives a test, so a gate word written by one test would
        // otherwise still be there in the next.
        std::memset(g_fake_guest_ram, 0, sizeof g_fake_guest_ram);
        // Starts with two neutral frames, which the replay demands, and has four frames in all,
        // the number the contexts file must match. The base SetUp has to run first, since it makes
        // the folder.
        route_ = write("neutral.route", digital_file({0xFFFF, 0xFFFF, 0xFFBF, 0xFFBF}));
    }
    std::string route_;
};

TEST_F(UpdateReplay, BadSettingsRefuseThePreloadSilently) {
    const std::string pressed_first = write("pressed.route", digital_file({0xFFBF, 0xFFFF, 0xFFFF}));
    // The second accepted row spells the same addresses in decimal and 8 as octal 010, and it sits
    // on the limits: the watchdog equals the last frame, number 9 is 31 and the last two numbers
    // are the largest 32-bit values.
    struct Case {
        const char* clock;
        const std::string* file;
        int accepted;
    } cases[] = {
        {kClock, &route_, 1},
        {"256,4,010,0x200,16,32,0,100,100,31,0xFFFFFFFF,4294967295", &route_, 1},
        {"0x100,4,8,0x200,0x10,0x20,0,100,50,0,7", &route_, 0},        // eleven numbers
        {"0x100,4,8,0x200,0x10,0x20,0,100,50,0,7,9,1", &route_, 0},    // thirteen
        {"0x100, 4,8,0x200,0x10,0x20,0,100,50,0,7,9", &route_, 0},     // a space after a comma
        {"0x100,4,8,0x200,0x10,0x20,0,100,101,0,7,9", &route_, 0},     // cfg8 above cfg7
        {"0x100,4,8,0x202,0x10,0x20,0,100,50,0,7,9", &route_, 0},      // gate not a multiple of 4
        {"0x101,4,8,0x200,0x10,0x20,0,100,50,0,7,9", &route_, 0},      // odd address
        {"0x100,4,8,0x200,0x10,0x20,0,60001,50,0,7,9", &route_, 0},    // last frame too far
        {"0x100,4,8,0x200,0x10,0x20,0,100,50,32,7,9", &route_, 0},     // cfg9 above 31
        {"0x100,4,8,0x200,0x10,0x20,0,100,50,0,7,4294967296", &route_, 0},
        {"0x100,4,8,0x200,0x10,0x20,0,100,50,0,7,9,", &route_, 0},
        {"+256,4,8,0x200,0x10,0x20,0,100,50,0,7,9", &route_, 0},
        {"0x,4,8,0x200,0x10,0x20,0,100,50,0,7,9", &route_, 0},
        {"09,4,8,0x200,0x10,0x20,0,100,50,0,7,9", &route_, 0},         // not octal
        {kClock, &pressed_first, 0},                                   // first two frames not neutral
    };
    for (const Case& c : cases) {
        reset_route();
        // An accepted case creates this log, and a preload that finds it already there ends the
        // process, so it is removed between cases.
        std::filesystem::remove(path("update-clock.jsonl"));
        setenv("PSX_INPUT_UPDATE_CLOCK", c.clock, 1);
        const Outcome o = preload(*c.file);
        EXPECT_EQ(o.result, c.accepted) << c.clock;
        // Unlike a bad route file, a bad setting gives no message; only the result and the state
        // tell it.
        EXPECT_EQ(o.err, "") << c.clock;
        EXPECT_EQ(debug_update_replay_enabled(), c.accepted) << c.clock;
        EXPECT_EQ(debug_pad_route_idle(), 1 - c.accepted) << c.clock;
    }
}

TEST_F(UpdateReplay, DecisionsFileReader) {
    // The first row shows what is tolerated: a tab or several spaces between the fields and a last
    // line without a newline. The header line itself needs its newline, as the last row shows.
    // Frames must rise, start above 0 and not pass the last frame, which is 100 here.
    struct Case {
        const char* text;
        int accepted;
        uint32_t count;
    } cases[] = {
        {"PSX-UPDATE-DECISIONS2\n5 1\n7\t0\n9  3", 1, 3},
        {"PSX-UPDATE-DECISIONS1\n", 1, 0},
        {"PSX-UPDATE-DECISIONS1\n5 2\n", 0, 0},      // open above the header's maximum
        {"PSX-UPDATE-DECISIONS2\n5 1 0\n", 0, 0},    // a third field
        {"PSX-UPDATE-DECISIONS2\n5 1\n5 0\n", 0, 0},  // frames do not rise
        {"PSX-UPDATE-DECISIONS2\n0 1\n", 0, 0},      // frame 0
        {"PSX-UPDATE-DECISIONS2\n101 1\n", 0, 0},    // past the last frame
        {"PSX-UPDATE-DECISIONS2\n5\n", 0, 0},
        {"PSX-UPDATE-DECISIONS2\n\n", 0, 0},
        {"PSX-UPDATE-DECISIONS2\n0x5 1\n", 0, 0},
        {"PSX-UPDATE-DECISIONS3\n", 0, 0},
        {"PSX-UPDATE-DECISIONS2", 0, 0},
    };
    for (const Case& c : cases) {
        // fmemopen takes a non-const pointer, but a stream opened with "r" does not write to the
        // text.
        std::FILE* f = fmemopen(const_cast<char*>(c.text), std::strlen(c.text), "r");
        // The count starts at 99 so that the header-only file proves that a 0 is really stored.
        uint32_t frames[256], open[256], count = 99;
        EXPECT_EQ(debug_route_read_decisions(f, 100, frames, open, &count), c.accepted) << c.text;
        if (c.accepted) EXPECT_EQ(count, c.count) << c.text;
        std::fclose(f);
    }
    // The long line holds the two valid fields 1 and 1 with 140 spaces between them, so its length
    // is the only thing to refuse.
    std::string many = "PSX-UPDATE-DECISIONS1\n", long_line = "PSX-UPDATE-DECISIONS1\n1" + std::string(140, ' ') + "1\n";
    // 257 rows, one more than the arrays of 256 can hold. The last frame is raised to 1000 below,
    // so that row 257 is not refused for its frame number.
    for (int i = 1; i <= 257; ++i) many += std::to_string(i) + " 0\n";
    for (const std::string& text : {many, long_line}) {
        std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        uint32_t frames[256], open[256], count = 0;
        EXPECT_EQ(debug_route_read_decisions(f, 1000, frames, open, &count), 0);
        std::fclose(f);
    }
}

TEST_F(UpdateReplay, RefreshPairsNeedTheGuardAndEachOther) {
    // Byte 8 holds the number of frames, 4, the same as in the neutral route.
    std::vector<uint8_t> contexts = {'P', 'S', 'X', 'C', 'T', 'X', '1', 0, 4, 0, 0, 0, 0, 0, 1, 0};
    const std::string contexts_file = write("ctx.bin", contexts);
    // Decision 2 on a frame needs decision 3 on the very next one: 5 and 6 pass, 5 and 7 do not,
    // and neither half is accepted alone. Even a proper pair is refused without the guard.
    struct Case {
        const char* decisions;
        bool guard;
        int accepted;
    } cases[] = {
        {"PSX-UPDATE-DECISIONS2\n5 2\n6 3\n", true, 1},
        {"PSX-UPDATE-DECISIONS2\n5 2\n6 3\n", false, 0},
        {"PSX-UPDATE-DECISIONS2\n5 2\n7 3\n", true, 0},
        {"PSX-UPDATE-DECISIONS2\n5 2\n", true, 0},
        {"PSX-UPDATE-DECISIONS2\n6 3\n", true, 0},
    };
    for (const Case& c : cases) {
        reset_route();
        std::filesystem::remove(path("update-clock.jsonl"));
        setenv("PSX_INPUT_UPDATE_CLOCK", kClock, 1);
        setenv("PSX_INPUT_UPDATE_CONTEXTS", contexts_file.c_str(), 1);
        setenv("PSX_INPUT_UPDATE_PROTECTED_RAW_MASK", "0x40", 1);
        if (c.guard) setenv("PSX_INPUT_UPDATE_REFRESH_GUARD", "0x100,4,0x200,0x300", 1);
        setenv("PSX_INPUT_UPDATE_DECISIONS", write_text("d.txt", c.decisions).c_str(), 1);
        const Outcome o = preload(route_);
        EXPECT_EQ(o.result, c.accepted) << c.decisions << c.guard;
        EXPECT_EQ(o.err, "");
        for (const char* v : kRouteVariables) unsetenv(v);
    }
    // A guard without the raw mask, a mask without contexts, and contexts that do not match the route.
    contexts[8] = 5;
    const std::string wrong_count = write("ctx5.bin", contexts);
    // Each entry is added to a valid clock, so the refusal comes from the entry. The fourth one
    // has matching contexts and fails on a mask that needs a seventeenth bit.
    const std::vector<std::vector<std::pair<const char*, std::string>>> refusals = {
        {{"PSX_INPUT_UPDATE_REFRESH_GUARD", "0x100,4,0x200,0x300"}},
        {{"PSX_INPUT_UPDATE_PROTECTED_RAW_MASK", "0x40"}},
        {{"PSX_INPUT_UPDATE_CONTEXTS", wrong_count}},
        {{"PSX_INPUT_UPDATE_CONTEXTS", contexts_file}, {"PSX_INPUT_UPDATE_PROTECTED_RAW_MASK", "0x10000"}},
        {{"PSX_INPUT_UPDATE_PREDICTOR", "next-accept"}},
    };
    for (const auto& settings : refusals) {
        reset_route();
        setenv("PSX_INPUT_UPDATE_CLOCK", kClock, 1);
        for (const auto& [name, value] : settings) setenv(name, value.c_str(), 1);
        EXPECT_EQ(preload(route_).result, 0) << settings[0].first;
        for (const char* v : kRouteVariables) unsetenv(v);
    }
}

TEST_F(UpdateReplay, PortOnePollsDeliverNeutralAndAreLogged) {
    setenv("PSX_INPUT_UPDATE_CLOCK", kClock, 1);
    setenv("PSX_INPUT_UPDATE_DECISIONS", write_text("d.txt", "PSX-UPDATE-DECISIONS1\n3 0\n").c_str(), 1);
    ASSERT_EQ(preload(route_).result, 1);
    // The observer gets the clock's last frame, 100, and not the four frames of the file.
    EXPECT_EQ(fake_route_observer().calls.front(), "init 100");
    sio_connect_pad(0);
    sio_connect_pad(1);
    sio_set_pad_state_slot(1, 0xFFEF);
    // kClock names address 0x200 as the gate, so the 2 written here is the gate value found in the
    // log below.
    g_fake_guest_ram[0x200] = 2;  // the gate word
    for (int frame = 0; frame < 4; ++frame) {
        s_frame_count = uint64_t(frame);
        // Frames 2 and 3 of the file press a button, yet the word stays neutral: with the accepted
        // count still at 0 the replay has not moved on through the file.
        EXPECT_EQ(debug_server_get_input_override(), 0xFFFF);
        // Puts a pressed button on the port on purpose. The reply FF FF after it proves that the
        // replay supplies the word at the poll itself.
        sio_set_pad_state_slot(0, 0xFFBF);
        EXPECT_EQ(sio_test::rx_of(exchange(0, kPoll)), (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
        // The replay leaves port 2 alone: its own word 0xFFEF comes back as EF FF.
        EXPECT_EQ(sio_test::rx_of(exchange(1, kPoll)), (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xEF, 0xFF}));
    }
    // The replay is still running, so the lines must already have reached the file without it
    // being closed.
    const std::string log = read_text(path("update-clock.jsonl"));
    // Eight exchanges took place but only the four on port 1 are logged.
    EXPECT_EQ(count_of(log, "{\"kind\":\"poll\","), 4) << log;
    EXPECT_NE(log.find("{\"kind\":\"poll\",\"frame\":0,\"accepted\":0,\"gate\":2,\"word\":65535}\n"), std::string::npos);
    EXPECT_NE(log.find("{\"kind\":\"measured_decision\",\"frame\":3,\"open\":0}\n"), std::string::npos) << log;
    EXPECT_EQ(count_of(fake_route_observer().calls.back(), "input FFFF"), 1);
}

TEST_F(UpdateReplay, InconsistenciesEndTheRunWithCodeFourAndTheWatchedWrites) {
    struct Case {
        const char* decisions;
        uint64_t frame;
        int pad_type;
        const char* reason;
    } cases[] = {
        {nullptr, 0, 1, "non-digital P1 poll"},
        {nullptr, 51, 0, "accepted-update watchdog"},
    };
    for (const Case& c : cases) {
        reset_route();
        // A folder for each case, run-1 and run-0, so that the second log does not meet the first.
        const std::string folder = path(std::string("run-") + char('0' + c.pad_type));
        std::filesystem::create_directory(folder);
        setenv("PSX_INPUT_ROUTE_CAPTURE_DIR", folder.c_str(), 1);
        setenv("PSX_INPUT_UPDATE_CLOCK", kClock, 1);
        ASSERT_EQ(preload(route_).result, 1);
        // Frame 51 is one past the watchdog limit of 50 in kClock with no update accepted; frame 0
        // leaves the pad type as the only fault.
        s_frame_count = c.frame;
        const std::string message = std::string("accepted-update replay failed: ") + c.reason;
        // EXPECT_EXIT runs the call in a child process, so the test itself goes on, and the files
        // the child wrote can be read afterwards.
        if (c.pad_type)
            EXPECT_EXIT(debug_server_update_poll(0, 0xFFFF, c.pad_type), testing::ExitedWithCode(4), message);
        else
            EXPECT_EXIT(debug_server_get_input_override(), testing::ExitedWithCode(4), message);
        const std::string log = read_text(folder + "/update-clock.jsonl");
        EXPECT_NE(log.find(std::string("{\"kind\":\"failure\",\"frame\":") + std::to_string(c.frame) +
                           ",\"accepted\":0,\"reason\":\"" + c.reason + "\"}\n"),
                  std::string::npos)
            << log;
        // The four watched addresses from kClock in decimal: 0x100, 0x200, 0x10 and 0x20. No write
        // follows them, since nothing wrote to these addresses.
        EXPECT_EQ(read_text(folder + "/update-failure-access.jsonl"),
                  "{\"watched\":256}\n{\"watched\":512}\n{\"watched\":16}\n{\"watched\":32}\n");
    }
}

// Outputs are only ever new files in the observation folder: an existing file
// or a link in the way is refused and left as it was.
TEST_F(UpdateReplay, AnExistingLogIsRefusedNotOverwritten) {
    setenv("PSX_INPUT_UPDATE_CLOCK", kClock, 1);
    const std::string kept = write_text("kept.txt", "keep");
    write_text("update-clock.jsonl", "keep");
    // Calls the function directly, because preload() would capture the error text inside the child
    // process and the pattern could not be matched.
    EXPECT_EXIT(debug_server_preload_input_route(route_.c_str()), testing::ExitedWithCode(3),
                "output update-clock.jsonl: File exists\ninput route observation failed: cannot create new output");
    EXPECT_EQ(read_text(path("update-clock.jsonl")), "keep");
    std::filesystem::remove(path("update-clock.jsonl"));
    // The link points to a file that exists, so an open that followed it would reach kept.txt; its
    // text is compared afterwards.
    ASSERT_EQ(symlink(kept.c_str(), path("update-clock.jsonl").c_str()), 0);
    EXPECT_EXIT(debug_server_preload_input_route(route_.c_str()), testing::ExitedWithCode(3), "File exists");
    EXPECT_EQ(read_text(kept), "keep");

    // Without an observation folder the log goes under the debug output root.
    unsetenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    const std::string root = path("out");
    std::filesystem::create_directory(root);
    setenv("PSX_DEBUG_OUT_DIR", root.c_str(), 1);
    // The two preloads above ran in child processes, so this process has no route yet and needs no
    // reset first.
    ASSERT_EQ(preload(route_).result, 1);
    EXPECT_TRUE(std::filesystem::exists(root + "/update-clock.jsonl"));
}

}  // namespace
