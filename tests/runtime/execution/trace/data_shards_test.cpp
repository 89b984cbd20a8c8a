// Data shards: capture through the guest memory access layer, ranges, poison
// causes, replay with verification and its cycle pieces, ".dss" files (good
// and malformed) and the statistics text.
#include "runtime/execution/trace/data_shards.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "execution_test_support.h"
#include "runtime/machine/clock.h"

namespace {

using namespace exec_test;
namespace fs = std::filesystem;

// The entry address of the captured function, which is the key of its shards and the first part of
// their file names.
constexpr uint32_t kKey = 0x80100000u;
constexpr uint32_t kSp = 0x801FFF00u;
// The return address in ra at entry. A capture closes when the function returns with this value
// again.
constexpr uint32_t kRa = 0x80170000u;

// Addresses are offsets, not guest addresses: RAM starts at 0 and the scratchpad at 0x800000. So
// 0x80000FFE is kept as 0xFFE and 0x1F800010 as 0x800010.
struct Range {
    uint32_t address, length;
};

// A ".dss" file image, built by hand from the layout.
struct DssFile {
    uint32_t magic = kDsMagic;
    uint32_t key = kKey;
    uint64_t cycles = 0;
    uint32_t args[4] = {};
    uint32_t regs[kDsRegisters] = {};
    std::vector<Range> reads, writes;
    std::vector<uint8_t> read_bytes, write_bytes;
    // Counts and lengths as the file states them (default: the real ones).
    int64_t nr = -1, nw = -1, lr = -1, lw = -1;

    // Lays out the header, the read ranges with their bytes, then the write ranges with theirs. A
    // count or length of -1 is replaced by the real size. Any other value is written as stated
    // while the data stays the same, which is how a header that disagrees with its contents is
    // made.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        auto put = [&](uint32_t v) {
            // Words are little-endian whatever the host: 0x80100000 becomes 00 00 10 80.
            for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
        };
        put(magic);
        put(key);
        put((uint32_t)cycles);
        put((uint32_t)(cycles >> 32));
        put(nr < 0 ? (uint32_t)reads.size() : (uint32_t)nr);
        put(nw < 0 ? (uint32_t)writes.size() : (uint32_t)nw);
        put(lr < 0 ? (uint32_t)read_bytes.size() : (uint32_t)lr);
        put(lw < 0 ? (uint32_t)write_bytes.size() : (uint32_t)lw);
        for (uint32_t a : args) put(a);
        for (uint32_t r : regs) put(r);
        for (const Range& r : reads) put(r.address), put(r.length);
        out.insert(out.end(), read_bytes.begin(), read_bytes.end());
        for (const Range& r : writes) put(r.address), put(r.length);
        out.insert(out.end(), write_bytes.begin(), write_bytes.end());
        return out;
    }
};

