// The machine and GPU an input route sees in tests: 2 MiB of zero RAM, a 4 x 2 picture of
// one colour (10, 20, 30) or a disabled display. The host's frame count is the device
// harness's; the device event ring holds one event. The exit origin goes to standard error
// as "exit origin=<origin>".
#pragma once

#include <cstdint>

extern "C" {
extern uint64_t s_frame_count;
}

namespace fake_route_machine {
void set_display_disabled(bool disabled);
// What the device event ring's export writes.
inline constexpr const char* kDeviceEvents = "[{\"seq\":7,\"kind\":\"DMA_KICK\"}]\n";
}
