// The whole machine for the console state tests: a guest program runs frames
// through the interpreter against the real devices and the software
// renderer, and states are taken apart by section.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "console_power_on.h"
#include "fakes/execution/bios_backend_fake.h"
#include "fakes/state/mod_snapshot_fake.h"
#include "guest_programs.h"
#include "platform/plat_crypto.h"
#include "platform/plat_env.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/execution/bios_threads.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/scheduler.h"
#include "runtime/execution/traps.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/timers.h"
#include "runtime/state/boot_state.h"
#include "support/test_paths.h"

namespace state_test {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kProgramBase = 0x80010000u;
constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;
// A PC inside the program's loop: a safe place to resume.
constexpr uint32_t kLoopPc = kProgramBase + 0x40;

inline uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

struct SectionView {
    uint32_t id, encoding;
    uint64_t offset, stored;  // offset of the section header
};

inline std::vector<SectionView> sections_of(const Bytes& blob) {
    std::vector<SectionView> out;
    uint64_t off = kBootStateHeaderBytes;
    for (uint32_t i = 0; i < le32(blob.data() + 28) && off + 16 <= blob.size(); i++) {
        SectionView s{le32(&blob[off]), le32(&blob[off + 4]), off, le32(&blob[off + 8])};
        out.push_back(s);
        off += 16 + s.stored;
    }
    return out;
}

// Payloads by id, inflated.
inline std::map<uint32_t, Bytes> payloads(const Bytes& blob) {
    std::map<uint32_t, Bytes> out;
    for (const SectionView& s : sections_of(blob)) {
        const uint8_t* p = &blob[s.offset + 16];
        if (s.encoding == 0) {
            out[s.id].assign(p, p + s.stored);
        } else {
            Bytes raw(le32(p));
            uLongf got = raw.size();
            EXPECT_EQ(uncompress(raw.data(), &got, p + 4, s.stored - 4), Z_OK);
            out[s.id] = raw;
        }
    }
    return out;
}

// Names the first section whose content differs.
inline std::string first_difference(const Bytes& a, const Bytes& b) {
    auto pa = payloads(a), pb = payloads(b);
    for (auto& [id, bytes] : pa)
        if (pb[id] != bytes) return "section " + std::to_string(id) + " differs";
    if (pa.size() != pb.size()) return "section sets differ";
    return "";
}

inline uint64_t file_size_of(const char* path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? (uint64_t)f.tellg() : 0;
}

// A freshly booted machine with every device at power-on, dirty VRAM
// tracking off and the VRAM mirror forgotten.
inline void boot_machine(CPUState* cpu) {
    for (const char* v :
         {"PSX_ICACHE", "PSX_GPU_DMA_MODEL", "PSX_CD_DMA_MODEL", "PSX_INPUT_ROUTE_DMA_MODEL",
          "PSX_INPUT_ROUTE_FILE", "PSX_INPUT_ROUTE_PAD_COMMAND_MODEL", "PSX_NET_VRAM_DIRTY_VERIFY"})
        unsetenv(v);
    plat_env_reset_cache();
    psx_icache_forget_switch();
    mod_snapshot_fake::reset();
    dirty_ram_dispatch_reset();
    traps_reset_for_tests();
    psx_scheduler_reset_for_tests();
    bios_fake::boot_machine(cpu, (std::string(test_paths::guest_out) + "/testrom.bin").c_str());
    console_power_on(cpu);
}

// (Re)enters the program from the reset vector and runs it until `frames`
// VBlanks have been counted in all; the scheduler's result.
inline int run_program_to(CPUState* cpu, const std::vector<uint8_t>& program, uint32_t frames) {
    bios_fake::load_ram(kProgramBase, program.data(), (uint32_t)program.size());
    dirty_ram_mark_executable_range(kProgramBase & 0x1FFFFFFFu, (uint32_t)program.size());
    psx_host_write_word(0x80000310u, frames);
    cpu->pc = 0xBFC00000u;
    return psx_scheduler_run(cpu);
}

class StateMachineTest : public ::testing::Test {
  protected:
    CPUState cpu{};
    std::vector<uint8_t> program;

    void TearDown() override {
        psx_irq_set_cause_ptr(nullptr);
        free(digest_buffer_);
    }

    void SetUp() override {
        boot_machine(&cpu);
        program = testing_guest::load_program("state_frames");
        ASSERT_FALSE(program.empty());
    }

    // Runs the program until `frames` VBlanks have been counted in all.
    void run_to(uint32_t frames) {
        ASSERT_EQ(run_program_to(&cpu, program, frames), 0);
        ASSERT_EQ(psx_le_load(memory_get_ram_ptr() + 0x300, 4), frames);
    }

    Bytes save(bool raw_mode) {
        uint8_t* data = nullptr;
        uint64_t size = 0;
        EXPECT_EQ((raw_mode ? boot_state_save_buffer_raw : boot_state_save_buffer)(&cpu, kBios, kEntry, &data,
                                                                                   &size),
                  1);
        Bytes out(data, data + size);
        free(data);
        return out;
    }
    Bytes raw() { return save(true); }
    Bytes packed() { return save(false); }
    static Bytes file_bytes(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    static void write_file(const std::string& path, const Bytes& b) {
        std::ofstream f(path, std::ios::binary);
        f.write((const char*)b.data(), (std::streamsize)b.size());
    }
    // Loads, then resynchronises the clock and the interrupt delivery as
    // every caller does.
    int load_quiet(const Bytes& b) {
        if (!boot_state_load_buffer_quiet(b.data(), b.size(), kBios, kEntry, &cpu)) return 0;
        resync();
        return 1;
    }
    static void resync() {
        psx_cycles_resync_after_restore();
        interrupts_resync_after_restore();
    }
    // The SHA-256 of the raw state (the bytes raw() gives), captured into a
    // buffer kept from one call to the next: a fresh buffer and a copy of it
    // every frame (up to 10 MB each, every page faulted in anew) took the
    // frame-by-frame comparisons most of their time.
    std::string digest() {
        uint64_t size = 0;
        EXPECT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &digest_buffer_, &digest_capacity_, &size), 1);
        const plat_sha256_digest sum = plat_sha256(digest_buffer_, size);
        return std::string((const char*)&sum, sizeof sum);
    }

  private:
    uint8_t* digest_buffer_ = nullptr;
    uint64_t digest_capacity_ = 0;
};

}  // namespace state_test
