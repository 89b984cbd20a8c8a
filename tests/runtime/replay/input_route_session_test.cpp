/*
 * Drives the input route session through its C functions with fixture routes and checks what it
 * prints, returns and does to the pads. A test sets environment variables and a disc roster,
 * admits a route, then steps it: one release call yields one frame's pad word, and one boundary
 * call runs that frame's events and markers. A boundary result of -1 means carry on, while 0, 2
 * and 3 end the run. Session, observer and pad state is global, so the fixture resets it around
 * each test, and a test that admits a second route after a successful one resets the session
 * itself.
 */
#include "runtime/replay/input_route_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/device_harness/device_harness.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/replay/input_route_observer.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Settings that change what admission accepts or how a route plays. SetUp and TearDown clear them
// all, because a value inherited from the shell or left by an earlier test would alter the
// results. A variable that a new test sets belongs in this list too.
constexpr const char* kRouteVariables[] = {
    "PSX_INPUT_ROUTE_CAPTURE_DIR",  "PSX_INPUT_ROUTE_NEUTRAL_TAIL",       "PSX_INPUT_ROUTE_WATCH_U16",
    "PSX_INPUT_ROUTE_CARD1_SHA256", "PSX_INPUT_ROUTE_MODE_MODEL",         "PSX_INPUT_ROUTE_AXIS_MODEL",
    "PSX_INPUT_ROUTE_PORT2",        "PSX_INPUT_ROUTE_EXIT_AFTER_MARKERS", "PSX_INPUT_ROUTE_FULL_AUDIT",
};

std::string fixture(const std::string& name) {
    return std::string(test_paths::route_fixtures) + "/" + name;
}

// File scope is needed because the event executor is a plain function pointer with no context
// argument. SetUp empties it, and a test that runs events twice clears it in between.
std::vector<std::string> s_events;

// Accepts every event and logs it as kind:disc, with :path added when a path was passed. Kind 2 on
// disc 0 without a path becomes "2:0", the form the event order test compares against. Returning 1
// reports success to the session.
int recording_executor(uint8_t kind, uint8_t disc, const char* path, char*, size_t) {
    s_events.push_back(std::to_string(kind) + ":" + std::to_string(disc) + (path ? ":path" : ""));
    return 1;
}

// Reports failure by returning 0 and writing a text into the caller's buffer, cut to size. The
// session prints that text after "reason=" in its failure line.
int failing_executor(uint8_t, uint8_t, const char*, char* reason, size_t size) {
    std::snprintf(reason, size, "tray open failed");
    return 0;
}

// Gives each test an unarmed session, freshly reset devices and a one-disc roster, so that a test
// only states how it differs from that.
class InputRouteTest : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* v : kRouteVariables) unsetenv(v);
        input_route_session_reset_for_tests();
        device_harness::reset();
        // Set after the harness reset, which would otherwise come last and decide the counter. The
        // checkpoint in v3_mismatch.route also names cycle 5000, so in that test the difference
        // lies in RAM pages.
        device_harness::set_cycles(5000);
        sio_init();
        // A named string keeps the pointer in roster valid during the call below; c_str() on the
        // temporary that fixture() returns would dangle at the end of this statement.
        const std::string disc = fixture("disc.bin");
        const char* roster[] = {disc.c_str()};
        ASSERT_EQ(input_route_session_set_disc_roster(roster, 1), 1);
        // Routes that carry console events are refused at admission when no executor is set, so
        // the recording one is the default here.
        input_route_session_set_event_executor(recording_executor);
        s_events.clear();
    }
    void TearDown() override {
        for (const char* v : kRouteVariables) unsetenv(v);
        input_route_session_reset_for_tests();
        // Only TearDown resets the observer, so SetUp relies on the previous test having gone
        // through here. A test that starts a capture and then admits again must reset the observer
        // itself.
        input_route_observer_reset_for_tests();
    }

    // Admits `name`; returns what standard error said.
    std::string admit(const std::string& name, int* result = nullptr) {
        testing::internal::CaptureStdout();
        // Both streams are taken for this one call and given back before returning. GoogleTest
        // allows a single capture per stream at a time, so tests may start their own capture after
        // admit() but must not hold one while calling it.
        testing::internal::CaptureStderr();
        const int r = input_route_session_admit(fixture(name).c_str());
        out_ = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (result) *result = r;
        return err;
    }
    // Standard output of the latest admit() call; each call overwrites it, so check it before
    // admitting again.
    std::string out_;
};

