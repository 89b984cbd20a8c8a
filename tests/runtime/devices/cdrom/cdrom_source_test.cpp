// Reference timing models: switches, clock tape, seek rule, head, pipeline, executor, the
// snapshot block and the comparison lines. Expected cycle counts are worked out by hand.
#include <cstdlib>
#include <regex>

#include "cdrom_test_support.h"
#include "fakes/devices/fake_mod_runtime.h"
#include "runtime/devices/cdrom/cdrom_source.h"
#include "runtime/devices/digest.h"

namespace cdrom_test {
namespace {

// Drives the CD-ROM device with its timing models switched on through environment variables, then
// compares due times, answers, snapshot sizes and exit messages with numbers written into the
// tests. A switch takes effect when cdrom_init runs, so tests set the environment first and
// initialise or boot afterwards. The models share state in g_cd and g_src, which many tests also
// write directly to reach a situation without playing it through. The clock's random draws come
// from a tape file written by the test, and this makes exact cycle counts possible. This list is
// what the fixture unsets around a test, so a switch missing from it would leak into the next one.
constexpr const char* kAllSwitches[] = {
    "PSX_CD_FIRMWARE_MODEL",   "PSX_CD_XA_EOF_MODEL",        "PSX_CD_COLD_STATUS_MODEL",
    "PSX_CD_TOC_SEEK_MODEL",   "PSX_CD_EXPLICIT_SEEK_MODEL", "PSX_CD_READ_START_MODEL",
    "PSX_CD_SOURCE_CLOCK_TAPE", "PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION", "PSX_CD_DRIVE_MODEL",
    "PSX_CD_INIT_DRAW_ORDER",  "PSX_CD_CDDA_MODEL",          "PSX_CD_DMA_MODEL",
    "PSX_CD_TRAY_MODEL"};

using Env = std::vector<std::pair<const char*, std::string>>;

// Tape file bytes: the magic, `count` (the real word count unless given) and the words.
std::vector<uint8_t> tape_bytes(const std::vector<uint32_t>& words, int64_t count = -1) {
    // The magic is 16 bytes, eleven characters and five zeros. Index 11 is therefore the first
    // padding byte, the one the bad-magic case overwrites.
    std::vector<uint8_t> out = {'P', 'S', 'X', '-', 'C', 'D', '-', 'R', 'N', 'G', '1', 0, 0, 0, 0, 0};
    // A negative count means the real one. The parameter is 64 bits wide so that -1 can't collide
    // with a 32-bit count a test wants to write.
    const uint32_t n = count < 0 ? uint32_t(words.size()) : uint32_t(count);
    // The count and the words are little-endian. Three words give 16 + 4 + 12 = 32 bytes in total.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// Fixture for the model tests. It keeps the switch variables unset outside a test body and
// supplies tapes, a working clock configuration and a booted disc.
class CdromSource : public CdromTest {
  protected:
    // Unsets the switches so that values inherited from the shell that started the tests can't
    // turn a model on.
    void SetUp() override {
        CdromTest::SetUp();
        clear_env();
    }
    void TearDown() override {
        // The variables must go before cdrom_init, which would otherwise read them again and leave
        // the models on.
        clear_env();
        cdrom_init(nullptr);  // back to every model off for the next test
        CdromTest::TearDown();
    }
    static void clear_env() {
        for (const char* name : kAllSwitches) unsetenv(name);
    }
    // setenv is told to overwrite, so when a name occurs twice in the list the later entry wins.
    // Tests rely on this when they append an override, such as another tape path, to the clock
    // configuration.
    static void apply(const Env& env) {
        for (const auto& [name, value] : env) setenv(name, value.c_str(), 1);
    }

    // Writes a tape into the test's folder and returns its path. A second call with the same name
    // replaces the first file, so tests that need two tapes at once pass different names.
    std::string tape(const std::vector<uint32_t>& words, const char* name = "tape.bin") {
        const df::fs::path path = dir_ / name;
        df::write_file(path, tape_bytes(words));
        return path.string();
    }

    // Both seek models, the pipeline and a tape: the least that turns the clock on.
    Env clock_env(const std::string& tape_path) {
        return {{"PSX_CD_EXPLICIT_SEEK_MODEL", "octoshock-2.2.2"},
                {"PSX_CD_TOC_SEEK_MODEL", "octoshock-2.2.2"},
                {"PSX_CD_READ_START_MODEL", "octoshock-2.2.2-pipeline"},
                {"PSX_CD_SOURCE_CLOCK_TAPE", tape_path}};
    }

    // The switches go in ahead of boot, so the models they select are already on for the disc.
    // Variables set by an earlier call stay set, which is why loops call clear_env first.
    void boot_with(const Env& env, uint32_t sectors = 64) {
        apply(env);
        boot(write_raw_disc(dir_, sectors));
    }

    df::TempDir dir_;
};

using CdromSourceDeathTest = CdromSource;

// ---- Switches -----------------------------------------------------------------------------

TEST_F(CdromSourceDeathTest, BadSwitchesEndTheProcessWithOneLine) {
    // The threadsafe style runs the test program again for the child process and repeats the body
    // up to the death statement. The tapes and environments prepared below are thus built anew in
    // the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string t = tape({1, 2, 3});
    const std::string longer = tape({1, 2, 3, 4}, "longer.bin");
    const std::string other = tape({9, 2, 3, 4}, "other.bin");
    const std::string same = tape({1, 2, 3}, "same.bin");
    Env clock = clock_env(t);
    // Appends the extra switches behind the clock configuration. Since apply lets the last entry
    // win, an extra tape path replaces the valid one.
    auto with = [&](Env extra) {
        Env e = clock;
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    };
    // The second field is a regular expression, hence the escaped brackets. The clock rows leave
    // out one requirement at a time or break it: the pipeline variant, the seek models, the tape
    // file.
    const struct {
        Env env;
        const char* line;
    } cases[] = {
        {{{"PSX_CD_FIRMWARE_MODEL", "Default"}}, "\\[CDROM\\] Unsupported PSX_CD_FIRMWARE_MODEL=Default\n"},
        {{{"PSX_CD_TOC_SEEK_MODEL", "octoshock-2.3"}}, "\\[CDROM\\] Unsupported PSX_CD_TOC_SEEK_MODEL=octoshock-2.3\n"},
        {{{"PSX_CD_EXPLICIT_SEEK_MODEL", "octoshock-2.2.2"},
          {"PSX_CD_TOC_SEEK_MODEL", "octoshock-2.2.2"},
          {"PSX_CD_READ_START_MODEL", "octoshock-2.2.2"},
          {"PSX_CD_SOURCE_CLOCK_TAPE", t}},
         "\\[CDROM\\] Source clock needs a valid tape, source seek models and source pipeline\n"},
        {{{"PSX_CD_READ_START_MODEL", "octoshock-2.2.2-pipeline"}, {"PSX_CD_SOURCE_CLOCK_TAPE", t}},
         "\\[CDROM\\] Source clock needs a valid tape, source seek models and source pipeline\n"},
        {with({{"PSX_CD_SOURCE_CLOCK_TAPE", (dir_ / "missing.bin").string()}}),
         "\\[CDROM\\] Source clock needs a valid tape, source seek models and source pipeline\n"},
        {with({{"PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION", same}}),
         "\\[CDROM\\] Source clock extension must preserve the entire original tape prefix\n"},
        {with({{"PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION", other}}),
         "\\[CDROM\\] Source clock extension must preserve the entire original tape prefix\n"},
        {{{"PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION", longer}},
         "\\[CDROM\\] Source clock extension must preserve the entire original tape prefix\n"},
        {with({{"PSX_CD_DRIVE_MODEL", "octoshock-2.8"}}), "\\[CDROM\\] Unsupported PSX_CD_DRIVE_MODEL=octoshock-2.8\n"},
        {{{"PSX_CD_DRIVE_MODEL", "nymashock-1.32.1"}}, "\\[CDROM\\] PSX_CD_DRIVE_MODEL needs the source clock tape\n"},
        {with({{"PSX_CD_INIT_DRAW_ORDER", "jitter-first"}}),
         "\\[CDROM\\] PSX_CD_INIT_DRAW_ORDER needs PSX_CD_DRIVE_MODEL\n"},
        {with({{"PSX_CD_DRIVE_MODEL", "nymashock-1.29.0"}, {"PSX_CD_INIT_DRAW_ORDER", "random"}}),
         "\\[CDROM\\] Unsupported PSX_CD_INIT_DRAW_ORDER=random\n"},
        {{{"PSX_CD_CDDA_MODEL", "octoshock-2.3"}}, "\\[CDROM\\] Invalid source CDDA model or missing clock\n"},
        {with({{"PSX_CD_CDDA_MODEL", "octoshock-2.2.2"}}), "\\[CDROM\\] Invalid source CDDA model or missing clock\n"},
    };
    // The environment is applied inside the death statement, so it changes in the child alone and
    // the rows need no clean-up between them. The anchors around the pattern require stderr to
    // hold that line and nothing else.
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                apply(c.env);
                cdrom_init(nullptr);
            },
            ::testing::ExitedWithCode(2), std::string("^") + c.line + "$")
            << c.line;
    }
}

