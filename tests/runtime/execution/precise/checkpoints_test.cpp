/*
 * Hands nine-word checkpoint records to the dirty_ram_checkpoint and dirty_ram_ld_delay calls and
 * checks which are accepted, what a read installs, what a write emits and how a resume goes on. A
 * record has two halves, the position (active to taken) and a carried load (reg to armed), and a
 * read takes both or neither. bytes_of and record_of convert between such records and the bytes
 * the calls work on. Both halves and the source_runtime flag live outside the test object, so the
 * fixture clears them around each test.
 */
#include "runtime/execution/precise/checkpoints.h"

#include <array>

#include "runtime/execution/execution_test_support.h"
#include "runtime/execution/precise/precise_slice.h"

namespace {

using exec_test::addiu;
using exec_test::beq;
using exec_test::jr;
using exec_test::kNop;

using Record = std::array<uint32_t, 9>;  // active, pc, slot, target, taken, reg, value, age, armed

// Word i goes little-endian to byte 4 * i, so pc lies at offset 4 and armed at 32. Bytes that r
// does not cover stay zero.
std::array<uint8_t, kCheckpointRecordBytes> bytes_of(const Record& r) {
    std::array<uint8_t, kCheckpointRecordBytes> out{};
    for (size_t i = 0; i < r.size(); i++) psx_le_store(out.data() + 4 * i, r[i], 4);
    return out;
}

// The inverse of bytes_of. The length is not checked, so the caller must pass at least 36 readable
// bytes.
Record record_of(const uint8_t* bytes) {
    Record r{};
    for (size_t i = 0; i < r.size(); i++) r[i] = psx_le_load(bytes + 4 * i, 4);
    return r;
}

class CheckpointTest : public exec_test::ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        // Neither call takes the CPU: the position and the carried load are not part of it and
        // have to be dropped by themselves.
        dirty_ram_checkpoint_leave();
        dirty_ram_ld_delay_discard();
        machine_fakes::state().source_runtime = 0;
    }
    // ValidationTable and the round trip end with the flag at 1, which would change what later
    // tests see accepted and written.
    void TearDown() override { machine_fakes::state().source_runtime = 0; }
};

