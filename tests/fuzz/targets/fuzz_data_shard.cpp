// A data shard (".dss") from the overlay cache: header, ranges and bytes. A
// shard that parses must write back to the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/execution/trace/data_shards_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    // The key the file is for sits at offset 4; take the file's own.
    const uint32_t key = size >= 8 ? uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                                         uint32_t(data[7]) << 24
                                   : 0;
    data_shards::Shard* shard = data_shards::shard_from_file(bytes, key);
    if (!shard) return 0;
    if (data_shards::shard_to_file(*shard) != bytes) std::abort();
    delete shard;
    return 0;
}
