// Recording fakes for what the debug server's commands call in the host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FakeDebugHostCall {
    std::string what;  // "key", "button", "mouse", "toggle", "select"
    std::string name;
    int a = 0;
    int b = 0;
};

std::vector<FakeDebugHostCall>& fake_debug_host_calls();
// Pushes fail while set (an unknown key name, say).
void fake_debug_host_set_push_result(int ok);

// The fake guest bus: 2 MB of RAM at 0 (mirrored through KSEG0/KSEG1), and
// one I/O register at kFakeIoAddr whose loads count as side effects.
inline constexpr uint32_t kFakeIoAddr = 0x1F801070;
uint8_t* fake_guest_ram();
// Stores a little-endian word into the fake RAM (any segment).
void fake_guest_put_word(uint32_t addr, uint32_t value);
int fake_guest_io_loads();
// Host stores seen (address and byte), in order.
std::vector<std::pair<uint32_t, uint8_t>>& fake_guest_host_stores();
void fake_guest_set_cycle(uint64_t cycle);
// What the start-up told the PGXP traces to read.
const uint32_t* fake_pgxp_frame_source();
// Runs inside the `menu_host` command (a handler's context) when set.
void fake_set_menu_host_hook(std::function<void()> hook);
// What the samplers read: the execution phase and the native unit running.
void fake_set_exec_phase(int phase, uint32_t native_unit);
// What the event ring's mode reads as "interpreter active".
void fake_set_interp_active(int active);
