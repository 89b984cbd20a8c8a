// Drives the network library's millisecond clock by hand for one test.
#pragma once

#include <cstdint>

#include "net/dnet_os.h"

struct DnetTestClock {
    uint64_t now = 1000;
    DnetTestClock() { dnet_os_set_test_clock(&DnetTestClock::read, this); }
    ~DnetTestClock() { dnet_os_set_test_clock(nullptr, nullptr); }
    DnetTestClock(const DnetTestClock&) = delete;
    DnetTestClock& operator=(const DnetTestClock&) = delete;
    static uint64_t read(void* self) { return static_cast<DnetTestClock*>(self)->now; }
};
