/*
 * Keeps finished spans in call order and hands out start times from a fake clock.
 */
#include "fakes/devices/fake_host_span.h"

#include "runtime/devices/devices_neighbours.h"

namespace {
std::vector<FakeHostSpan> s_spans;
uint64_t s_clock = 0;
}  // namespace

std::vector<FakeHostSpan>& fake_host_spans() {
    return s_spans;
}

void fake_host_spans_reset() {
    s_spans.clear();
    s_clock = 0;
}

extern "C" uint64_t host_span_begin(void) {
    // Starts are 1000, 2000, 3000 and so on, so each identifies its begin call until a reset.
    return s_clock += 1000;
}

extern "C" int host_span_end(int32_t kind, uint64_t start, int32_t argument) {
    s_spans.push_back(FakeHostSpan{kind, start, argument});
    return 1;
}