// Checks the word that tells model configurations apart. An unknown DMA or tray value leaves its
// bit clear here, whereas an unknown drive, firmware or seek value ends the process.
TEST_F(CdromSource, FlagsWordFollowsTheSwitches) {
    const std::string t = tape({1, 2, 3});
    const Env clock = clock_env(t);
    auto with = [&](Env extra) {
        Env e = clock;
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    };
    constexpr uint32_t kClock = 0x3C;  // TOC seek, explicit seek, pipeline, clock
    // The shifts bind tighter than the ors, so the first drive row expects 0x3C | 0x40 = 0x7C. The
    // octoshock drives bring bit 8 along by themselves, and an explicit floor-first order takes it
    // away again. The 2.10 tray value shows as bit 14 with the 2.7 drive but not with 2.4.2.
    const struct {
        Env env;
        uint32_t flags;
    } cases[] = {
        {{}, 0},
        {{{"PSX_CD_FIRMWARE_MODEL", "default"}, {"PSX_CD_READ_START_MODEL", "octoshock-2.2.2"}}, 0},
        {{{"PSX_CD_FIRMWARE_MODEL", "octoshock-2.2.2"}}, 1u << 0},
        {{{"PSX_CD_COLD_STATUS_MODEL", "octoshock-2.2.2"}}, 1u << 1},
        {{{"PSX_CD_XA_EOF_MODEL", "octoshock-2.2.2"}}, 1u << 9},
        {{{"PSX_CD_DMA_MODEL", "octoshock-2.2.2"}}, 1u << 10},
        {{{"PSX_CD_DMA_MODEL", "octoshock-2.2"}}, 0},
        {clock, kClock},
        {with({{"PSX_CD_DRIVE_MODEL", "nymashock-1.32.1"}}), kClock | 1u << 6},
        {with({{"PSX_CD_DRIVE_MODEL", "nymashock-1.32.1"}, {"PSX_CD_INIT_DRAW_ORDER", "jitter-first"}}),
         kClock | 1u << 6 | 1u << 8},
        {with({{"PSX_CD_DRIVE_MODEL", "octoshock-2.6.2"}}), kClock | 1u << 6 | 1u << 8 | 1u << 11},
        {with({{"PSX_CD_DRIVE_MODEL", "octoshock-2.4.2"}, {"PSX_CD_TRAY_MODEL", "octoshock-2.10"}}),
         kClock | 1u << 6 | 1u << 8 | 1u << 12},
        {with({{"PSX_CD_DRIVE_MODEL", "octoshock-2.7"}, {"PSX_CD_INIT_DRAW_ORDER", "floor-first"},
               {"PSX_CD_TRAY_MODEL", "octoshock-2.10"}}),
         kClock | 1u << 6 | 1u << 13 | 1u << 14},
        {with({{"PSX_CD_DRIVE_MODEL", "octoshock-2.7"}, {"PSX_CD_TRAY_MODEL", "octoshock-2.9"}}),
         kClock | 1u << 6 | 1u << 8 | 1u << 13},
        {with({{"PSX_CD_CDDA_MODEL", "octoshock-2.3"}}), kClock | 1u << 7},
    };
    int row = 0;
    for (const auto& c : cases) {
        // apply only adds variables, so without this a row would inherit the switches of the rows
        // before it.
        clear_env();
        apply(c.env);
        cdrom_init(nullptr);
        // Several rows expect the same flags, so the row number is what identifies a failure.
        EXPECT_EQ(source_snapshot_flags(), c.flags) << "row " << row;
        ++row;
    }
}

// The cold status model starts the register at 0x12 and treats the head as paused. The cold value
// is used up by the first GetStat answer.
TEST_F(CdromSource, InitialStatusFollowsTheColdStatusModel) {
    boot_with({{"PSX_CD_COLD_STATUS_MODEL", "octoshock-2.2.2"}});
    EXPECT_EQ(g_cd.stat_reg, 0x12);
    EXPECT_EQ(g_cd.s_source_seek_paused, 1);
    // GetStat answers the cold status once, then the motor-on status.
    EXPECT_EQ(exchange(0x01).second, std::vector<uint8_t>{0x12});
    EXPECT_EQ(exchange(0x01).second, std::vector<uint8_t>{0x02});
    // The switch is still set at this point. With the disc gone the register starts at 0x10, so
    // the model's 0x12 needs a mounted disc.
    unmount();
    cdrom_init(nullptr);
    EXPECT_EQ(g_cd.stat_reg, 0x10);
}

// ---- Clock tape -----------------------------------------------------------------------------

