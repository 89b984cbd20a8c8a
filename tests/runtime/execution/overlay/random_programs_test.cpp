// Seeded random guest programs, each run translated and interpreted from the
// same start state: the whole CPU record, RAM and the cycle count must agree.
// A failing seed prints its code and the first difference.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>

#include "overlay_case_support.h"
#include "tests/fakes/execution/dispatch_hook_fake.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/timers.h"

extern "C" {
typedef void (*RandomProgramFn)(CPUState*);
typedef struct {
    uint32_t seed, entry;
    uint32_t regs[32];
    const char* listing;
} RandomProgram;
void random_programs_init(void* const* cb);
RandomProgramFn random_programs_lookup(uint32_t pc);
extern const uint32_t random_programs_base;
extern const uint32_t random_programs_words;
extern const uint32_t random_programs_code[];
extern const RandomProgram random_programs[];
extern const uint32_t random_programs_count;
}

namespace {

using namespace translation_test;

constexpr uint32_t kDataWindow = 0x801F0000u;  // the generator's data register points here
constexpr uint32_t kDataBytes = 512;
constexpr uint32_t kEdgeBytes = 32;  // known bytes on each side of the window's page edges too
constexpr uint32_t kScratchBytes = 256;  // the programs' scratchpad window
constexpr uint32_t kStop = 0x801FF000u;  // never executed: both runs stop on reaching it

// With code_page, the data window's page is marked as holding native code and
// as holding interpreted code for the run; what the stores did to it lands there.
struct CodePage {
    uint32_t writes_seen = 0;   // the page's generation moved by
    bool still_marked = false;  // the interpreted-code mark
};

// With text, a text image is registered over a few bytes of the data window
// (as loaded, its end at any alignment); what the stores noted against it is
// whether its page was modified.
struct TextSpan {
    uint32_t lo = 0, bytes = 0;
    bool modified = false;
};

// Fills out, whose RAM buffer is reused: a fresh 2 MB copy per run spent
// most of the suite's time faulting in new pages.
void run_program(const RandomProgram& p, bool native, Outcome& out, CodePage* code_page = nullptr,
                 TextSpan* text = nullptr) {
    out.cpu = CPUState{};
    boot_bare(&out.cpu);
    bios_fake::load_ram(random_programs_base, reinterpret_cast<const uint8_t*>(random_programs_code),
                        random_programs_words * 4);
    uint8_t data[kDataBytes + 3 * kEdgeBytes];
    uint32_t x = p.seed * 2654435761u + 1u;
    for (uint8_t& b : data) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = (uint8_t)x;
    }
    bios_fake::load_ram(kDataWindow, data, kDataBytes);
    bios_fake::load_ram(kDataWindow - kEdgeBytes, data + kDataBytes, kEdgeBytes);
    bios_fake::load_ram(kDataWindow + 0x1000u - kEdgeBytes, data + kDataBytes + kEdgeBytes, 2 * kEdgeBytes);
    // The scratchpad and the root counters the programs also use: the same
    // on both runs (the boot leaves them as the run before had them).
    memcpy(memory_get_scratchpad_ptr(), data, kScratchBytes);
    timers_init();
    random_programs_init(overlay_loader_callbacks());
    memcpy(out.cpu.gpr, p.regs, sizeof(p.regs));
    out.cpu.gpr[0] = 0;
    out.cpu.gpr[31] = kStop;
    out.cpu.cop0[kCop0Sr] = kSrCop2Usable;  // interrupts stay off: delivery points differ by design
    out.cpu.pc = p.entry;
    // The dispatch hook's stack region: where the program's stack is for odd seeds (their first
    // call takes the hook's usual case), elsewhere for even ones (the rare case). A call segment
    // that moves the stack takes the rare case in the middle of the run.
    dispatch_hook_fake().last_sp = out.cpu.gpr[29] ^ (p.seed & 1 ? 0u : 0x10000u);
    const uint32_t page = (kDataWindow & 0x1FFFFFu) >> 12, bit = 1u << (page & 31);
    const uint32_t gen_before = overlay_page_gen[page];
    if (code_page) {
        overlay_watch_set_range(page << 12, 1u << 12);
        g_dirty_ram_exec_page_bitmap[page >> 5] |= bit;
        memory_store_map_refresh_page(page);
    }
    if (text) dirty_ram_register_text_image(text->lo, memory_get_ram_ptr() + text->lo, text->bytes);
    uint64_t start = psx_get_cycle_count();
    for (int n = 0; n < kMaxDispatches && out.cpu.pc != kStop; n++) {
        uint32_t pc = out.cpu.pc;
        RandomProgramFn fn = native ? random_programs_lookup(pc) : nullptr;
        if (fn) {
            fn(&out.cpu);
        } else if (!dirty_ram_dispatch(&out.cpu, pc, kStop)) {
            break;
        }
    }
    out.finished = out.cpu.pc == kStop;
    out.cycles = psx_get_cycle_count() - start;
    if (code_page) {
        *code_page = {overlay_page_gen[page] - gen_before,
                      (g_dirty_ram_exec_page_bitmap[page >> 5] & bit) != 0};
        overlay_watch_clear_range(page << 12, 1u << 12);
        g_dirty_ram_exec_page_bitmap[page >> 5] &= ~bit;
        memory_store_map_refresh_page(page);
    }
    if (text) {
        text->modified = (dirty_ram_text_modified_bitmap_word(page >> 5) & bit) != 0;
        dirty_ram_text_image_forget();
    }
    const uint8_t* ram = memory_get_ram_ptr();
    out.ram.assign(ram, ram + 0x200000);
}

