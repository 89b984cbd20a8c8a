// Kept apart from installation so that only a program that applies
// executable writes needs guest memory linked.
#include "mods/runtime/mod_install.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/patched_code.h"

namespace QuelvaronV4 {

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

void store_bytes(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t k = 0; k < bytes.size(); ++k) psx_host_write_byte(address + uint32_t(k), bytes[k]);
    psx_code_patch_note(address & kPhysicalMask, uint32_t(bytes.size()));
}

}  // namespace

void apply_main_write(const ModResolution::Write& write) {
    const uint32_t address = uint32_t(write.offset);
    if (write.fields.empty()) {
        store_bytes(address, write.replacement);
        return;
    }
    for (const ModResolution::Write::Field& field : write.fields) store_bytes(address + uint32_t(field.offset), field.bytes);
}

}  // namespace QuelvaronV4