TEST_F(CdromSource, TapeFilesAreCheckedWholeBeforeUse) {
    const std::vector<uint32_t> words = {10, 20, 30};
    std::vector<uint8_t> short_file = tape_bytes(words);
    short_file.pop_back();
    std::vector<uint8_t> long_file = tape_bytes(words);
    long_file.push_back(0);
    std::vector<uint8_t> bad_magic = tape_bytes(words);
    // Changes a padding byte and not a letter, which shows that the zeros after the name are
    // compared too.
    bad_magic[11] = '!';
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } refused[] = {
        {"count 0", tape_bytes({}, 0)},
        {"count over the limit", tape_bytes({1}, 1048577)},
        {"one byte short", short_file},
        {"one byte long", long_file},
        {"magic", bad_magic},
        {"header only", std::vector<uint8_t>(bad_magic.begin(), bad_magic.begin() + 12)},
    };
    // The tape starts zeroed, so the first load has no earlier words to deal with.
    CdClockTape t{};
    ASSERT_EQ(cd_tape_load(&t, tape(words).c_str()), 1);
    for (const auto& c : refused) {
        const df::fs::path path = dir_ / "bad.bin";
        df::write_file(path, c.bytes);
        EXPECT_EQ(cd_tape_load(&t, path.string().c_str()), 0) << c.name;
        EXPECT_EQ(t.count, 3u) << c.name;  // the loaded tape stays
    }
    EXPECT_EQ(cd_tape_load(&t, dir_.path().string().c_str()), 0);  // a folder is no tape
    EXPECT_EQ(t.words[2], 30u);

    uint8_t expected[32];
    const std::vector<uint8_t> file = tape_bytes(words);
    // The identity is the SHA-256 of the whole file, header included. Two tapes with the same
    // leading words but different counts therefore have different identities.
    psx_sha256_compute(file.data(), file.size(), expected);
    EXPECT_EQ(std::memcmp(t.identity, expected, 32), 0);
    cd_tape_free(&t);
}

// The check takes a stored identity, the word count it was made from and a cursor. It accepts a
// longer tape when its first words, taken as a file of that count, give the same digest.
TEST_F(CdromSource, PrefixIdentityNamesTheFirstWords) {
    CdClockTape shorter{}, longer{};
    ASSERT_EQ(cd_tape_load(&shorter, tape({5, 6}, "a.bin").c_str()), 1);
    ASSERT_EQ(cd_tape_load(&longer, tape({5, 6, 7}, "b.bin").c_str()), 1);
    // For a count of 2 the digest covers the magic, a count field of 2 and the words 5 and 6,
    // which is 28 bytes, although the longer file itself says 3. A cursor equal to the count is
    // accepted: it means every word has been drawn.
    EXPECT_EQ(cd_tape_identity_matches(&longer, shorter.identity, 2, 2), 1);
    EXPECT_EQ(cd_tape_identity_matches(&longer, shorter.identity, 2, 3), 0);  // cursor past the count
    EXPECT_EQ(cd_tape_identity_matches(&longer, shorter.identity, 3, 0), 0);
    EXPECT_EQ(cd_tape_identity_matches(&longer, longer.identity, 3, 1), 1);
    EXPECT_EQ(cd_tape_identity_matches(&shorter, longer.identity, 3, 0), 0);  // tape too short
    // A count of zero is refused outright, just as an empty tape can't be loaded.
    EXPECT_EQ(cd_tape_identity_matches(&longer, shorter.identity, 0, 0), 0);
    cd_tape_free(&shorter);
    cd_tape_free(&longer);
}

TEST_F(CdromSource, DrawsMaskTheWordAndSkipWhatIsOutOfRange) {
    // 30,000 masked with 32,767 stays above 25,000 and is skipped; 0x12345 masks to 0x2345.
    apply(clock_env(tape({0xFFFFFFFF, 30000, 0x12345, 99})));
    cdrom_init(nullptr);
    // A range of 0 masks the word down to 0 but still uses it up, so the cursor moves even when
    // the result can't vary.
    EXPECT_EQ(source_clock_random(0), 0u);
    EXPECT_EQ(g_src.s_source_clock_tape.cursor, 1u);
    EXPECT_EQ(source_clock_random(25000), 0x2345u);
    // The second draw took two words, the rejected 30,000 and then 0x12345. The cursor counts
    // words and s_source_clock_calls counts draws, so they read 3 and 2.
    EXPECT_EQ(g_src.s_source_clock_tape.cursor, 3u);
    EXPECT_EQ(g_src.s_source_clock_calls, 2u);
}

TEST_F(CdromSourceDeathTest, AnExhaustedTapeNamesItsCount) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both words survive the 32,767 mask and lie above 25,000, so the draw rejects them and runs
    // off the end. The tape does not start over; the process ends and names the count, 2.
    apply(clock_env(tape({30000, 30001})));
    EXPECT_EXIT(
        {
            cdrom_init(nullptr);
            source_clock_random(25000);
        },
        ::testing::ExitedWithCode(2), "^\\[CDROM\\] Source clock random tape exhausted at word 2\n$");
}

TEST_F(CdromSource, AnExtensionReplacesTheTapeAndKeepsItsPrefix) {
    apply(clock_env(tape({1, 2})));
    // The extension must be longer than the tape and begin with the same words. It is set next to
    // the original path and does not replace that variable.
    setenv("PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION", tape({1, 2, 3, 4}, "ext.bin").c_str(), 1);
    cdrom_init(nullptr);
    EXPECT_EQ(g_src.s_source_clock_tape.count, 4u);
    EXPECT_EQ(g_src.s_source_clock_tape.cursor, 0u);
    // A range of 7 has the mask 7, so the first word, 1, comes back unchanged and shows that
    // drawing starts at the front of the extension.
    EXPECT_EQ(source_clock_random(7), 1u);
}

// ---- Seek rule and head ---------------------------------------------------------------------

