// The line the shard publisher ends a manifest with: the library's SHA-256
// and size, which the loader checks before it maps the library.
#pragma once

#include <string>

#include "platform/plat_crypto.h"
#include "platform/plat_file.h"

inline std::string shard_sum_line(const std::string& library) {
    plat_sha256_digest digest{};
    std::string bytes;
    if (!plat_sha256_file(library, &digest, nullptr) || !plat_read_regular_file(library, 1u << 30, &bytes, nullptr))
        return "# cannot read " + library + "\n";
    return "# quelvaron shard sha256 " + plat_hex(digest.bytes, sizeof digest.bytes) + " size " +
           std::to_string(bytes.size()) + "\n";
}
