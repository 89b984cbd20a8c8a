#include "runtime/machine/memory.h"

#include "machine_test_support.h"
#include "runtime/include/cpu_state.h"

namespace {

using machine_fakes::Call;
using machine_fakes::calls_named;
using machine_fakes::state;
using machine_test::MachineTest;
using machine_test::reset_machine;
using machine_test::rom_word_at;

class BusTest : public MachineTest {};

TEST_F(BusTest, TwoMegabyteRamMirrorsAcrossTheWindowAndSegments) {
    psx_write_word(0x80000000, 0x12345678);
    // With 2 MB, only the low 21 bits of a RAM address count: 0x00200000 and 0xA0600000 both come
    // down to offset 0.
    EXPECT_EQ(psx_read_word(0x00200000), 0x12345678u);
    EXPECT_EQ(psx_read_word(0xA0600000), 0x12345678u);
    EXPECT_EQ(psx_read_word(0x20000000), 0x12345678u);
    uint32_t word = 0;
    // Fetching an instruction word does not follow the mirrors: the load at this address works,
    // but the peek refuses it until 8 MB is active.
    EXPECT_EQ(memory_peek_instruction_word(0x80200000, &word), 0);
}

TEST_F(BusTest, EightMegabyteRamMakesTheMirrorsDistinct) {
    // SetUp has already booted with 2 MB, and the size takes effect at memory_init, so the machine
    // is booted again.
    reset_machine(true);
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    psx_write_word(0x80000000, 0x12345678);
    EXPECT_EQ(psx_read_word(0x00200000), 0u);
    EXPECT_EQ(psx_read_word(0xA0600000), 0u);
    EXPECT_EQ(psx_read_word(0x20000000), 0x12345678u);  // KUSEG wraps onto physical 0
    psx_write_word(0x80200000, 0xAABBCCDD);
    uint32_t word = 0;
    EXPECT_EQ(memory_peek_instruction_word(0x80200000, &word), 1);
    EXPECT_EQ(word, 0xAABBCCDDu);
}

TEST_F(BusTest, RomAndScratchpadDecodeAndRomIgnoresStores) {
    EXPECT_EQ(psx_read_word(0xBFC00010), rom_word_at(0x10));
    // The half at 0x12 is the upper half of the little-endian word at 0x10.
    EXPECT_EQ(psx_read_half(0x9FC00012), rom_word_at(0x10) >> 16);
    psx_write_word(0xBFC00010, 0);
    EXPECT_EQ(psx_read_word(0x1FC00010), rom_word_at(0x10));
    psx_write_word(0x1F800100, 0xDEADBEEF);
    // Offset 3 holds the top byte of 0xDEADBEEF, read here through the cached segment's alias of
    // the scratchpad.
    EXPECT_EQ(psx_read_byte(0x9F800103), 0xDEu);
    EXPECT_EQ(psx_read_word(0x1F800800), 0u);           // past the scratchpad
    EXPECT_EQ(psx_read_word(0x1F100000), 0xFFFFFFFFu);  // empty expansion area
    EXPECT_EQ(psx_read_half(0x1F100000), 0xFFFFu);
    // The empty expansion area reads as all ones normally, but as 0 under the source runtime.
    state().source_runtime = 1;
    EXPECT_EQ(psx_read_word(0x1F100000), 0u);
    EXPECT_TRUE(state().steps.empty());  // none of these is an I/O access
}

TEST_F(BusTest, IoDispatchTable) {
    // Prepares the two non-zero register values that rows below read back: the CD-ROM register and
    // the RAM size word.
    state().reads[0x1F801801] = 0x5A;
    psx_write_word(0x1F801060, 0x00000B88);
    struct Case {
        const char* what;
        int width;  // bits; negative for a write
        uint32_t address;
        uint32_t value;
        uint32_t expect_read;
        // How far each counter must rise during the row. Zeros matter too: they show that the
        // access was neither open bus nor an ignored KSEG2 access.
        uint64_t openbus_reads, openbus_writes, kseg2_reads, kseg2_writes;
        // The exact device calls in order; an empty list demands that no device is touched.
        std::vector<Call> calls;
    };
    // Some rows rest on address folding. A CD-ROM word read at 0x1F801805 keeps the low two bits
    // and reads register 0x1F801801; a serial port byte at 0x1F80104A goes to 0x1F801048. The MDEC
    // row writes 0xAB to byte 1 of a word-only register: the bus reads the word, here 0, puts the
    // byte in bits 8-15 and writes back 0xAB00. A width that a register does not take counts as
    // open bus in some rows and is silently dropped in others, such as the expansion 2 word write.
    const Case cases[] = {
        {"RAM size exact", 32, 0x1F801060, 0, 0xB88, 0, 0, 0, 0, {}},
        {"RAM size unaligned", 32, 0x1F801061, 0, 0, 1, 0, 0, 0, {}},
        {"RAM size half", 16, 0x1F801062, 0, 0, 0, 0, 0, 0, {}},
        {"CD-ROM half read", 16, 0x1F801802, 0, 0, 1, 0, 0, 0, {}},
        {"CD-ROM byte read", 8, 0x1F801801, 0, 0x5A, 0, 0, 0, 0, {{"cdrom_read", 0x1F801801, 0}}},
        {"CD-ROM word read folds", 32, 0x1F801805, 0, 0x5A, 0, 0, 0, 0, {{"cdrom_read", 0x1F801801, 0}}},
        {"CD-ROM byte write", -8, 0x1F801803, 0x1FF, 0, 0, 0, 0, 0, {{"cdrom_write", 0x1F801803, 0xFF}}},
        {"CD-ROM half write", -16, 0x1F801802, 1, 0, 0, 1, 0, 0, {}},
        {"expansion 2 word write", -32, 0x1F802040, 1, 0, 0, 0, 0, 0, {}},
        {"expansion 2 half write", -16, 0x1F802040, 1, 0, 0, 1, 0, 0, {}},
        {"expansion 2 word read", 32, 0x1F802040, 0, 0, 0, 0, 0, 0, {}},
        {"expansion 2 half read", 16, 0x1F802040, 0, 0, 1, 0, 0, 0, {}},
        {"cache control half read", 16, 0xFFFE0130, 0, 0, 0, 0, 1, 0, {}},
        {"cache control byte write", -8, 0xFFFE0130, 1, 0, 0, 0, 0, 1, {}},
        {"cache control half write", -16, 0xFFFE0130, 1, 0, 0, 0, 0, 1, {}},
        {"GP1 write", -32, 0x1F801814, 0x05000000, 0, 0, 0, 0, 0, {{"gpu_write_gp1", 0x05000000, 0}}},
        {"GPUSTAT half read", 16, 0x1F801814, 0, 0, 1, 0, 0, 0, {}},
        {"SIO byte read", 8, 0x1F801042, 0, 0, 0, 0, 0, 0, {{"sio_read", 0x1F801040, 0}}},
        {"SIO byte read high", 8, 0x1F801052, 0, 0, 1, 0, 0, 0, {}},
        {"SIO byte write", -8, 0x1F80104A, 0x1234, 0, 0, 0, 0, 0, {{"sio_write", 0x1F801048, 0x34}}},
        {"SPU half write", -16, 0x1F801C02, 0x12345, 0, 0, 0, 0, 0, {{"spu_write", 0x1F801C02, 0x2345}}},
        {"SPU byte read", 8, 0x1F801C02, 0, 0, 1, 0, 0, 0, {}},
        {"MDEC byte write merges",
         -8,
         0x1F801825,
         0xAB,
         0,
         0,
         0,
         0,
         0,
         {{"mdec_read", 0x1F801824, 0}, {"mdec_write", 0x1F801824, 0xAB00}}},
        {"unmapped I/O", 32, 0x1F801300, 0, 0, 1, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        state().calls.clear();
        uint64_t r0 = g_io_openbus_reads, w0 = g_io_openbus_writes;
        uint64_t k0 = g_kseg2_ignored_reads, kw0 = g_kseg2_ignored_writes;
        // Stays 0 in the write rows, which therefore expect 0 as the value read.
        uint32_t got = 0;
        switch (c.width) {
            case 32:
                got = psx_read_word(c.address);
                break;
            case 16:
                got = psx_read_half(c.address);
                break;
            case 8:
                got = psx_read_byte(c.address);
                break;
            case -32:
                psx_write_word(c.address, c.value);
                break;
            case -16:
                // The cast cuts the table's value to the access width: 0x12345 is stored as
                // 0x2345, the value the SPU row expects.
                psx_write_half(c.address, (uint16_t)c.value);
                break;
            case -8:
                psx_write_byte(c.address, (uint8_t)c.value);
                break;
        }
        // The row's name is added to a failure, since all rows share these lines.
        EXPECT_EQ(got, c.expect_read) << c.what;
        EXPECT_EQ(g_io_openbus_reads - r0, c.openbus_reads) << c.what;
        EXPECT_EQ(g_io_openbus_writes - w0, c.openbus_writes) << c.what;
        EXPECT_EQ(g_kseg2_ignored_reads - k0, c.kseg2_reads) << c.what;
        EXPECT_EQ(g_kseg2_ignored_writes - kw0, c.kseg2_writes) << c.what;
        EXPECT_EQ(state().calls, c.calls) << c.what;
    }
}

TEST_F(BusTest, EveryIoAccessCatchesDevicesUpFirstUnlessARenderPassRefusesTheRead) {
    uint64_t accesses = g_mmio_access_count;
    // Each access finds 5 charged cycles that no device has seen yet; the
    // serial port must be advanced over them before the device register call.
    std::vector<size_t> calls_at_catch_up;
    // Notes how many device calls were already logged each time the serial port was advanced. A
    // catch-up that came after its own register call would give 1 instead of 0 for the first
    // access.
    state().on_device_step = [&](const std::string& device, uint32_t) {
        if (device == "sio") calls_at_catch_up.push_back(state().calls.size());
    };
    state().reads[0x1F801C00] = 0x77;
    // Charged again before each access, because the catch-up folds the batch into psx_cycle_count;
    // three folds of 5 give the 15 below.
    g_psx_cyc_batch = 5;
    psx_read_half(0x1F801C00);
    g_psx_cyc_batch = 5;
    psx_write_word(0x1F801814, 1);
    g_psx_cyc_batch = 5;
    psx_read_byte(0x1F801FFF);  // open bus still counts as an access
    EXPECT_EQ(calls_at_catch_up, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(psx_cycle_count, 15u);
    EXPECT_EQ(g_mmio_access_count - accesses, 3u);

    g_psx_render_pass_active = 1;
    state().render_pass_allows_reads = false;
    // A value the read must not return: the refused read gives 0, and the empty call list shows
    // the GPU was never asked.
    state().reads[0x1F801814] = 0x1C000000;
    g_psx_cyc_batch = 5;
    EXPECT_EQ(psx_read_word(0x1F801814), 0u);
    EXPECT_EQ(calls_at_catch_up.size(), 3u);
    EXPECT_EQ(g_psx_cyc_batch, 5u);  // a refused read folds nothing
    EXPECT_EQ(g_mmio_access_count - accesses, 3u);
    EXPECT_TRUE(calls_named("gpu_read_gpustat").empty());
}

TEST_F(BusTest, ShadowWatchFlagAddsToItsCounterOnEveryIoAccess) {
    uint64_t hits = g_shadow_mmio_hits;
    // The flag's value is the amount added: one I/O read adds 2, and the RAM read adds nothing.
    g_shadow_mmio_watch = 2;
    psx_read_word(0x1F801070);
    psx_read_word(0x80000000);
    g_shadow_mmio_watch = 0;
    EXPECT_EQ(g_shadow_mmio_hits - hits, 2u);
}

TEST_F(BusTest, IStatAcknowledgeClearsOnlyZeroBitsInsideTheAccessedBytes) {
    uint64_t acks = g_vblank_ack_count;
    i_stat = 0x5;
    // Writing 0 to a bit acknowledges it and writing 1 leaves it alone, so 0x5 & 0xFFFFFFFE is
    // 0x4. Bit 0 is VBlank, hence the raised acknowledge count; the all-ones write that follows
    // acknowledges nothing.
    psx_write_word(0x1F801070, 0xFFFFFFFE);
    EXPECT_EQ(i_stat, 0x4u);
    EXPECT_EQ(g_vblank_ack_count - acks, 1u);
    psx_write_word(0x1F801070, 0xFFFFFFFF);
    EXPECT_EQ(i_stat, 0x4u);
    EXPECT_EQ(g_vblank_ack_count - acks, 1u);

    i_stat = 0x80000605;               // bit 31 is not a request and survives
    psx_write_byte(0x1F801071, 0x00);  // clears bits 9 and 10 only
    EXPECT_EQ(i_stat, 0x80000005u);
    psx_write_word(0x1F801070, 0);
    EXPECT_EQ(i_stat, 0x80000000u);
}

TEST_F(BusTest, IStatReadsTickTheSerialPortOutsideRenderPasses) {
    i_stat = 0x24;
    EXPECT_EQ(psx_read_word(0x1F801070), 0x24u);
    EXPECT_EQ(psx_read_half(0x1F801072), 0u);
    EXPECT_EQ(psx_read_word(0x1F801072), 0u);  // 32-bit reads only at the exact address
    // The ticks come from the exact word read and the half read. The word read at 0x1F801072 does
    // not reach the register and adds none.
    EXPECT_EQ(calls_named("sio_tick").size(), 2u);
    g_psx_render_pass_active = 1;
    // A render pass still sees the register's value, but must not move the serial port.
    EXPECT_EQ(psx_read_byte(0x1F801070), 0x24u);
    EXPECT_EQ(calls_named("sio_tick").size(), 2u);
}

TEST_F(BusTest, IMaskHalfWriteIsTracedWithTheBitSevenTransition) {
    // The ring keeps records of earlier tests, so this test finds its own by where the index stood
    // before the store.
    uint32_t index0 = 0;
    uint64_t total0 = 0;
    memory_get_imask_trace(&index0, &total0);
    uint32_t ups = memory_get_imask_bit7_set_count();
    g_debug_last_store_pc = 0x80001230;
    g_debug_current_func_addr = 0x80001000;
    i_mask = 0;
    psx_write_half(0x1F801074, 0x0080);
    EXPECT_EQ(i_mask, 0x80u);

    uint32_t index = 0;
    uint64_t total = 0;
    const PsxImaskTraceRecord* ring = memory_get_imask_trace(&index, &total);
    EXPECT_EQ(total, total0 + 1);
    EXPECT_EQ(index, (index0 + 1) % 4096);
    // Pins the record size: a field that makes the record larger stops the build here.
    static_assert(sizeof(PsxImaskTraceRecord) == 20);
    // The index names the next slot to fill, so the slot it named before the store holds this
    // record.
    const PsxImaskTraceRecord& r = ring[index0];
    EXPECT_EQ(r.before, 0u);
    EXPECT_EQ(r.after, 0x80u);
    EXPECT_EQ(r.function, 0x80001000u);
    EXPECT_EQ(r.store_pc, 0x80001230u);
    EXPECT_EQ(r.width_bits, 16);
    EXPECT_EQ(r.bit7_up, 1);
    EXPECT_EQ(r.bit7_down, 0);
    EXPECT_EQ(memory_get_imask_bit7_set_count(), ups + 1);
    // The card handoff gets the mask before and after the write, here 0 and 0x80.
    EXPECT_EQ(calls_named("sio_card_handoff_on_imask"),
              (std::vector<Call>{{"sio_card_handoff_on_imask", 0, 0x80}}));

    psx_write_byte(0x1F801075, 0xFF);  // upper byte: only bits 8-10 survive
    // The byte store replaces bits 8-15 and keeps the low byte: 0xFF00 cut to bits 8-10 is 0x700,
    // plus the 0x80 already there.
    EXPECT_EQ(i_mask, 0x780u);
    EXPECT_EQ(ring[(index0 + 1) % 4096].width_bits, 8);
}

TEST_F(BusTest, TaggedGp0WriteNamesThePacketInRamOnlyForTheUnchangedMenuWriter) {
    CPUState cpu{};
    // Register 4 is a0. The bus takes the packet to start one word below it: 0x80123458 is
    // physical 0x00123458, less 4 is 0x00123454.
    cpu.gpr[4] = 0x80123458;
    debug_cpu_ptr = &cpu;
    g_debug_last_store_pc = 0x80050B1C;
    machine_fakes::set_bios_image(0x37157331);
    // The writer counts as unchanged only while its instruction in RAM equals the ROM word it came
    // from, at 0x50B1C - 0x18000 = 0x38B1C.
    psx_le_store(memory_get_ram_ptr() + 0x50B1C, rom_word_at(0x38B1C), 4);

    psx_write_word(0x1F801810, 0xE1000000);
    // The source has to be named before the word is written, so that the GPU knows where the word
    // came from when it arrives.
    EXPECT_EQ(state().calls,
              (std::vector<Call>{{"gpu_set_gp0_source", 0x00123454, 0}, {"gpu_write_gp0", 0xE1000000, 0}}));

    cpu.gpr[4] = 0xA0A00004;  // beyond the 2 MB RAM: reduced to its RAM offset
    state().calls.clear();
    psx_write_word(0x1F801810, 1);
    // 0xA0A00004 less 4 is physical 0x00A00000, five times 2 MB, so the offset comes out as 0.
    EXPECT_EQ(state().calls[0].a, (0x00A00000u & 0x1FFFFF));

    struct Breaker {
        const char* what;
        std::function<void()> apply;
    };
    // Each entry breaks one condition of the tagging; any one of them is enough to turn it off.
    const Breaker breakers[] = {
        {"other PC", [] { g_debug_last_store_pc = 0x80050B20; }},
        {"other BIOS", [] { machine_fakes::set_bios_image(0x12345678); }},
        {"writer patched", [] { memory_get_ram_ptr()[0x50B1C] ^= 1; }},
        {"no CPU registered", [] { debug_cpu_ptr = nullptr; }},
    };
    for (const Breaker& b : breakers) {
        // All the conditions are set up again in every round, because the previous breaker's
        // change would otherwise still be in force and hide the one under test.
        debug_cpu_ptr = &cpu;
        g_debug_last_store_pc = 0x80050B1C;
        machine_fakes::set_bios_image(0x37157331);
        psx_le_store(memory_get_ram_ptr() + 0x50B1C, rom_word_at(0x38B1C), 4);
        b.apply();
        state().calls.clear();
        psx_write_word(0x1F801810, 2);
        // An ASSERT, since the next line indexes the list. The write still happens in each case,
        // but its source is the GP0 register's own address.
        ASSERT_EQ(state().calls.size(), 2u) << b.what;
        EXPECT_EQ(state().calls[0], (Call{"gpu_set_gp0_source", 0x1F801810, 0})) << b.what;
    }
}

TEST_F(BusTest, TaggedGp0SourceInsideTheGpuArenaKeepsItsPhysicalAddress) {
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(64, 4), 0x80800000u);
    CPUState cpu{};
    cpu.gpr[4] = 0x80800014;
    debug_cpu_ptr = &cpu;
    g_debug_last_store_pc = 0x80050B1C;
    machine_fakes::set_bios_image(0x37157331);
    psx_le_store(memory_get_ram_ptr() + 0x50B1C, rom_word_at(0x38B1C), 4);
    // The source is 0x00800014 less 4. It must not be reduced to a RAM offset, which would give
    // 0x10 and name the wrong memory.
    psx_write_word(0x1F801810, 3);
    EXPECT_EQ(state().calls[0], (Call{"gpu_set_gp0_source", 0x00800010, 0}));
}

TEST_F(BusTest, BiosChecksumIsTheSumOfLittleEndianWords) {
    uint32_t sum = 0;
    // Summed from the generator instead of the loaded ROM, modulo 2^32 like any uint32_t sum, so a
    // loading error shows up too.
    for (uint32_t off = 0; off < kPsxRomBytes; off += 4) sum += rom_word_at(off);
    EXPECT_EQ(memory_get_bios_checksum(), sum);
}

TEST_F(BusTest, LongerBiosFileLoadsItsFirst512KiB) {
    std::vector<uint8_t> bytes = machine_test::rom_bytes(kPsxRomBytes + 100);
    std::string path = machine_test::write_file("long.bin", bytes);
    memory_init(path.c_str());
    // The file can go at once: memory_init has copied the ROM, and the reads below come from that
    // copy.
    remove(path.c_str());
    // Offset 0x7FFFC is the last word of the 512 KiB; the 100 extra bytes must not shift it.
    EXPECT_EQ(psx_read_word(0xBFC7FFFC), rom_word_at(0x7FFFC));
    EXPECT_EQ(memory_get_ram_ptr()[0], 0);
}

using BusDeathTest = BusTest;

TEST_F(BusDeathTest, ShortBiosFileEndsTheProcess) {
    // One byte short of 524288, the smallest shortfall there is.
    std::string path = machine_test::write_file("short.bin", machine_test::rom_bytes(524287));
    // The call runs in a child process, so ending it leaves this test running and able to remove
    // the file. The expected text is a regular expression, hence the escaped brackets.
    EXPECT_EXIT(memory_init(path.c_str()), ::testing::ExitedWithCode(1),
                "FATAL: BIOS file .*short.bin is 524287 bytes \\(expected 524288\\)");
    remove(path.c_str());
}

TEST_F(BusDeathTest, MissingBiosFileEndsTheProcess) {
    EXPECT_EXIT(memory_init("/nonexistent/quelvaron/bios.bin"), ::testing::ExitedWithCode(1),
                "FATAL: cannot open BIOS file: /nonexistent/quelvaron/bios.bin");
}

TEST_F(BusTest, MemoryControlSnapshotRoundTripsItsEighteenWords) {
    for (uint32_t i = 0; i < 16; i++) psx_write_word(0x1F801000 + 4 * i, 0x1000 + i);
    psx_write_word(0x1F801060, 0xB88);
    psx_write_word(0xFFFE0130, 0x1E988);
    // Sixteen registers, the RAM size and the cache control word: 18 words of 4 bytes.
    ASSERT_EQ(memory_control_snapshot_bytes(), 72u);
    uint8_t saved[72];
    memory_control_snapshot_write(saved);
    // Word 15 lies at byte 60 and holds 0x1000 + 15. The RAM size follows at 64 and cache control
    // at 68.
    EXPECT_EQ(psx_le_load(saved + 60, 4), 0x100Fu);
    EXPECT_EQ(psx_le_load(saved + 68, 4), 0x1E988u);

    // One byte longer than a snapshot, so that the length 73 tried below describes a real buffer.
    uint8_t other[73] = {};
    EXPECT_EQ(memory_control_snapshot_read(other, 71), 0);
    EXPECT_EQ(memory_control_snapshot_read(other, 73), 0);
    EXPECT_EQ(memory_control_snapshot_read(nullptr, 72), 0);
    // A refused snapshot, whether of wrong length or null, must leave the registers as they were.
    EXPECT_EQ(psx_read_word(0x1F801004), 0x1001u);

    // Loads a snapshot of zeros first, so that the values found after restoring the saved one can
    // only have come from it.
    EXPECT_EQ(memory_control_snapshot_read(other, 72), 1);
    EXPECT_EQ(psx_read_word(0x1F801004), 0u);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0u);
    EXPECT_EQ(memory_control_snapshot_read(saved, 72), 1);
    EXPECT_EQ(psx_read_word(0x1F801060), 0xB88u);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x1E988u);
}