// Builds the complete line, path and newline included. For "short record" and v1_short.route it
// ends in "v1_short.route)\n". Comparing it with all of standard error also proves that nothing
// else was printed.
std::string rejection(const std::string& why, const std::string& name) {
    return "input route rejected: " + why + " (" + fixture(name) + ")\n";
}

// Each row pairs a malformed or unsupported route with the reason admission must give. The
// prefixes v1, v2 and v3 group the rows by route format.
TEST_F(InputRouteTest, RefusalsNameTheirReasonAndArmNothing) {
    const struct {
        const char* file;
        const char* why;
    } cases[] = {
        {"missing.route", "cannot open"},
        {"short_header.route", "short header"},
        {"bad_magic.route", "unsupported route format"},
        {"v1_version.route", "header identity"},
        {"v1_frames.route", "frame count"},
        {"v1_sequence.route", "record sequence/reserved"},
        {"v1_reserved.route", "record sequence/reserved"},
        {"v1_short.route", "short record"},
        {"v1_trailing.route", "trailing bytes/read error"},
        {"v1_capacity.route", "step capacity"},
        {"v2_reserved.route", "frame count/reserved"},
        {"v2_mode_byte.route", "record sequence/button/reserved"},
        {"v2_mode.route", "physical Analog press is not qualified"},
        {"v3_anchor.route", "unsupported mandatory extension tag"},
        {"v3_power_on.route", "unsupported mandatory extension tag"},
        {"v3_end_marker.route", "marker kind"},
        {"v3_layout.route", "declared port layout not supported"},
        {"v3_no_disc_set.route", "console events require disc set"},
        {"v3_reset.route", "console reset event not supported"},
        {"v3_roster_count.route", "console event disc roster count"},
        {"v3_roster_digest.route", "console event disc roster digest"},
        {"v3_two_sequence.route", "two-port record sequence"},
        {"v3_two_reserved.route", "two-port record reserved"},
        {"v3_partial.route", "partial identity"},
        {"v3_long.route", "long route lacks capacity admission"},
    };
    // The session is not reset between rows. That works only because a refusal leaves it unarmed;
    // if one row armed a route, the next would fail with "a route is already armed" instead of its
    // own reason.
    for (const auto& c : cases) {
        // Starts at a value that neither success (1) nor refusal (0) uses, so the 0 expected below
        // must come from the call.
        int result = -1;
        EXPECT_EQ(admit(c.file, &result), rejection(c.why, c.file)) << c.file;
        EXPECT_EQ(result, 0) << c.file;
        // -1 means there is no override. It cannot be mistaken for input, since a pad word lies in
        // 0 to 0xFFFF and the return type is a wider signed integer.
        EXPECT_EQ(input_route_session_release_override(), -1) << c.file;
        EXPECT_EQ(input_route_session_boundary(), -1) << c.file;
        EXPECT_EQ(input_route_session_armed(), 0) << c.file;
    }
}

TEST_F(InputRouteTest, EventsNeedAnExecutorAndARosterItCanRead) {
    input_route_session_set_event_executor(nullptr);
    EXPECT_EQ(admit("v3_events.route"),
              rejection("console event executor not configured", "v3_events.route"));
    input_route_session_set_event_executor(recording_executor);
    // A disc set without events still needs the roster to match.
    const char* missing[] = {"/nonexistent/disc.bin"};
    // The setter accepts a path that does not exist and returns 1. The file is first missed at
    // admission, when its digest has to be compared with the one in the route, hence the separate
    // "unreadable" reason.
    ASSERT_EQ(input_route_session_set_disc_roster(missing, 1), 1);
    EXPECT_EQ(admit("v3_disc_only.route"),
              rejection("console event disc roster unreadable", "v3_disc_only.route"));
    const char* empty[] = {""};
    EXPECT_EQ(input_route_session_set_disc_roster(empty, 1), 0);
    // A null list is valid with a count of 0 but refused with a count of 9.
    EXPECT_EQ(input_route_session_set_disc_roster(nullptr, 0), 1);
    EXPECT_EQ(input_route_session_set_disc_roster(nullptr, 9), 0);
}

