// The sentences a player sees when a netplay match cannot start or ends, and
// two small decisions about the boot settings the peers must share. No state.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// How the host's probe of the bind address failed.
enum {
    kNetplayFailNone = 0,
    kNetplayFailBind = 1,
    kNetplayFailBadBindText = 2,
    kNetplayFailSocket = 3,
    kNetplayFailPeer = 4,
};

// The sentence for an exit reason key, or null for an unknown key.
const char* netplay_exit_reason_text(const char* key);

// The sentence for a failed start, at most `size` bytes with its NUL.
void netplay_start_failure_text(int code, int has_netplay, const char* bind, const char* peer, int kind,
                                int system_error, const char* system_message, char* out, size_t size);
// The same sentence with the addresses hidden, for reports.
void netplay_start_failure_report_text(int code, int has_netplay, const char* bind, const char* peer, int kind,
                                       int system_error, const char* system_message, char* out, size_t size);

// 1 (with the sentence in `out` when given) when a port's controller kind
// cannot take part: 0 pad or keyboard, 1 mouse, 2 neGcon, 3 GunCon.
int netplay_seat_refusal(int32_t kind, int32_t port, char* out, int32_t size);

// The three boot switches the peers must share, in this order.
struct NetplayBootSwitches {
    int32_t bios_hle;
    int32_t bios_hle_keep_intro;
    int32_t fast_boot;
};
// Copies the required switches over the local ones; 1 when any differed.
int netplay_boot_mode_settle(const NetplayBootSwitches* required, NetplayBootSwitches* local);
// 1 once a boot-digest mismatch seen since `since_ms` (0: none) has lasted
// `hold_ms`.
int netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t hold_ms);

}  // extern "C"