TEST_F(CdromSource, ReferenceSeekTimeRule) {
    // The distance costs 33,868,800 / 324,000, about 104.53 cycles a sector, with a floor of
    // 20,000. So 191 sectors give 19,965 and are raised to the floor, while 192 give 20,070. With
    // the motor off, the start counts as sector 0 and 33,868,800 cycles are added, which is why
    // 9999 to 192 costs 20,070 and not the full distance.
    const struct {
        int64_t from, to;
        bool motor, paused, drive, dbl;
        int32_t cycles;
    } cases[] = {
        {0, 191, true, false, false, false, 20000},
        {0, 192, true, false, false, false, 20070},
        {500, 308, true, false, false, false, 20070},  // distance, either way
        {9999, 0, false, false, false, false, 33888800},
        {9999, 192, false, false, false, false, 33868800 + 20070},
        {0, 2250, true, true, true, false, 235200 + 10160640},  // a long seek takes no other add
        {0, 192, true, true, false, false, 20070 + 2475904},
        {0, 192, true, true, false, true, 20070 + 1237952},
        {100, 103, true, false, true, false, 20000 + 1806336},
        {100, 111, true, false, true, true, 20000 + 903168},
        {100, 112, true, false, true, false, 20000},
        {100, 102, true, false, true, false, 20000},
        {100, 105, true, true, true, false, 20000 + 2475904},  // paused wins over the near add
        {0, 1500000, true, false, false, false, 156800000 + 10160640},
        {0, 30000000, true, false, false, false, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        g_src.s_nymashock_drive = c.drive ? 1 : 0;
        // Bit 0x80 of the mode register selects double speed, which the seek rule reads from the
        // register and not from an argument.
        g_cd.mode_reg = c.dbl ? 0x80 : 0;
        EXPECT_EQ(source_seek_time(c.from, c.to, c.motor, c.paused, false), c.cycles) << c.from << "->" << c.to;
    }
    // These globals outlive the test body, so they are put back by hand.
    g_src.s_nymashock_drive = 0;
    g_cd.mode_reg = 0;
}

// At double speed the head moves one sector in 225,792 cycles, 33,868,800 / 150. A single
// source_head_step call catches up on the steps that have come due since the last one.
TEST_F(CdromSource, HeadClimbsToItsHoverPointThenFallsBackEight) {
    g_cd.mode_reg = 0x80;
    g_src.source_drive_head_valid = 1;
    g_src.source_drive_hold_logical = 0;
    g_src.source_drive_head_target = 101;  // hover point 100
    g_src.source_drive_head_lba = 90;
    g_src.source_drive_head_due = now() + 225792;
    // One cycle short of ten periods allows nine steps, 90 + 9 = 99. The missing cycle below
    // brings the tenth, and the subchannel position then trails the head by one sector.
    device_harness::advance_cycles(10 * 225792 - 1);
    source_head_step();
    EXPECT_EQ(g_src.source_drive_head_lba, 99);
    device_harness::advance_cycles(1);
    source_head_step();
    EXPECT_EQ(g_src.source_drive_head_lba, 100);
    EXPECT_EQ(g_src.source_drive_subq_lba, 99);
    device_harness::advance_cycles(225792);
    source_head_step();
    // The next period finds the head at its hover point, so it drops from 100 to 92 and climbs
    // again. The step is timed like an ordinary one, with the next due a full period later.
    EXPECT_EQ(g_src.source_drive_head_lba, 92);
    EXPECT_EQ(g_src.source_drive_head_due, now() + 225792);
    g_src.source_drive_head_valid = 0;
    g_cd.mode_reg = 0;
}

// ---- Command pipeline -----------------------------------------------------------------------

TEST_F(CdromSource, CommandsPassThroughTheClockPipeline) {
    // Pipeline draws take 7; Setloc's three arguments take 1,815 cycles each.
    boot_with(clock_env(tape(std::vector<uint32_t>(16, 7))));
    const uint64_t t0 = now();
    command(0x02, {0x00, 0x02, 0x10});
    EXPECT_EQ(cdrom_read(kCdRegIndex) & 0x80, 0x80);  // busy: the command waits
    // The sum is 12,315 + 7 + 5,445 + 8,500 = 26,267 cycles. The tape holds nothing but sevens, so
    // the result doesn't depend on which word the pipeline draws.
    EXPECT_EQ(run_to_irq(), t0 + 12315 + 7 + 3 * 1815 + 8500);
    EXPECT_EQ(flag(), 3);
    g_cd.pending_dataready = 1;  // a held data ready comes back 2,000 cycles after the acknowledge
    ack();
    EXPECT_EQ(g_src.s_source_ready_due, now() + 2000);
    EXPECT_EQ(g_cd.pending_present_due, now() + 2000);
    // The held sector exists only as flags set by hand. They are cleared so that its interrupt
    // can't arrive ahead of the answer to the next command.
    g_cd.pending_dataready = 0;
    g_cd.pending_present_due = 0;
    // The next command, written at once, still waits its own latency.
    const uint64_t t1 = now();
    command(0x01);
    // Without arguments the 1,815-cycle steps drop out, leaving 20,822 cycles.
    EXPECT_EQ(run_to_irq(), t1 + 12315 + 7 + 8500);
}

// The pipeline ends the process in situations its timing does not cover, so a run can't go on with
// made-up cycle counts. The boot sits inside the death statements, so the parent's device state
// stays untouched.
TEST_F(CdromSourceDeathTest, UnqualifiedPipelineUsesEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string t = tape(std::vector<uint32_t>(16, 7));
    const Env clock = clock_env(t);
    EXPECT_EXIT(
        {
            boot_with(clock);
            command(0x01);
            cdrom_write(kCdReg2, 0x00);
        },
        ::testing::ExitedWithCode(2), "^\\[CDROM\\] Source argument after command write is unqualified\n$");
    EXPECT_EXIT(
        {
            boot_with(clock);
            command(0x03);
        },
        ::testing::ExitedWithCode(2), "^\\[CDROM\\] Source clock CDDA Play seek is not qualified\n$");
    EXPECT_EXIT(
        {
            Env e = clock;
            e.push_back({"PSX_CD_CDDA_MODEL", "octoshock-2.3"});
            boot_with(e);
            command(0x04);
        },
        ::testing::ExitedWithCode(2), "^\\[CDROM\\] Source CDDA scan commands unqualified\n$");
    EXPECT_EXIT(
        {
            boot_with(clock);
            command(0x0A);
            run_to_irq();
            ack();
            command(0x11);
            run(100000);
        },
        ::testing::ExitedWithCode(2), "^\\[CDROM\\] Source command during drive reset is unqualified\n$");
}

// ---- Executor -------------------------------------------------------------------------------

TEST_F(CdromSource, ExplicitSeekTakesTheReferenceTime) {
    boot_with({{"PSX_CD_EXPLICIT_SEEK_MODEL", "octoshock-2.2.2"}}, 1100);
    // 00:15:25 is 15 * 75 + 25 = 1,150 frames, less the 150 of the lead-in, so sector 1,000. The
    // later target 00:15:35 is sector 1,010. The arguments are BCD, hence the 0x prefix on decimal
    // digits.
    seek_to(0x00, 0x15, 0x25);  // sector 1,000, head running
    exchange(0x02, {0x00, 0x15, 0x35});
    exchange(0x15);
    // Ten sectors fall under the 20,000 floor. The other 451,584 cycles are one sector at single
    // speed, 33,868,800 / 75. The drive model is off, so there is no near-seek add.
    EXPECT_EQ(g_cd.pending.due - now(), 20000u + 451584u);
    // One cycle beyond the due time makes sure the second response has been delivered before it is
    // acknowledged.
    run(g_cd.pending.due - now() + 1);
    ack();
    exchange(0x09);  // a paused head adds its restart time
    run(g_cd.pending.due - now() + 1);
    ack();
    exchange(0x02, {0x00, 0x15, 0x25});
    exchange(0x15);
    EXPECT_EQ(g_cd.pending.due - now(), 20000u + 451584u + 2475904u);
}

TEST_F(CdromSource, PauseWhileReadingBacksOffTwoSectors) {
    // The tape has a single word, so a second draw would end the process. The delay must come from
    // the position alone.
    boot_with(clock_env(tape({7})));
    g_cd.reading = 1;
    g_cd.stat_reg = 0x22;
    set_read_position_lba(10000);
    g_src.s_source_read_start_lba = 0;
    // The call moves the read position as well as returning a delay, and the delay uses the moved
    // position. For 9,998 the division gives 94,638, so the result is 2 * 1,219,222 = 2,438,444
    // cycles.
    EXPECT_EQ(source_pause_complete_delay_cycles(), 2 * (1124584 + 9998 * 42596 / 4500));
    EXPECT_EQ(read_position_lba(), 9998);
    // Two sectors back from 10,000 would be 9,998, before the start of the stream, so the position
    // stops at 9,999.
    g_src.s_source_read_start_lba = 9999;  // never behind the stream's start
    set_read_position_lba(10000);
    source_pause_complete_delay_cycles();
    EXPECT_EQ(read_position_lba(), 9999);
    g_cd.reading = 0;
}

// The reset takes the larger of the drawn floor and the seek time plus jitter. Floor first
// compares 3,000,000 with 1,826,336 + 100. Jitter first compares 100 with 1,826,336 + 18,112 =
// 1,844,448. Swapping the two draws would therefore change both results.
TEST_F(CdromSource, InitWithTheDriveModelDrawsInItsOrder) {
    // Word 0 feeds the pipeline; then 3,000,000 and 100. Floor first: the floor is 3,000,000
    // and wins. Jitter first: the jitter is 3,000,000 masked to 18,112 and the floor 100.
    const std::string t = tape({7, 3000000, 100, 7, 7, 7});
    constexpr uint64_t kSeek = 20000 + 1806336;  // head 5 sectors from sector 0, not paused
    const struct {
        const char* drive;
        uint64_t reset;
    } cases[] = {{"nymashock-1.32.1", 3000000}, {"octoshock-2.7", kSeek + 18112}};
    for (const auto& c : cases) {
        clear_env();
        // The harness is reset for each drive, so clock time and pending state from the first run
        // don't carry over.
        device_harness::reset();
        Env e = clock_env(t);
        e.push_back({"PSX_CD_DRIVE_MODEL", c.drive});
        boot_with(e);
        // A paused head would take the paused add in place of the near-seek add that kSeek counts
        // on.
        g_cd.s_source_seek_paused = 0;
        g_src.source_drive_head_valid = 1;
        g_src.source_drive_head_lba = 5;
        g_src.source_drive_head_target = 6;
        // Marks the head as standing still. Otherwise it could step while Init waits in the
        // pipeline, and the distance to sector 0 would no longer be 5.
        g_src.source_drive_head_due = kHeadStopped;
        command(0x0A);
        run_to_irq();
        const uint64_t issued = now();
        // Both due times are measured from the acknowledge interrupt. The second response comes at
        // a fixed 4,100,000 cycles for either drive, independent of the drawn reset time.
        EXPECT_EQ(g_src.s_source_reset_due - issued, c.reset) << c.drive;
        EXPECT_EQ(g_cd.pending.due - issued, 4100000u) << c.drive;
        EXPECT_EQ(g_src.source_reset_phase, 1);
        EXPECT_EQ(g_cd.mode_reg, 0x20);
        ack();
    }
}

TEST_F(CdromSource, TestCommandAnswersTheModelsFirmware) {
    const struct {
        const char* value;
        std::vector<uint8_t> version;
    } cases[] = {{"octoshock-2.2.2", {0x97, 0x01, 0x10, 0xC2}}, {"default", {0x94, 0x09, 0x19, 0xC0}}};
    for (const auto& c : cases) {
        // Each value overwrites the one before, so no clear_env is needed between the rows. Both
        // versions are answered without a disc.
        setenv("PSX_CD_FIRMWARE_MODEL", c.value, 1);
        cdrom_init(nullptr);
        EXPECT_EQ(exchange(0x19, {0x20}).second, c.version) << c.value;
    }
}

TEST_F(CdromSource, LidNoticeReportsTheDriveActivity) {
    const std::string t = tape(std::vector<uint32_t>(16, 7));
    // second_only clears the paused flag, which turns 0x16 into 0x14 with the 2.10 tray. The
    // status in the answer and the one left in the register are listed apart because they can
    // differ: 2.4.2 answers 0x14 but leaves 0x10, while 2.6.2 leaves 0x14.
    const struct {
        const char* drive;
        const char* tray;
        bool second_only;
        std::vector<uint8_t> answer;
        uint8_t stat_after;
    } cases[] = {
        {"octoshock-2.7", "octoshock-2.10", false, {0x16, 0x08}, 0x10},
        {"octoshock-2.7", "octoshock-2.10", true, {0x14, 0x08}, 0x10},
        {"octoshock-2.4.2", "", false, {0x14, 0x08}, 0x10},
        {"octoshock-2.6.2", "", false, {0x14, 0x08}, 0x14},
        {"nymashock-1.32.1", "", false, {0x11, 0x08}, 0x11},
    };
    for (const auto& c : cases) {
        clear_env();
        device_harness::reset();
        Env e = clock_env(t);
        e.push_back({"PSX_CD_DRIVE_MODEL", c.drive});
        // An empty string means the variable stays unset; it is not passed on as an empty value.
        if (c.tray[0]) e.push_back({"PSX_CD_TRAY_MODEL", c.tray});
        boot_with(e);
        g_cd.s_source_seek_paused = c.second_only ? 0 : 1;
        // Puts a second response far beyond the 2,000 cycles run below. When pending is found
        // inactive afterwards, it was the lid notice that dropped it and not its delivery.
        g_cd.pending = CdPendingStage{0x1E, 1, 1, now() + 1000000};
        g_cd.s_lid.open = 1;
        source_lid_notice_set(1);
        run(2000);
        EXPECT_EQ(flag(), 5);
        EXPECT_EQ(response(), c.answer);
        EXPECT_EQ(g_cd.stat_reg, c.stat_after);
        EXPECT_EQ(g_cd.pending.active, 0);
        ack();
    }
}

TEST_F(CdromSourceDeathTest, UnqualifiedExecutorSituationsEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string t = tape(std::vector<uint32_t>(16, 7));
    Env drive = clock_env(t);
    drive.push_back({"PSX_CD_DRIVE_MODEL", "nymashock-1.32.1"});
    Env cdda = clock_env(t);
    cdda.push_back({"PSX_CD_CDDA_MODEL", "octoshock-2.3"});
    EXPECT_EXIT(
        {
            boot_with(drive);
            g_cd.cdda_playing = 1;
            command(0x0A);
            run(100000);
        },
        ::testing::ExitedWithCode(2),
        "^\\[CDROM\\] Init during CD-DA or an unfinished read seek is outside the qualified drive profile\n$");
    EXPECT_EXIT(
        {
            boot_with(cdda);
            g_cd.cdda_playing = 1;
            g_cd.cdda_delay = 0x7FFFFFFF;
            command(0x0E, {0x80});
            run(100000);
        },
        ::testing::ExitedWithCode(2), "^\\[CDROM\\] Source CDDA double speed unqualified\n$");
}

// ---- Snapshot block -------------------------------------------------------------------------

TEST_F(CdromSource, BlockSizeFollowsTheSections) {
    const std::string t = tape({1, 2, 3});
    auto with = [&](Env extra) {
        Env e = clock_env(t);
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    };
    // The block is 61 bytes plus one section for each active part: 76 for the clock, 4,748 for
    // CD-DA, 32 for the drive and 6,448 for the data FIFO. The explicit seek model alone adds no
    // block.
    const struct {
        Env env;
        uint32_t block;
    } cases[] = {
        {{}, 0},
        {{{"PSX_CD_EXPLICIT_SEEK_MODEL", "octoshock-2.2.2"}}, 0},
        {{{"PSX_CD_FIRMWARE_MODEL", "octoshock-2.2.2"}}, 61},
        {with({}), 61 + 76},
        {with({{"PSX_CD_CDDA_MODEL", "octoshock-2.3"}}), 61 + 76 + 4748},
        {with({{"PSX_CD_DRIVE_MODEL", "octoshock-2.7"}}), 61 + 76 + 32},
        {with({{"PSX_CD_DMA_MODEL", "octoshock-2.2.2"}}), 61 + 76 + 6448},
    };
    cdrom_init(nullptr);
    // The size with the models off is the base. Everything beyond it is the block, so the sizes in
    // the table don't depend on the plain snapshot.
    const uint32_t plain = cdrom_snapshot_bytes();
    for (const auto& c : cases) {
        clear_env();
        apply(c.env);
        cdrom_init(nullptr);
        EXPECT_EQ(cdrom_snapshot_bytes() - plain, c.block) << source_snapshot_flags();
        std::vector<uint8_t> snap(cdrom_snapshot_bytes());
        // Writing must fill exactly the announced size, and the same configuration must accept its
        // own snapshot. The ASSERT stops the test before a wrongly sized buffer is read back.
        ASSERT_EQ(cdrom_snapshot_write(snap.data()), snap.size());
        EXPECT_EQ(cdrom_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
        if (c.block) {
            EXPECT_EQ(std::memcmp(snap.data() + plain, "SCD2", 4), 0);
        }
    }
}

TEST_F(CdromSource, BlocksFromOtherModelsOrMalformedAreRefused) {
    const std::string t = tape({1, 2, 3});
    Env drive = clock_env(t);
    drive.push_back({"PSX_CD_DRIVE_MODEL", "nymashock-1.32.1"});
    apply(drive);
    cdrom_init(nullptr);
    std::vector<uint8_t> with_drive(cdrom_snapshot_bytes());
    cdrom_snapshot_write(with_drive.data());
    // Subtracts the base block, clock and drive sections, 169 bytes, to find where the block
    // begins.
    const uint32_t plain_end = uint32_t(with_drive.size()) - (61 + 76 + 32);
    EXPECT_EQ(cdrom_snapshot_validate(with_drive.data(), uint32_t(with_drive.size())), 1);

    std::vector<uint8_t> trailing = with_drive;
    trailing.push_back(0);
    EXPECT_EQ(cdrom_snapshot_validate(trailing.data(), uint32_t(trailing.size())), 0);
    // Hands the block to its parser directly, so the extra byte is refused there too and not just
    // by the size check of the whole snapshot.
    EXPECT_EQ(source_snapshot_parse(trailing.data() + plain_end, uint32_t(trailing.size()) - plain_end, 0), 0);
    std::vector<uint8_t> args17 = with_drive;
    // The clock section starts 59 bytes into the block and is 76 bytes long, so its last 4-byte
    // field lies at offset 72. This writes the low byte of that field.
    args17[plain_end + 59 + 72] = 17;  // args remaining: the clock section's last field
    EXPECT_EQ(cdrom_snapshot_validate(args17.data(), uint32_t(args17.size())), 0);
    // The same buffer passes with 16, so the value 17 alone caused the refusal and 16 is the
    // highest count allowed.
    args17[plain_end + 59 + 72] = 16;
    EXPECT_EQ(cdrom_snapshot_validate(args17.data(), uint32_t(args17.size())), 1);

    // Without the drive model the flags differ; with the explicit seek model alone no block
    // is due and one that is there is refused.
    clear_env();
    apply(clock_env(t));
    cdrom_init(nullptr);
    EXPECT_EQ(cdrom_snapshot_validate(with_drive.data(), uint32_t(with_drive.size())), 0);
    clear_env();
    setenv("PSX_CD_EXPLICIT_SEEK_MODEL", "octoshock-2.2.2", 1);
    cdrom_init(nullptr);
    std::vector<uint8_t> explicit_only(cdrom_snapshot_bytes());
    cdrom_snapshot_write(explicit_only.data());
    EXPECT_EQ(explicit_only.size(), plain_end);
    EXPECT_EQ(cdrom_snapshot_validate(explicit_only.data(), uint32_t(explicit_only.size())), 1);
    EXPECT_EQ(cdrom_snapshot_validate(with_drive.data(), uint32_t(with_drive.size())), 0);
}

TEST_F(CdromSource, ASnapshotResumesTheDrawsUnderAnExtendedTape) {
    apply(clock_env(tape({11, 12, 13})));
    cdrom_init(nullptr);
    EXPECT_EQ(source_clock_random(100), 11u);
    std::vector<uint8_t> snap(cdrom_snapshot_bytes());
    cdrom_snapshot_write(snap.data());
    // This draw comes after the snapshot and moves the live cursor to 2. After the restore the
    // same 12 has to come out again.
    EXPECT_EQ(source_clock_random(100), 12u);

    // Changes the tape path itself and leaves the extension variable unset. The longer tape is
    // accepted because its first three words match the identity saved in the snapshot.
    setenv("PSX_CD_SOURCE_CLOCK_TAPE", tape({11, 12, 13, 14, 15}, "ext.bin").c_str(), 1);
    cdrom_init(nullptr);
    ASSERT_EQ(cdrom_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
    EXPECT_EQ(g_src.s_source_clock_calls, 1u);
    EXPECT_EQ(source_clock_random(100), 12u);

    // The word already drawn, 11, still agrees, but the second differs. The entire tape of the
    // snapshot has to be a prefix, not just the part used so far.
    setenv("PSX_CD_SOURCE_CLOCK_TAPE", tape({11, 99, 13, 14}, "other.bin").c_str(), 1);
    cdrom_init(nullptr);
    EXPECT_EQ(cdrom_snapshot_validate(snap.data(), uint32_t(snap.size())), 0);
}

// ---- Comparison lines -----------------------------------------------------------------------

TEST_F(CdromSource, CommandLinesWhileTheBisectRuns) {
    boot(write_raw_disc(dir_, 64));
    device_harness::set_cd_bisect_active(true);
    device_harness::set_sim_tick(42);
    ::testing::internal::CaptureStderr();
    exchange(0x14, {0xAA});
    exchange(0x1A);
    run_to_irq();
    const std::string out = ::testing::internal::GetCapturedStderr();
    device_harness::set_cd_bisect_active(false);
    // The image has 64 sectors, so 0xAA asks for the lead-out at sector 64. That is frame 214 with
    // the lead-in, or 00:02 and a rest, which gives the answer 02,00,02. Commands other than this
    // one show td_lba=-1.
    EXPECT_TRUE(std::regex_search(out, std::regex("quelvaron: rb cd-cmd ISSUE sim=42 cyc=\\d+ csv=\\d+ cmd=14 n=1 "
                                                  "params=aa stat=02 rn=3 resp=02,00,02 .* td_lba=64 resim=0\n")))
        << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("cd-cmd ISSUE .*cmd=1a n=0 params=- .* td_lba=-1 ")));
    // The second response of 0x1A gets its own DONE line, which is why the test runs to another
    // interrupt before it ends the capture.
    EXPECT_TRUE(std::regex_search(out, std::regex("cd-cmd DONE .*cmd=1a n=0 params=- stat=02 rn=8 ")));
}

// The line doesn't end the process, so the child exits with 0 itself and the text can be matched
// through the death test. The variable is set in the child and never reaches other tests. No
// Setloc came before, so 00:00:00 gives sector -150. The digits are written [0-9] because POSIX
// expressions have no \d.
TEST_F(CdromSourceDeathTest, ReadStartLineWithTheBisectSwitch) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_RB_CD_BISECT", "1", 1);
            boot(write_raw_disc(dir_, 64));
            exchange(0x06);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "quelvaron: rb cd-bisect ReadN-arm cyc=[0-9]+ csv=[0-9]+ rd0=[0-9]+ mode=00 div=1 cmd=06 lba=-150 seek=00:00:00 irq_f=00 present_d=0");
}

}  // namespace
}  // namespace cdrom_test

