// Stand-in for the diagnostics host span ring: records every span it is handed.
#pragma once

#include <cstdint>
#include <vector>

struct FakeHostSpan {
    int32_t kind = 0;
    uint64_t start = 0;
    int32_t argument = 0;
};

std::vector<FakeHostSpan>& fake_host_spans();
void fake_host_spans_reset();
