// The input-route observer and the input-route session's version-3 readers
// as the route preload sees them: every call is recorded as one line, the
// starts and the terminal frame are scripted, and the readers hand out the
// scripted steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeRouteObserver {
    std::vector<std::string> calls;  // e.g. "applied FFBF 1 0"
    int init_result = 1;
    int terminal = 0;
    uint32_t port_count = 0;
    // What a version-3 reader returns: null with these steps, or the text.
    const char* reader_error = nullptr;
    uint32_t frames = 0;
    std::vector<uint16_t> port1, port2;  // one entry per step of one frame
};

FakeRouteObserver& fake_route_observer();
void fake_route_observer_reset();
