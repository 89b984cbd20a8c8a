// Widescreen cull sites of a title reached from interpreted guest code: the
// real interpreter, memory map and widescreen engine, one site of each family
// at 16:9 in squeeze mode, and the widescreen slots of the shard callback
// table.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "fakes/execution/bios_backend_fake.h"
#include "fakes/execution/host_polls_fake.h"
#include "platform/plat_env.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/scheduler.h"
#include "runtime/execution/traps.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_sites.h"
#include "runtime/include/psx_codegen_abi.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "support/test_paths.h"

namespace {

// Writes a short guest function into emulated memory, registers its instructions as widescreen
// sites and steps them through the interpreter, before and after 16:9 is switched on. Sites are
// keyed by guest address, most of them also by instruction word, so the code array and the site
// tables must agree. The last test calls the engine through the shard callback table instead, with
// the same margin of 53 pixels.
constexpr uint32_t kFn = 0x80020000u;

// The immediate is cut to 16 bits so that a negative value cannot spill into the register fields.
// For example, i_type(9, 0, 7, 512) gives 0x24070200.
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t fn) {
    return rs << 21 | rt << 16 | rd << 11 | fn;
}

// One guest function with a site of each family; $4/$5 hold the operands.
const uint32_t kSltiu = i_type(11, 4, 2, 320);  // screen-x site
// The offset counts words from the delay slot, so a taken branch goes to pc + 4 + 12 = pc + 16,
// while one not taken goes on at pc + 8.
const uint32_t kBltz = i_type(1, 5, 0, 3);      // BLTZ site
const uint32_t kKeep = r_type(4, 5, 2, 0x2A);   // slt: keep site, forced 1
const uint32_t kScale = r_type(4, 5, 3, 0x2B);  // sltu: rt scaled, half extent 160
const uint32_t kMasked = i_type(5, 6, 0, 3);    // bne $6, $0: masked reject 0x0F
const uint32_t kAngle = i_type(9, 0, 7, 512);   // addiu $7, $0, 512
// The zeros are the no-operations in the delay slots of the two branches; without them the next
// site would run as part of the branch.
const uint32_t kCode[] = {kSltiu, kBltz, 0, kKeep, kScale, kMasked, 0, kAngle};

// Returns the address of the first match, so a word looked up here must occur once in kCode. kKeep
// has index 3 and gives 0x8002000C; a word not in the array gives 0.
uint32_t at(uint32_t insn) {
    for (uint32_t i = 0; i < sizeof(kCode) / 4; ++i)
        if (kCode[i] == insn) return kFn + 4 * i;
    return 0;
}

class WsGuestSitesTest : public ::testing::Test {
  protected:
    CPUState cpu{};

    void SetUp() override {
        unsetenv("PSX_ICACHE");
        plat_env_reset_cache();
        psx_icache_forget_switch();
        host_polls_fake::reset();
        dirty_ram_dispatch_reset();
        traps_reset_for_tests();
        psx_scheduler_reset_for_tests();
        bios_fake::boot_machine(&cpu, (std::string(test_paths::guest_out) + "/testrom.bin").c_str());
        gpu_set_power_on_video_mode(0);
        gpu_init();
        // A 320-wide display.
        gpu_write_gp1(0x08000001u);
        // The horizontal range runs from 0x260 to 0xC60, 2560 video clocks, which at 8 clocks per
        // pixel is 320 pixels. The vertical range below, 16 to 256, gives 240 lines.
        gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
        gpu_write_gp1(0x07000000u | 16u | (256u << 10));
        gpu_write_gp1(0x03000000u);
        uint32_t a = kFn;
        for (uint32_t w : kCode) {
            psx_host_write_word(a, w);
            a += 4;
        }
        configure_sites();
    }
    // The site lists and the aspect ratio belong to the engine, not to the fixture, so each list
    // is emptied here and the ratio goes back to 4:3.
    void TearDown() override {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_cull_screen_x_sites(nullptr, 0);
        gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
        gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
        gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
        gpu_ws_set_angle_sites(nullptr, nullptr, 0);
    }

    static void configure_sites() {
        const uint32_t screen_x[] = {at(kSltiu)}, bltz[] = {at(kBltz)};
        gpu_ws_set_cull_screen_x_sites(screen_x, 1);
        // Only the first of the three branch lists is filled, the one for BLTZ.
        gpu_ws_set_branch_cull_sites(bltz, 1, nullptr, 0, nullptr, 0);
        const uint32_t keep_pc[] = {at(kKeep)}, keep_w[] = {kKeep};
        const int32_t forced[] = {1};
        gpu_ws_set_cull_keep_sites(keep_pc, keep_w, forced, 1);
        const uint32_t scale_pc[] = {at(kScale)}, scale_w[] = {kScale}, rt[] = {1};
        const int32_t half[] = {160};
        gpu_ws_set_cull_scale_sites(scale_pc, scale_w, rt, half, 1);
        const uint32_t mask_pc[] = {at(kMasked)}, mask_w[] = {kMasked}, masks[] = {0x0F};
        gpu_ws_set_masked_reject_sites(mask_pc, mask_w, masks, 1);
        const uint32_t angle_pc[] = {at(kAngle)}, angle_w[] = {kAngle};
        gpu_ws_set_angle_sites(angle_pc, angle_w, 1);
    }