// The inverse of bytes(). It trusts the counts in the header, so it must be given a complete,
// well-formed file.
DssFile parse(const std::vector<uint8_t>& d) {
    auto get = [&](size_t at) {
        return (uint32_t)d[at] | (uint32_t)d[at + 1] << 8 | (uint32_t)d[at + 2] << 16 |
               (uint32_t)d[at + 3] << 24;
    };
    DssFile f;
    f.magic = get(0);
    f.key = get(4);
    f.cycles = get(8) | (uint64_t)get(12) << 32;
    const uint32_t nr = get(16), nw = get(20), lr = get(24), lw = get(28);
    // Eight header words take 32 bytes, so the arguments start at 32 and the registers, after four
    // of them, at 48.
    for (int i = 0; i < 4; i++) f.args[i] = get(32 + 4 * i);
    for (int i = 0; i < kDsRegisters; i++) f.regs[i] = get(48 + 4 * i);
    size_t at = kDsHeaderBytes;
    // A range takes 8 bytes. The loop leaves the position at the range data, whose bytes are
    // stored back to back without padding.
    for (uint32_t i = 0; i < nr; i++, at += 8) f.reads.push_back({get(at), get(at + 4)});
    f.read_bytes.assign(d.begin() + (long)at, d.begin() + (long)(at + lr));
    at += lr;
    for (uint32_t i = 0; i < nw; i++, at += 8) f.writes.push_back({get(at), get(at + 4)});
    f.write_bytes.assign(d.begin() + (long)at, d.begin() + (long)(at + lw));
    return f;
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct ClockLog {
    std::vector<uint32_t> charges;
    std::vector<uint32_t> checks;
};
// At namespace scope because the lambdas in watch_clock capture nothing.
ClockLog s_clock;

class DataShards : public ExecTest {
  protected:
    // The order matters: the old state goes first, then the folder with earlier shards, and
    // ds_init creates it afresh. A leftover shard would be replayed where a test expects a
    // capture.
    void SetUp() override {
        ExecTest::SetUp();
        ds_reset_for_tests();
        s_clock = ClockLog{};
        dir_ = fs::current_path() / "cache";
        fs::remove_all(dir_);
        ds_init(dir_.c_str(), "GAME");
        ds_set_enabled(1);
        cpu.gpr[29] = kSp;
        cpu.gpr[31] = kRa;
        // Part of what selects a shard. Files built by hand must carry the same four values, 0x100
        // to 0x103, to be replayed.
        for (int i = 0; i < 4; i++) cpu.gpr[4 + i] = 0x100u + (uint32_t)i;
    }
    void TearDown() override { ds_reset_for_tests(); }

    fs::path shard_dir() const { return dir_ / "GAME" / "datashards"; }
    // Directory order is unspecified, so the tests take files()[0] only where a single file is
    // expected.
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(shard_dir())) out.push_back(e.path());
        return out;
    }
    std::string stats() {
        char buf[1024];
        return std::string(buf, ds_stats_json(buf, sizeof buf));
    }
    // One call of the function under capture: body runs between the hooks.
    template <typename Body>
    int call(Body body) {
        // A result of 1 means that a shard was replayed and the body did not run. With 0 the body
        // ran and the return hook was called after it.
        if (psx_datashard_enter(&cpu, kKey)) return 1;
        body();
        psx_datashard_ret(&cpu);
        return 0;
    }
    void write_dss(const std::string& name, const DssFile& f) {
        const std::vector<uint8_t> b = f.bytes();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next entry looks for it.
        std::ofstream(shard_dir() / name, std::ios::binary)
            .write((const char*)b.data(), (std::streamsize)b.size());
    }
    // Sends a replay's cycle charges and interrupt checks to s_clock, where their sizes and
    // addresses can be compared.
    void watch_clock() {
        DsReplayClock clk{[](uint32_t n) { s_clock.charges.push_back(n); },
                          [](CPUState*, uint32_t pc) { s_clock.checks.push_back(pc); }};
        ds_set_replay_clock_for_tests(&clk);
    }

    fs::path dir_;
};

TEST_F(DataShards, FolderIsPrivateAndGameIdsThatCannotBeFoldersAreRefused) {
    struct stat st {};
    ASSERT_EQ(stat(shard_dir().c_str(), &st), 0);
    // The mask keeps the permission bits: full access for the owner, none for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::string(ds_directory()), fs::canonical(shard_dir()).string());
    for (const char* id :
         {"", ".", "..", "a/b", "a\\b", "0123456789012345678901234567890123456789012345678901234567890123"}) {
        // Covers an empty name, the two dot names, both kinds of separator and a name of 64
        // characters. A refusal also clears the folder set by the earlier valid ds_init.
        ds_init(dir_.c_str(), id);
        EXPECT_STREQ(ds_directory(), "") << id;
    }
    ds_init(dir_.c_str(), nullptr);
    EXPECT_STREQ(ds_directory(), "");
}

