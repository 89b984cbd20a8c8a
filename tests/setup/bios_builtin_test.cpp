// The product's generated back end of our own test BIOS: the registry it
// links, and a boot from the reset vector that runs the translated ROM code
// natively up to the payload, which the interpreter then runs. The same
// generated sources built as a BIOS module must load and boot the same way.
#include <gtest/gtest.h>

#include <string>

#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/scheduler.h"
#include "runtime/include/cpu_state.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_state.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "setup/bios_module.h"
#include "setup/bios_registry.h"
#include "support/test_paths.h"
#include "testbios.h"
#include "tests/fakes/machine/machine_fakes.h"

namespace {

constexpr uint32_t kResetVector = 0xBFC00000u;
constexpr uint32_t kResultWord = 0x801FF000u;
constexpr uint32_t kResultValue = 0x600DB105u;
constexpr uint32_t kResultSp = 0x801FF004u;
constexpr uint32_t kMarkerWord = 0x801FFF00u;
constexpr uint32_t kMarkerJumpToEntry = 6;
constexpr uint32_t kPayloadText = 0x10000u;  // the payload's load address, physical
constexpr uint64_t kPollBudget = 100000;     // interrupt-check polls before giving up on the spin

// The payload ends in a spin loop. The interrupt check polls the host at its
// maintenance points; once the result word is in, this asks for the lobby,
// which ends the scheduler loop with 4 (and without a result, after a budget
// of polls, so a broken boot fails instead of hanging).
uint64_t s_polls = 0;

}  // namespace

// Counted by every back end's dispatch loop (the module through its trap table).
extern "C" uint64_t g_dispatch_static_hits;

namespace {

uint32_t ram_word(uint32_t address) {
    return psx_le_load(memory_get_ram_ptr() + (address & 0x1FFFFFu), 4);
}

std::string guest_file(const char* name) {
    return std::string(test_paths::guest_out) + "/" + name;
}

const PsxBiosBackend* linked_testbios() {
    for (uint32_t i = 0; i < psx_bios_builtin_registry_count; ++i)
        if (psx_bios_builtin_registry[i]) return psx_bios_builtin_registry[i];
    return nullptr;
}

void boot_machine(CPUState* cpu, const char* image = "testbios_b0.bin") {
    psx_scheduler_reset_for_tests();
    dirty_ram_dispatch_reset();
    psx_cycles_reset_for_boot();
    memory_set_sr_ptr(nullptr);
    memory_init(guest_file(image).c_str());
    dirty_ram_reset_for_boot();
    psx_icache_reset();
    cpu_state_init(cpu);
    memory_set_sr_ptr(&cpu->cop0[kCop0Sr]);
    // Without a game text image the payload's page would be clean and
    // declined; the lowest floor leaves it to the interpreter.
    g_text_image_lo = kPayloadText;
    g_overlay_region_floor = kPayloadText;
    s_polls = 0;
}

}  // namespace

extern "C" void psx_selfcheck_poll(CPUState*, uint32_t) {
    if (ram_word(kResultWord) == kResultValue || ++s_polls > kPollBudget) psx_request_return_to_lobby();
}

TEST(BiosBuiltin, RegistryHoldsTheTestBiosDescribedByItsImage) {
    psx_bios_registry_ctor();
    ASSERT_EQ(psx_bios_builtin_registry_count, 1u);
    const PsxBiosBackend* b = linked_testbios();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->image, nullptr);
    ASSERT_NE(b->dispatch, nullptr);
    ASSERT_NE(b->dispatch_call, nullptr);
    const PsxBiosImageInfo& img = *b->image;
    EXPECT_EQ(img.size, (uint32_t)TESTBIOS_IMAGE_SIZE);
    EXPECT_EQ(img.crc32, (uint32_t)TESTBIOS_IMAGE_CRC32);
    EXPECT_EQ(img.image_wordsum, (uint32_t)TESTBIOS_IMAGE_WORDSUM);
    EXPECT_STREQ(img.sha256, TESTBIOS_IMAGE_SHA256);
    EXPECT_STREQ(img.image_id, "TESTBIOS");
    EXPECT_EQ(img.bundled, 1);
    // The kernel's RAM window (0x200-0xA000) as the ROM holds it at 0x4000,
    // its bodies keyed by their entries (ascending) inside the window.
    EXPECT_EQ(img.kbless_ram_lo, 0x200u);
    EXPECT_EQ(img.kbless_ram_hi, 0xA000u);
    EXPECT_EQ(img.kbless_rom_off, 0x4000u);
    EXPECT_EQ(img.shell_entry_phys, 0x1FC00F80u) << "the ROM shell anchor";
    EXPECT_EQ(img.deliver_event_ret, 0x80000738u) << "the return address inside DeliverEvent";
    ASSERT_GT(b->kernel_body_count, 0u);
    for (uint32_t i = 0; i < b->kernel_body_count; ++i) {
        const PsxBiosKernelBody& body = b->kernel_bodies[i];
        EXPECT_TRUE(body.start <= body.entry && body.entry < body.end) << std::hex << body.entry;
        EXPECT_TRUE(body.start >= img.kbless_ram_lo && body.end <= img.kbless_ram_hi) << std::hex << body.entry;
        if (i) {
            EXPECT_LT(b->kernel_bodies[i - 1].entry, body.entry);
        }
    }
    EXPECT_EQ(psx_bios_bundled(), b);
    EXPECT_EQ(psx_bios_find("TESTBIOS"), b);
    ASSERT_EQ(psx_bios_activate(b), 1);
    EXPECT_EQ(psx_bios_is_entry(kResetVector), 1);
    EXPECT_EQ(psx_bios_is_entry(0x80010000u), 0) << "RAM is never a ROM entry";
}

