// Guest calls, RAM, sound and picture uploads, resident CD reads and sound
// banks for mods, against recorders of the machine (link-time wraps): each
// call the services make is written to one log.
#include "mods/runtime/mod_machine_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "fakes/mods/fake_guest_memory.h"
#include "runtime/machine/clock.h"

// Checks the services by the traffic they cause: a test calls a service, the recorders append a
// line of text to s_log, and the test compares the log with the exact lines it expects, so order
// counts as much as arguments. The s_ flags choose what the recorders answer, and s_guest plays
// the guest function. Stores to guest RAM do not reach s_log; the fake guest memory keeps them in
// a list of its own. This state is global, so the fixture resets it before each test, and a test
// that makes several checks clears the log in between.
uint32_t g_psx_ram_size = 2u << 20;  // the suite's own: the machine is not linked

namespace {

std::vector<std::string> s_log;
// Nonzero means that a host-output scope is open.
int s_scope = 0;
int s_opened = 1;
int s_restored = 1;
// At 0 the resident read reports failure without running the copy callback.
int s_complete = 1;
// Body of the guest function. It runs after the call has been logged, so the log shows the
// registers at entry; when empty, the call leaves them alone.
std::function<void(CPUState*)> s_guest;

// Upper case, with no prefix and no leading zeros: 0x04000000 becomes "4000000". Expected log
// lines must be written the same way.
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}
void log(const std::string& line) {
    s_log.push_back(line);
}

}  // namespace

extern "C" {
int __wrap_psx_mod_host_output_scope(void) {
    return s_scope;
}
void __wrap_psx_snapshot_host_call_begin(void) {
    log("host_call_begin");
}
uint32_t __wrap_psx_snapshot_host_call_end(void) {
    log("host_call_end");
    return 0;
}
// Logs the four argument registers r4 to r7, and r31 apart from the ra parameter, so a test sees
// whether the service also put the return address in the register.
void __wrap_psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t ra) {
    log("call " + hex(target) + " ra " + hex(ra) + " a " + hex(cpu->gpr[4]) + "," + hex(cpu->gpr[5]) + "," +
        hex(cpu->gpr[6]) + "," + hex(cpu->gpr[7]) + " r31 " + hex(cpu->gpr[31]));
    if (s_guest) s_guest(cpu);
}
int __wrap_psx_cycle_uncharged_begin(PsxCycleFreezeRecord*, uint64_t limit) {
    log("uncharged_begin " + std::to_string(limit));
    return s_opened;
}
// A fixed count that no other recorder returns, so a test can tell that it was handed through.
uint64_t __wrap_psx_cycle_uncharged_counted(void) {
    return 777;
}
int __wrap_psx_cycle_uncharged_end(const PsxCycleFreezeRecord*) {
    log("uncharged_end");
    return s_restored;
}
int __wrap_dma_host_cdrom_write(uint32_t address, const void*, uint32_t length, int32_t tag) {
    log("dma " + hex(address) + " " + std::to_string(length) + " tag " + std::to_string(tag));
    return 1;
}
void __wrap_spu_write(uint32_t address, uint32_t value) {
    log("spu " + hex(address) + "=" + hex(value));
}
uint16_t __wrap_spu_ctrl_read(void) {
    return 0xC011;  // transfer mode 1 (manual) and other bits
}
void __wrap_spu_dma_write(uint32_t word) {
    log("spu_dma " + hex(word));
}
// Not logged, so the word counts in the image test cover only real GP0 and GP1 writes.
void __wrap_gpu_set_gp0_source(uint32_t) {}
void __wrap_gpu_write_gp0(uint32_t word) {
    log("gp0 " + hex(word));
}
void __wrap_gpu_write_gp1(uint32_t word) {
    log("gp1 " + hex(word));
}
// The first byte of the last sector identifies the pointer that was passed. The copy runs inside
// this call, which puts its DMA line after the resident line.
int __wrap_cdrom_resident_complete_read(uint32_t first, uint32_t count, const uint8_t* last, int (*copy)(void*),
                                        void* context) {
    log("resident " + std::to_string(first) + "+" + std::to_string(count) + " last " + std::to_string(last[0]));
    return s_complete && copy(context);
}
int __wrap_cdrom_resident_feed_sector(uint32_t block, const uint8_t*) {
    log("feed " + std::to_string(block));
    return 1;
}
int __wrap_spu_register_sample_bank(uint32_t bank, const uint8_t*, uint32_t length) {
    log("bank " + std::to_string(bank) + " " + std::to_string(length));
    return 1;
}
// Answers without logging, as does the active-voice query below, so the scope test can call both
// and still tell that nothing changed the machine.
uint32_t __wrap_spu_sample_bank_epoch(void) {
    return 9;
}
int __wrap_spu_bind_next_voice_bank(uint32_t voice, uint32_t bank) {
    log("bind " + std::to_string(voice) + " " + std::to_string(bank));
    return 1;
}
int __wrap_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t*, uint32_t mode) {
    log("play " + std::to_string(voice) + " " + std::to_string(bank) + " " + std::to_string(mode));
    return 1;
}
void __wrap_spu_private_voice_stop(uint32_t mask) {
    log("stop " + hex(mask));
}
int __wrap_spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right) {
    log("volume " + std::to_string(voice) + " " + hex(left) + " " + hex(right));
    return 1;
}
uint32_t __wrap_spu_private_voice_active(void) {
    return 0x5;
}
}

