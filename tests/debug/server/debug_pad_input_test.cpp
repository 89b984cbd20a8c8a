/*
 * Sends pad commands to a running debug server and checks what the emulator side then gets from
 * its input polls. Requests go out as JSON bodies through ask, while polls, the frame counter and
 * direct calls run inside debug_test_on_emu. The server's input state outlives a test, so SetUp
 * clears the overrides and the route and sets the frame counter back to 0. Polling a port's word
 * uses up one count of a press or of a route step, so the number and order of polls matter. A word
 * of -1 means that nothing overrides the pad.
 */
#include "debug/server/debug_pad_input.h"
#include "tests/debug/server/debug_test_client.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

extern "C" uint64_t s_frame_count;

namespace {

const std::string kOk = "\"ok\":true";

class PadInput : public ::testing::Test {
protected:
    void SetUp() override {
        debug_test_start_server();
        ask("\"cmd\":\"clear_input\",\"id\":0");
        ask("\"cmd\":\"input_route_clear\",\"id\":0");
        debug_test_on_emu([] { s_frame_count = 0; });
    }
    static std::string ask(const std::string& body) { return debug_test_ask(body); }
    // Returns the message from its first character to the last quote of the reply, so error has to
    // be the final string there. A reply without an error comes back whole, which lets a failed
    // comparison show what the server answered.
    static std::string error_of(const std::string& body) {
        const std::string reply = ask(body);
        const size_t at = reply.find("\"error\":\"");
        return at == std::string::npos ? reply : reply.substr(at + 9, reply.rfind('"') - at - 9);
    }
    // Port 1's word for the next `polls` polls.
    static std::vector<int> port1(int polls) {
        std::vector<int> words;
        // The lambda fills words by reference, so debug_test_on_emu has to finish it before
        // returning; overrides relies on the same.
        debug_test_on_emu([&] {
            for (int i = 0; i < polls; ++i) words.push_back(debug_server_get_input_override());
        });
        return words;
    }
    static DebugPadOverrides overrides() {
        DebugPadOverrides o{};
        debug_test_on_emu([&] { debug_pad_overrides_get(&o); });
        return o;
    }
};

TEST_F(PadInput, PressCountsPollsAndSetInputHoldsUntilCleared) {
    // 65503 is 0xFFDF. With no frames key the press lasts two polls, so the third returns -1.
    ask("\"cmd\":\"press\",\"id\":1,\"buttons\":65503");
    EXPECT_EQ(port1(3), (std::vector<int>{0xFFDF, 0xFFDF, -1}));
    // A quoted word is read as hex, with or without 0x and in upper or lower case, and a bare
    // number as decimal. All three spellings mean 0xFFDF.
    for (const char* buttons : {"\"FFDF\"", "65503", "\"0xffdf\""}) {
        SCOPED_TRACE(buttons);
        ASSERT_NE(ask(std::string("\"cmd\":\"set_input\",\"id\":2,\"buttons\":") + buttons).find(kOk), std::string::npos);
        EXPECT_EQ(port1(4), (std::vector<int>(4, 0xFFDF)));
        ask("\"cmd\":\"clear_input\",\"id\":3,\"port\":1");
        EXPECT_EQ(port1(1), (std::vector<int>{-1}));
    }
    ask("\"cmd\":\"press\",\"id\":4,\"buttons\":\"0x20\",\"port\":2,\"frames\":1");
    debug_test_on_emu([] {
        EXPECT_EQ(debug_server_get_input_override_port2(), 0x20);
        EXPECT_EQ(debug_server_get_input_override_port2(), -1);
        EXPECT_EQ(debug_server_get_input_override(), -1);
    });
}

TEST_F(PadInput, RefusedOverridesChangeNothing) {
    ask("\"cmd\":\"set_input\",\"id\":1,\"buttons\":\"FFFE\",\"connected\":1,\"pad_type\":1");
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {"\"cmd\":\"set_input\",\"id\":2,\"buttons\":\"FFFD\",\"connected\":2",
         "connected must be -1 (automatic), 0, or 1"},
        {"\"cmd\":\"set_input\",\"id\":3,\"layer\":\"host\",\"connected\":2", "connected must be -1 (automatic), 0, or 1"},
        {"\"cmd\":\"set_input\",\"id\":4,\"pad_type\":1", "missing buttons"},
        {"\"cmd\":\"set_input\",\"id\":5,\"buttons\":1,\"pad_type\":3", "pad_type must be -1 (automatic), 0, 1, or 2"},
        {"\"cmd\":\"press\",\"id\":6,\"buttons\":1,\"connected\":-2", "connected must be -1 (automatic), 0, or 1"},
        {"\"cmd\":\"press\",\"id\":7", "missing buttons"},
        {"\"cmd\":\"press\",\"id\":8,\"buttons\":1,\"pad_type\":-2", "pad_type must be -1 (automatic), 0, 1, or 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.body), c.error) << c.body;
    // Validation comes before any write: the second case names the host layer, yet host_layer is
    // still 0, and the word is still the FFFE that none of the refused requests carry.
    const DebugPadOverrides o = overrides();
    EXPECT_EQ(o.override_p1, 0xFFFE);
    EXPECT_EQ(o.pad_type, 1);
    EXPECT_EQ(o.host_layer, 0);
    debug_test_on_emu([] {
        EXPECT_EQ(debug_server_get_pad_connected_override(0), 1);
        // The index counts ports from 0, so 2 is out of range and reads as automatic.
        EXPECT_EQ(debug_server_get_pad_connected_override(2), -1);
    });
}

TEST_F(PadInput, SticksTriggersAndTheHostLayer) {
    ask("\"cmd\":\"set_input\",\"id\":1,\"buttons\":\"FFFF\",\"lx\":0,\"lt\":40");
    debug_test_on_emu([] {
        uint32_t axes = 0;
        int lt = -1, rt = -1;
        EXPECT_EQ(debug_server_get_axis_override(&axes), 1);
        // lx is the lowest byte and ry the highest. Axes that the request does not name rest at
        // the centre, 0x80, so lx 0 alone gives 0x80808000.
        EXPECT_EQ(axes, 0x80808000u);
        EXPECT_EQ(debug_server_get_trigger_override(&lt, &rt), 1);
        EXPECT_EQ(lt, 40);
        EXPECT_EQ(rt, 0);
    });
    // A new set_input replaces the earlier stick override instead of adding to it, and a trigger
    // of 300 is limited to 255.
    ask("\"cmd\":\"set_input\",\"id\":2,\"buttons\":\"FFFF\",\"rt\":300");
    debug_test_on_emu([] {
        int lt = -1, rt = -1;
        EXPECT_EQ(debug_server_get_axis_override(nullptr), 0) << "no stick key: the stick override is off";
        EXPECT_EQ(debug_server_get_trigger_override(&lt, &rt), 1);
        EXPECT_EQ(rt, 255);
    });
    ask("\"cmd\":\"set_input\",\"id\":3,\"layer\":\"host\",\"buttons\":\"FFBF\",\"ry\":7,\"rt\":9");
    debug_test_on_emu([] {
        uint16_t buttons = 0;
        uint32_t axes = 0;
        uint8_t lt = 1, rt = 0;
        EXPECT_EQ(debug_server_get_host_pad(&buttons, &axes, &lt, &rt), 1);
        EXPECT_EQ(buttons, 0xFFBF);
        EXPECT_EQ(axes, 0x07808080u);
        EXPECT_EQ(lt, 0);
        EXPECT_EQ(rt, 9);
    });
    ask("\"cmd\":\"clear_input\",\"id\":4,\"port\":1");
    // Clearing port 1 also drops the host-layer pad. Null outputs are accepted when just the
    // return value matters.
    debug_test_on_emu([] { EXPECT_EQ(debug_server_get_host_pad(nullptr, nullptr, nullptr, nullptr), 0); });
}

TEST_F(PadInput, AppendAndStartRefusals) {
    EXPECT_EQ(error_of("\"cmd\":\"input_route_start\",\"id\":1"), "input route is empty");
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {"\"cmd\":\"input_route_append\",\"id\":2,\"frames\":0,\"buttons\":1", "frames must be positive"},
        {"\"cmd\":\"input_route_append\",\"id\":3,\"frames\":1,\"buttons\":-1", "buttons must be a 16-bit pad word"},
        {"\"cmd\":\"input_route_append\",\"id\":4,\"frames\":1,\"buttons\":65536", "buttons must be a 16-bit pad word"},
        {"\"cmd\":\"input_route_append\",\"id\":5,\"frames\":1", "buttons must be a 16-bit pad word"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.body), c.error) << c.body;
    debug_test_on_emu([] {  // outside a request the handler's reply goes nowhere
        for (int i = 0; i < 4095; ++i) handle_input_route_append(6, "{\"frames\":1,\"buttons\":65535}");
    });
    // The refused appends added no steps: 4,095 direct calls and this one make exactly 4,096, the
    // capacity.
    EXPECT_EQ(ask("\"cmd\":\"input_route_append\",\"id\":6,\"frames\":1,\"buttons\":65535"),
              "{\"id\":6,\"ok\":true,\"steps\":4096}\n\n");
    EXPECT_EQ(error_of("\"cmd\":\"input_route_append\",\"id\":7,\"frames\":1,\"buttons\":1"), "input route is full");
    EXPECT_EQ(error_of("\"cmd\":\"input_route_start\",\"id\":8,\"port\":3"), "port must be 1 or 2");
    EXPECT_EQ(error_of("\"cmd\":\"input_route_start\",\"id\":9,\"after_load\":1,\"at_frame\":5"),
              "after_load must be 0 or 1 and cannot combine with at_frame");
    EXPECT_EQ(error_of("\"cmd\":\"input_route_start\",\"id\":10,\"after_load\":2"),
              "after_load must be 0 or 1 and cannot combine with at_frame");
    ask("\"cmd\":\"input_route_start\",\"id\":11");
    // The route is still full here, so this reply also shows that the active check comes before
    // the full check.
    EXPECT_EQ(error_of("\"cmd\":\"input_route_append\",\"id\":12,\"frames\":1,\"buttons\":1"), "input route is active");
}

TEST_F(PadInput, RoutePlaysItsStepsThenGivesWayToTheOverride) {
    ask("\"cmd\":\"input_route_append\",\"id\":1,\"frames\":3,\"buttons\":65471");
    ask("\"cmd\":\"input_route_append\",\"id\":2,\"frames\":2,\"buttons\":65535");
    // Frame 100 has already passed at 250, so the reply gives 250 as the start frame and the route
    // plays at once.
    debug_test_on_emu([] { s_frame_count = 250; });
    EXPECT_EQ(ask("\"cmd\":\"input_route_start\",\"id\":3,\"at_frame\":100"),
              "{\"id\":3,\"ok\":true,\"steps\":2,\"port\":1,\"waiting_for_load\":false,\"start_frame\":250}\n\n");
    // 4660 is 0x1234. The route has priority over this press, which is still there when the five
    // route polls are used up.
    ask("\"cmd\":\"press\",\"id\":4,\"buttons\":4660,\"frames\":0");
    EXPECT_EQ(port1(6), (std::vector<int>{0xFFBF, 0xFFBF, 0xFFBF, 0xFFFF, 0xFFFF, 0x1234}));
    // Index 2 is one past the last step. A finished route keeps its steps, so it can be started
    // again below without new appends.
    EXPECT_EQ(ask("\"cmd\":\"input_route_status\",\"id\":5"),
              "{\"id\":5,\"ok\":true,\"active\":false,\"steps\":2,\"port\":1,\"waiting_for_load\":false,\"index\":2,"
              "\"remaining\":0}\n\n");

    // A later start frame holds the route back until the counter reaches it.
    EXPECT_NE(ask("\"cmd\":\"input_route_start\",\"id\":6,\"at_frame\":300").find("\"start_frame\":300}"),
              std::string::npos);
    EXPECT_EQ(port1(1), (std::vector<int>{-1})) << "start cleared the port-1 override";
    debug_test_on_emu([] { s_frame_count = 300; });
    EXPECT_EQ(port1(1), (std::vector<int>{0xFFBF}));
    ask("\"cmd\":\"clear_input\",\"id\":7,\"port\":1");
    EXPECT_EQ(port1(1), (std::vector<int>{-1})) << "clearing the route's port stops it";
}

TEST_F(PadInput, AfterLoadWaitsForTheNextLoadAndSeekMovesThroughTheSteps) {
    ask("\"cmd\":\"input_route_append\",\"id\":1,\"frames\":3,\"buttons\":65471");
    ask("\"cmd\":\"input_route_append\",\"id\":2,\"frames\":2,\"buttons\":65535");
    EXPECT_EQ(ask("\"cmd\":\"input_route_start\",\"id\":3,\"after_load\":1,\"port\":2"),
              "{\"id\":3,\"ok\":true,\"steps\":2,\"port\":2,\"waiting_for_load\":true,\"start_frame\":0}\n\n");
    debug_test_on_emu([] {
        EXPECT_EQ(debug_server_get_input_override_port2(), -1);
        EXPECT_EQ(debug_server_note_savestate_loaded(), 0);
        EXPECT_EQ(debug_server_get_input_override_port2(), 0xFFBF);
        EXPECT_EQ(debug_server_get_input_override(), -1) << "the route plays on port 2 only";

        // Seek counts from 0 at the route's start, not from the current position. Polls 0 to 2
        // belong to the first step and 3 to 4 to the second, so 4 is the last one although one
        // poll was already taken.
        EXPECT_EQ(debug_server_seek_input_route(4), 1);
        EXPECT_EQ(debug_server_get_input_override_port2(), 0xFFFF);
        EXPECT_EQ(debug_server_get_input_override_port2(), -1) << "poll 4 was the last";
        EXPECT_EQ(debug_server_seek_input_route(0), 0) << "no active route";
    });
    ask("\"cmd\":\"input_route_start\",\"id\":4,\"port\":2");
    debug_test_on_emu([] {
        // 5 equals the route's total length. The seek is accepted, but nothing is left to play and
        // the route ends.
        EXPECT_EQ(debug_server_seek_input_route(5), 1);
        EXPECT_EQ(debug_server_get_input_override_port2(), -1);
    });
    EXPECT_NE(ask("\"cmd\":\"input_route_status\",\"id\":5").find("\"active\":false,\"steps\":2,\"port\":2"),
              std::string::npos);
}

}  // namespace