namespace {
uint32_t s_hooked[4];
int s_hook_calls = 0;
int answering_hook(CPUState*, uint32_t vector) {
    if (s_hook_calls < 4) s_hooked[s_hook_calls] = vector;
    s_hook_calls++;
    return 1;
}
}  // namespace

TEST(BiosBuiltin, KernelVectorsGoToTheHookAndACallEndsAtItsReturnAddress) {
    ASSERT_EQ(psx_bios_activate(linked_testbios()), 1);
    CPUState cpu{};
    boot_machine(&cpu);
    g_psx_bios_hle_hook = reinterpret_cast<void*>(&answering_hook);
    s_hook_calls = 0;
    const uint32_t ret = 0x80001234u;
    const uint32_t vectors[] = {0xA0u, 0x800000B0u, 0xA00000C0u};
    for (uint32_t v : vectors) {
        cpu.gpr[31] = ret;
        cpu.pc = 0xDEADBEEFu;
        psx_dispatch_call(&cpu, v, ret);
        EXPECT_EQ(cpu.pc, 0u) << "a handled call comes back to its return address, which ends it";
    }
    g_psx_bios_hle_hook = nullptr;
    ASSERT_EQ(s_hook_calls, 3);
    EXPECT_EQ(s_hooked[0], 0xA0u);
    EXPECT_EQ(s_hooked[1], 0xB0u) << "the hook sees the physical vector";
    EXPECT_EQ(s_hooked[2], 0xC0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

// The ROM shell at its fixed address turns the display on, draws its logo
// with two fill commands (command 0x02 + colour, then y:x, then h:w), holds
// it for 60 VBlanks and comes back with v0 = 1.
TEST(BiosBuiltin, ShellDrawsItsLogoForSixtyFramesAndReturnsOne) {
    ASSERT_EQ(psx_bios_activate(linked_testbios()), 1);
    CPUState cpu{};
    boot_machine(&cpu);
    machine_fakes::state().calls.clear();
    const uint32_t ret = 0x80001234u;
    cpu.gpr[31] = ret;
    psx_cycles_fold_pending();
    const uint64_t cycles_before = psx_cycle_count;
    psx_dispatch_call(&cpu, 0xBFC00F80u, ret);
    psx_cycles_fold_pending();
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    // 60 frames at 33.8688 MHz / 59.94 Hz, allowing for the first VBlank
    // arriving anywhere within its frame.
    EXPECT_GE(psx_cycle_count - cycles_before, 59u * 565000u) << "held for about 60 frames";
    EXPECT_LE(psx_cycle_count - cycles_before, 61u * 566000u);
    const std::vector<uint32_t> logo = {
        0x020000C0u, (96u << 16) | 128u, (48u << 16) | 64u,   // red box 64x48 at (128, 96)
        0x02F0F0F0u, (108u << 16) | 144u, (24u << 16) | 32u,  // grey box 32x24 at (144, 108)
    };
    std::vector<uint32_t> gp0;
    for (const auto& c : machine_fakes::calls_named("gpu_write_gp0")) gp0.push_back(c.a);
    EXPECT_EQ(gp0, logo);
    const auto gp1 = machine_fakes::calls_named("gpu_write_gp1");
    ASSERT_EQ(gp1.size(), 1u);
    EXPECT_EQ(gp1[0].a, 0x03000000u) << "display enabled";
}

class BiosBuiltinBoot : public ::testing::TestWithParam<bool> {
  protected:
    // The linked back end, or the module built from the same sources.
    const PsxBiosBackend* backend() {
        if (!GetParam()) return linked_testbios();
        static const PsxBiosBackend* s_module = nullptr;
        if (!s_module) {
            char err[256] = {};
            s_module = psx_bios_module_load(test_paths::testbios_module, err, sizeof err);
            EXPECT_NE(s_module, nullptr) << err;
        }
        return s_module;
    }
};

TEST_P(BiosBuiltinBoot, ResetCodeRunsNativelyAndStartsThePayload) {
    const PsxBiosBackend* b = backend();
    ASSERT_NE(b, nullptr);
    if (GetParam()) {
        EXPECT_NE(b, linked_testbios()) << "the module is its own back end";
    }
    ASSERT_EQ(psx_bios_activate(b), 1);
    CPUState cpu{};
    boot_machine(&cpu);
    ASSERT_EQ(cpu.pc, kResetVector);
    const uint64_t native_before = g_dispatch_static_hits;

    EXPECT_EQ(psx_scheduler_run(&cpu), kSchedEscapeLobby);

    EXPECT_EQ(ram_word(kMarkerWord), kMarkerJumpToEntry) << "the reset code's last progress marker";
    EXPECT_EQ(ram_word(kResultWord), kResultValue) << "the payload ran after the native copy";
    EXPECT_EQ(ram_word(kResultSp), 0x801FFFF0u) << "the loader's default stack";
    EXPECT_LE(s_polls, kPollBudget);
    EXPECT_GT(g_dispatch_static_hits, native_before) << "the ROM code ran natively";
    EXPECT_GT(dirty_ram_pc_table_dispatches(kPayloadText), 0u) << "the payload is interpreted RAM code";
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST(BiosBuiltinKernel, InterruptsSyscallsAndEventsGoThroughTheRamKernel) {
    ASSERT_EQ(psx_bios_activate(linked_testbios()), 1);
    CPUState cpu{};
    boot_machine(&cpu, "testbios_kernel_calls_rom.bin");
    EXPECT_EQ(psx_scheduler_run(&cpu), kSchedEscapeLobby);

    ASSERT_EQ(ram_word(kResultWord), kResultValue) << "marker " << ram_word(kMarkerWord);
    // Exception vector: lui k0 / addiu k0 / jr k0 / nop into the RAM kernel.
    EXPECT_EQ(ram_word(0x80000080u) >> 16, 0x3C1Au);
    EXPECT_EQ(ram_word(0x80000088u), 0x03400008u);
    EXPECT_GE(ram_word(kResultWord + 8), 3u) << "VBlanks counted by the kernel's handler";
    EXPECT_EQ(ram_word(kResultWord + 12), 0x5C5Cu) << "SYSCALL came back to the instruction after it";
    EXPECT_EQ(ram_word(kResultWord + 16), 1u) << "one SYSCALL taken";
    EXPECT_EQ(ram_word(kResultWord + 20), 0x01u) << "TestEvent: 0 before delivery, 1 after";
    EXPECT_EQ(ram_word(kResultWord + 24), 0xF1000000u) << "the first event handle";
    EXPECT_EQ(ram_word(0x80000110u), ram_word(ram_word(0x80000108u))) << "the process block names the boot thread's TCB, the first";
    EXPECT_EQ(ram_word(0x80000114u), 4u * 192u) << "four threads without a SYSTEM.CNF";
    EXPECT_EQ(ram_word(0x80000124u), 16u * 28u);
    EXPECT_EQ(cpu.cop0[kCop0Sr] & 0x00400000u, 0u) << "BEV cleared once the vectors are in";
}

INSTANTIATE_TEST_SUITE_P(LinkedAndModule, BiosBuiltinBoot, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Module" : "Linked");
                         });

TEST(BiosBuiltinModule, ExportsTheModuleInterface) {
    char err[256] = {};
    // Loading the same file twice registers the same back end once.
    const PsxBiosBackend* first = psx_bios_module_load(test_paths::testbios_module, err, sizeof err);
    ASSERT_NE(first, nullptr) << err;
    const PsxBiosBackend* again = psx_bios_module_load(test_paths::testbios_module, err, sizeof err);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->image->crc32, (uint32_t)TESTBIOS_IMAGE_CRC32);
    EXPECT_STREQ(first->image->image_id, "TESTBIOS");
    EXPECT_NE(first->image, linked_testbios()->image) << "the module carries its own description";
}