// The first difference in the order a reader wants it: registers, record, RAM, cycles.
std::string first_difference(Outcome& native, const Outcome& interp) {
    // An empty load slot keeps whatever value the last delayed write left.
    if (interp.cpu.load_delay_reg == 0 && native.cpu.load_delay_reg == 0)
        native.cpu.load_delay_value = interp.cpu.load_delay_value;
    std::string rec = record_differences(native.cpu, interp.cpu);
    if (!rec.empty()) return rec.substr(0, rec.find("; ") + 1);
    if (native.ram != interp.ram) {
        size_t i = 0;
        while (native.ram[i] == interp.ram[i]) i++;
        char buf[96];
        snprintf(buf, sizeof(buf), "ram 0x%08zX: %u vs %u", 0x80000000u + i, native.ram[i], interp.ram[i]);
        return buf;
    }
    if (native.cycles != interp.cycles)
        return "cycles " + std::to_string(native.cycles) + " vs " + std::to_string(interp.cycles);
    return "";
}

// Programs go in chunks, each a test of its own (and a process of its own under ctest).
constexpr uint32_t kChunk = 100;

class RandomPrograms : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RandomPrograms, NativeMatchesTheInterpreterForEverySeed) {
    ASSERT_GT(random_programs_count, 0u);
    int failures = 0;
    Outcome interp{}, native{};
    uint32_t end = std::min(random_programs_count, (GetParam() + 1) * kChunk);
    uint64_t usual = 0, rare = 0;  // the hook's cases the native runs took
    for (uint32_t i = GetParam() * kChunk; i < end && failures < 5; i++) {
        const RandomProgram& p = random_programs[i];
        ASSERT_NE(random_programs_lookup(p.entry), nullptr) << "seed " << p.seed << " was not translated";
        run_program(p, false, interp);
        ASSERT_TRUE(interp.finished) << "seed " << p.seed << " did not finish interpreted\n" << p.listing;
        const DispatchHookFake before = dispatch_hook_fake();
        run_program(p, true, native);
        usual += dispatch_hook_fake().usual - before.usual;
        rare += dispatch_hook_fake().rare - before.rare;
        std::string diff = native.finished ? first_difference(native, interp) : "native run did not finish";
        if (!diff.empty()) {
            failures++;
            ADD_FAILURE() << "seed " << p.seed << " (native vs interpreted): " << diff << "\n" << p.listing;
        }
    }
    EXPECT_GT(usual, 0u) << "no call took the dispatch hook's usual case";
    EXPECT_GT(rare, 0u) << "no call took the dispatch hook's rare case";
}

// The interpreter steps plain straight-line code in a lane of its own while
// nothing asks about single instructions; a mod instruction hook that does
// nothing makes it take every instruction through the full step. Both runs
// must end alike, cycle for cycle.
TEST(RandomProgramsInterpreted, StraightLaneMatchesTheFullStep) {
    ASSERT_GT(random_programs_count, 0u);
    int failures = 0;
    Outcome lane{}, full{};
    for (uint32_t i = 0; i < random_programs_count && failures < 5; i++) {
        const RandomProgram& p = random_programs[i];
        run_program(p, false, lane);
        g_psx_mod_instruction_hooks = 1;
        run_program(p, false, full);
        g_psx_mod_instruction_hooks = 0;
        ASSERT_TRUE(lane.finished && full.finished) << "seed " << p.seed << "\n" << p.listing;
        const std::string diff = first_difference(lane, full);
        if (!diff.empty()) {
            failures++;
            ADD_FAILURE() << "seed " << p.seed << " (lane vs full step): " << diff << "\n" << p.listing;
        }
    }
}

