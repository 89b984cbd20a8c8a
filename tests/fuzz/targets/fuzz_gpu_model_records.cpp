// The GPU timing model's records (the service record, the raster pair and
// "SGR1") on arbitrary bytes, with the model running: a refused record
// leaves the model as it was, and an accepted one is installed whole, so
// writing it back gives the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/state/source_gpu/source_gpu_model_internal.h"

// The records as a running model has them (the model's clocks themselves
// are not needed to read its records).
extern "C" int source_gpu_runtime_active(void) {
    return 1;
}

namespace {

std::vector<uint8_t> live() {
    std::vector<uint8_t> out(kSourceGpuServiceWireBytes + kSourceGpuRasterPairBytes);
    source_gpu_service_wire_write(out.data());
    source_gpu_raster_wire_write(out.data() + kSourceGpuServiceWireBytes);
    return out;
}

void expect(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    source_gpu_records_reset();
    const int32_t n = size > 4096 ? 4096 : (int32_t)size;
    const std::vector<uint8_t> before = live();

    const int valid = source_gpu_runtime_snapshot_read(data, n, 0);
    expect(live() == before);
    if (source_gpu_runtime_snapshot_read(data, n, 1)) {
        expect(valid == 1);
        std::vector<uint8_t> back(kSourceGpuSnapshotBytes);
        source_gpu_runtime_snapshot_write(back.data());
        expect(memcmp(back.data(), data, back.size()) == 0);
    } else {
        expect(valid == 0 && live() == before);
    }

    source_gpu_records_reset();
    const std::vector<uint8_t> fresh = live();
    if (source_gpu_service_wire_read(data, n)) {
        std::vector<uint8_t> back(kSourceGpuServiceWireBytes);
        source_gpu_service_wire_write(back.data());
        expect(memcmp(back.data(), data, back.size()) == 0);
    } else {
        expect(live() == fresh);
    }
    source_gpu_records_reset();
    if (source_gpu_raster_wire_read(data, n)) {
        std::vector<uint8_t> back(kSourceGpuRasterPairBytes);
        source_gpu_raster_wire_write(back.data());
        expect(memcmp(back.data(), data, back.size()) == 0);
    } else {
        expect(live() == fresh);
    }
    return 0;
}