// Reads of 2 bytes at a page end and 2 at the next page start, a byte
// written before it is read, and a ROM read.
TEST_F(DataShards, CaptureBuildsMaximalRangesAndWritesTheFile) {
    // Stored little-endian, these words put 33 44 at 0xFFE and 55 66 at 0x1000. The two half-word
    // reads touch across the page boundary and must merge into one range of 4 bytes.
    psx_host_write_word(0x80000FFCu, 0x44332211u);
    psx_host_write_word(0x80001000u, 0x88776655u);
    psx_host_write_word(0x80002000u, 0xDDCCBBAAu);
    ASSERT_EQ(call([] {
                  psx_read_half(0x80000FFEu);
                  psx_read_half(0x80001000u);
                  // The byte at 0x2000 is the function's own output by the time the word is read,
                  // so just BB CC DD at 0x2001 to 0x2003 count as input.
                  psx_write_byte(0x80002000u, 0x5A);
                  psx_read_word(0x80002000u);
                  // A ROM read neither adds a range nor spoils the capture.
                  psx_read_word(0xBFC00000u);
                  psx_write_word(0x1F800010u, 0x01020304u);
              }),
              0);
    ASSERT_EQ(files().size(), 1u);
    const DssFile f = parse(read_file(files()[0]));
    ASSERT_EQ(f.reads.size(), 2u);
    EXPECT_EQ(f.reads[0].address, 0xFFEu);
    EXPECT_EQ(f.reads[0].length, 4u);
    EXPECT_EQ(f.reads[1].address, 0x2001u) << "the byte written first is not a read";
    EXPECT_EQ(f.reads[1].length, 3u);
    EXPECT_EQ(f.read_bytes, (std::vector<uint8_t>{0x33, 0x44, 0x55, 0x66, 0xBB, 0xCC, 0xDD}));
    ASSERT_EQ(f.writes.size(), 2u);
    EXPECT_EQ(f.writes[0].address, 0x2000u);
    EXPECT_EQ(f.writes[0].length, 1u);
    EXPECT_EQ(f.writes[1].address, 0x800010u) << "scratchpad offsets follow RAM";
    EXPECT_EQ(f.write_bytes, (std::vector<uint8_t>{0x5A, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(f.args[0], 0x100u);
    EXPECT_EQ(f.key, kKey);
    char name[32];
    // The second part of the name is the CRC-32 of the 7 input bytes, so captures with other
    // inputs normally get another file.
    snprintf(name, sizeof name, "%08X_%08X.dss", kKey, (uint32_t)crc32(0, f.read_bytes.data(), 7));
    EXPECT_EQ(files()[0].filename().string(), name);
}

TEST_F(DataShards, PoisonedCapturesAreDroppedByCause) {
    struct Row {
        const char* name;
        void (*body)(CPUState*);
        const char* counter;
    } rows[] = {
        {"I/O register", [](CPUState*) { psx_read_word(0x1F801070u); }, "\"poison_mmio\":1"},
        {"recursive entry", [](CPUState* c) { psx_datashard_enter(c, kKey); }, "\"poison_stale\":1"},
        {"thread switch", [](CPUState*) { ds_note_thread_switch(); }, "\"poison_thread\":1"},
        {"DMA write", [](CPUState*) { ds_note_dma_write(); }, "\"poison_dma\":1"},
    };
    for (const Row& r : rows) {
        // Clears the counters, so each row can expect exactly one poisoned capture.
        ds_reset_for_tests();
        ds_set_enabled(1);
        ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0) << r.name;
        EXPECT_EQ(g_ds_recording, 1) << r.name;
        // The cause arises while recording is on, and the capture is dropped rather than written
        // once the function returns.
        r.body(&cpu);
        psx_datashard_ret(&cpu);
        EXPECT_EQ(g_ds_recording, 0) << r.name;
        const std::string s = stats();
        EXPECT_NE(s.find("\"captures_poisoned\":1"), std::string::npos) << r.name << s;
        EXPECT_NE(s.find(r.counter), std::string::npos) << r.name << s;
        EXPECT_NE(s.find("\"captures_ok\":0"), std::string::npos) << r.name << s;
        EXPECT_NE(s.find("\"last_poison_key\":\"0x80100000\""), std::string::npos) << r.name;
    }
}

// Only 8 MB of RAM holds more distinct bytes than the 4 MiB budget.
TEST_F(DataShards, TouchBudgetPoisonsTheCapture) {
    const uint32_t mask = g_psx_ram_mask;
    // 8 MB of RAM. The mask is global, so the old value is put back below.
    g_psx_ram_mask = 0x7FFFFF;
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    ds_note_read(0x80000000u, kDsTouchBudget);
    EXPECT_NE(stats().find("\"poison_budget\":0"), std::string::npos) << "exactly the budget is allowed";
    // This byte was already counted as read, yet it takes the total past the budget: read and
    // written bytes are counted separately.
    ds_note_write(0x80000000u, 1);
    EXPECT_NE(stats().find("\"poison_budget\":1"), std::string::npos) << stats();
    psx_datashard_ret(&cpu);
    g_psx_ram_mask = mask;
    EXPECT_NE(stats().find("\"captures_ok\":0"), std::string::npos);
}

TEST_F(DataShards, NestedCallOfAnotherFunctionIsPartOfTheCaptureAndOnlyTheSameReturnCloses) {
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    // Entering another function neither starts a second capture nor disturbs the one in progress.
    EXPECT_EQ(psx_datashard_enter(&cpu, kKey + 0x40), 0);
    cpu.gpr[31] = 0x80100010u;  // the nested call's return
    psx_datashard_ret(&cpu);
    EXPECT_EQ(g_ds_recording, 1);
    cpu.gpr[31] = kRa;
    psx_datashard_ret(&cpu);
    EXPECT_EQ(g_ds_recording, 0);
    EXPECT_NE(stats().find("\"captures_ok\":1"), std::string::npos) << stats();
}

// The second call with the same arguments and unchanged inputs is replayed.
TEST_F(DataShards, SecondCallReplaysWritesRegistersAndCycles) {
    // With an input of 7 the body stores 21, sets v0 to 8 and charges 100 cycles. The replay has
    // to reproduce all of it.
    psx_host_write_word(0x80003000u, 7);
    auto body = [&] {
        const uint32_t v = psx_read_word(0x80003000u);
        psx_write_word(0x80003004u, v * 3);
        cpu.gpr[2] = v + 1;
        cpu.hi = 0x1234;
        psx_cyc_charge(100);
    };
    ASSERT_EQ(call(body), 0);
    const uint32_t v0 = cpu.gpr[2];
    // The results are wiped first, so they can only come back through the replay.
    psx_host_write_word(0x80003004u, 0);
    cpu.gpr[2] = 0;
    cpu.hi = 0;
    const uint64_t before = psx_get_cycle_count();
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 1);
    EXPECT_EQ(cpu.pc, kRa);
    EXPECT_EQ(cpu.gpr[2], v0);
    EXPECT_EQ(cpu.hi, 0x1234u);
    EXPECT_EQ(word(0x80003004u), 21u);
    // A lower bound, because 100 is just the charge the body makes explicitly.
    EXPECT_GE(psx_get_cycle_count() - before, 100u);

    // A changed input or other arguments run the function again.
    psx_host_write_word(0x80003000u, 8);
    EXPECT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    // Closes the capture that the failed verification started, so the next entry is not taken for
    // a recursive one.
    psx_datashard_ret(&cpu);
    // With another argument no shard is a candidate, so nothing is verified and verify_fail stays
    // at 1.
    cpu.gpr[4] ^= 1;
    EXPECT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    const std::string s = stats();
    EXPECT_NE(s.find("\"replays\":1,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"verify_fail\":1,"), std::string::npos) << s;
}

TEST_F(DataShards, ReplayChargesInPiecesWithAnInterruptCheckAfterEach) {
    // Without read ranges there is no input to verify, so matching arguments are enough for a
    // replay.
    DssFile f;
    f.cycles = 5000;
    for (int i = 0; i < 4; i++) f.args[i] = 0x100u + (uint32_t)i;
    // Written after ds_init and still found, so the folder's files are not read before an entry
    // needs them.
    write_dss("80100000_00000000.dss", f);
    watch_clock();
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 1);
    // 5000 splits into two full pieces of 2048 and a rest of 904. Each check gets the return
    // address, where the guest would resume.
    EXPECT_EQ(s_clock.charges, (std::vector<uint32_t>{2048, 2048, 904}));
    EXPECT_EQ(s_clock.checks, (std::vector<uint32_t>{kRa, kRa, kRa}));
    EXPECT_NE(stats().find("\"cyc_credited\":5000,"), std::string::npos);
}

