// The launcher's own opened SDL gamepads, kept in step with what is
// connected: one record per connected pad and poll, the gyroscope on
// request, and two queries by instance id. Main thread only (SDL's event
// thread); SDL's gamepad and sensor parts must be started.
#pragma once

#include <cstdint>

struct LauncherGamepadInfo {
    uint32_t id;
    char name[64];  // "Gamepad" when SDL has none
    char guid[40];
    int32_t gyro_valid;
    float gyro_z;
};

// The shell's pads of the last poll, which the controller pages list.
extern LauncherGamepadInfo g_pads[8];
extern int32_t g_pad_count;

// Records filled (0..8); pads beyond eight are reported-less and closed.
int32_t launcher_input_poll(LauncherGamepadInfo* out, int32_t max, int32_t gyro_request);
// 1 when the open pad has no button down and every axis within +-7999, or
// when no open pad has that id.
int32_t launcher_input_gamepad_at_rest(uint32_t id);
// Bit b for each button b (0..25) down; 0 for an id that is not open.
uint32_t launcher_input_gamepad_button_mask(uint32_t id);
// The records of the last poll: the connected pads the pages and the
// capture hook consult between polls (none before the first poll).
int32_t launcher_input_connected(const LauncherGamepadInfo** out);
void launcher_input_shutdown(void);
// Open pads with their gyroscope on (tests).
int32_t launcher_input_gyro_count(void);
