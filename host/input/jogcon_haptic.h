// Force feedback for a wheel presented as a JogCon: the JogCon's motor
// commands played as SDL haptic constant-force and spring effects.
#pragma once

#include <cstdint>

struct SDL_Joystick;
struct PsxJogconHaptic;

// One force command: constant-force level (signed) and spring coefficient.
struct PsxJogconFfb {
    int16_t constant;
    int16_t spring;
};

struct PsxFfbBackend {
    void* context;
    void (*play)(void* context, const PsxJogconFfb* command, uint32_t length_ms);
    void (*stop)(void* context);
};

extern "C" {

// 1 when the joystick's haptic device offers a constant-force or a spring
// effect (kept open in `record`); 0 otherwise, with the record cleared.
int psx_jogcon_haptic_open(PsxJogconHaptic* record, SDL_Joystick* joystick);
void psx_jogcon_haptic_close(PsxJogconHaptic* record);
PsxFfbBackend* psx_jogcon_haptic_backend(PsxFfbBackend* backend, PsxJogconHaptic* record);

// The player setting: switching it off stops every running effect.
void psx_jogcon_ffb_set_player_enabled(int32_t on);
int32_t psx_jogcon_ffb_player_enabled(void);

}  // extern "C"