TEST_F(DataShards, WrittenFileReloadsIdentically) {
    psx_host_write_word(0x80003000u, 7);
    ASSERT_EQ(call([&] {
                  psx_write_word(0x80003004u, psx_read_word(0x80003000u) + 1);
                  cpu.gpr[3] = 0xABCD;
                  cpu.lo = 9;
              }),
              0);
    ASSERT_EQ(files().size(), 1u);
    const fs::path path = files()[0];
    const std::vector<uint8_t> first = read_file(path);

    // A new process: the shard comes from the file, replays, and a fresh
    // capture of the same call would write the very same bytes.
    ds_reset_for_tests();
    ds_init(dir_.c_str(), "GAME");
    ds_set_enabled(1);
    cpu.gpr[3] = 0;
    cpu.lo = 0;
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 1);
    EXPECT_EQ(cpu.gpr[3], 0xABCDu);
    EXPECT_EQ(cpu.lo, 9u);
    // With the file gone and the memory state reset nothing can be replayed, so the body runs and
    // is captured again.
    fs::remove(path);
    ds_reset_for_tests();
    ds_init(dir_.c_str(), "GAME");
    ds_set_enabled(1);
    ASSERT_EQ(call([&] {
                  psx_write_word(0x80003004u, psx_read_word(0x80003000u) + 1);
                  cpu.gpr[3] = 0xABCD;
                  cpu.lo = 9;
              }),
              0);
    // The input word is still 7, so key and CRC give the same file name. Equal bytes also mean
    // that the recorded cycle count is reproducible.
    EXPECT_EQ(read_file(path), first);
}

