// The linked game table as the BIOS back end's loop consults it: entries by
// physical address, the text guard, and the check that the program is the
// one the table was translated from.
#include "runtime/execution/overlay/game_code.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "fakes/execution/bios_backend_fake.h"
#include "overlay_case_support.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/dirty_ram.h"

namespace {

constexpr uint32_t kText = 0x80010000u;
constexpr uint32_t kTextBytes = 0x80u;

uint32_t s_ran = 0;
void* const* s_callbacks = nullptr;

void first(CPUState* cpu) {
    s_ran = 1;
    cpu->pc = cpu->gpr[31];
}
void second(CPUState* cpu) {
    s_ran = 2;
    cpu->pc = 0;
}
void init(void* const* callbacks) {
    s_callbacks = callbacks;
}

const PsxGameCodeEntry kTable[] = {{kText, first}, {kText + 0x40, second}};

class GameCode : public ::testing::Test {
protected:
    void SetUp() override {
        dirty_ram_text_image_forget();
        dirty_ram_reset_for_boot();
        for (uint32_t i = 0; i < kTextBytes; ++i) text()[i] = uint8_t(i * 7 + 1);
        s_ran = 0;
        cpu = CPUState{};
        cpu.gpr[31] = 0x80030000u;
    }
    void TearDown() override { psx_game_code_set_table(nullptr, 0, nullptr, nullptr); }
    static uint8_t* text() { return memory_get_ram_ptr() + (kText & 0x1FFFFFu); }
    static uint32_t text_crc() { return (uint32_t)crc32(0L, text(), kTextBytes); }
    CPUState cpu{};
};

TEST_F(GameCode, RunsAnEntryThroughEverySegmentAndMissesElsewhere) {
    psx_game_code_set_table(kTable, 2, init, nullptr);
    struct Case {
        uint32_t pc;
        int ran;
        uint32_t which;
    } cases[] = {
        {0x80010000u, 1, 1}, {0x00010000u, 1, 1}, {0xA0010040u, 1, 2},  // KSEG0, KUSEG, KSEG1
        {0x80010004u, 0, 0},                                            // inside a function, not an entry
        {0x80020000u, 0, 0},                                            // no such function
    };
    for (const Case& c : cases) {
        s_ran = 0;
        cpu.pc = 0x1234u;
        EXPECT_EQ(psx_game_code_dispatch(&cpu, c.pc), c.ran) << std::hex << c.pc;
        EXPECT_EQ(s_ran, c.which) << std::hex << c.pc;
        if (!c.ran) {
            EXPECT_EQ(cpu.pc, 0x1234u) << "a miss leaves the CPU as it was";
        }
    }
    EXPECT_NE(s_callbacks, nullptr) << "the code got the callback table before its first run";
    EXPECT_EQ(psx_game_code_runs(), 3u);
}

TEST_F(GameCode, TextTheProgramChangedGoesToTheInterpreter) {
    psx_game_code_set_table(kTable, 2, init, nullptr);
    std::vector<uint8_t> image(text(), text() + kTextBytes);
    dirty_ram_register_text_image(kText & 0x1FFFFFu, image.data(), kTextBytes);
    text()[0x10] ^= 0xFFu;  // the program changed its own text
    dirty_ram_text_note_store(kText & 0x1FFFFFu, 0, 4);
    const uint32_t page = kText & 0x1FF000u;
    ASSERT_EQ(dirty_ram_is_dirty(page), 0) << "game text starts clean: the interpreter would decline it";
    EXPECT_EQ(psx_game_code_dispatch(&cpu, kText), 0);
    EXPECT_EQ(s_ran, 0u);
    EXPECT_EQ(dirty_ram_is_dirty(page), 1) << "the changed page is handed to the interpreter";
    EXPECT_EQ(dirty_ram_is_dirty(page + 0x1000u), 0) << "and only that page";
    text()[0x10] ^= 0xFFu;
    dirty_ram_text_image_forget();
}

// Where a state load leaves the CPU inside a translated function the table
// has no entry for, the interpreter is lent the page until native code takes
// over at an entry; the loan ends when that entry runs.
TEST_F(GameCode, APlaceInsideAFunctionLendsItsPageUntilAnEntryRuns) {
    const uint32_t source[3] = {kText, kTextBytes, text_crc()};
    psx_game_code_set_table(kTable, 2, init, source);
    const uint32_t page = kText & 0x1FF000u;
    EXPECT_EQ(psx_game_code_takes(kText + 0x40), 0) << "nothing is known before the program is checked";
    EXPECT_EQ(psx_game_code_dispatch(&cpu, kText + 0x14), 0);
    EXPECT_EQ(dirty_ram_is_dirty(page), 1);
    EXPECT_EQ(dirty_ram_page_lent(page), 1);
    EXPECT_EQ(psx_game_code_takes(0xA0010040u), 1);
    EXPECT_EQ(psx_game_code_takes(kText + 0x14), 0);
    EXPECT_EQ(psx_game_code_dispatch(&cpu, kText + 0x40), 1);
    EXPECT_EQ(dirty_ram_is_dirty(page), 0) << "returned once native code runs there";
    EXPECT_EQ(dirty_ram_page_lent(page), 0);

    EXPECT_EQ(psx_game_code_dispatch(&cpu, 0x80020000u), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x20000u), 0) << "outside the program's text nothing is lent";
}

