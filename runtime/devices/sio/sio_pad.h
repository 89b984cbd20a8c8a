// The devices on the two controller ports: digital pad, analog pad with the DualShock
// configuration commands and two motors, JogCon, NeGcon-type pad, mouse, NeGcon and
// GunCon. Ports are 0 (port 1) and 1 (port 2); every call ignores another port, and
// getters then answer the value noted. The host writes the state each frame; the guest
// reads it only through the port.
#pragma once

#include <cstdint>

extern "C" {

enum {
    kSioPadDigital = 0,
    kSioPadAnalog = 1,
    kSioPadJogcon = 2,
    kSioPadNegconType = 3,
};
enum {
    kSioDeviceNone = 0,
    kSioDeviceMouse = 1,
    kSioDeviceNegcon = 2,
    kSioDeviceGuncon = 3,
};

void sio_connect_pad(int port);
void sio_set_pad_connected(int port, int on);
int sio_get_pad_connected(int port);  // 0 for another port

// Button words are active low (0xFFFF: nothing pressed).
void sio_set_pad_state(int word);  // port 1
void sio_set_pad_state_slot(int port, int word);
int sio_get_pad_buttons(void);           // port 1
int sio_get_pad_buttons_slot(int port);  // -1 for another port

// Stick bytes s0..s3 in the order the pad reports them (0x80 centre).
void sio_set_pad_sticks(int port, int s0, int s1, int s2, int s3);
void sio_get_pad_sticks(int port, uint8_t out[4]);  // all 0x80 for another port

// Type codes kSioPad*; a change between the NeGcon type and the others resets the
// configuration and motor state.
void sio_set_pad_type(int port, int type, int s0, int s1, int s2, int s3);
void sio_set_pad_analog(int port, int analog, int s0, int s1, int s2, int s3);
int sio_get_pad_analog(int port);  // 0 for another port
// Applied at the pad's next address byte (above 3 means 0).
void sio_request_pad_type(int port, int type);
// As the ANALOG button would: 1 when accepted.
int sio_toggle_pad_mode(int port);
void sio_set_pad_mode_button(int port, int pressed);
int sio_get_pad_mode_button(int port);
void sio_reset_dualshock(int port);

int sio_get_pad_config_capable(int port);
void sio_set_pad_config_capable(int port, int on);
int sio_get_pad_config_mode(int port);
int sio_get_pad_mode_locked(int port);

// Motors the guest drives: returns the large value (0 when not connected).
int sio_get_pad_rumble(int port, int* small_motor, int* large_motor);
int sio_get_pad_jogcon_motor(int port, int* command, int* strength);

void sio_set_pad_negcon(int port, int b0, int b1, int b2);
void sio_get_pad_negcon(int port, uint8_t out[3]);  // zeros for another port

// Special devices kSioDevice*; any other kind means none.
void sio_set_port_device(int port, int kind);
int sio_get_port_device(int port);
void sio_mouse_add_motion(int port, int dx, int dy);
void sio_set_mouse_buttons(int port, int left, int right);
void sio_mouse_clear_motion(int port);
void sio_set_negcon_state(int port, int buttons, int a0, int a1, int a2, int a3);
void sio_set_guncon_state(int port, int buttons, int x, int y);

// Swaps which pad answers on which port (memory cards stay put).
void sio_set_pads_swapped(int on);
int sio_get_pads_swapped(void);
int sio_get_legacy_cfg(void);
void sio_set_legacy_cfg(int on);

// There is no multitap: it stays off and every query answers no.
void sio_set_multitap(int on);
int sio_get_multitap(void);
int sio_get_multitap_port(void);
int sio_pad_on_multitap(int port);
void sio_set_multitap_port(int port);
void sio_set_multitap_analog(int on);
int sio_get_multitap_analog(void);

// Both ports into the state netplay peers start from.
void sio_netplay_canonicalize_session_pads(void);

}  // extern "C"