// With the data window's page marked as holding native and interpreted code,
// every store there must reach the runtime's code-write checks in the native
// run as in the interpreted one: the page's generation moves alike and the
// interpreted-code mark is forgotten alike.
TEST(RandomProgramsCodePage, StoresToAPageHoldingCodeReachTheRuntime) {
    ASSERT_GT(random_programs_count, 0u);
    int failures = 0;
    Outcome interp{}, native{};
    for (uint32_t i = 0; i < std::min(random_programs_count, kChunk) && failures < 5; i++) {
        const RandomProgram& p = random_programs[i];
        CodePage in_page, nat_page;
        run_program(p, false, interp, &in_page);
        run_program(p, true, native, &nat_page);
        std::string diff = native.finished ? first_difference(native, interp) : "native run did not finish";
        if (diff.empty() && nat_page.writes_seen != in_page.writes_seen)
            diff = "code-write checks " + std::to_string(nat_page.writes_seen) + " vs " +
                   std::to_string(in_page.writes_seen);
        if (diff.empty() && nat_page.still_marked != in_page.still_marked)
            diff = "interpreted-code mark differs";
        if (!diff.empty()) {
            failures++;
            ADD_FAILURE() << "seed " << p.seed << " (native vs interpreted, code page): " << diff << "\n"
                          << p.listing;
        }
    }
}

// With a text image over part of the data window, a store inside it must be
// noted against the image in the native run as in the interpreted one, and
// one that only straddles its ends must not be.
TEST(RandomProgramsTextImage, StoresIntoTheTextImageAreNotedAlike) {
    ASSERT_GT(random_programs_count, 0u);
    int failures = 0, noted = 0;
    Outcome interp{}, native{};
    for (uint32_t i = 0; i < random_programs_count && failures < 5; i++) {
        const RandomProgram& p = random_programs[i];
        const uint32_t lo = (kDataWindow & 0x1FFFFFu) + 8 * (p.seed % 60) + (p.seed & 2);
        TextSpan in_text{lo, 22 + (p.seed & 3)}, nat_text = in_text;
        run_program(p, false, interp, nullptr, &in_text);
        run_program(p, true, native, nullptr, &nat_text);
        noted += in_text.modified;
        std::string diff = native.finished ? first_difference(native, interp) : "native run did not finish";
        if (diff.empty() && nat_text.modified != in_text.modified)
            diff = std::string("text image ") + (nat_text.modified ? "" : "not ") + "noted as modified";
        if (!diff.empty()) {
            failures++;
            ADD_FAILURE() << "seed " << p.seed << " (native vs interpreted, text image): " << diff << "\n"
                          << p.listing;
        }
    }
    EXPECT_GT(noted, 0) << "no program stored into the text image";
}

INSTANTIATE_TEST_SUITE_P(Chunks, RandomPrograms,
                         ::testing::Range(0u, (random_programs_count + kChunk - 1) / kChunk));

#if defined(QUELVARON_LIFECYCLE_CHECK)
uint64_t resident_bytes() {
    FILE* f = fopen("/proc/self/statm", "r");
    unsigned long long pages = 0, resident = 0;
    if (f) {
        if (fscanf(f, "%llu %llu", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return resident * (uint64_t)sysconf(_SC_PAGESIZE);
}

// The long check boots the machine thousands of times in one process: a
// thousand boot-run-stop cycles (interpreted and native in turn) keep the
// resident set within 16 MB of where the first cycle left it. Once is enough:
// the suite's cache-model and tcc copies leave it out.
TEST(RandomProgramMachine, ThousandBootsKeepTheResidentSet) {
    ASSERT_GT(random_programs_count, 0u);
    uint64_t first = 0;
    Outcome out{};
    for (uint32_t i = 0; i < 1000; i++) {
        run_program(random_programs[i % random_programs_count], i % 2 != 0, out);
        ASSERT_TRUE(out.finished) << "cycle " << i;
        if (i == 0) first = resident_bytes();
    }
    const uint64_t last = resident_bytes();
    EXPECT_LE(last, first + 16u * 1024 * 1024) << "first " << first << " last " << last;
}
#endif

}  // namespace