namespace {

class MachineServices : public testing::Test {
  protected:
    // Also called by hand between the rounds of a table test, so it has to put back every control
    // and every CPU field that a round can change.
    void SetUp() override {
        fake_guest_memory::reset();
        s_log.clear();
        s_scope = 0;
        s_opened = s_restored = s_complete = 1;
        s_guest = nullptr;
        // A different value in each register, so one that is lost or swapped with another shows up
        // in the comparison.
        for (uint32_t i = 0; i < 32; ++i) cpu_.gpr[i] = 0x100 + i;
        cpu_.pc = 0x80010000;
        cpu_.hi = 0x11;
        cpu_.lo = 0x22;
        cpu_.muldiv_ready = 5;
        cpu_.gte_ready = 6;
        cpu_.read_absorb[3] = 7;
    }
    CPUState cpu_{};
};

TEST_F(MachineServices, AGuestCallHandsBackR2AndEveryRegister) {
    const CPUState before = cpu_;
    // Overwrites all that the service must put back. r2 holds the result 0x1234 when the guest
    // returns, and the caller's 0x102 again after the service has, so the result must be taken
    // before the registers are restored.
    s_guest = [](CPUState* cpu) {
        for (uint32_t i = 0; i < 32; ++i) cpu->gpr[i] = 0xDEAD0000 + i;
        cpu->gpr[2] = 0x1234;
        cpu->pc = cpu->hi = cpu->lo = 0xBAD;
    };
    EXPECT_EQ(psx_mod_call_guest(&cpu_, 0x80020000, 0x80010008, 1, 2, 3, 4), 0x1234u);
    EXPECT_EQ(s_log, (std::vector<std::string>{"host_call_begin", "call 80020000 ra 80010008 a 1,2,3,4 r31 80010008",
                                               "host_call_end"}));
    EXPECT_EQ(std::memcmp(cpu_.gpr, before.gpr, sizeof cpu_.gpr), 0);
    EXPECT_EQ(cpu_.pc, before.pc);
    EXPECT_EQ(cpu_.hi, before.hi);
    EXPECT_EQ(cpu_.lo, before.lo);
}

// The timing the call produced stays only when the span overran (its
// counters were not restored); a span that could not open reports nothing.
TEST_F(MachineServices, UnchargedCallsReportOverrunsAndKeepTheirTiming) {
    struct Case {
        int opened, restored;
        int32_t overrun;
        uint64_t cycles;
        uint64_t muldiv_after;
    };
    // Opened and restored: no overrun, and the timing is back at 5. Opened but not restored:
    // overrun 1, and the guest's 99 stays. Not opened: the call still runs and returns 42, but
    // overrun and cycles are 0 and 99 stays.
    const Case cases[] = {{1, 1, 0, 777, 5}, {1, 0, 1, 777, 99}, {0, 1, 0, 0, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened * 10 + c.restored);
        // The round before may have left the guest's timing in cpu_, which would hide whether this
        // round restores it.
        SetUp();
        s_opened = c.opened;
        s_restored = c.restored;
        s_guest = [](CPUState* cpu) {
            cpu->gpr[2] = 42;
            cpu->muldiv_ready = 99;
            cpu->read_absorb[3] = 0;
        };
        // Neither start value is an expected result, so the service must write both outputs even
        // when the span does not open.
        int32_t overrun = -1;
        uint64_t cycles = 1;
        EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu_, 0x80020000, 0x80010008, 0, 0, 0, 0, 5000, &overrun,
                                                       &cycles),
                  42u);
        EXPECT_EQ(overrun, c.overrun);
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(cpu_.muldiv_ready, c.muldiv_after);
        // The read timing follows the multiply timing: both are restored or both stay.
        EXPECT_EQ(cpu_.read_absorb[3], c.muldiv_after == 5 ? 7 : 0);
        EXPECT_EQ(s_log.front(), "uncharged_begin 5000");
    }
}

