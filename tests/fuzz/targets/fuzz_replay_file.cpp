// The replay container reader over a file in memory: all-or-nothing, never past the end.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "runtime/replay/replay_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    // The stream reads straight from `bytes`, so the vector must outlive it; the buffer is neither
    // copied nor freed by fclose.
    std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f) return 0;
    auto id = std::make_unique<ReplayFileIdentity>();
    auto header = std::make_unique<ReplayHeader>();
    // The reader is given bare pointers without lengths, so each array has room for the format's
    // maximum.
    std::vector<ReplayStep> steps(kReplayMaxSteps);
    std::vector<ReplayMarker> markers(kReplayMaxMarkers);
    std::vector<ReplayCheckpoint> checkpoints(kReplayMaxCheckpoints);
    const char* error =
        input_route_v3_read_impl_capacity(f, id.get(), steps.data(), markers.data(), checkpoints.data(), header.get());
    std::fclose(f);
    if (error) {
        // make_unique zeroed both counts, so a nonzero one after an error means the reader stored
        // a partial result.
        if (id->frame_count || id->step_count) __builtin_trap();  // nothing written on failure
        return 0;
    }
    uint64_t frames = 0;
    for (uint32_t i = 0; i < id->step_count; ++i) frames += steps[i].repeat;
    if (frames != id->frame_count || id->step_count > kReplayMaxSteps) __builtin_trap();
    // Widening first keeps the sum from wrapping: in 32 bits, 0xFFFFFFF0 + 0x20 would give 0x10
    // and pass.
    if (header->anchor_size && (uint64_t)header->anchor_pos + header->anchor_size > size) __builtin_trap();
    return 0;
}
