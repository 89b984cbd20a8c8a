// A console state from a file: the header check and the PC peek on the bytes
// as given, then a load of the same bytes with the header words this run
// checks (magic, version kept, BIOS, entry, codegen, ABI, layout cookie) put
// right, so the fuzzer reaches the section walk, the checksum table, the
// inflation, every validator and the apply. After each input the machine is
// put back to where it started.
#include "fuzz/targets/fuzz_machine.h"
#include "runtime/machine/memory.h"

namespace {

constexpr uint32_t kEntry = 0x80010000u;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

const std::vector<uint8_t>& baseline() {
    static const std::vector<uint8_t> blob = [] {
        uint8_t* data = nullptr;
        uint64_t size = 0;
        if (!boot_state_save_buffer_raw(fuzz_machine(), memory_get_bios_checksum(), kEntry, &data, &size))
            std::abort();
        std::vector<uint8_t> out(data, data + size);
        free(data);
        return out;
    }();
    return blob;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CPUState* cpu = fuzz_machine();
    const std::vector<uint8_t>& start = baseline();
    const uint32_t bios = memory_get_bios_checksum();
    char reason[256];
    (void)boot_state_check_buffer(data, size, bios, kEntry, reason, sizeof reason);
    uint32_t pc = 0;
    (void)boot_state_peek_cpu_pc_buffer(data, size, &pc);
    if (size < kBootStateHeaderBytes) return 0;
    std::vector<uint8_t> blob(data, data + size);
    const uint32_t version = blob[4] & 1 ? kBootStateVersion : kBootStateVersionMods;
    const uint32_t words[] = {
        kBootStateMagic,         version, bios, kEntry, kBootStateCodegenHash, kBootStateAbiTag,
        kBootStateCodegenVersion};
    for (int i = 0; i < 7; i++) put32(&blob[4 * i], words[i]);
    put32(&blob[32], boot_state_layout_cookie());
    (void)boot_state_load_buffer_quiet(blob.data(), blob.size(), bios, kEntry, cpu);
    if (!boot_state_load_buffer_quiet(start.data(), start.size(), bios, kEntry, cpu)) std::abort();
    return 0;
}