TEST_F(MachineServices, HostRamStoresGoBytesWordsBytesAndStayInRam) {
    const uint8_t data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Three bytes reach the word boundary at 0x80000004, one word takes the next four, and two
    // bytes are left: 3 + 4 + 2 = 9.
    EXPECT_EQ(psx_mod_host_write_ram(0x80000001, data, 9), 1);
    using Store = std::pair<uint32_t, uint32_t>;  // width, address
    EXPECT_EQ(fake_guest_memory::host_stores(),
              (std::vector<Store>{{1, 0x80000001}, {1, 0x80000002}, {1, 0x80000003}, {4, 0x80000004},
                                  {1, 0x80000008}, {1, 0x80000009}}));
    EXPECT_EQ(std::memcmp(&fake_guest_memory::ram()[1], data, 9), 0);
    fake_guest_memory::host_stores().clear();
    EXPECT_EQ(psx_mod_host_write_ram(0x80000000, data, -1), 0) << "a negative length";
    EXPECT_EQ(psx_mod_host_write_ram(0x801FFFFC, data, 5), 0) << "past the end of RAM";
    EXPECT_EQ(psx_mod_host_write_ram(0xC0000000, data, 1), 0) << "KSEG2";
    EXPECT_EQ(psx_mod_host_write_ram(0x80000000, nullptr, 1), 0);
    EXPECT_TRUE(fake_guest_memory::host_stores().empty());
    EXPECT_EQ(psx_mod_host_write_ram(0xA01FFFFC, data, 4), 1) << "the last word, through KSEG1";
    // A null source is accepted when there is nothing to copy; with a length of 1 it was refused
    // above.
    EXPECT_EQ(psx_mod_host_write_ram(0x80000000, nullptr, 0), 1);
}

TEST_F(MachineServices, SoundUploadsFeedTheTransferPort) {
    fake_guest_memory::put_word(0x100, 0xAABBCCDD);
    fake_guest_memory::put_word(0x104, 0x11223344);
    // The address register counts in units of 8 bytes: 0x7FFF8 / 8 = 0xFFFF, the last unit of the
    // 512 KiB. Bits 4 and 5 of the control value hold the transfer mode: 0xC011 becomes 0xC021 for
    // the transfer and 0xC001 after it, with the other bits kept.
    EXPECT_EQ(psx_mod_spu_upload(0x7FFF8, 0x80000100, 8, 1), 1);
    EXPECT_EQ(s_log, (std::vector<std::string>{"spu 1F801DA6=FFFF", "spu 1F801DAA=C021", "spu_dma AABBCCDD",
                                               "spu_dma 11223344", "spu 1F801DAA=C001"}));
    s_log.clear();
    EXPECT_EQ(psx_mod_spu_upload(0x7FFFC, 0x80000100, 8, 0), 0) << "not a multiple of 8";
    EXPECT_EQ(psx_mod_spu_upload(0x80000, 0x80000100, 8, 0), 0);
    EXPECT_EQ(psx_mod_spu_upload(0, 0x80000100, 0x80004, 0), 0) << "above 512 KiB";
    EXPECT_EQ(psx_mod_spu_upload(0, 0x80000102, 8, 0), 0);
    EXPECT_EQ(psx_mod_spu_upload(0, 0x801FFFFC, 8, 0), 0) << "the source leaves RAM";
    // The arguments are checked before the first register write, so a refused upload leaves the
    // sound processor as it was.
    EXPECT_TRUE(s_log.empty());
}

TEST_F(MachineServices, ImageLoadsSendTheRectangleAndSetTheDirectionForLongOnes) {
    struct Case {
        uint32_t w, h;
        size_t words;
        bool direction;
    };
    // Two pixels share a word and an odd total rounds up: 4 x 4 gives 8 words, 16 x 2 gives 16 and
    // 3 x 1 gives 2. Of these, only the 16-word load also sends a direction command, as its last
    // write.
    for (const Case& c : {Case{4, 4, 8, false}, Case{16, 2, 16, true}, Case{3, 1, 2, false}}) {
        SCOPED_TRACE(c.w);
        s_log.clear();
        EXPECT_EQ(psx_mod_psyq_load_image(8, 16, c.w, c.h, 0x80000200), 1);
        ASSERT_GE(s_log.size(), 5u);
        // The preamble is the same for each size. The destination packs y above x, so (8, 16) is
        // 0x100008, and the size packs h above w.
        EXPECT_EQ(std::vector<std::string>(s_log.begin(), s_log.begin() + 5),
                  (std::vector<std::string>{"gp1 4000000", "gp0 1000000", "gp0 A0000000", "gp0 100008",
                                            "gp0 " + hex(c.w | c.h << 16)}));
        EXPECT_EQ(s_log.size(), 5 + c.words + (c.direction ? 1 : 0));
        EXPECT_EQ(s_log.back() == "gp1 4000002", c.direction);
    }
    s_log.clear();
    // Refused in turn: a width above 1024, a row below the 512 lines of video memory, and a source
    // that is not word-aligned.
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 1025, 1, 0x80000200), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 512, 1, 1, 0x80000200), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 1, 1, 0x80000202), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 1024, 512, 0x80100004), 0) << "1 MiB of pixels 4 bytes past RAM";
    EXPECT_TRUE(s_log.empty());
}