// Each malformed file is skipped on its own; the good one still loads.
TEST_F(DataShards, MalformedFilesAreSkippedOneByOne) {
    // The base for every row: it needs four zero bytes at 0x3000 and yields two scratchpad bytes
    // and v0. Each row spoils one property, so a rejection can be traced to it.
    DssFile good;
    for (int i = 0; i < 4; i++) good.args[i] = 0x100u + (uint32_t)i;
    good.reads = {{0x3000, 4}};
    good.read_bytes = {0, 0, 0, 0};
    good.writes = {{0x800000, 2}};
    good.write_bytes = {1, 2};
    good.regs[1] = 0x77;  // v0
    struct Row {
        const char* name;
        DssFile (*make)(DssFile);
    } rows[] = {
        {"bad magic",
         [](DssFile f) {
             f.magic = 0x31534451;
             return f;
         }},
        {"key unlike its name",
         [](DssFile f) {
             f.key = kKey + 4;
             return f;
         }},
        {"read count too large",
         [](DssFile f) {
             // One more than 0x800400, the number of offsets in 8 MB of RAM plus the 1 KB
             // scratchpad.
             f.nr = 0x800401;
             return f;
         }},
        {"size short of its counts",
         [](DssFile f) {
             // The header promises 3 written bytes but 2 follow, so the file ends one byte early.
             f.lw = 3;
             return f;
         }},
        {"range past RAM",
         [](DssFile f) {
             // The range ends at 0x800002. Those offsets exist, but the range crosses from RAM
             // into the scratchpad.
             f.reads = {{0x7FFFFE, 4}};
             return f;
         }},
        {"range past the scratchpad",
         [](DssFile f) {
             // The range ends at 0x800401, one past the scratchpad's last offset plus one.
             f.writes = {{0x8003FF, 2}};
             return f;
         }},
        {"range that wraps",
         [](DssFile f) {
             // In 32 bits the end wraps to 2, so comparing the end alone with a limit would let
             // the range pass.
             f.reads = {{0xFFFFFFFE, 4}};
             return f;
         }},
        {"lengths unlike the total",
         [](DssFile f) {
             // The ranges add up to 3 bytes while the header states 5. The file size agrees with
             // the header, so just the sum of the lengths gives the error away.
             f.reads = {{0x3000, 2}, {0x3004, 1}};
             f.read_bytes.push_back(0);
             f.nr = 2;
             return f;
         }},
    };
    int n = 0;
    for (const Row& r : rows) write_dss("80100000_BAD" + std::to_string(n++) + ".dss", r.make(good));
    {
        const std::vector<uint8_t> b = good.bytes();
        // Ends the file at 60 bytes, among the registers that start at byte 48, so the header
        // itself is incomplete.
        std::ofstream(shard_dir() / "80100000_SHORT.dss", std::ios::binary).write((const char*)b.data(), 60);
    }
    write_dss("80100000_GOOD.dss", good);
    // Makes memory match the good shard's recorded input. Otherwise verification would fail and
    // hide whether the file was loaded.
    psx_host_write_word(0x80003000u, 0);
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 1);
    EXPECT_EQ(cpu.gpr[2], 0x77u);
    // The bytes 1 and 2 read as a little-endian half-word.
    EXPECT_EQ(psx_read_half(0x1F800000u), 0x0201u);
    EXPECT_NE(stats().find("\"shards\":1,"), std::string::npos) << stats();
}

