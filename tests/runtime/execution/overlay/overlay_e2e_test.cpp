// The whole shard subsystem linked together: an overlay loaded into RAM at
// run time is interpreted, captured, compiled in the background by this
// build's own generator, committed at most one shard per frame, and then
// runs natively with the same results as the interpreter.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/game_config.h"
#include "config/overlay_config_hash.h"
#include "fakes/execution/bios_backend_fake.h"
#include "guest_programs.h"
#include "platform/plat_env.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/overlay/overlay_autocompile.h"
#include "runtime/execution/overlay/overlay_backend.h"
#include "runtime/execution/overlay/overlay_cache.h"
#include "runtime/execution/overlay/overlay_capture.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/overlay/overlay_lazy.h"
#include "runtime/execution/overlay/overlay_loader.h"
#include "runtime/execution/overlay/overlay_shadow.h"
#include "runtime/execution/overlay/overlay_startup.h"
#include "runtime/execution/traps.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/memory.h"
#include "runtime/execution/overlay/shard_sum.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Entries of guest/overlay_e2e/overlay.S as linked at 0x80110000.
constexpr uint32_t kStart = 0x80110000u;
// Lies 0x48 bytes past the entry. Generated code names a function by its linked address, so a
// refusal of this routine shows up as func_80110048.
constexpr uint32_t kCrc32 = 0x80110048u;
// The highest entry the tests use; its offset of 0x94 bytes is also the least size load_overlay
// accepts for the program.
constexpr uint32_t kMix = 0x80110094u;
// Input bytes, results and stack all lie outside the overlay's code, so the stores of a run never
// change the bytes that a shard's CRC covers.
constexpr uint32_t kData = 0x80120000u;
constexpr uint32_t kDataLength = 200u;
constexpr uint32_t kResult = 0x80121000u;
constexpr uint32_t kResultWords = 4u;
constexpr uint32_t kStack = 0x801FFF00u;
constexpr uint32_t kReturnPc = 0x80170000u;  // never executed: every run stops on reaching it
// A bound for run_program's loop, so that a guest program that never gets back to kReturnPc fails
// the test instead of hanging it.
constexpr int kMaxDispatches = 100000;
// Strips the segment bits, since capture and the loader's entry lookup take physical addresses:
// 0x80110000 becomes 0x00110000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr const char* kGameId = "OVLE2E";

// Unset before each test so that settings in the caller's shell cannot switch native code off,
// turn diff mode on or point captures elsewhere.
const char* const kClearedEnv[] = {"PSX_OVERLAY_CAPTURES",
                                   "PSX_OVERLAY_CAPTURE_ROOT",
                                   "PSX_OVERLAY_AUTOCOMPILE_CMD",
                                   "PSX_OVERLAY_AUTOCOMPILE_OFF",
                                   "PSX_OVERLAY_AUTOCOMPILE_CWD",
                                   "PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN",
                                   "PSX_OVERLAY_NATIVE_OFF",
                                   "PSX_NATIVE_BLOCK",
                                   "PSX_OVERLAY_DIFF",
                                   "PSX_OVERLAY_DIFF_ADDR",
                                   "PSX_OVERLAY_FP_LOG",
                                   "PSX_OVERLAY_UNIT_DEFER"};

// What a run leaves behind that the guest can observe: the result block in RAM and the final
// register state. Interpreted and native runs count as equal only if all of it matches.
struct RunResult {
    uint32_t words[kResultWords];
    uint32_t gpr[32];
    uint32_t hi;
    uint32_t lo;
    uint32_t pc;
};

// The arrays are compared as raw bytes, which is exact here because they hold plain 32-bit words
// without padding.
bool operator==(const RunResult& a, const RunResult& b) {
    return memcmp(a.words, b.words, sizeof a.words) == 0 && memcmp(a.gpr, b.gpr, sizeof a.gpr) == 0 &&
           a.hi == b.hi && a.lo == b.lo && a.pc == b.pc;
}

// GoogleTest picks this up when an EXPECT_EQ on two runs fails, so the differing register can be
// read off the message. The longest piece, the last one, needs 35 characters of the 64.
std::ostream& operator<<(std::ostream& os, const RunResult& r) {
    char text[64];
    for (uint32_t i = 0; i < kResultWords; ++i) {
        snprintf(text, sizeof text, "m%u=%08X ", i, r.words[i]);
        os << text;
    }
    for (int i = 0; i < 32; ++i) {
        snprintf(text, sizeof text, "r%d=%08X ", i, r.gpr[i]);
        os << text;
    }
    snprintf(text, sizeof text, "hi=%08X lo=%08X pc=%08X", r.hi, r.lo, r.pc);
    return os << text;
}

