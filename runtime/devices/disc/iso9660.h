// ISO9660 structures read by the disc image reader's file-access members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PS1 {

struct ISOFileEntry {
    std::string name;  // identifier up to the first ';'; "." and ".." for the special records
    uint32_t lba = 0;
    uint32_t size = 0;
    bool directory = false;
};

constexpr uint32_t kPrimaryVolumeDescriptorLba = 16;
// A directory extent larger than this is not a PS1 directory; the size comes from the disc.
constexpr uint32_t kMaxDirectoryExtentBytes = 1u << 20;

// Walks the records of one directory extent held in `buffer` (`size` bytes recorded,
// `buffer_bytes` available), skipping "." and "..".
std::vector<ISOFileEntry> iso_walk_directory(const uint8_t* buffer, size_t buffer_bytes, uint32_t size);

// True when the 2048 user-data bytes hold a primary volume descriptor (type 1, "CD001").
bool iso_is_primary_volume_descriptor(const uint8_t* sector);

}  // namespace PS1