TEST_F(DataShards, OffUntilEnabledAndStatisticsText) {
    ds_set_enabled(0);
    // An entry while disabled is not even counted: enters is still 0 in the text below.
    EXPECT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    EXPECT_EQ(g_ds_recording, 0);
    EXPECT_EQ(
        stats(),
        "\"enabled\":0,\"enters\":0,\"replays\":0,\"captures_armed\":0,\"captures_ok\":0,"
        "\"captures_poisoned\":0,\"verify_fail\":0,\"shards\":0,\"bytes_replayed\":0,\"cyc_credited\":0,"
        "\"recording\":0,\"last_key\":\"0x00000000\",\"last_poison_key\":\"0x00000000\",\"poison_mmio\":0,"
        "\"poison_dma\":0,\"poison_thread\":0,\"poison_budget\":0,\"poison_stale\":0");
    ds_set_enabled(1);
    ASSERT_EQ(call([] { psx_write_byte(0x80003000u, 1); }), 0);
    EXPECT_EQ(
        stats(),
        "\"enabled\":1,\"enters\":1,\"replays\":0,\"captures_armed\":1,\"captures_ok\":1,"
        "\"captures_poisoned\":0,\"verify_fail\":0,\"shards\":1,\"bytes_replayed\":0,\"cyc_credited\":0,"
        "\"recording\":0,\"last_key\":\"0x80100000\",\"last_poison_key\":\"0x00000000\",\"poison_mmio\":0,"
        "\"poison_dma\":0,\"poison_thread\":0,\"poison_budget\":0,\"poison_stale\":0");
    char small[8];
    // The text is cut to fit. The result is the 7 characters written, without the terminator, not
    // the length of the full text.
    EXPECT_EQ(ds_stats_json(small, sizeof small), 7u);
    EXPECT_STREQ(small, "\"enable");
}

}  // namespace