namespace cdrom_test {
namespace {

// ---- Data-FIFO model ------------------------------------------------------------------------

TEST_F(CdromSource, DataFifoModelHandsOutTheNewestSectorThenThePaddedLastOne) {
    boot_with({{"PSX_CD_DMA_MODEL", "octoshock-2.2.2"}});
    exchange(0x02, {0x00, 0x02, 0x00});
    exchange(0x06);
    run_to_irq();
    ack();
    // The meaning of the registers depends on the index, so it must be 0 before the request
    // register is written.
    index(0);
    cdrom_write(kCdReg3, 0x80);
    EXPECT_EQ(g_src.s_source_fifo_end, 2048u);
    EXPECT_EQ(cdrom_read(kCdRegIndex) & 0x40, 0x40);
    const uint8_t first = cdrom_read(kCdReg2);
    EXPECT_EQ(first, df::cooked_pattern_byte(0, 0));
    EXPECT_EQ(cdrom_dma_read(), uint32_t(df::cooked_pattern_byte(0, 1)) | uint32_t(df::cooked_pattern_byte(0, 2)) << 8 |
                                    uint32_t(df::cooked_pattern_byte(0, 3)) << 16 |
                                    uint32_t(df::cooked_pattern_byte(0, 4)) << 24);
    cdrom_write(kCdReg3, 0x40);  // skips a word
    // One byte and a DMA word have taken five bytes. The skip adds four, so the read position is
    // 9.
    EXPECT_EQ(g_src.s_source_fifo_rd, 9u);
    cdrom_write(kCdReg3, 0x80);  // bytes left: nothing happens
    EXPECT_EQ(g_src.s_source_fifo_rd, 9u);
    // Marks the FIFO as drained without reading the remaining bytes. A new request loads something
    // only in that state.
    g_src.s_source_fifo_rd = g_src.s_source_fifo_end;
    cdrom_write(kCdReg3, 0x80);  // nothing waits: the last sector again, padded to 4,096
    EXPECT_EQ(g_src.s_source_fifo_end, 4096u);
    EXPECT_EQ(g_src.s_source_fifo[0], df::cooked_pattern_byte(0, 0));
    EXPECT_EQ(g_src.s_source_fifo[4095], 0);
    cdrom_write(kCdReg3, 0x00);
    EXPECT_EQ(cdrom_read(kCdRegIndex) & 0x40, 0);
    EXPECT_EQ(cdrom_dma_ready(), 0);
}

// ---- Reference CD-DA ------------------------------------------------------------------------

constexpr int32_t kAudioStart = 20;
// Track 2 covers sectors 20 to 59 and track 3 starts here, so 59 is the last sector before a track
// change.
constexpr int32_t kAudioEnd = 60;

std::vector<uint8_t> audio_sector_bytes(int32_t lba) {
    std::vector<uint8_t> raw;
    for (int32_t i = 0; i < kCddaSectorFrames; ++i) {
        // Left and right samples differ in sign and size, so a swapped channel or a wrong sector
        // shows. For sector 20 the left runs from 200 to 204 and the right is -400, except in
        // frame 3, where it is -9,400. The peaks are thus lba * 10 + 4 and lba * 20 + 9,000.
        for (int16_t s : {int16_t(lba * 10 + i % 5), int16_t(-lba * 20 - (i == 3 ? 9000 : 0))}) {
            raw.push_back(uint8_t(uint16_t(s) & 0xFF));
            raw.push_back(uint8_t(uint16_t(s) >> 8));
        }
    }
    return raw;
}

class CdromSourceCdda : public CdromSource {
  protected:
    void SetUp() override {
        // The base SetUp unsets the switches, so it has to run before this one applies its own.
        CdromSource::SetUp();
        fake_mod_runtime_reset();
        Env e = clock_env(tape(std::vector<uint32_t>(64, 7)));
        e.push_back({"PSX_CD_CDDA_MODEL", "octoshock-2.3"});
        apply(e);
        std::vector<df::TrackImage> tracks(3);
        tracks[0].raw = df::raw_from_cooked(df::patterned_cooked(kAudioStart), 0);
        std::vector<uint8_t> audio, more;
        for (int32_t lba = kAudioStart; lba < kAudioEnd; ++lba) {
            const std::vector<uint8_t> s = audio_sector_bytes(lba);
            audio.insert(audio.end(), s.begin(), s.end());
        }
        for (int32_t lba = kAudioEnd; lba < kAudioEnd + 100; ++lba) {
            const std::vector<uint8_t> s = audio_sector_bytes(lba);
            more.insert(more.end(), s.begin(), s.end());
        }
        tracks[1] = {true, audio};
        tracks[2] = {true, more};
        boot(df::write_multi_file_cue(dir_.path(), "audio", tracks).cue);
        // Full volume straight through and nothing across, so the pushed samples equal the bytes
        // on the disc.
        const uint8_t unity[4] = {0x80, 0x00, 0x00, 0x80};
        std::memcpy(g_cd.cd_decode_vol, unity, 4);
    }