// Walks through the capture checks in turn: port layout, diagnostic-only settings, a finished
// capture in the folder, then the folder setting itself. Only the "0" case in the middle is
// admitted, so only that one needs a reset afterwards.
TEST_F(InputRouteTest, CaptureRequestsAreCheckedBeforeAnythingIsArmed) {
    const fs::path dir = fs::current_path() / "capture";
    fs::create_directories(dir);
    setenv("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.c_str(), 1);
    EXPECT_EQ(admit("v3_two.route"), rejection("two-port release capture is not supported", "v3_two.route"));

    // The value is judged by its text, not as a number: "00" is refused although it equals zero,
    // while plain "0" passes below.
    setenv("PSX_INPUT_ROUTE_NEUTRAL_TAIL", "00", 1);
    EXPECT_EQ(
        admit("v1_three.route"),
        "input route rejected: PSX_INPUT_ROUTE_NEUTRAL_TAIL needs the diagnostic product; a release product "
        "honours PSX_INPUT_ROUTE_CAPTURE_DIR and PSX_INPUT_ROUTE_CAPTURE_EVERY only (" +
            fixture("v1_three.route") + ")\n");
    // "0" is allowed, and the run is observed.
    setenv("PSX_INPUT_ROUTE_NEUTRAL_TAIL", "0", 1);
    int result = 0;
    EXPECT_EQ(admit("v1_three.route", &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_NE(out_.find("input_route_capture: product=release frames=3\n"), std::string::npos) << out_;
    unsetenv("PSX_INPUT_ROUTE_NEUTRAL_TAIL");
    // The admission above armed a route and started the observer. Without both resets the next
    // admit() would be refused as already armed and never reach the check for a finished capture.
    input_route_session_reset_for_tests();
    input_route_observer_reset_for_tests();

    // complete.json marks a folder as finished. The temporary stream closes at the end of this
    // statement, so the file is on disk before admission looks for it.
    std::ofstream(dir / "complete.json") << "{}\n";
    EXPECT_EQ(admit("v1_three.route"),
              rejection("the capture directory already holds a finished capture", "v1_three.route"));
    setenv("PSX_INPUT_ROUTE_CAPTURE_DIR", "", 1);
    EXPECT_EQ(admit("v1_three.route"),
              rejection("the capture directory or interval is not valid", "v1_three.route"));
    EXPECT_EQ(input_route_session_release_override(), -1);
}

// The refusal must not disturb the armed route: the word released afterwards, 0xFFFE, is still the
// first frame of v1_three.route.
TEST_F(InputRouteTest, ASecondAdmissionIsRefused) {
    EXPECT_EQ(admit("v1_three.route"), "");
    EXPECT_EQ(out_, "input_route_preloaded: start_frame=0 frames=3 steps=3 format=PSXRTI1 product=release\n");
    EXPECT_EQ(admit("v3_digital.route"), rejection("a route is already armed", "v3_digital.route"));
    EXPECT_EQ(input_route_session_release_override(), 0xFFFE) << "the first route still plays";
}

// Capacity is counted in steps, not frames. A million equal records need one step, whereas 131072
// records with no equal neighbours need 131072 steps and are still admitted. v1_capacity.route in
// the refusal table covers a route that needs too many.
TEST_F(InputRouteTest, EqualRecordsFoldIntoSteps) {
    EXPECT_EQ(admit("v1_million.route"), "");
    EXPECT_NE(out_.find("frames=1000000 steps=1 "), std::string::npos) << out_;
    input_route_session_reset_for_tests();
    EXPECT_EQ(admit("v3_capacity.route"), "");
    EXPECT_NE(out_.find("frames=131072 steps=131072 format=PSXRTI3"), std::string::npos) << out_;
}

// Entries that may be skipped must leave no trace: the route is admitted, and neither an identity,
// a marker nor a checkpoint is reported.
TEST_F(InputRouteTest, SkippableReplayEntriesAreSkipped) {
    int result = 0;
    EXPECT_EQ(admit("v3_skipped.route", &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_NE(out_.find("input_route_extension: identity=absent markers=0 checkpoints=0"), std::string::npos);
}

// Admission and the identity check are separate steps. A route with a foreign identity is admitted
// without complaint, and only verify_identity refuses it, by returning 0 and listing the fields
// that differ. There is no BIOS row in the expected text because that field matches.
TEST_F(InputRouteTest, ARecordedIdentityIsAlwaysRefused) {
    input_route_session_set_product("SLUS-00002", fixture("disc.bin").c_str(), "/bios/otherbios.bin");
    EXPECT_EQ(admit("v3_identity.route"), "");
    EXPECT_NE(out_.find("identity=present"), std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_EQ(input_route_session_verify_identity(0, 0), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // The first word is the disc digest recorded in the route and the second is the digest of
    // disc.bin. Reading them from a fixture lets the disc files change without editing the
    // expected text.
    std::ifstream digests(fixture("digests.txt"));
    std::string route_digest, disc_digest;
    digests >> route_digest >> disc_digest;
    // BIOS names compare without case; the disc digest of a plain file is its SHA-256.
    EXPECT_EQ(err,
              "quelvaron: input route refused: it was recorded on a different product\n"
              "  pin        route=0123456789abcdef0123456789abcdef01234567  product=(none: built outside a "
              "quelvaron git checkout)\n"
              "  disc       route=SLUS-00001  product=SLUS-00002\n"
              "  boot       route=hle  product=lle\n"
              "  disc hash  route=" +
                  route_digest + "  product=" + disc_digest + "\n");
}

// Pad words are active low: 0xFFFE has bit 0 clear, 0xFFFD bit 1 and 0xFFFB bit 2. After the third
// frame the route answers 0xFFFF, nothing pressed, rather than -1, so it keeps control of the
// port.
TEST_F(InputRouteTest, AThreeFrameRouteDrivesThreeFramesThenStaysNeutral) {
    ASSERT_EQ(admit("v1_three.route"), "");
    const int32_t want[] = {0xFFFE, 0xFFFD, 0xFFFB, 0xFFFF, 0xFFFF};
    for (int32_t w : want) EXPECT_EQ(input_route_session_release_override(), w);
    EXPECT_EQ(input_route_session_owns_ports(), 1) << "a version 1 route drives port 1 as its digital pad";
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    EXPECT_EQ(sio_get_pad_config_capable(0), 0);
    // Five words were released but only three count as consumed; the neutral ones past the end do
    // not.
    EXPECT_EQ(debug_server_input_route_consumed(), 3u);
}

// Plays one stick route under both axis models. They differ in the first byte only, 254 by default
// against 255 with octoshock-byte, while 0, 64 and 128 come out the same.
TEST_F(InputRouteTest, DualShockSticksArePairSwappedAndRescaled) {
    const struct {
        const char* axis_model;
        uint8_t sticks[4];
    } cases[] = {{nullptr, {254, 0, 64, 128}}, {"octoshock-byte", {255, 0, 64, 128}}};
    for (const auto& c : cases) {
        input_route_session_reset_for_tests();
        // Has to be set before admission, and is removed at the end of the pass so that no pass
        // inherits the model of the one before.
        if (c.axis_model) setenv("PSX_INPUT_ROUTE_AXIS_MODEL", c.axis_model, 1);
        ASSERT_EQ(admit("v2_sticks.route"), "");
        EXPECT_EQ(sio_get_pad_connected(0), 1);
        EXPECT_EQ(sio_get_pad_config_capable(0), 1);
        // Takes two calls per frame: the first gives the button word and the second is handed that
        // word and puts buttons and sticks on the pad. 0xFFBF has bit 6 clear.
        const int32_t word = input_route_session_release_override();
        EXPECT_EQ(word, 0xFFBF);
        EXPECT_EQ(input_route_session_release_dualshock((uint16_t)word), 1);
        uint8_t sticks[4];
        sio_get_pad_sticks(0, sticks);
        EXPECT_EQ(std::vector<int>(sticks, sticks + 4), std::vector<int>(c.sticks, c.sticks + 4));
        EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFBF);
        // Past the end the pad is neutral and centred.
        input_route_session_release_dualshock((uint16_t)input_route_session_release_override());
        sio_get_pad_sticks(0, sticks);
        EXPECT_EQ(std::vector<int>(sticks, sticks + 4), std::vector<int>(4, 128));
        unsetenv("PSX_INPUT_ROUTE_AXIS_MODEL");
    }
}

// Admits three routes in a row and checks the ports after each: a DualShock route with a neutral
// second pad, a two-port digital route, and a one-port digital route.
TEST_F(InputRouteTest, PortsAreSetUpPerRouteKind) {
    setenv("PSX_INPUT_ROUTE_PORT2", "dualshock-neutral", 1);
    ASSERT_EQ(admit("v3_dual.route"), "");
    EXPECT_EQ(sio_get_pad_connected(1), 1);
    EXPECT_EQ(sio_get_pad_config_capable(1), 1);
    // The session connects the extra pad here but does not claim the ports, unlike the two-port
    // route below.
    EXPECT_EQ(input_route_session_owns_ports(), 0);
    unsetenv("PSX_INPUT_ROUTE_PORT2");

    input_route_session_reset_for_tests();
    ASSERT_EQ(admit("v3_two.route"), "");
    EXPECT_EQ(input_route_session_owns_ports(), 1);
    EXPECT_EQ(input_route_session_port_count(), 2u);
    EXPECT_EQ(sio_get_pad_connected(1), 1);
    EXPECT_EQ(sio_get_pad_config_capable(0), 0);
    // One frame of a two-port route needs two calls: this one returns the word for port 1, and
    // release_port2 then hands out the word for port 2, here 0xFFF7 with bit 3 clear.
    EXPECT_EQ(input_route_session_release_override(), 0xFFFE);
    int32_t port2 = 0;
    EXPECT_EQ(input_route_session_release_port2(&port2), 1);
    EXPECT_EQ(port2, 0xFFF7);

    input_route_session_reset_for_tests();
    ASSERT_EQ(admit("v3_digital.route"), "");
    // The previous route had connected port 2, so 0 here shows that nothing of the two-port set-up
    // carries over.
    EXPECT_EQ(sio_get_pad_connected(1), 0);
    EXPECT_EQ(input_route_session_release_port2(&port2), 0);
}

// The first boundary belongs to frame 0, where this route has nothing to do; both events and the
// marker sit on frame 1.
TEST_F(InputRouteTest, EventsRunInFileOrderBeforeTheMarker) {
    ASSERT_EQ(admit("v3_events.route"), "");
    EXPECT_EQ(input_route_session_boundary(), -1) << "frame 0: nothing";
    EXPECT_TRUE(s_events.empty());
    testing::internal::CaptureStdout();
    EXPECT_EQ(input_route_session_boundary(), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_events, (std::vector<std::string>{"2:0", "3:1"}));
    // Holds the SHA-256 and the cycle count that the marker line must show for the RAM and clock
    // as SetUp leaves them. A change to the cycle value in SetUp needs a matching change in this
    // file.
    std::ifstream zero(fixture("zero_ram.txt"));
    std::string sha, cycle;
    zero >> sha >> cycle;
    EXPECT_EQ(out, "input_route_marker: frame=1 kind=gameplay cycle=" + cycle + " ram_sha256=" + sha +
                       " checkpoint=match\ninput_route_markers_complete: markers=1 result=match\n");
}

TEST_F(InputRouteTest, AFailedEventDisarmsTheRouteWithCode2) {
    input_route_session_set_event_executor(failing_executor);
    ASSERT_EQ(admit("v3_events.route"), "");
    // Passes frame 0, which has no events. The failure comes with the next call, on frame 1.
    input_route_session_boundary();
    testing::internal::CaptureStderr();
    EXPECT_EQ(input_route_session_boundary(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "input route event failed: frame=1 kind=2 disc=0 reason=tray open failed\n");
    EXPECT_EQ(input_route_session_armed(), 0);
    // After the failure the session is disarmed, so a further boundary reports -1 instead of
    // running the event again.
    EXPECT_EQ(input_route_session_boundary(), -1);
}

TEST_F(InputRouteTest, ADiscReplacedAfterAdmissionFailsItsEvent) {
    const fs::path disc = fs::current_path() / "swap.bin";
    // Works on a copy because the test alters the disc afterwards, and the shared fixture must
    // keep its digest for the other tests.
    fs::copy_file(fixture("disc.bin"), disc, fs::copy_options::overwrite_existing);
    const std::string path = disc.string();
    const char* roster[] = {path.c_str()};
    ASSERT_EQ(input_route_session_set_disc_roster(roster, 1), 1);
    ASSERT_EQ(admit("v3_select.route"), "");
    // Appending changes the digest that admission had checked. The temporary stream is closed at
    // the end of the statement, so the boundary below reads the longer file.
    std::ofstream(disc, std::ios::app) << "changed";
    testing::internal::CaptureStderr();
    EXPECT_EQ(input_route_session_boundary(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "input route event failed: frame=0 kind=4 disc=1 reason=disc changed after admission\n");
    // An empty log proves that the disc is checked again before the executor is called, so a
    // changed disc never reaches it.
    EXPECT_TRUE(s_events.empty());
}

// With the variable set to "1", the boundary that passes the last marker returns the verdict: 0
// when all matched, 3 on a mismatch. Earlier markers still return -1, as the first call shows. A
// marker without a recorded checkpoint prints "unrecorded" and does not spoil the match.
TEST_F(InputRouteTest, MarkerVerdictEndsTheRunWhenAsked) {
    setenv("PSX_INPUT_ROUTE_EXIT_AFTER_MARKERS", "1", 1);
    ASSERT_EQ(admit("v3_markers.route"), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(input_route_session_boundary(), -1);
    EXPECT_EQ(input_route_session_boundary(), 0) << "all matched";
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("frame=0 kind=menu"), std::string::npos) << out;
    EXPECT_NE(out.find("frame=1 kind=gameplay"), std::string::npos) << out;
    EXPECT_NE(out.find("checkpoint=unrecorded\ninput_route_markers_complete: markers=2 result=match\n"),
              std::string::npos)
        << out;

    input_route_session_reset_for_tests();
    ASSERT_EQ(admit("v3_mismatch.route"), "");
    testing::internal::CaptureStdout();
    // The mismatch line lists at most 16 page addresses and then the total. Here 0x003000 to
    // 0x012000 in steps of 0x1000 are 16 pages, and "... (17)" says that one more differs.
    EXPECT_EQ(input_route_session_boundary(), 3);
    const std::string miss = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        miss.find(
            "checkpoint=mismatch\ninput_route_marker_expected: frame=0 cycle=5000 ram_sha256=2d711642"
            "b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881 differing_pages=0x003000,0x004000,"
            "0x005000,0x006000,0x007000,0x008000,0x009000,0x00A000,0x00B000,0x00C000,0x00D000,0x00E000,"
            "0x00F000,0x010000,0x011000,0x012000,... (17)\n"),
        std::string::npos)
        << miss;
}

// Asking for an exit has no effect on a route without markers, as there is no verdict to wait for.
TEST_F(InputRouteTest, ExitAfterMarkersNeedsMarkers) {
    setenv("PSX_INPUT_ROUTE_EXIT_AFTER_MARKERS", "1", 1);
    ASSERT_EQ(admit("v3_digital.route"), "");
    EXPECT_EQ(input_route_session_boundary(), -1) << "no markers: the boundary does not run";
    input_route_session_reset_for_tests();
    setenv("PSX_INPUT_ROUTE_EXIT_AFTER_MARKERS", "yes", 1);
    ASSERT_EQ(admit("v3_markers.route"), "");
    // Captured only to keep the marker lines out of the test log; the text is dropped below.
    testing::internal::CaptureStdout();
    input_route_session_boundary();
    EXPECT_EQ(input_route_session_boundary(), -1) << "only \"1\" ends the run";
    testing::internal::GetCapturedStdout();
}

TEST_F(InputRouteTest, EventReceiptsAreOneNewFileOfLines) {
    // Admitted before the capture folder is set, so this admission does not start an observed
    // capture. The receipt calls still pick up the folder and the audit switch, both set later.
    ASSERT_EQ(admit("v3_events.route"), "");
    const fs::path dir = fs::current_path() / "receipts";
    fs::create_directories(dir);
    setenv("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.c_str(), 1);
    const CdromRouteObservation after{1, 0, 0, 0};
    // With the audit off the call counts as a success but must write nothing, which the missing
    // file confirms.
    EXPECT_EQ(input_route_session_event_receipt(2, 0, 1, 7, 99, 0, &after, "", 0, ""), 1) << "full audit off";
    EXPECT_FALSE(fs::exists(dir / "disc-events.jsonl"));
    setenv("PSX_INPUT_ROUTE_FULL_AUDIT", "1", 1);
    // With the audit on, a receipt needs a current boundary to refer to, so it is refused until
    // one has run.
    EXPECT_EQ(input_route_session_event_receipt(2, 0, 1, 7, 99, 0, &after, "", 0, ""), 0)
        << "before boundary 1";
    input_route_session_boundary();
    s_events.clear();
    // Starts at 9 so that the 0 expected for frame must have been written by the call.
    uint32_t frame = 9, event = 9;
    EXPECT_EQ(input_route_session_event_position(&frame, &event), 1);
    EXPECT_EQ(frame, 0u);
    EXPECT_EQ(input_route_session_event_receipt(2, 0, 1, 7, 99, 0, &after, "a\"b\\c\x01", 1, "why"), 1);
    // Nothing has closed the receipt file yet, so reading the line here also requires that each
    // receipt is on disk when its call returns.
    std::ifstream in(dir / "disc-events.jsonl");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(
        line,
        "{\"source_input_frame\":1,\"route_boundary\":0,\"runtime_frame\":7,\"phase\":\"before_next_input\","
        "\"ordinal\":0,\"event\":2,\"disc_index\":0,\"cycle\":99,\"result\":1,\"tray_open_before\":0,"
        "\"tray_open_after\":1,\"media_ready_after\":0,\"actual_sectors\":0,\"actual_tracks\":0,"
        "\"actual_source_available\":1,\"actual_bin_path\":\"a\\\"b\\\\c\\u0001\",\"reason\":\"why\"}");

    // A second run into the same folder may not take over the first one's file.
    input_route_session_reset_for_tests();
    ASSERT_EQ(admit("v3_events.route"), "");
    input_route_session_boundary();
    EXPECT_EQ(input_route_session_event_receipt(2, 0, 1, 7, 99, 0, &after, "", 0, ""), 0);
}

// A checkpoint can be taken only while no steps are loaded, so the test first shows the refusal
// and then resets the session. After the refused call the structure does not pass validation
// either.
TEST_F(InputRouteTest, SessionCheckpointsFollowTheirRules) {
    ASSERT_EQ(admit("v3_markers.route"), "");
    InputRouteSessionCheckpoint c{};
    EXPECT_EQ(input_route_session_checkpoint_get(&c), 0) << "refused while steps are loaded";
    EXPECT_EQ(input_route_session_checkpoint_validate(&c), 0);
    input_route_session_reset_for_tests();
    ASSERT_EQ(input_route_session_checkpoint_get(&c), 1);
    EXPECT_EQ(input_route_session_checkpoint_validate(&c), 1);
    EXPECT_EQ(input_route_session_checkpoint_restore(&c, "", 0), 1);
    // The three bytes form one receipt line, but this session has run no events, so the counts
    // cannot agree.
    EXPECT_EQ(input_route_session_checkpoint_restore(&c, "{}\n", 3), 0) << "more receipt lines than events";
    // all_matched is a flag, and validation rejects a value outside 0 and 1.
    c.all_matched = 2;
    EXPECT_EQ(input_route_session_checkpoint_validate(&c), 0);
    // No receipt was written in this test; a flush with nothing to write still succeeds.
    EXPECT_EQ(input_route_session_checkpoint_flush(), 1);
}

TEST_F(InputRouteTest, RecordingIsRefused) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(input_route_session_record_begin("out.route"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "input route recording refused: recording needs the diagnostic product (out.route)\n");
    EXPECT_EQ(input_route_session_recording(), 0);
    char status[32];
    // The result is the length without the terminating null: "recording" in quotes is 11
    // characters, the colon 1 and false 5, which makes 17.
    EXPECT_EQ(input_route_session_record_status(status, sizeof status), 17);
    EXPECT_STREQ(status, "\"recording\":false");
}

// Looks at the kind and the text length; the digest value itself is compared in
// ARecordedIdentityIsAlwaysRefused. The buffer needs 65 bytes for 64 hex digits and the null.
TEST_F(InputRouteTest, AssetDigestOfAPlainFileIsItsSha256) {
    int32_t kind = 0;
    char text[65] = {};
    ASSERT_EQ(input_route_session_asset_digest(fixture("disc.bin").c_str(), &kind, text), 1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(std::strlen(text), 64u);
    EXPECT_EQ(input_route_session_asset_digest("/nonexistent", &kind, text), 0);
}

TEST_F(InputRouteTest, DebugServerReadersNeedAnAdmittedVersion3Route) {
    // Allocated at full capacity because the readers take a bare pointer and no size.
    std::vector<InputRouteStep> steps(kInputRouteCapacitySteps);
    uint32_t n = 0, frames = 0;
    std::FILE* f = std::fopen(fixture("v3_two.route").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(admit("v3_digital.route"), "");
    // The admitted route and the file being read are different ones: admitting v3_digital.route
    // opens the readers, and v3_two.route then fails in the one-port reader but loads in the
    // two-port one. Both return null on success and the reason otherwise.
    EXPECT_STREQ(input_route_session_read_v3_digital(f, steps.data(), &n, &frames),
                 "DualShock records not admitted");
    // The failed read has moved the file position, and the next reader must start at the header.
    std::rewind(f);
    EXPECT_EQ(input_route_session_read_v3_two_digital(f, steps.data(), &n, &frames), nullptr);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(frames, 2u);
    EXPECT_EQ(steps[0].port2, 0xFFF7);
    std::fclose(f);
}

// Another player (the debug host's preload) plays admitted routes: admission
// still checks the file whole and arms it, with a capture folder too, but the
// session neither observes nor plays it nor touches the ports.
TEST_F(InputRouteTest, AnExternalPlayerTakesTheAdmittedRouteWithoutPlayingIt) {
    // The process id keeps test runs in parallel apart. The folder has to start empty, as the
    // check at the end takes any file in it as a sign that the session observed the route.
    const std::string capture = (fs::temp_directory_path() / ("route_external_" + std::to_string(getpid()))).string();
    fs::create_directories(capture);
    setenv("PSX_INPUT_ROUTE_CAPTURE_DIR", capture.c_str(), 1);
    input_route_session_set_external_player(1);
    // The extra bytes sit after the last record, so this refusal shows that the file is still read
    // to its end.
    EXPECT_EQ(admit("v1_trailing.route"), rejection("trailing bytes/read error", "v1_trailing.route"));
    ASSERT_EQ(admit("v3_two.route"), "");
    EXPECT_EQ(out_.find("input_route_preloaded"), std::string::npos) << out_;
    // Armed with its port count known, yet there is no override and the ports are not owned. The
    // same route without an external player owns both ports and releases 0xFFFE first.
    EXPECT_EQ(input_route_session_armed(), 1);
    EXPECT_EQ(input_route_session_port_count(), 2u);
    EXPECT_EQ(input_route_session_owns_ports(), 0);
    EXPECT_EQ(input_route_session_release_override(), -1);
    EXPECT_EQ(sio_get_pad_connected(1), 0);
    EXPECT_TRUE(fs::is_empty(capture));
    fs::remove_all(capture);
}

}  // namespace