TEST_F(GameCode, ServesOnlyTheProgramItWasTranslatedFrom) {
    const uint32_t same[3] = {kText, kTextBytes, text_crc()};
    psx_game_code_set_table(kTable, 2, init, same);
    EXPECT_EQ(psx_game_code_dispatch(&cpu, kText), 1);

    const uint32_t other[3] = {kText, kTextBytes, text_crc() ^ 1u};
    psx_game_code_set_table(kTable, 2, init, other);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_game_code_dispatch(&cpu, kText), 0);
    EXPECT_EQ(psx_game_code_dispatch(&cpu, kText + 0x40), 0) << "dropped for the process";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("the linked game code was translated from another program"), std::string::npos) << err;
    EXPECT_EQ(psx_game_code_count(), 0u);

    // The guard's copy of the program decides when it holds the text: data a
    // state loaded before the first entry brought back does not drop the table.
    std::vector<uint8_t> image(text(), text() + kTextBytes);
    dirty_ram_register_text_image(kText & 0x1FFFFFu, image.data(), kTextBytes);
    text()[0x7C] ^= 0xFFu;
    psx_game_code_set_table(kTable, 2, init, same);
    EXPECT_EQ(psx_game_code_dispatch(&cpu, kText), 1);
    text()[0x7C] ^= 0xFFu;
    dirty_ram_text_image_forget();
}

// A program patched in RAM before its first entry (a mod's executable
// write at the game's entry) is still the one translated when its
// registered image is: the table stays, and the patched text goes to the
// interpreter.
TEST_F(GameCode, AProgramPatchedBeforeItsFirstEntryKeepsItsTable) {
    const uint32_t same[3] = {kText, kTextBytes, text_crc()};
    std::vector<uint8_t> image(text(), text() + kTextBytes);
    dirty_ram_register_text_image(kText & 0x1FFFFFu, image.data(), kTextBytes);
    text()[0x48] ^= 0xFFu;  // inside the second function
    dirty_ram_mark_executable_range((kText & 0x1FFFFFu) + 0x48, 1);
    psx_game_code_set_table(kTable, 2, init, same);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_game_code_dispatch(&cpu, kText + 0x40), 0) << "the patched function is interpreted";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(psx_game_code_count(), 2u);
    text()[0x48] ^= 0xFFu;
    dirty_ram_text_image_forget();
}

// A loop of the game's code that calls only functions on other pages: where
// a state load left the CPU inside it, the interpreter runs it, and each call
// runs natively and comes back into the interpreter; at the return address,
// a point the translated function resumes at, the function goes on natively.
// So it does when its page was marked as code (a mod's data patch there),
// as long as its bytes are still those it was translated from.
constexpr uint32_t kLoopFn = 0x80010000u;  // entry: nop; L: jal kCallee; nop; addiu s0, 1; j L; nop
constexpr uint32_t kResume = kLoopFn + 0x0C;
constexpr uint32_t kCallee = 0x80011000u;  // jr ra; nop
const uint32_t kLoop[] = {0, 0x0C004400u, 0, 0x26100001u, 0x08004001u, 0};
const uint32_t kCalleeWords[] = {0x03E00008u, 0};
uint32_t s_resumed = 0, s_callee_runs = 0;
void loop_native(CPUState* cpu) {
    if (cpu->pc == kResume) s_resumed++;
    cpu->pc = 0;  // the test ends at the first native run of the loop
}
void callee_native(CPUState* cpu) {
    s_callee_runs++;
    cpu->pc = cpu->gpr[31];
}
const PsxGameCodeEntry kLoopTable[] = {
    {kLoopFn, loop_native}, {kResume, loop_native}, {kCallee, callee_native}};

TEST(GameCodeHandBack, AnInterpretedLoopGoesNativeWhenANativeCallReturnsToIt) {
    for (const bool marked : {false, true}) {
        CPUState cpu{};
        boot_bare(&cpu);
        bios_fake::load_ram(kLoopFn, reinterpret_cast<const uint8_t*>(kLoop), sizeof kLoop);
        bios_fake::load_ram(kCallee, reinterpret_cast<const uint8_t*>(kCalleeWords), sizeof kCalleeWords);
        bios_fake::set_host_routine(kCallee, callee_native);  // the call leaves the interpreter
        const uint32_t length = kCallee + sizeof kCalleeWords - kLoopFn;
        uint8_t* ram = memory_get_ram_ptr() + (kLoopFn & 0x1FFFFFu);
        std::vector<uint8_t> image(ram, ram + length);
        dirty_ram_register_text_image(kLoopFn & 0x1FFFFFu, image.data(), length);
        const uint32_t source[3] = {kLoopFn, length, (uint32_t)crc32(0L, image.data(), length)};
        psx_game_code_set_table(kLoopTable, 3, init, source);
        if (marked) dirty_ram_mark_executable_range(kLoopFn & 0x1FFFFFu, 4);
        s_resumed = s_callee_runs = 0;
        cpu.pc = kLoopFn + 0x10;  // at the loop's jump back, as a state load leaves it
        for (int n = 0; n < 16 && cpu.pc; n++) {
            const uint32_t pc = cpu.pc;
            if (!psx_game_code_dispatch(&cpu, pc) && !dirty_ram_dispatch(&cpu, pc, 0)) break;
        }
        EXPECT_EQ(s_callee_runs, 1u) << "marked " << marked;
        EXPECT_EQ(s_resumed, 1u) << "marked " << marked << ": the loop stayed in the interpreter";
        psx_game_code_set_table(nullptr, 0, nullptr, nullptr);
        dirty_ram_text_image_forget();
    }
}

}  // namespace