    // Runs the instruction (and a branch's delay slot); returns the next pc.
    uint32_t step(uint32_t insn) {
        const uint32_t pc = at(insn);
        uint32_t next = pc + 4;
        const int r = exec_one_fetched_context(&cpu, pc, insn, &next, 0, 0, 0);
        // When the interpreter says to continue, the following address is in next; otherwise it is
        // taken from cpu.pc.
        return r == kInterpContinue ? next : cpu.pc;
    }

    struct Results {
        uint32_t sltiu, keep, scale, angle;
        bool bltz_taken, bne_taken;
    };
    // Loads the operands just before each step, since $4 and $5 serve several sites. $2 is written
    // by both sltiu and slt, so each result is read before the next step.
    Results run_function() {
        Results r{};
        cpu.gpr[4] = 0xFFF6u;  // screen x -10 in the low half
        step(kSltiu);
        r.sltiu = cpu.gpr[2];
        cpu.gpr[5] = static_cast<uint32_t>(-10);
        r.bltz_taken = step(kBltz) != at(kBltz) + 8;
        // 5 < 3 is false, so a 1 in $2 can only come from the forced result.
        cpu.gpr[4] = 5;
        cpu.gpr[5] = 3;
        step(kKeep);
        r.keep = cpu.gpr[2];
        cpu.gpr[4] = 120;
        cpu.gpr[5] = 100;
        step(kScale);
        r.scale = cpu.gpr[3];
        cpu.gpr[6] = 0x30;
        r.bne_taken = step(kMasked) != at(kMasked) + 8;
        step(kAngle);
        r.angle = cpu.gpr[7];
        return r;
    }
};

TEST_F(WsGuestSitesTest, InterpretedFunctionGivesTheWidenedResults) {
    // The sites are already registered here, yet the results must be those of the plain
    // instructions: 0xFFF6 < 320 is false as an unsigned compare, and so is 120 < 100.
    const Results plain = run_function();
    EXPECT_EQ(plain.sltiu, 0u);
    EXPECT_TRUE(plain.bltz_taken);
    EXPECT_EQ(plain.keep, 0u);
    EXPECT_EQ(plain.scale, 0u);
    EXPECT_TRUE(plain.bne_taken);
    EXPECT_EQ(plain.angle, 512u);

    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    // 16:9 is 4/3 as wide as 4:3, so 320 columns become about 426, 53 more on each side. The
    // expected values below rest on this margin, hence the assert.
    ASSERT_EQ(psx_ws_x_margin(), 53);
    const Results wide = run_function();
    EXPECT_EQ(wide.sltiu, 1u) << "-10 + 53 < 320 + 106";
    EXPECT_FALSE(wide.bltz_taken) << "-10 is not left of -53";
    EXPECT_EQ(wide.keep, 1u);
    EXPECT_EQ(wide.scale, 1u) << "120 < 133";
    EXPECT_FALSE(wide.bne_taken) << "0x30 & 0x0F";
    // With 4096 units to a turn, 512 is 45 degrees. Widening its tangent by 4/3 gives 53.13
    // degrees, or 604 whole units.
    EXPECT_EQ(wide.angle, 604u);
}

TEST_F(WsGuestSitesTest, WidescreenSlotsHoldTheEngine) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    void* const* t = overlay_loader_callbacks();
    // The table holds untyped pointers, so each cast must match the signature of the function in
    // that slot.
    EXPECT_EQ(reinterpret_cast<int (*)(void)>(t[PSX_SLOT_WS_X_MARGIN])(), 53);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(t[PSX_SLOT_WS_SCREEN_X_BOUND])(5), 58);
    // -10 * 4/3 is -13.33 and comes out as -13, cut towards zero. The plane slot below goes the
    // other way: 300 * 3/4 = 225.
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(t[PSX_SLOT_WS_DEPTH_BOUND])(-10), -13);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(t[PSX_SLOT_WS_PLANE_NX])(300), 225);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(t[PSX_SLOT_WS_XCLIP_BOUND])(1), INT32_MAX);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(t[PSX_SLOT_WS_PLAYER_X_BOUND])(100), 133);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t, int32_t)>(t[PSX_SLOT_WS_CULL_KEEP_RESULT])(0, 1), 1);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(t[PSX_SLOT_WS_ANGLE_WIDEN])(512), 604);
    EXPECT_EQ(reinterpret_cast<int (*)(uint32_t, uint32_t)>(t[PSX_SLOT_WS_MASKED_REJECT])(0x30, 0x0F), 0);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t, int32_t)>(t[PSX_SLOT_WS_CULL_SCALE])(100, 160), 133);
    // These last two slots are compared by address only and not called.
    EXPECT_EQ(t[PSX_SLOT_WS_NCLIP_BRANCH], reinterpret_cast<void*>(&psx_ws_nclip_branch));
    EXPECT_EQ(t[PSX_SLOT_WS_ASPECT_CONE_RESULT], reinterpret_cast<void*>(&psx_ws_aspect_cone_result));
}

}  // namespace