TEST_F(BusTest, MemoryControlHalfWriteMergesAndTheLastWordsRefuseWordAccess) {
    psx_write_word(0x1F801008, 0x11223344);
    psx_write_half(0x1F80100A, 0xAABB);
    // The half at offset 2 replaces the upper 16 bits: 0x11223344 becomes 0xAABB3344.
    EXPECT_EQ(psx_read_word(0x1F801008), 0xAABB3344u);
    uint64_t w0 = g_io_openbus_writes;
    psx_write_word(0x1F80103D, 5);
    EXPECT_EQ(g_io_openbus_writes - w0, 1u);
}

TEST_F(BusTest, TtyCapturePrintsLinesAndWrapsAt256Characters) {
    psx_guest_tty_reset();
    ::testing::internal::CaptureStderr();
    for (char c : std::string("hi\r\nthere\n")) psx_guest_tty_putchar(c);
    for (int i = 0; i < 256; i++) psx_guest_tty_putchar('a');
    psx_guest_tty_putchar('b');
    psx_guest_tty_putchar('\n');
    std::string out = ::testing::internal::GetCapturedStderr();
    // The carriage return is not printed and a newline ends the line. After 256 characters a line
    // is full, so 'b' starts a new one.
    EXPECT_EQ(out, "tty: hi\ntty: there\ntty: " + std::string(256, 'a') + "\ntty: b\n");

    char buf[8];
    uint64_t total = 0;
    // A snapshot smaller than the capture returns the newest characters, here the last three.
    EXPECT_EQ(psx_guest_tty_snapshot(buf, 3, &total), 3u);
    EXPECT_EQ(std::string(buf, 3), "ab\n");
    // The first string has 10 characters, its carriage return included, and 256 + 'b' + newline
    // makes 258: the total counts what was put in, not what was printed.
    EXPECT_EQ(total, 10u + 258u);
    // With a null buffer nothing is copied, but the count that would fit is still returned.
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 100, nullptr), 100u);
}

// Bytes stored to the DUART's transmit register A reach the capture; the
// other expansion-2 addresses and widths stay dropped.
TEST_F(BusTest, DuartTransmitBytesReachTheTtyCapture) {
    psx_guest_tty_reset();
    ::testing::internal::CaptureStderr();
    for (char c : std::string("ok\n")) psx_write_byte(0x1F802023, (uint8_t)c);
    psx_write_byte(0x1F80202B, 'x');  // channel B
    // These two stores cover the byte at 0x1F802023 as well, yet are dropped because only a byte
    // store transmits.
    psx_write_half(0x1F802022, 'y');
    psx_write_word(0x1F802020, 'z');
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tty: ok\n");
    uint64_t total = 0;
    psx_guest_tty_snapshot(nullptr, 0, &total);
    EXPECT_EQ(total, 3u);
}

}  // namespace