// Reads the one counter the tests need, the fourth output, and passes null for the others. The
// count is cumulative, so tests compare it with a value taken earlier.
uint64_t native_dispatches() {
    uint64_t n = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    return n;
}

nlohmann::json autocompile_status() {
    static char text[16384];
    autocompile_status_json(text, sizeof text);
    return nlohmann::json::parse(text);
}

class OverlayEndToEnd : public ::testing::Test {
  protected:
    // The order matters: the environment is settled first and the cached copy of it dropped, then
    // the folder is made, and the machine boots last.
    void SetUp() override {
        for (const char* name : kClearedEnv) unsetenv(name);
        setenv("PSX_ICACHE", "0", 1);  // translated code does not model the instruction cache
        plat_env_reset_cache();
        std::string pattern = (fs::temp_directory_path() / "qv-e2e-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why the pattern is a mutable
        // string and is read back only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        exe_dir_ = pattern;
        // The start-up code is given exe_dir_ as its program folder, so the generator's toolchain
        // has to appear there. A link is enough, and remove_all in TearDown deletes the link
        // without following it.
        fs::create_directory_symlink(fs::path(test_paths::binary_dir) / "overlay_toolchain",
                                     exe_dir_ / "overlay_toolchain");
        boot();
    }

    void TearDown() override {
        // Background compilation stops before anything else is taken down, because finished shards
        // are committed into the loader that is shut down a few lines below.
        autocompile_shutdown();
        autocompile_reset_for_tests();
        overlay_capture_reset_for_tests();
        overlay_loader_shutdown();
        overlay_dispatch_reset();
        overlay_shadow_reset();
        overlay_backend_reset();
        unsetenv("PSX_ICACHE");
        plat_env_reset_cache();
        // With an error code remove_all reports a failure instead of throwing, so a leftover file
        // cannot turn a passed test into a failed one.
        std::error_code ec;
        fs::remove_all(exe_dir_, ec);
    }

    // Clears the switches and tables that live in globals and would otherwise carry over from an
    // earlier test in the same process, then boots the test ROM into this fixture's CPU.
    void boot() {
        psx_icache_forget_switch();
        dirty_ram_dispatch_reset();
        traps_reset_for_tests();
        bios_fake::boot_machine(&cpu_, (std::string(test_paths::guest_out) + "/testrom.bin").c_str());
        // A physical address. The overlay at 0x00110000 lies above this floor.
        g_overlay_region_floor = 0x98000;
        g_text_image_lo = 0x10000;
        g_unsupported_seen = 0;
        fntrace_restore_game_started(1);
    }

    // What the host's start-up worker does before any guest code runs.
    void start_up(const std::string& recompiler_extra) {
        const fs::path toml = exe_dir_ / "game.toml";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before load_game_config reads it. The extra text comes last and therefore
        // lands in the [recompiler] table.
        std::ofstream(toml) << "[game]\nname = \"Overlay end to end\"\nid = \"" << kGameId
                            << "\"\nexe = \"GAME.EXE\"\nload_address = \"80010000\"\n"
                               "entry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = \"801FFF00\"\n"
                               "[recompiler]\nseeds = \"seeds.txt\"\n"
                            << recompiler_extra;
        OverlayStartupInputs in;
        in.exe_dir = exe_dir_.string();
        in.project_root = exe_dir_.string();
        in.game_id = kGameId;
        in.game_toml = toml.string();
        // Computed from the file just written rather than fixed, so a test that adds a recompiler
        // option gets the hash belonging to that configuration.
        in.config_hash = QuelvaronV4::overlay_codegen_config_hash(QuelvaronV4::load_game_config(toml));
        overlay_startup_run(in);
        ASSERT_EQ(autocompile_configured(), 1) << autocompile_degraded_reason();
    }

    // The overlay arrives the way a load brings it: the outgoing bytes are
    // preserved first, then RAM is written and the load recorded.
    void load_overlay() {
        const std::vector<uint8_t> program = testing_guest::load_program("overlay_e2e");
        ASSERT_GT(program.size(), kMix - kStart);
        const uint32_t length = static_cast<uint32_t>(program.size());
        // Must run before load_ram, while RAM still holds the outgoing bytes.
        // overlay_capture_on_dma must run after it, because it is handed a pointer to the new
        // bytes in RAM.
        overlay_capture_before_dma(kStart & kPhysMask, length);
        bios_fake::load_ram(kStart, program.data(), length);
        overlay_capture_on_dma(kStart & kPhysMask, length, memory_get_ram_ptr() + (kStart & kPhysMask));
        std::vector<uint8_t> data(kDataLength);
        // Gives 5, 78, 151, 224, then 297 cut to 41. As 73 is odd, no value repeats within 256
        // steps, so all 200 bytes differ and a misplaced read changes the results.
        for (uint32_t i = 0; i < kDataLength; ++i) data[i] = static_cast<uint8_t>(i * 73u + 5u);
        bios_fake::load_ram(kData, data.data(), kDataLength);
    }

    // Starts each run from the same registers and result block, so two runs can differ only in how
    // the code was executed. Changes made to cpu_ before the call are lost.
    RunResult run_program() {
        // Distinct markers from 0xDEAD0000 to 0xDEAD0003 make a result word that a run failed to
        // store visible, instead of leaving the previous run's correct value there.
        for (uint32_t i = 0; i < kResultWords; ++i) psx_write_word(kResult + 4 * i, 0xDEAD0000u + i);
        memset(cpu_.gpr, 0, sizeof cpu_.gpr);
        cpu_.hi = cpu_.lo = 0;
        // The MIPS calling convention: r4 to r6 carry the three arguments, r29 is the stack
        // pointer and r31 the return address that ends the run.
        cpu_.gpr[4] = kData;
        cpu_.gpr[5] = kDataLength;
        cpu_.gpr[6] = kResult;
        cpu_.gpr[29] = kStack;
        cpu_.gpr[31] = kReturnPc;
        cpu_.pc = kStart;
        int n = 0;
        // One dispatch may cover a single stretch of code or the whole program, so the loop goes
        // on from whatever pc it left. A zero return means the dispatcher did not take that
        // address.
        for (; n < kMaxDispatches && cpu_.pc != kReturnPc; ++n) {
            if (!dirty_ram_dispatch(&cpu_, cpu_.pc, kReturnPc)) break;
        }
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns a RunResult.
        EXPECT_EQ(cpu_.pc, kReturnPc) << "the run stopped early after " << n << " dispatches";
        RunResult r{};
        for (uint32_t i = 0; i < kResultWords; ++i) r.words[i] = psx_read_word(kResult + 4 * i);
        memcpy(r.gpr, cpu_.gpr, sizeof r.gpr);
        r.hi = cpu_.hi;
        r.lo = cpu_.lo;
        r.pc = cpu_.pc;
        return r;
    }

    // The capture the generator reads names the overlay's entry as executed.
    void expect_captured() {
        overlay_capture_write_json();
        ASSERT_GE(overlay_capture_count(), 1u);
        std::ifstream in(exe_dir_ / "overlay_captures.json");
        ASSERT_TRUE(in.good());
        const nlohmann::json windows = nlohmann::json::parse(in);
        // The JSON holds entry addresses as text, so the comparison is with the exact spelling of
        // kStart. One window naming it is enough.
        bool seen = false;
        for (const auto& w : windows)
            for (const auto& pc : w["dispatch_entry_pcs"]) seen = seen || pc == "0x80110000";
        EXPECT_TRUE(seen) << windows.dump();
    }

    // Drives the per-frame host work until the background run is over; the
    // bound only keeps a broken child from hanging the suite. At most one
    // shard may be committed per frame.
    void compile_in_background() {
        ASSERT_EQ(autocompile_request(), 1) << autocompile_status().dump();
        int frames = 0;
        int most_per_frame = 0;
        while (autocompile_busy() && frames < 600000) {
            // The count is taken on both sides of the poll, so the difference is what this one
            // frame committed; the largest difference is checked after the loop.
            const int before = overlay_loader_dll_count();
            autocompile_poll_main();
            most_per_frame = std::max(most_per_frame, overlay_loader_dll_count() - before);
            ++frames;
            // Stands in for the rest of a frame. With 600000 frames of at least 200 microseconds
            // the loop gives the generator two minutes or more.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Tells the two ways out of the loop apart: the work ended, or the frame bound was reached
        // with the generator still busy.
        ASSERT_EQ(autocompile_busy(), 0)
            << "the generator did not finish within " << frames << " frames: " << autocompile_status().dump();
        EXPECT_LE(most_per_frame, 1);
    }

    // Unique to each test. It serves as program folder and project root, and receives game.toml,
    // the capture file and, where a test makes one, the shard cache.
    fs::path exe_dir_;
    CPUState cpu_{};
};

TEST_F(OverlayEndToEnd, CapturedOverlayCompilesInTheBackgroundAndThenRunsNatively) {
    start_up("");
    load_overlay();
    // The reference result. The two checks after it prove that no shard existed and nothing ran
    // natively, so it comes from the interpreter alone.
    const RunResult interpreted = run_program();
    ASSERT_EQ(overlay_loader_candidate_count(), 0);
    EXPECT_EQ(native_dispatches(), 0u);
    expect_captured();

    compile_in_background();
    const nlohmann::json status = autocompile_status();
    EXPECT_EQ(status["shard_ok"], 1) << status.dump();
    EXPECT_EQ(status["shard_fail"], 0) << status.dump();
    // The three functions share one library, which is why a single committed shard makes all three
    // entries known below.
    EXPECT_EQ(overlay_loader_dll_count(), 1);
    for (uint32_t entry : {kStart, kCrc32, kMix})
        EXPECT_GE(overlay_loader_exact_first(entry & kPhysMask), 0) << std::hex << entry;

    // The entry dispatch runs the whole overlay natively.
    const uint64_t before = native_dispatches();
    EXPECT_EQ(run_program(), interpreted);
    // One, not three: the calls the native entry makes to the other two routines stay in native
    // code and are not counted as dispatches.
    EXPECT_EQ(native_dispatches(), before + 1);

    // With the entry held back, the interpreted caller's two calls reach
    // native code through the interpreter's call path.
    ASSERT_EQ(overlay_loader_native_block_add(kStart), 1);
    EXPECT_EQ(run_program(), interpreted);
    // One from the run above plus two from this one, for the calls to kCrc32 and kMix out of the
    // interpreted entry.
    EXPECT_EQ(native_dispatches(), before + 3);
}

TEST_F(OverlayEndToEnd, RefusedFunctionIsReportedAndStaysInterpreted) {
    // A configured mod site inside the CRC routine keeps it out of native code.
    start_up("mod_instruction_sites = [\"0x80110058\"]\n");
    // The site at 0x80110058 is 0x10 bytes into the routine at kCrc32 and well before kMix, so
    // only that function should be refused.
    load_overlay();
    const RunResult interpreted = run_program();
    expect_captured();

    compile_in_background();
    const std::string tail = autocompile_status()["output_tail"];
    EXPECT_NE(tail.find("SHARD FAIL ["), std::string::npos) << tail;
    EXPECT_NE(tail.find("func_80110048"), std::string::npos) << tail;
    // A negative index means that no candidate starts at the address. The refusal affects one
    // function; its neighbour in the same overlay is still compiled, as the next line shows.
    EXPECT_LT(overlay_loader_exact_first(kCrc32 & kPhysMask), 0);
    EXPECT_GE(overlay_loader_exact_first(kMix & kPhysMask), 0);

    ASSERT_EQ(overlay_loader_native_block_add(kStart), 1);
    const uint64_t before = native_dispatches();
    EXPECT_EQ(run_program(), interpreted);
    EXPECT_EQ(native_dispatches(), before + 1) << "only the mix routine runs natively";
}

// Diff mode in a real run: the load/store trace records the interpreted call
// (the overlay's entry with its two nested calls, its stores to the stack
// and the result block) and replays the native one against it. It passes 32
// comparisons and then runs natively; none is skipped as a device call.
TEST_F(OverlayEndToEnd, ShadowDiffComparesThirtyTwoTimesThenRunsNatively) {
    start_up("");
    load_overlay();
    const RunResult interpreted = run_program();
    expect_captured();
    compile_in_background();
    // Switched on only after the reference run and the compile, so neither is part of the
    // comparisons counted below.
    overlay_loader_set_diff_mode(1);
    const uint64_t native_before = native_dispatches();
    // Each pass dispatches the entry once and so makes one comparison. The result must be the
    // interpreter's in each of them.
    for (int pass = 0; pass < kShadowPassesToTrust; ++pass) ASSERT_EQ(run_program(), interpreted) << pass;
    ShadowCounters n{};
    overlay_shadow_counters(&n);
    EXPECT_EQ(n.calls, (uint64_t)kShadowPassesToTrust);
    EXPECT_EQ(n.divergences, 0u);
    EXPECT_EQ(n.skipped_device, 0u);
    const int ci = overlay_loader_exact_first(kStart & kPhysMask);
    ASSERT_GE(ci, 0);
    EXPECT_EQ(overlay_loader_candidate(ci)->diff_passes, (uint32_t)kShadowPassesToTrust);
    EXPECT_EQ(native_dispatches(), native_before) << "compared calls are not native dispatches";

    // The thirty-third run: the candidate has its full number of passes, so it is dispatched
    // natively and counted as such.
    EXPECT_EQ(run_program(), interpreted);
    EXPECT_EQ(native_dispatches(), native_before + 1);
    uint64_t calls = 0;
    overlay_loader_get_shadow_summary(&calls, nullptr, nullptr);
    EXPECT_EQ(calls, (uint64_t)kShadowPassesToTrust) << "a trusted function is no longer compared";
    overlay_shadow_counters(&n);
    EXPECT_EQ(n.skipped_device, 0u);
}

// A shard whose function leaves v0 one too large, loaded from the cache and
// compared through the real trace: a register divergence naming v0.
TEST_F(OverlayEndToEnd, WronglyTranslatedRegisterDivergesThroughTheRealTrace) {
    // f0 calls f1 (bgezal zero) and returns; f1 at 0x80100020: v0 = a0 + a1.
    const uint32_t words[] = {0x27BDFFF8, 0xAFBF0004, 0x04110005, 0,          0x8FBF0004, 0x27BD0008,
                              0x03E00008, 0,          0x00851021, 0x03E00008, 0,          0};
    // The word at 0x80100008 branches 5 words past its delay slot at 0x8010000C: 0x8010000C + 0x14
    // = 0x80100020, the start of f1.
    bios_fake::load_ram(0x80100000u, reinterpret_cast<const uint8_t*>(words), sizeof words);
    // Hashes the bytes now in RAM, so the program has to be loaded before the manifest is put
    // together.
    auto crc = [](uint32_t physical, uint32_t length) {
        return overlay_crc32(memory_get_ram_ptr() + physical, length);
    };
    char manifest[160];
    snprintf(manifest, sizeof manifest,
             "F 80100000 %08X\nR 80100000 00000020\nF 80100020 %08X\nR 80100020 0000000C\n",
             crc(0x100000u, 0x20), crc(0x100020u, 0xC));
    // The digits after "gc" are the configuration hash, so they must agree with the 0x1234 given
    // to overlay_loader_init, or the shard lies in a folder the loader does not read.
    const fs::path dir = exe_dir_ / "cache" / kGameId / "gcc" / "linux-x64" / "cg72_976cef21_gc00001234_f0";
    fs::create_directories(dir);
    const fs::path library = dir / "00100000_11111111.so";
    fs::copy_file(test_paths::shard_wrongreg, library);
    // The checksum line is made from the copied library, so the copy must be complete before the
    // manifest is written.
    std::ofstream(dir / "00100000_11111111.ranges") << manifest << shard_sum_line(library.string());
    overlay_loader_init((exe_dir_ / "cache").c_str(), kGameId, 0x1234u);
    ASSERT_EQ(load_one_dll_impl(library.c_str(), nullptr), 2);

    overlay_loader_set_diff_mode(1);
    // With 5 and 7 a correct f1 leaves 12 (0x0C) in v0; the library's version leaves 13 (0x0D).
    // Those are the two values the record must show.
    cpu_.gpr[4] = 5;
    cpu_.gpr[5] = 7;
    cpu_.gpr[29] = kStack;
    cpu_.gpr[31] = kReturnPc;
    cpu_.pc = 0x80100020u;
    ASSERT_EQ(overlay_loader_dispatch(&cpu_, 0x80100020u), 1);
    EXPECT_EQ(cpu_.gpr[2], 12u) << "the interpreted result stands";
    static char text[65536];
    const nlohmann::json doc =
        nlohmann::json::parse(std::string(text, overlay_loader_dump_shadow(text, sizeof text)));
    EXPECT_EQ(doc["shadow_calls"], 1);
    EXPECT_EQ(doc["skipped_device"], 0);
    ASSERT_EQ(doc["records"].size(), 1u) << doc.dump();
    EXPECT_EQ(doc["records"][0]["kind"], kShadowDivGpr);
    EXPECT_EQ(doc["records"][0]["reg"], 2);
    EXPECT_EQ(doc["records"][0]["reg_native"], "0x0000000D");
    EXPECT_EQ(doc["records"][0]["reg_interp"], "0x0000000C");
    // The mismatch is also marked on the candidate itself, apart from the record in the dump.
    EXPECT_EQ(overlay_loader_candidate(overlay_loader_exact_first(0x100020u))->diverged, 1u);
}

}  // namespace
