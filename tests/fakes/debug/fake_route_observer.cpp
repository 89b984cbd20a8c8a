/*
 * Logs the preload's observer calls as formatted text lines in one shared record, which a test
 * scripts beforehand and reads back afterwards. The start calls log first and then answer from the
 * script. The three version-3 readers share one copy routine that turns the scripted port words
 * into the caller's step array. Those readers, the port count and the terminal frame are plain
 * answers and leave no line in the log.
 */
#include "fakes/debug/fake_route_observer.h"

#include <cstdio>

#include "runtime/replay/input_route_observer.h"
#include "runtime/replay/input_route_session.h"

namespace {

FakeRouteObserver s_fake;

// The format may use fewer than four conversions, since surplus arguments are ignored. Each
// conversion must take an unsigned int, and a line longer than 95 characters is cut.
void note(const char* format, unsigned a = 0, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
    char line[96];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    s_fake.calls.emplace_back(line);
}

// Copies one step per port1 entry through fill, which builds the step type of the calling reader.
// No capacity is passed in, so steps must have room for port1.size() entries. A scripted error
// returns before any output is written.
template <typename Step, typename Fill>
const char* read_scripted(Step* steps, uint32_t* step_count, uint32_t* frames, Fill fill) {
    if (s_fake.reader_error) return s_fake.reader_error;
    for (size_t i = 0; i < s_fake.port1.size(); ++i) fill(steps[i], i);
    *step_count = static_cast<uint32_t>(s_fake.port1.size());
    *frames = s_fake.frames;
    return nullptr;
}

}  // namespace

FakeRouteObserver& fake_route_observer() {
    return s_fake;
}

void fake_route_observer_reset() {
    // Assigns into the same object, so a reference taken earlier stays valid and sees the cleared
    // script.
    s_fake = FakeRouteObserver{};
}

extern "C" {

int input_route_observer_init(uint32_t frames) {
    note("init %u", frames);
    // A start for zero frames returns 0 whatever init_result says, yet its line is still logged.
    return frames ? s_fake.init_result : 0;
}
int input_route_observer_dualshock_init(uint32_t frames) {
    note("dualshock_init %u", frames);
    return frames ? s_fake.init_result : 0;
}
int input_route_observer_two_digital_init(uint32_t frames) {
    note("two_digital_init %u", frames);
    return frames ? s_fake.init_result : 0;
}
void input_route_observer_input(uint16_t word) {
    note("input %04X", word);
}
void input_route_observer_applied(uint16_t word, int connected, int pad_type) {
    note("applied %04X %u %u", word, unsigned(connected), unsigned(pad_type));
}
void input_route_observer_dualshock_input(uint16_t word, const uint8_t sticks[4], uint8_t mode) {
    // The four stick bytes become one hex number with the first byte highest, so {128, 128, 128,
    // 128} is logged as 80808080.
    note("dualshock_input %04X %08X %u", word,
         unsigned(sticks[0]) << 24 | unsigned(sticks[1]) << 16 | unsigned(sticks[2]) << 8 | sticks[3], mode);
}
void input_route_observer_dualshock_applied(uint16_t word, const uint8_t sticks[4], int port2_ok, int config_capable,
                                            int pad_type) {
    // The pad type is left out of the line: word, sticks and the two flags already fill the four
    // values note takes.
    note("dualshock_applied %04X %08X %u %u", word,
         unsigned(sticks[0]) << 24 | unsigned(sticks[1]) << 16 | unsigned(sticks[2]) << 8 | sticks[3],
         unsigned(port2_ok), unsigned(config_capable));
    (void)pad_type;
}
void input_route_observer_source_frame(uint32_t frame) {
    note("source_frame %u", frame);
}
void input_route_observer_boundary(uint32_t boundary, uint64_t runtime_frame) {
    // Only the low 32 bits of the runtime frame are logged, so 0x100000001 shows as 1.
    note("boundary %u %u", boundary, unsigned(runtime_frame));
}
void input_route_observer_port2_input(uint16_t word) {
    note("port2_input %04X", word);
}
void input_route_observer_port2_applied(uint16_t word, int connected, int pad_type) {
    note("port2_applied %04X %u %u", word, unsigned(connected), unsigned(pad_type));
}
void input_route_observer_resume(uint32_t deliveries) {
    note("resume %u", deliveries);
}
int input_route_observer_terminal_frame(void) {
    return s_fake.terminal;
}

uint32_t input_route_session_port_count(void) {
    return s_fake.port_count;
}
const char* input_route_session_read_v3_digital(std::FILE*, InputRouteStep* steps, uint32_t* step_count,
                                                uint32_t* frame_count) {
    return read_scripted(steps, step_count, frame_count, [](InputRouteStep& s, size_t i) {
        // One frame per step; the field that carries port2 in the two-pad reader holds a constant
        // 0xFFFF here.
        s = InputRouteStep{1, s_fake.port1[i], 0xFFFF};
    });
}
const char* input_route_session_read_v3_two_digital(std::FILE*, InputRouteStep* steps, uint32_t* step_count,
                                                    uint32_t* frame_count) {
    return read_scripted(steps, step_count, frame_count, [](InputRouteStep& s, size_t i) {
        // The loop runs over port1's length, so port2 must have at least as many entries.
        s = InputRouteStep{1, s_fake.port1[i], s_fake.port2[i]};
    });
}
const char* input_route_session_read_v3_dualshock(std::FILE*, InputRouteDualStep* steps, uint32_t* step_count,
                                                  uint32_t* frame_count) {
    return read_scripted(steps, step_count, frame_count, [](InputRouteDualStep& s, size_t i) {
        s = InputRouteDualStep{1, s_fake.port1[i], {128, 128, 128, 128}, 0};
    });
}

}  // extern "C"
