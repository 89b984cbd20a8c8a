/*
 * Copies the [audio] and [controller] tables into the caller's RuntimeConfig. The controller
 * reader passes one record through its helpers in turn, and for many keys a has_ flag is raised
 * beside the value, so that a default can be told from a title's own choice. A bad value throws
 * std::runtime_error at once. Fields set before that point keep their new values, so a caller must
 * not go on using the record after a failure.
 */
#include "config/controller_reader.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "config/value_readers.h"

namespace QuelvaronV4 {

namespace {

// The range errors below spell these limits out as literal text ("30..500", "0..32767"), so a
// changed limit needs its message changed too.
constexpr int64_t kBufferMsMin = 30;
constexpr int64_t kBufferMsMax = 500;
constexpr int64_t kStickRangeMax = 32767;

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

int32_t analog_mode(bool analog) {
    return analog ? kPadModeAnalog : kPadModeDigital;
}

// The order of these tests decides the result, not the order of the keys in the file. With
// p1_analog = false and default_mode both present, default_mode is applied later and sets both
// players, so the per-player boolean is lost. Only p1_mode and p2_mode still override it.
void read_pad_modes(const TomlValue& t, RuntimeConfig& rc) {
    if (toml_has(t, "default_analog")) {
        rc.p1_mode = rc.p2_mode = analog_mode(toml_bool(t, "default_analog"));
        rc.has_pad_modes = true;
    }
    if (toml_has(t, "p1_analog")) {
        rc.p1_mode = analog_mode(toml_bool(t, "p1_analog"));
        rc.has_pad_modes = true;
    }
    if (toml_has(t, "p2_analog")) {
        rc.p2_mode = analog_mode(toml_bool(t, "p2_analog"));
        rc.has_pad_modes = true;
    }
    if (toml_has(t, "default_mode")) {
        rc.p1_mode = rc.p2_mode = pad_mode_from_string(toml_string(t, "default_mode"), kPadModeAnalog);
        rc.has_pad_modes = true;
    }
    if (toml_has(t, "p1_mode")) {
        rc.p1_mode = pad_mode_from_string(toml_string(t, "p1_mode"), kPadModeAnalog);
        rc.has_pad_modes = true;
    }
    if (toml_has(t, "p2_mode")) {
        rc.p2_mode = pad_mode_from_string(toml_string(t, "p2_mode"), kPadModeAnalog);
        rc.has_pad_modes = true;
    }
}

void read_devices(const TomlValue& t, RuntimeConfig& rc) {
    // An empty device name never raises the flag.
    if (read_string(t, "p1_device", rc.p1_device) && !rc.p1_device.empty()) rc.has_p1_device = true;
    if (read_string(t, "p2_device", rc.p2_device) && !rc.p2_device.empty()) rc.has_p2_device = true;
    read_bool(t, "lock_mode", rc.lock_mode);
    read_bool(t, "lock_device", rc.lock_device);
}

// Returns false and leaves the field alone when the key is absent, so callers raise their has_
// flag only for a value that was given and passed the check.
bool read_stick_range(const TomlValue& t, const char* key, int32_t& field) {
    if (!toml_has(t, key)) return false;
    const int64_t n = toml_int(t, key);
    if (!in_range_unsigned(n, 0, kStickRangeMax))
        fail(fmt::format("[controller] {} out of range (0..32767): {}", key, n));
    // Narrowing comes after the check. Cast first, 4294967297 would turn into 1 and look valid.
    field = static_cast<int32_t>(n);
    return true;
}

void read_multitap(const TomlValue& t, RuntimeConfig& rc) {
    if (read_stick_range(t, "deadzone", rc.deadzone)) rc.has_deadzone = true;
    if (toml_has(t, "multitap_port")) {
        const int64_t port = toml_int(t, "multitap_port");
        if (port != 1 && port != 2)
            fail(fmt::format("[controller] multitap_port must be 1 or 2, got {}", port));
        rc.multitap_port = static_cast<int32_t>(port);
        rc.has_multitap_port = true;
    }
    if (read_bool(t, "multitap", rc.multitap)) rc.has_multitap = true;
    if (read_bool(t, "multitap_analog", rc.multitap_analog)) rc.has_multitap_analog = true;
    read_bool(t, "legacy_pad_config", rc.legacy_pad_config);
}

// Whether the button name is known is decided at start-up, which owns the
// button table.
void read_direct_shortcut(const TomlValue& t, RuntimeConfig& rc) {
    // When this returns false, direct_shortcut_button is not looked at, so a button without a
    // shortcut raises no error.
    if (!read_string(t, "direct_shortcut", rc.direct_shortcut)) return;
    // A reference to the record's own field: a rejected word is already stored there when fail
    // throws.
    const std::string& s = rc.direct_shortcut;
    if (s != "rewind" && s != "save_state_menu" && s != "fast_forward" && s != "fast_forward_toggle") {
        fail(
            fmt::format("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or "
                        "fast_forward_toggle, got '{}'",
                        s));
    }
    if (!toml_has(t, "direct_shortcut_button"))
        fail("[controller] direct_shortcut needs direct_shortcut_button");
    rc.direct_shortcut_button = toml_string(t, "direct_shortcut_button");
}

}  // namespace

void read_audio_table(const TomlValue& t, RuntimeConfig& rc) {
    if (toml_has(t, "buffer_ms")) {
        const int64_t ms = toml_int(t, "buffer_ms");
        if (!in_range_unsigned(ms, kBufferMsMin, kBufferMsMax))
            fail(fmt::format("[audio] buffer_ms out of range (30..500): {}", ms));
        rc.buffer_ms = static_cast<int32_t>(ms);
    }
    read_bool(t, "spu_hq", rc.spu_hq);
}

void read_controller_table(const TomlValue& t, RuntimeConfig& rc) {
    read_pad_modes(t, rc);
    read_devices(t, rc);
    read_multitap(t, rc);
    read_direct_shortcut(t, rc);
    read_bool(t, "select_shortcuts", rc.select_shortcuts);
    read_bool(t, "experimental_jogcon_force_feedback", rc.experimental_jogcon_force_feedback);
    read_bool(t, "experimental_jogcon_force_feedback_invert", rc.experimental_jogcon_force_feedback_invert);
    if (read_stick_range(t, "anti_deadzone", rc.anti_deadzone)) rc.has_anti_deadzone = true;
}

}  // namespace QuelvaronV4