TEST_F(MachineServices, ResidentReadsHandTheLastSectorAndCopyAllOfThem) {
    std::vector<uint8_t> sectors(3 * 2048);
    // Marks the first byte of the third sector, so "last 77" proves that the last sector was
    // handed over and not the first.
    sectors[2 * 2048] = 77;
    EXPECT_EQ(psx_mod_resident_cd_read(0x80040000, sectors.data(), 500, 3), 1);
    EXPECT_EQ(s_log, (std::vector<std::string>{"resident 500+3 last 77", "dma 80040000 6144 tag 500"}));
    // Refused in turn: a destination that is not word-aligned, a count of zero and a null source.
    EXPECT_EQ(psx_mod_resident_cd_read(0x80040002, sectors.data(), 500, 3), 0);
    EXPECT_EQ(psx_mod_resident_cd_read(0x80040000, sectors.data(), 500, 0), 0);
    EXPECT_EQ(psx_mod_resident_cd_read(0x80040000, nullptr, 500, 1), 0);
    EXPECT_EQ(psx_mod_resident_cd_sector(501, sectors.data()), 1);
}

// Inside a host-output scope every service that changes the machine refuses
// and calls nothing; the sound processor's two queries still answer.
TEST_F(MachineServices, AHostOutputScopeRefusesEveryChange) {
    s_scope = 1;
    const uint8_t data[8] = {};
    uint16_t regs[8] = {};
    // Nonzero at the start, to show that a refused call still clears both outputs.
    int32_t overrun = -1;
    uint64_t cycles = 5;
    EXPECT_EQ(psx_mod_call_guest(&cpu_, 0x80020000, 0, 0, 0, 0, 0), 0u);
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu_, 0x80020000, 0, 0, 0, 0, 0, 10, &overrun, &cycles), 0u);
    EXPECT_EQ(overrun, 0);
    EXPECT_EQ(cycles, 0u);
    EXPECT_EQ(psx_mod_dma_write_ram(0x80000000, data, 8, -1), 0);
    EXPECT_EQ(psx_mod_host_write_ram(0x80000000, data, 8), 0);
    // RAM stores never appear in s_log, so the empty log below would not reveal one.
    EXPECT_TRUE(fake_guest_memory::host_stores().empty());
    EXPECT_EQ(psx_mod_spu_upload(0, 0x80000000, 8, 1), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 2, 2, 0x80000000), 0);
    EXPECT_EQ(psx_mod_resident_cd_read(0x80000000, data, 1, 1), 0);
    EXPECT_EQ(psx_mod_resident_cd_sector(1, data), 0);
    EXPECT_EQ(psx_mod_spu_sample_bank(1, data, 16), 0);
    EXPECT_EQ(psx_mod_spu_bind_voice_bank(0, 1), 0);
    EXPECT_EQ(psx_mod_spu_private_voice_play(0, 1, regs, 0), 0);
    psx_mod_spu_private_voice_stop(1);
    EXPECT_EQ(psx_mod_spu_private_voice_volume(0, 1, 1), 0);
    EXPECT_TRUE(s_log.empty()) << s_log.front();
    EXPECT_EQ(psx_mod_spu_sample_bank_epoch(), 9u);
    EXPECT_EQ(psx_mod_spu_private_voice_active(), 5u);

    // The same kind of calls with the scope closed: they now reach the recorders with their
    // arguments unchanged, so the refusals above came from the scope.
    s_scope = 0;
    EXPECT_EQ(psx_mod_spu_sample_bank(3, data, 16), 1);
    EXPECT_EQ(psx_mod_spu_bind_voice_bank(2, 3), 1);
    EXPECT_EQ(psx_mod_spu_private_voice_play(4, 3, regs, 2), 1);
    psx_mod_spu_private_voice_stop(0x30);
    EXPECT_EQ(psx_mod_spu_private_voice_volume(4, 0x3FFF, 0x1000), 1);
    EXPECT_EQ(s_log, (std::vector<std::string>{"bank 3 16", "bind 2 3", "play 4 3 2", "stop 30", "volume 4 3FFF 1000"}));
}

}  // namespace