    // Playing from `lba` with its first (position) step already taken.
    static void playing_from(int32_t lba, int32_t end_track) {
        g_cd.cdda_playing = 1;
        g_cd.cdda_lba = lba;
        g_cd.cdda_delay = 0;
        g_src.source_cdda.play_active = 0;
        g_src.source_cdda.end_track = end_track;
        // No tens digit equals 255, so the first sector counts as a change and can produce a
        // report.
        g_src.source_cdda.last_tens = 255;
    }
};

TEST_F(CdromSourceCdda, TheDelayLineHoldsTwoSectorsBack) {
    const int32_t start = int32_t(iso_cdda_track_start_lba(g_cd.iso_handle, 2));
    playing_from(start, -1);
    source_cdda_stream(0);
    // A call with one period of elapsed time takes one step. The first call passed 0 because a
    // delay of 0 makes its step due at once.
    source_cdda_stream(kSingleSpeedPeriod);
    EXPECT_TRUE(recorded().cd_pushes.empty());  // the first two steps only fill the line
    EXPECT_EQ(g_src.source_cdda.fill, 2);
    source_cdda_stream(kSingleSpeedPeriod);
    ASSERT_EQ(recorded().cd_pushes.size(), 1u);
    const std::vector<uint8_t> expected = audio_sector_bytes(start);
    EXPECT_EQ(recorded().cd_frames[0], int16_t(expected[0] | expected[1] << 8));
    // Index 7 is the right sample of frame 3, bytes 14 and 15, the one with the extra -9,000. It
    // checks the interleaving as well as the sector.
    EXPECT_EQ(recorded().cd_frames[7], int16_t(expected[14] | expected[15] << 8));
    EXPECT_EQ(g_src.source_cdda.sector_counter, 3u);
    EXPECT_EQ(g_cd.cdda_lba, start + 3);
    EXPECT_EQ(g_cd.cdda_track, 2);
    // The end track was passed as -1, meaning not yet known, and the stream filled it in from the
    // sector it played.
    EXPECT_EQ(g_src.source_cdda.end_track, 2);
}

TEST_F(CdromSourceCdda, ReportsComeWhenTheFrameTensDigitChanges) {
    const int32_t start = int32_t(iso_cdda_track_start_lba(g_cd.iso_handle, 2));
    g_cd.mode_reg = kModeReport;
    playing_from(start, -1);
    int reports = 0;
    for (int32_t i = 0; i < 12; ++i) {
        if (i) device_harness::advance_cycles(kSingleSpeedPeriod);  // the drive is ready again
        source_cdda_stream(i ? kSingleSpeedPeriod : 0);
        if (flag() != kIntDataReady) continue;
        const std::vector<uint8_t> r = response();
        ASSERT_EQ(r.size(), 8u);
        ++reports;
        uint8_t q[12];
        int32_t valid = 0;
        ASSERT_EQ(iso_read_cdda_subq(g_cd.iso_handle, uint32_t(g_cd.cdda_lba - 2), q, 12, &valid), 1);
        const uint16_t peak = uint16_t(r[6] | r[7] << 8);
        // Byte 8 of the Q data is the absolute second, and its lowest bit picks the channel whose
        // peak is reported. Both reports fall in second 02, so they carry the left peak, 204 for
        // sector 20 and 304 for sector 30.
        const int channel = q[8] & 1;
        EXPECT_EQ(peak >> 15, channel);
        const int32_t lba = g_cd.cdda_lba - 2;  // presented at the start of the next step
        EXPECT_EQ(peak & 0x7FFF, channel ? std::min(lba * 20 + 9000, 32767) : lba * 10 + 4);
        // Even tens digit: absolute position; odd: relative, its second marked with 0x80.
        const std::vector<uint8_t> position =
            lba == 20 ? std::vector<uint8_t>{0x00, 0x02, 0x20} : std::vector<uint8_t>{0x00, 0x80, 0x10};
        EXPECT_EQ(std::vector<uint8_t>(r.begin() + 3, r.begin() + 6), position) << lba;
        EXPECT_EQ(r[1], 0x02);
        // Without the acknowledge the flag would still read data ready in the next pass, and the
        // same report would be counted again.
        ack();
    }
    // Sectors 20..31 cover absolute frames 20..31 at 00:02: tens 2 then 3.
    EXPECT_EQ(reports, 2);
}

TEST_F(CdromSourceCdda, AutoPauseStopsAtTheTrackChangeWithDataEnd) {
    g_cd.mode_reg = kModeAutoPause;
    playing_from(0, 2);
    const int32_t last_of_two = int32_t(iso_cdda_track_start_lba(g_cd.iso_handle, 3)) - 1;
    // Replaces the start sector given above with 59, the last one of track 2. The first step still
    // belongs to the end track and the second reaches track 3, where playback stops.
    g_cd.cdda_lba = last_of_two;
    g_cd.stat_reg = 0x82;
    source_cdda_stream(0);
    EXPECT_EQ(g_cd.cdda_playing, 1);
    source_cdda_stream(kSingleSpeedPeriod);
    EXPECT_EQ(g_cd.cdda_playing, 0);
    EXPECT_EQ(flag(), kIntDataEnd);
    // The data-end answer still carries the play bit 0x80 although playback has stopped.
    EXPECT_EQ(response(), std::vector<uint8_t>{0x82});
    EXPECT_EQ(g_cd.s_source_seek_paused, 1);
    EXPECT_EQ(g_src.source_cdda.fill, 0);
}

TEST_F(CdromSourceCdda, ABacklogOfSixtyFiveStepsEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int32_t start = int32_t(iso_cdda_track_start_lba(g_cd.iso_handle, 2));
    EXPECT_EXIT(
        {
            playing_from(start, -1);
            g_cd.cdda_delay = -64 * kSingleSpeedPeriod;
            source_cdda_stream(0);
        },
        ::testing::ExitedWithCode(2), "^\\[CDROM\\] Source CDDA backlog above 64 sectors\n$");
    playing_from(start, -1);
    g_cd.cdda_delay = -63 * kSingleSpeedPeriod;
    source_cdda_stream(0);  // 64 steps are still taken
    // The steps run from sector 20 past the change at 60 and end at 84. Track 3 is 100 sectors
    // long, so there is audio for them.
    EXPECT_EQ(g_cd.cdda_lba, start + 64);
}

}  // namespace
}  // namespace cdrom_test