TEST_F(CheckpointTest, ValidationTable) {
    const struct {
        const char* name;
        Record record;
        int faithful;
        int ok;
    } cases[] = {
        {"empty", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 1},
        {"active in a delay slot with a load", {1, 0x80010004, 1, 0x80010100, 1, 5, 0x1234, 1, 1}, 0, 1},
        {"inactive with a PC", {0, 0x80010000, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"active flag 2", {2, 0x80010000, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"unaligned PC", {1, 0x80010002, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"unaligned target", {1, 0x80010000, 1, 0x80010101, 1, 0, 0, 0, 0}, 0, 0},
        {"aged load not armed", {0, 0, 0, 0, 0, 5, 0x1234, 1, 0}, 0, 0},
        {"load register 32", {0, 0, 0, 0, 0, 32, 0, 0, 1}, 0, 0},
        {"cycle-faithful with a load register", {0, 0, 0, 0, 0, 5, 0, 0, 0}, 1, 0},
        {"cycle-faithful without a load", {1, 0x80010000, 0, 0, 0, 0, 0, 0, 0}, 1, 1},
    };
    // An accepted record is also installed by the read, so each verdict has to hold whatever the
    // cases before it left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine_fakes::state().source_runtime = c.faithful;
        auto bytes = bytes_of(c.record);
        EXPECT_EQ(dirty_ram_checkpoint_validate(bytes.data(), kCheckpointRecordBytes), c.ok);
        EXPECT_EQ(dirty_ram_checkpoint_read(bytes.data(), kCheckpointRecordBytes), c.ok);
    }
    auto bytes = bytes_of({});
    EXPECT_EQ(dirty_ram_checkpoint_validate(bytes.data(), kCheckpointRecordBytes - 1), 0);
    EXPECT_EQ(dirty_ram_checkpoint_validate(nullptr, kCheckpointRecordBytes), 0);
}

TEST_F(CheckpointTest, RefusedRecordInstallsNothing) {
    // The four words are register, value, age and armed, in the order of a record's last four.
    const uint32_t load[4] = {7, 0xAAAA, 0, 1};
    dirty_ram_ld_delay_restore(load);
    // The position half is valid on its own; only the load is wrong, aged but not armed. The
    // checks below show that neither half was taken.
    auto bad = bytes_of({1, 0x80010000, 0, 0, 0, 5, 0x1234, 1, 0});
    EXPECT_EQ(dirty_ram_checkpoint_read(bad.data(), kCheckpointRecordBytes), 0);
    uint32_t kept[4];
    dirty_ram_ld_delay_save(kept);
    EXPECT_EQ(kept[1], 0xAAAAu);
    EXPECT_EQ(dirty_ram_checkpoint_resume_pending(), 0u);
    // Without a checkpoint the argument itself comes back, so callers pass the PC to fall back on.
    EXPECT_EQ(dirty_ram_checkpoint_pc(0x1234u), 0x1234u);
}

TEST_F(CheckpointTest, PendingLoadRoundTripsOutsideCycleFaithfulMode) {
    const uint32_t load[4] = {5, 0xCAFEF00D, 1, 1};
    dirty_ram_ld_delay_restore(load);
    dirty_ram_checkpoint_enter(0x80010004u, 1, 0x80010100u, 1);
    uint8_t out[kCheckpointRecordBytes];
    EXPECT_EQ(dirty_ram_checkpoint_write(out), 1u) << "returns the armed word";
    EXPECT_EQ(record_of(out), (Record{1, 0x80010004, 1, 0x80010100, 1, 5, 0xCAFEF00D, 1, 1}));

    // Both live copies go first, so what is found after the read can only have come from the bytes
    // in out.
    dirty_ram_checkpoint_leave();
    dirty_ram_ld_delay_discard();
    ASSERT_EQ(dirty_ram_checkpoint_read(out, kCheckpointRecordBytes), 1);
    uint32_t back[4];
    dirty_ram_ld_delay_save(back);
    EXPECT_EQ(std::vector<uint32_t>(back, back + 4), std::vector<uint32_t>(load, load + 4));
    EXPECT_EQ(dirty_ram_checkpoint_resume_pending(), 1u);
    EXPECT_EQ(dirty_ram_checkpoint_pc(0), 0x80010004u);

    // Cycle-faithful mode writes no load, whatever is carried.
    machine_fakes::state().source_runtime = 1;
    EXPECT_EQ(dirty_ram_checkpoint_write(out), 0u);
    // The position is written as active although it was only read back and not entered again, so
    // saving before the resume does not lose it.
    EXPECT_EQ(record_of(out), (Record{1, 0x80010004, 1, 0x80010100, 1, 0, 0, 0, 0}));
}

TEST_F(CheckpointTest, FlushCommitsTheCarriedAndThePendingLoad) {
    const uint32_t load[4] = {5, 0x55, 1, 1};
    dirty_ram_ld_delay_restore(load);
    cpu.load_delay_reg = 6;
    cpu.load_delay_value = 0x66;
    // Two loads are in flight, r5 carried outside the CPU and r6 in its own load slot. The flush
    // writes both, but returns only the carried register's number.
    EXPECT_EQ(dirty_ram_ld_delay_flush(&cpu), 5u);
    EXPECT_EQ(cpu.gpr[5], 0x55u);
    EXPECT_EQ(cpu.gpr[6], 0x66u);
    EXPECT_EQ(cpu.load_delay_reg, 0u);
    EXPECT_EQ(dirty_ram_ld_delay_armed(), 0);
    EXPECT_EQ(dirty_ram_ld_delay_flush(&cpu), 0u) << "nothing armed any more";
}

// A state captured inside a delay slot resumes by running the slot again
// with the saved branch, then goes on at the target or after the slot.
TEST_F(CheckpointTest, ResumeInsideADelaySlotRerunsTheSlot) {
    constexpr uint32_t kBranch = 0x80100000u, kSlot = kBranch + 4, kTarget = 0x80100100u;
    for (uint32_t taken : {1u, 0u}) {
        SCOPED_TRACE(taken ? "taken" : "not taken");
        // The second pass needs zeroed counters and no leftover checkpoint, as r16 is expected to
        // be 1 in both.
        SetUp();
        // The offset counts words from the slot: 0x80100004 + 0x3F * 4 = 0x80100100, which is
        // kTarget. This branch would be taken if it ran, so the pass with taken 0 shows that the
        // saved outcome decides.
        put(kBranch, {beq(0, 0, 0x3F), addiu(16, 16, 1), addiu(17, 17, 1), jr(31), kNop});
        put(kTarget, {addiu(18, 18, 1), jr(31), kNop});
        cpu.gpr[31] = 0x80020000u;
        auto record = bytes_of({1, kSlot, 1, kTarget, taken, 0, 0, 0, 0});
        ASSERT_EQ(dirty_ram_checkpoint_read(record.data(), kCheckpointRecordBytes), 1);
        cpu.pc = dirty_ram_checkpoint_pc(0);
        ASSERT_EQ(dirty_ram_checkpoint_resume(&cpu), 1);
        EXPECT_EQ(cpu.gpr[16], 1u) << "the slot ran once";
        EXPECT_EQ(cpu.gpr[17], taken ? 0u : 1u);
        EXPECT_EQ(cpu.gpr[18], taken ? 1u : 0u);
        EXPECT_EQ(cpu.pc, 0x80020000u);
        EXPECT_EQ(dirty_ram_checkpoint_resume_pending(), 0u) << "consumed";
        EXPECT_EQ(dirty_ram_checkpoint_resume(&cpu), 0);
    }
}

}  // namespace
