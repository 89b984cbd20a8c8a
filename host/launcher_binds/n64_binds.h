// The N64 profile's input.cfg: the keyboard ("kb") and the shared controller
// ("pad"), eighteen inputs each with a primary and a second binding, written
// as "<dev>.<input>.<idx>=<field>" lines. Loaded on first use, every change
// rewrites the whole file.
#pragma once

#include <cstddef>
#include <cstdint>

// Binding kinds: 0 none (code -1), 1 key, 2 gamepad button, 3/4 gamepad axis
// +/-, 5 joystick button, 6/7 joystick axis +/-.
enum : int32_t {
    N64_BIND_NONE = 0,
    N64_BIND_KEY = 1,
    N64_BIND_BUTTON = 2,
    N64_BIND_AXIS_POS = 3,
    N64_BIND_AXIS_NEG = 4,
};

extern "C" {

// A null or empty path stands for "input.cfg".
void dui_n64_binds_init(const char* path);
// Devices 0..1, inputs 0..17, bindings 0..1; outputs are 0 and -1 when out of range.
void dui_n64_binds_get(const char* path, int device, int input, int binding, int32_t* kind, int32_t* code);
void dui_n64_binds_set(const char* path, int device, int input, int binding, int32_t kind, int32_t code);
void dui_n64_binds_reset_device(const char* path, int device);
void dui_n64_binds_label(int32_t kind, int32_t code, char* text, size_t size);

}  // extern "C"
