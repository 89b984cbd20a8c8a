#include "debug/server/debug_pad_input.h"

#include "debug/server/debug_fetch_histogram.h"
#include "debug/server/debug_json.h"
#include "debug/server/debug_log_cmds.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_update_replay.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/replay/input_route_observer.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" uint64_t s_frame_count;

namespace {

constexpr uint8_t kStickCentre = 128;
constexpr uint16_t kNeutral = 0xFFFF;

struct RouteStep {
    int32_t frames;
    uint16_t buttons;
};

struct Overrides {
    int32_t p1 = -1, p1_frames = 0;
    int32_t p2 = -1, p2_frames = 0;
    int32_t connected[2] = {-1, -1};
    int32_t pad_type = -1;
    bool sticks_on = false;
    uint8_t sticks[4] = {kStickCentre, kStickCentre, kStickCentre, kStickCentre};
    bool triggers_on = false;
    int32_t lt = 0, rt = 0;
    bool host_on = false;
    uint16_t host_buttons = 0xFFFF;
    uint8_t host_axes[4] = {kStickCentre, kStickCentre, kStickCentre, kStickCentre};
    uint8_t host_lt = 0, host_rt = 0;
};

struct Route {
    RouteStep steps[kPadRouteSteps];
    uint16_t port2_words[kPadRouteSteps];
    DebugFileDualStep dual_steps[kPadRouteSteps];
    uint32_t count;
    int32_t active;
    int32_t port = 1;
    uint32_t index;
    int32_t remaining;
    uint64_t start_frame;
    int32_t waiting_for_load;
    // File routes only.
    int32_t file_mode, two_port, dual_mode;
    uint32_t consumed;
    int32_t delivery_pending;
    int32_t port2_word = -1;
    uint8_t dual_sticks[4] = {kStickCentre, kStickCentre, kStickCentre, kStickCentre};
    uint8_t dual_mode_button;
};

Overrides s_pad;
Route s_route;

// A stick byte from an integer key: missing or negative is the centre, above 255 is 255.
uint8_t stick_byte(const char* line, const char* key) {
    const int v = json_get_int(line, key, -1);
    return v < 0 ? kStickCentre : v > 255 ? 255 : static_cast<uint8_t>(v);
}

int32_t trigger_value(const char* line, const char* key) {
    const int v = json_get_int(line, key, -1);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// "buttons" as hexadecimal text ("0x" optional); a JSON number arrives as its "0x" text.
bool hex_buttons(const char* line, uint32_t* out) {
    char text[32];
    if (!json_get_str(line, "buttons", text, sizeof text)) return false;
    const char* digits = text;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
    *out = static_cast<uint32_t>(std::strtoul(digits, nullptr, 16));
    return true;
}

bool has_stick_key(const char* line) {
    for (const char* key : {"lx", "ly", "rx", "ry"})
        if (json_get_int(line, key, -1) >= 0) return true;
    return false;
}

void set_sticks(const char* line) {
    s_pad.sticks_on = has_stick_key(line);
    const char* keys[4] = {"lx", "ly", "rx", "ry"};
    for (int i = 0; i < 4; ++i) s_pad.sticks[i] = stick_byte(line, keys[i]);
}

void clear_port2() {
    s_pad.connected[1] = -1;
    s_pad.p2 = -1;
    s_pad.p2_frames = 0;
}

void clear_port1_and_host() {
    const Overrides fresh;
    const int32_t p2 = s_pad.p2, p2_frames = s_pad.p2_frames, connected2 = s_pad.connected[1];
    s_pad = fresh;
    s_pad.p2 = p2;
    s_pad.p2_frames = p2_frames;
    s_pad.connected[1] = connected2;
}

void stop_route() {
    s_route.active = 0;
    s_route.waiting_for_load = 0;
    s_route.index = 0;
    s_route.remaining = 0;
}

bool connected_ok(int connected) {
    return connected >= -1 && connected <= 1;
}

// The route's word for this poll of `port`, or -1 when it does not play now.
int route_word(int port) {
    Route& r = s_route;
    if (r.port != port || !r.active || r.index >= r.count || r.waiting_for_load || s_frame_count < r.start_frame)
        return -1;
    const int word = r.steps[r.index].buttons;
    if (r.remaining > 0 && --r.remaining == 0) {
        if (++r.index < r.count)
            r.remaining = r.steps[r.index].frames;
        else
            r.active = 0;
    }
    return word;
}

bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

// Frames of step i of the current file or command route.
int32_t step_frames(uint32_t i) {
    return s_route.dual_mode ? s_route.dual_steps[i].frames : s_route.steps[i].frames;
}

// One poll of the current step: remaining counts down and the route moves
// to the next step, or ends after the last.
void advance_step() {
    Route& r = s_route;
    if (r.remaining > 0 && --r.remaining == 0) {
        if (++r.index < r.count)
            r.remaining = step_frames(r.index);
        else
            r.active = 0;
    }
}

// Whether port 2 is as a DualShock route declares it: a neutral DualShock
// when PSX_INPUT_ROUTE_PORT2 is "dualshock-neutral", else nothing plugged.
int port2_qualifies() {
    if (sio_get_multitap() || !sio_get_pad_connected(0)) return 0;
    if (!env_is("PSX_INPUT_ROUTE_PORT2", "dualshock-neutral")) return sio_get_pad_connected(1) ? 0 : 1;
    uint8_t sticks[4];
    sio_get_pad_sticks(1, sticks);
    const bool centred = sticks[0] == kStickCentre && sticks[1] == kStickCentre && sticks[2] == kStickCentre &&
                         sticks[3] == kStickCentre;
    return sio_get_pad_connected(1) && sio_get_pad_config_capable(1) && sio_get_pad_buttons_slot(1) == kNeutral &&
                   !sio_get_pad_mode_button(1) && centred
               ? 1
               : 0;
}

// What the serial port delivered for the word handed out at the last poll.
void report_delivery() {
    const Route& r = s_route;
    if (r.two_port)
        input_route_observer_port2_applied(static_cast<uint16_t>(sio_get_pad_buttons_slot(1)), sio_get_pad_connected(1),
                                           sio_get_pad_analog(1));
    const uint16_t word = static_cast<uint16_t>(sio_get_pad_buttons_slot(0));
    if (r.dual_mode) {
        uint8_t sticks[4];
        sio_get_pad_sticks(0, sticks);
        input_route_observer_dualshock_applied(word, sticks, port2_qualifies(), sio_get_pad_config_capable(0),
                                               sio_get_pad_analog(0));
    } else {
        input_route_observer_applied(word, sio_get_pad_connected(0), sio_get_pad_analog(0));
    }
}

int dualshock_poll() {
    Route& r = s_route;
    uint16_t word = kNeutral;
    std::memset(r.dual_sticks, kStickCentre, 4);
    r.dual_mode_button = 0;
    if (r.active && r.index < r.count) {
        const DebugFileDualStep& step = r.dual_steps[r.index];
        std::memcpy(r.dual_sticks, step.sticks, 4);
        r.dual_mode_button = step.mode;
        word = step.buttons;
        advance_step();
    }
    input_route_observer_source_frame(r.consumed + 1);
    input_route_observer_dualshock_input(word, r.dual_sticks, r.dual_mode_button);
    ++r.consumed;
    return word;
}

int digital_poll() {
    Route& r = s_route;
    uint16_t word = kNeutral;
    if (debug_update_replay_enabled()) {
        input_route_observer_input(word);
        ++r.consumed;
        return word;
    }
    const bool playing = r.active && r.index < r.count;
    if (playing) word = r.steps[r.index].buttons;
    input_route_observer_input(word);
    if (r.two_port) {
        r.port2_word = playing ? r.port2_words[r.index] : -1;
        input_route_observer_port2_input(static_cast<uint16_t>(r.port2_word));
    }
    ++r.consumed;
    if (playing) advance_step();
    return word;
}

// A port-1 poll of a file route: the last delivery is checked, the frame's
// boundaries are marked, then the next word is handed out.
int file_route_poll() {
    Route& r = s_route;
    if (r.delivery_pending) {
        report_delivery();
        r.delivery_pending = 0;
    }
    debug_update_replay_watchdog();
    input_instruction_histogram_boundary(static_cast<uint32_t>(s_frame_count));
    input_route_observer_boundary(r.consumed, s_frame_count);
    if (input_route_observer_terminal_frame()) return sio_get_pad_buttons_slot(0);
    r.delivery_pending = 1;
    return r.dual_mode ? dualshock_poll() : digital_poll();
}

void start_file_route(uint32_t count) {
    Route& r = s_route;
    s_pad.p1 = -1;
    s_pad.p1_frames = 0;
    s_pad.sticks_on = false;
    r.count = count;
    r.port = 1;
    r.index = 0;
    r.consumed = 0;
    r.delivery_pending = 0;
    r.remaining = step_frames(0);
    r.start_frame = 0;
    r.waiting_for_load = 0;
    r.file_mode = 1;
    r.active = 1;
}

// A port override for this poll: counted ones end after their last poll.
int override_word(int32_t* word, int32_t* frames) {
    if (*word < 0) return -1;
    const int out = *word;
    if (*frames > 0 && --*frames == 0) *word = -1;
    return out;
}

}  // namespace

extern "C" {

void debug_server_force_initial_pad(int type) {
    s_pad.pad_type = type;
    s_pad.p1 = kNeutral;
    s_pad.p1_frames = 0;
    s_pad.sticks_on = true;
    for (uint8_t& axis : s_pad.sticks) axis = kStickCentre;
}

void debug_pad_overrides_get(DebugPadOverrides* out) {
    if (!out) return;
    *out = DebugPadOverrides{};
    out->override_p1 = s_pad.p1;
    out->frames_p1 = s_pad.p1_frames;
    out->pad_type = s_pad.pad_type;
    out->override_p2 = s_pad.p2;
    out->frames_p2 = s_pad.p2_frames;
    std::memcpy(out->axes, s_pad.sticks, 4);
    out->axes_valid = s_pad.sticks_on ? 1 : 0;
    out->host_layer = s_pad.host_on ? 1 : 0;
    out->host_buttons = s_pad.host_buttons;
    std::memcpy(out->host_axes, s_pad.host_axes, 4);
    out->host_lt = s_pad.host_lt;
    out->host_rt = s_pad.host_rt;
}

int debug_server_get_input_override(void) {
    if (s_route.file_mode) return file_route_poll();
    const int word = route_word(1);
    if (word >= 0) return word;
    return override_word(&s_pad.p1, &s_pad.p1_frames);
}

int debug_server_get_input_override_port2(void) {
    if (s_route.file_mode) return s_route.two_port ? s_route.port2_word : -1;
    const int word = route_word(2);
    if (word >= 0) return word;
    return override_word(&s_pad.p2, &s_pad.p2_frames);
}

int debug_server_route_port2(int16_t* word) {
    if (!s_route.file_mode || !s_route.two_port || !word) return 0;
    *word = static_cast<int16_t>(s_route.port2_word);
    return 1;
}

int debug_server_get_axis_override(uint32_t* axes) {
    if (!s_pad.sticks_on) return 0;
    if (axes) {
        *axes = uint32_t(s_pad.sticks[0]) | uint32_t(s_pad.sticks[1]) << 8 | uint32_t(s_pad.sticks[2]) << 16 |
                uint32_t(s_pad.sticks[3]) << 24;
    }
    return 1;
}

int debug_server_get_trigger_override(int* lt, int* rt) {
    if (!s_pad.triggers_on) return 0;
    if (lt) *lt = s_pad.lt;
    if (rt) *rt = s_pad.rt;
    return 1;
}

int debug_server_get_host_pad(uint16_t* buttons, uint32_t* axes, uint8_t* lt, uint8_t* rt) {
    if (!s_pad.host_on) return 0;
    if (buttons) *buttons = s_pad.host_buttons;
    if (axes) {
        *axes = uint32_t(s_pad.host_axes[0]) | uint32_t(s_pad.host_axes[1]) << 8 |
                uint32_t(s_pad.host_axes[2]) << 16 | uint32_t(s_pad.host_axes[3]) << 24;
    }
    if (lt) *lt = s_pad.host_lt;
    if (rt) *rt = s_pad.host_rt;
    return 1;
}

int debug_server_get_pad_type_override(void) {
    return s_pad.pad_type;
}

int debug_server_get_pad_connected_override(int port_index) {
    return port_index == 0 || port_index == 1 ? s_pad.connected[port_index] : -1;
}

int debug_server_seek_input_route(int n) {
    Route& r = s_route;
    if (!r.active || r.two_port) return 0;
    const int target = n < 0 ? 0 : n;
    int left = target;
    uint32_t i = 0;
    for (; i < r.count && left >= step_frames(i); ++i) left -= step_frames(i);
    r.index = i;
    if (i < r.count) {
        r.remaining = step_frames(i) - left;
    } else {
        r.remaining = 0;
        r.active = 0;
    }
    r.consumed = static_cast<uint32_t>(target);
    r.delivery_pending = 0;
    input_route_observer_resume(static_cast<uint32_t>(target));
    return 1;
}

int debug_server_apply_dualshock_input(int word) {
    const Route& r = s_route;
    if (!r.file_mode || !r.dual_mode) return 0;
    const bool raw = env_is("PSX_INPUT_ROUTE_AXIS_MODEL", "octoshock-byte");
    uint8_t out[4];
    for (int i = 0; i < 4; ++i) {
        const uint32_t v = r.dual_sticks[i ^ 1];
        out[i] = static_cast<uint8_t>(raw ? v : (v * 65280u + 32767u) / 65535u);
    }
    sio_set_pad_state_slot(0, word & 0xFFFF);
    sio_set_pad_sticks(0, out[0], out[1], out[2], out[3]);
    sio_set_pad_mode_button(0, r.dual_mode_button);
    return 1;
}

int debug_pad_route_idle(void) {
    return s_route.count == 0 && !s_route.active ? 1 : 0;
}

void debug_pad_file_route_start(const DebugFileStep* steps, uint32_t count, int two_port) {
    if (!steps || count == 0 || count > kPadRouteSteps) return;
    Route& r = s_route;
    for (uint32_t i = 0; i < count; ++i) {
        r.steps[i] = RouteStep{steps[i].frames, steps[i].buttons};
        r.port2_words[i] = steps[i].port2;
    }
    r.two_port = two_port ? 1 : 0;
    r.dual_mode = 0;
    r.port2_word = -1;
    start_file_route(count);
}

void debug_pad_file_route_start_dualshock(const DebugFileDualStep* steps, uint32_t count) {
    if (!steps || count == 0 || count > kPadRouteSteps) return;
    Route& r = s_route;
    std::memcpy(r.dual_steps, steps, sizeof *steps * count);
    r.two_port = 0;
    r.dual_mode = 1;
    start_file_route(count);
}

int debug_server_note_savestate_loaded(void) {
    Route& r = s_route;
    if (r.active && r.waiting_for_load && r.count > 0) {
        r.waiting_for_load = 0;
        r.index = 0;
        r.remaining = r.steps[0].frames;
        r.start_frame = 0;
    }
    return debug_server_fingerprint_reset_on_load();
}

void handle_set_input(int id, const char* line) {
    const int connected = json_get_int(line, "connected", -1);
    if (!connected_ok(connected)) return debug_server_send_error(id, "connected must be -1 (automatic), 0, or 1");
    char layer[16];
    uint32_t buttons = 0xFFFF;
    if (json_get_str(line, "layer", layer, sizeof layer) && std::strcmp(layer, "host") == 0) {
        hex_buttons(line, &buttons);
        s_pad.host_buttons = static_cast<uint16_t>(buttons);
        const char* keys[4] = {"lx", "ly", "rx", "ry"};
        for (int i = 0; i < 4; ++i) s_pad.host_axes[i] = stick_byte(line, keys[i]);
        s_pad.host_lt = static_cast<uint8_t>(trigger_value(line, "lt"));
        s_pad.host_rt = static_cast<uint8_t>(trigger_value(line, "rt"));
        s_pad.host_on = true;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    }
    if (!hex_buttons(line, &buttons)) return debug_server_send_error(id, "missing buttons");
    const int pad_type = json_get_int(line, "pad_type", -1);
    if (pad_type < -1 || pad_type > 2) return debug_server_send_error(id, "pad_type must be -1 (automatic), 0, 1, or 2");
    if (json_get_int(line, "port", 1) == 2) {
        s_pad.connected[1] = connected;
        s_pad.p2 = static_cast<int32_t>(buttons & 0xFFFF);
        s_pad.p2_frames = 0;
    } else {
        s_pad.pad_type = pad_type;
        s_pad.connected[0] = connected;
        s_pad.p1 = static_cast<int32_t>(buttons);
        s_pad.p1_frames = 0;
        set_sticks(line);
        s_pad.triggers_on = json_get_int(line, "lt", -1) >= 0 || json_get_int(line, "rt", -1) >= 0;
        s_pad.lt = trigger_value(line, "lt");
        s_pad.rt = trigger_value(line, "rt");
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_press(int id, const char* line) {
    const int connected = json_get_int(line, "connected", -1);
    if (!connected_ok(connected)) return debug_server_send_error(id, "connected must be -1 (automatic), 0, or 1");
    const int buttons = json_get_int(line, "buttons", -1);
    if (buttons < 0) return debug_server_send_error(id, "missing buttons");
    const int pad_type = json_get_int(line, "pad_type", -1);
    if (pad_type < -1 || pad_type > 2) return debug_server_send_error(id, "pad_type must be -1 (automatic), 0, 1, or 2");
    const int frames = json_get_int(line, "frames", 2);
    if (json_get_int(line, "port", 1) == 2) {
        s_pad.connected[1] = connected;
        s_pad.p2 = buttons & 0xFFFF;
        s_pad.p2_frames = frames;
    } else {
        s_pad.connected[0] = connected;
        s_pad.pad_type = pad_type;
        s_pad.p1 = buttons;
        s_pad.p1_frames = frames;
        set_sticks(line);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_clear_input(int id, const char* line) {
    const int port = json_get_int(line, "port", 0);
    if (port == 0) {
        stop_route();
        clear_port2();
        clear_port1_and_host();
    } else {
        if (port == s_route.port) stop_route();
        if (port == 2)
            clear_port2();
        else
            clear_port1_and_host();
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_input_route_clear(int id, const char*) {
    stop_route();
    s_route.count = 0;
    s_route.file_mode = s_route.two_port = s_route.dual_mode = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_input_route_append(int id, const char* line) {
    if (s_route.active) return debug_server_send_error(id, "input route is active");
    const int frames = json_get_int(line, "frames", -1);
    if (frames <= 0) return debug_server_send_error(id, "frames must be positive");
    const int buttons = json_get_int(line, "buttons", -1);
    if (buttons < 0 || buttons > 0xFFFF) return debug_server_send_error(id, "buttons must be a 16-bit pad word");
    if (s_route.count >= kPadRouteCommandSteps) return debug_server_send_error(id, "input route is full");
    s_route.steps[s_route.count++] = RouteStep{frames, static_cast<uint16_t>(buttons)};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, s_route.count);
}

void handle_input_route_start(int id, const char* line) {
    if (s_route.count == 0) return debug_server_send_error(id, "input route is empty");
    const int port = json_get_int(line, "port", 1);
    if (port != 1 && port != 2) return debug_server_send_error(id, "port must be 1 or 2");
    const int at_frame = json_get_int(line, "at_frame", 0);
    const int after_load = json_get_int(line, "after_load", 0);
    if ((after_load != 0 && after_load != 1) || (after_load == 1 && at_frame > 0))
        return debug_server_send_error(id, "after_load must be 0 or 1 and cannot combine with at_frame");
    Route& r = s_route;
    r.port = port;
    if (port == 2) {
        s_pad.p2 = -1;
        s_pad.p2_frames = 0;
    } else {
        s_pad.p1 = -1;
        s_pad.p1_frames = 0;
        s_pad.sticks_on = false;
        s_pad.pad_type = -1;
    }
    r.index = 0;
    s_pad.connected[port - 1] = -1;
    r.remaining = r.steps[0].frames;
    r.active = 1;
    uint64_t reported = 0;
    if (at_frame > 0 && s_frame_count < static_cast<uint64_t>(at_frame)) {
        r.start_frame = static_cast<uint64_t>(at_frame);
        r.waiting_for_load = 0;
        reported = r.start_frame;
    } else {
        r.start_frame = 0;
        r.waiting_for_load = after_load;
        reported = after_load ? 0 : s_frame_count;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"steps\":%u,\"port\":%u,\"waiting_for_load\":%s,\"start_frame\":%llu}\n", id, r.count,
        static_cast<unsigned>(r.port), r.waiting_for_load ? "true" : "false", static_cast<unsigned long long>(reported));
}

void handle_input_route_stop(int id, const char*) {
    s_route.active = 0;
    s_route.waiting_for_load = 0;
    s_route.remaining = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_input_route_status(int id, const char*) {
    const Route& r = s_route;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"port\":%u,\"waiting_for_load\":%s,\"index\":%u,"
        "\"remaining\":%u}\n",
        id, r.active ? "true" : "false", r.count, static_cast<unsigned>(r.port), r.waiting_for_load ? "true" : "false",
        r.index, static_cast<unsigned>(r.remaining));
}

}  // extern "C"
