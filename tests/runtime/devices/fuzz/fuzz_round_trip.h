// The round trip every console-state section reader must keep under fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// A section reader and its writer must agree: read accepts exactly what the
// validator accepts, and what an accepted section writes back is accepted
// again and writes back the same bytes. Answers whether the input was valid.
template <class Validate, class Read, class Write>
bool fuzz_section_round_trip(const uint8_t* data, size_t size, Validate validate, Read read, Write write) {
    const uint32_t length = static_cast<uint32_t>(size);
    const int valid = validate(data, length) ? 1 : 0;
    if ((read(data, length) ? 1 : 0) != valid) std::abort();
    if (!valid) return false;
    const std::vector<uint8_t> first = write();
    if (!validate(first.data(), static_cast<uint32_t>(first.size()))) std::abort();
    if (!read(first.data(), static_cast<uint32_t>(first.size()))) std::abort();
    if (write() != first) std::abort();
    return true;
}
