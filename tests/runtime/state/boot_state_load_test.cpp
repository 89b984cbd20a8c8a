// The console state's loader: the header check and its reasons, the refusal
// of damaged, incomplete or foreign states with their one line, and that a
// refused state leaves the machine as it was.
#include "runtime/state/boot_state_load.h"

#include <random>
#include <string>

#include "state_machine_fixture.h"

namespace {

using namespace state_test;
using BootStateTest = StateMachineTest;

TEST_F(BootStateTest, HeaderChecksNameEveryFailedField) {
    run_to(2);
    // The untouched state has to pass first, so that the refusals below can only come from the
    // changes made to it.
    Bytes good = raw();
    char reason[256];
    EXPECT_EQ(boot_state_check_buffer(good.data(), good.size(), kBios, kEntry, reason, sizeof reason), 1);
    EXPECT_STREQ(reason, "");

    // 35 bytes cut through the header word at offset 32, so the length must be refused before the
    // fields are read.
    EXPECT_EQ(boot_state_check_buffer(good.data(), 35, kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing_or_truncated");
    // The length passed here is far larger than the buffer behind it. The check has to refuse on
    // the number alone, without reading that far.
    EXPECT_EQ(
        boot_state_check_buffer(good.data(), 64u * 1024 * 1024 + 1, kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "too_large");

    // Four fields are broken at once to show that the check does not stop at the first. The
    // reasons come out in header order, joined by commas; version 16 is just below the accepted
    // range of 17 to 18.
    Bytes bad = good;
    put_le32(&bad[0], 0x11223344u);
    put_le32(&bad[4], 16);
    put_le32(&bad[8], 0xCAFEF00Du);
    put_le32(&bad[20], 36);
    EXPECT_EQ(boot_state_check_buffer(bad.data(), bad.size(), kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason,
                 "magic=11223344(want 50535842),version=16(want 17..18),bios=CAFEF00D(want 1234ABCD),"
                 "abi_tag=36(want 37)");
    // The result does not depend on being given a reason buffer.
    EXPECT_EQ(boot_state_check_buffer(bad.data(), bad.size(), kBios, kEntry, nullptr, 0), 0);

    // A state of a 2 MiB run checked by an 8 MiB run.
    Bytes other_ram = good;
    // XOR works in both directions: it turns the word of a 2 MiB run into that of an 8 MiB run and
    // back. The expected text therefore depends on the RAM size active in this run.
    put_le32(&other_ram[32], le32(&good[32]) ^ 0x384D4252u);
    EXPECT_EQ(
        boot_state_check_buffer(other_ram.data(), other_ram.size(), kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, psx_ram_8mb_active() ? "main_ram=2MiB(want 8MiB)" : "main_ram=8MiB(want 2MiB)");
    // A difference in the same word that is not the RAM-size pattern gets the general reason
    // instead.
    put_le32(&other_ram[32], le32(&good[32]) ^ 0x1u);
    EXPECT_EQ(
        boot_state_check_buffer(other_ram.data(), other_ram.size(), kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "enhancement_memory_layout_or_execution_profile_or_host_provider");
}

// Builds a blob from the good one with its sections rearranged.
Bytes rebuild(const Bytes& good, const std::vector<SectionView>& order, const Bytes& extra = {},
              int extra_id = -1) {
    // The header is copied as it is; only the section count is rewritten at the end. The order
    // list may leave sections out, as the callers below do to drop one.
    Bytes out(good.begin(), good.begin() + kBootStateHeaderBytes);
    uint32_t count = 0;
    for (const SectionView& s : order) {
        // A section is a 16-byte header followed by its stored payload, and both are copied
        // together so that they stay consistent.
        out.insert(out.end(), good.begin() + s.offset, good.begin() + s.offset + 16 + s.stored);
        count++;
    }
    // The default of -1 means no extra section. Id 0 is a real choice, so the test must include
    // it.
    if (extra_id >= 0) {
        // The id goes at offset 0 and the payload length at offset 8. The word at offset 4 stays
        // 0, which marks the payload as not compressed.
        uint8_t h[16] = {};
        put_le32(h, (uint32_t)extra_id);
        put_le32(h + 8, (uint32_t)extra.size());
        out.insert(out.end(), h, h + 16);
        out.insert(out.end(), extra.begin(), extra.end());
        count++;
    }
    // The count has to match what was written, or the loader would trip over the framing and not
    // over the fault a test wants to show.
    put_le32(&out[28], count);
    return out;
}

TEST_F(BootStateTest, RejectedStatesLeaveTheMachineUntouched) {
    run_to(3);
    const Bytes good = raw();
    const auto secs = sections_of(good);
    // Hands the change a pointer to the first payload byte of section 1, past the 16-byte header,
    // so the offsets in the cases are relative to the payload.
    auto with_cpu = [&](auto change) {
        Bytes b = good;
        for (const SectionView& s : secs)
            if (s.id == 1) change(&b[s.offset + 16]);
        return b;
    };
    // from_end counts back from the end of the payload: 1 is its last byte.
    auto with_section_byte = [&](uint32_t id, uint64_t from_end, uint8_t value) {
        Bytes b = good;
        for (const SectionView& sec : secs)
            if (sec.id == id) b[sec.offset + 16 + sec.stored - from_end] = value;
        return b;
    };
    // Appends a second copy of a section that is already there. The payload is copied without its
    // header because rebuild writes a new one.
    auto dup = [&](uint32_t id) {
        for (const SectionView& s : secs)
            if (s.id == id)
                return rebuild(good, secs,
                               Bytes(good.begin() + s.offset + 16, good.begin() + s.offset + 16 + s.stored),
                               (int)id);
        return Bytes{};
    };
    // The section count is left alone, so the added byte belongs to no section.
    Bytes trailing = good;
    trailing.push_back(0);
    const std::string generic =
        "boot_state: reject - incomplete, duplicate, malformed or unallocatable state (preflight or resume "
        "acceptance failed): ";
    struct Case {
        const char* name;
        Bytes blob;
        std::string line;  // the one line the refusal prints
    } cases[] = {
        {"trailing byte", trailing, generic + "1 bytes follow the last section"},
        {"two timer sections", dup(5), generic + "section 5 (TIMERS) appears twice"},
        {"id 20", rebuild(good, secs, Bytes(4), 20), generic + "section id 20 is not assigned"},
        {"id 25", rebuild(good, secs, Bytes(4), 25), generic + "section id 25 is not assigned"},
        {"pending load to r0", with_cpu([](uint8_t* cpu_sec) {
             put_le32(cpu_sec + 580, 0);
             put_le32(cpu_sec + 588, 1);
         }),
         generic + "section 1 (CPU) fails its check"},
        {"interlock index 33", with_cpu([](uint8_t* cpu_sec) { cpu_sec[573] = 33; }),
         generic + "section 1 (CPU) fails its check"},
        {"raster section in a run without the comparison profile", rebuild(good, secs, Bytes(240), 27),
         "boot_state: reject — comparison-profile section presence does not match the active profile "
         "(raster=1 service=0 timers=0 dma_src=0)"},
        // Applied late: its validator must have run before RAM or CPU were touched.
        {"instruction cache flag 2", with_section_byte(16, 1, 2),
         generic + "section 16 (ICACHE) fails its check"},
    };
    // The machine must differ from the state being loaded. If it still stood at frame 3, a load
    // that was partly applied could leave the same digest and go unnoticed.
    run_to(8);  // the state above is now five frames old
    const std::string before = digest();
    const CPUState cpu_before = cpu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_quiet(c.blob), 0);
        // Comparing the whole captured text also proves that nothing else was printed.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line + "\n");
        EXPECT_EQ(memcmp(&cpu, &cpu_before, sizeof cpu), 0);
        // One digest serves all the cases because none of them may change the machine.
        EXPECT_EQ(digest(), before);
    }
}

// A compressed section must inflate to exactly the length it claims, through
// its checksum; bytes after the stream's end are not read. (A state without
// the checksum table, as older writers made, reaches the inflation itself.)
TEST_F(BootStateTest, CompressedSectionsInflateToExactlyTheirLength) {
    run_to(3);
    const Bytes packed_state = packed();
    std::vector<SectionView> secs;
    // Dropping the checksum table keeps the loader from refusing the altered RAM before it tries
    // to inflate it.
    for (const SectionView& s : sections_of(packed_state))
        if (s.id != BS_SEC_CHECKSUMS) secs.push_back(s);
    const Bytes good = rebuild(packed_state, secs);
    // Takes the RAM section out with its header, lets the case alter it, and puts it back at the
    // end of the blob. The case that adds bytes after the stream still loads, so the moved
    // position is not itself a fault.
    auto with_ram = [&](auto change) {
        Bytes ram;
        for (const SectionView& s : secs)
            if (s.id == BS_SEC_RAM)
                ram.assign(good.begin() + s.offset, good.begin() + s.offset + 16 + s.stored);
        EXPECT_EQ(le32(&ram[4]), 1u) << "RAM is stored compressed";
        change(&ram);
        // Done after the change, because a case may grow or shrink the section. With the stored
        // length correct again, the framing is valid and only the inflation can fail.
        put_le32(&ram[8], (uint32_t)ram.size() - 16);
        std::vector<SectionView> others;
        for (const SectionView& s : secs)
            if (s.id != BS_SEC_RAM) others.push_back(s);
        Bytes out = rebuild(good, others);
        out.insert(out.end(), ram.begin(), ram.end());
        // rebuild counted the other sections only, so RAM is added to the count here.
        put_le32(&out[28], le32(&out[28]) + 1);
        return out;
    };
    const std::string refusal =
        "boot_state: reject - incomplete, duplicate, malformed or unallocatable state (preflight or resume "
        "acceptance failed): section 2 (RAM) does not inflate\n";
    // The word at offset 16 of the section is the first of its payload and holds the length the
    // stream claims to inflate to. For 2 MiB of RAM, one byte more claims 2097153 where the stream
    // yields 2097152. The other failing cases damage the last byte or drop the last 8, which hits
    // the end of the stream.
    struct Case {
        const char* name;
        Bytes blob;
        bool loads;
    } cases[] = {
        {"as written", good, true},
        {"bytes after the stream", with_ram([](Bytes* r) {
             r->insert(r->end(), {1, 2, 3});
         }),
         true},
        {"claims a byte more", with_ram([](Bytes* r) { put_le32(&(*r)[16], le32(&(*r)[16]) + 1); }), false},
        {"claims a byte less", with_ram([](Bytes* r) { put_le32(&(*r)[16], le32(&(*r)[16]) - 1); }), false},
        {"checksum broken", with_ram([](Bytes* r) { r->back() ^= 0x01; }), false},
        {"stream cut short", with_ram([](Bytes* r) { r->resize(r->size() - 8); }), false},
    };
    run_to(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken again for each case, since the first two load and so change the machine.
        const std::string before = digest();
        testing::internal::CaptureStderr();
        const int loaded = load_quiet(c.blob);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, c.loads ? 1 : 0) << err;
        // Output of a successful load is not checked; it only serves as the failure message above.
        if (!c.loads) {
            EXPECT_EQ(err, refusal);
            EXPECT_EQ(digest(), before);
        }
    }
}

TEST_F(BootStateTest, SkippedIdsAndShortIrqSectionStillLoad) {
    run_to(3);
    const Bytes good = raw();
    auto secs = sections_of(good);
    // Ids 0 and 40 are skipped whatever they contain, unlike 20 and 25, which the loader refuses
    // as not assigned.
    EXPECT_EQ(load_quiet(rebuild(good, secs, Bytes(7, 0xAA), 0)), 1);
    EXPECT_EQ(load_quiet(rebuild(good, secs, Bytes(7, 0xAA), 40)), 1);

    // An 8-byte interrupt section restores the frame position as 0.
    Bytes short_irq(good.begin(), good.begin() + kBootStateHeaderBytes);
    for (const SectionView& s : secs) {
        // Only section 4 is shortened, from 12 bytes to 8. The others keep their length, and the
        // copied section count stays right because no section is dropped.
        uint64_t len = s.id == 4 ? 8 : s.stored;
        Bytes h(good.begin() + s.offset, good.begin() + s.offset + 16);
        // The length in the header must shrink with the payload, or the next header would be
        // looked for 4 bytes too late.
        put_le32(&h[8], (uint32_t)len);
        short_irq.insert(short_irq.end(), h.begin(), h.end());
        short_irq.insert(short_irq.end(), good.begin() + s.offset + 16, good.begin() + s.offset + 16 + len);
    }
    ASSERT_EQ(load_quiet(short_irq), 1);
    // Saving again writes the full 12 bytes, and the word that was cut off now reads 0.
    EXPECT_EQ(payloads(raw())[4].size(), 12u);
    EXPECT_EQ(le32(&payloads(raw())[4][8]), 0u);
}

TEST_F(BootStateTest, RefusedResumePcIsReported) {
    run_to(2);
    const Bytes s = raw();
    testing::internal::CaptureStderr();
    // The callback turns down every address, so a state taken from this very machine is refused
    // for its resume address alone. The text is matched only up to the address, which the test
    // does not fix.
    EXPECT_EQ(
        boot_state_load_buffer_checked(s.data(), s.size(), kBios, kEntry, &cpu, [](uint32_t) { return 0; }),
        0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("boot_state: reject restored resume pc=0x"),
              std::string::npos);
}

// A file that is no state, or a state cut short or missing a section, is
// refused with one line that names the file and what is wrong, and the
// machine is left as it was.
TEST_F(BootStateTest, RefusedFilesAreNamedWithTheirFault) {
    run_to(3);
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, "good.pst"), 1);
    const Bytes file = file_bytes("good.pst");
    const auto secs = sections_of(file);
    ASSERT_GE(secs.size(), 2u);
    // The cut cases use secs[1] and expect the message to call it section 2 (RAM), so the order in
    // the file is checked first. Messages count sections from 1.
    ASSERT_EQ(secs[1].id, (uint32_t)BS_SEC_RAM);
    // The cut-header message quotes the section count, so it is read from the file instead of
    // being written into the test.
    const std::string count = std::to_string(le32(&file[28]));
    std::string text;
    while (text.size() < 4096) text += "this is not a console state\n";
    const Bytes raw_state = raw();
    std::vector<SectionView> without_timers;
    for (const SectionView& s : sections_of(raw_state))
        if (s.id != BS_SEC_TIMERS) without_timers.push_back(s);
    const std::string generic =
        "boot_state: reject - incomplete, duplicate, malformed or unallocatable state (preflight or resume "
        "acceptance failed): ";
    // The two cut files end 8 bytes into the 16-byte header of the second section and 10 bytes
    // into its payload, which gives one message for a broken header and another for a payload that
    // is too short.
    struct Case {
        const char* path;
        Bytes bytes;
        std::string line;
    } cases[] = {
        // "this" read as the little-endian magic word.
        {"foreign.pst", Bytes(text.begin(), text.end()),
         "boot_state: reject — magic=73696874(want 50535842),"
         "enhancement_memory_layout_or_execution_profile_or_host_provider for foreign.pst"},
        {"cut_header.pst", Bytes(file.begin(), file.begin() + secs[1].offset + 8),
         generic + "the blob ends inside the header of section 2 of " + count + " for cut_header.pst"},
        {"cut_payload.pst", Bytes(file.begin(), file.begin() + secs[1].offset + 16 + 10),
         generic + "section 2 (RAM) runs past the end of the blob for cut_payload.pst"},
        {"no_timers.pst", rebuild(raw_state, without_timers),
         generic + "section 5 (TIMERS) is missing for no_timers.pst"},
    };
    // Moves on from frame 3, so that applying any part of the saved state would show in the
    // comparisons below.
    run_to(6);
    const std::string before = digest();
    const CPUState cpu_before = cpu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // boot_state_load takes a path, so each blob goes to disk under the name that its message
        // must end with.
        write_file(c.path, c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(boot_state_load(c.path, kBios, kEntry, &cpu), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line + "\n");
        EXPECT_EQ(memcmp(&cpu, &cpu_before, sizeof cpu), 0);
        EXPECT_EQ(digest(), before);
    }
    // The state it was cut from still loads.
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load("good.pst", kBios, kEntry, &cpu), 1);
    testing::internal::GetCapturedStderr();
}

// Untrusted framing: random changes to the header and the section headers,
// and random cuts, never crash the loader or the peek, and a refused state
// leaves the machine as it was.
TEST_F(BootStateTest, DamagedFramingIsRefusedCleanly) {
    run_to(3);
    const Bytes good = raw();
    // Offsets of the bytes that describe the layout: the blob header and the 16-byte header of
    // each section. Payload bytes are left out, so the random changes all land in the framing.
    std::vector<uint64_t> framing;
    for (uint64_t i = 0; i < kBootStateHeaderBytes; i++) framing.push_back(i);
    for (const SectionView& s : sections_of(good))
        for (uint64_t i = 0; i < 16; i++) framing.push_back(s.offset + i);
    // The fixed seed gives the same 300 blobs on each run, so a round number in a failure can be
    // reproduced. Adding or moving a call to rng changes all the rounds after it.
    std::mt19937 rng(49);
    const std::string before = digest();
    int refused = 0;
    testing::internal::CaptureStderr();
    for (int round = 0; round < 300; round++) {
        Bytes b = good;
        if (round % 4 == 3) {
            // Every fourth round cuts instead of changing bytes, 75 of the 300. The remainder is
            // always shorter than the whole state and can be 0.
            b.resize(rng() % good.size());
        } else {
            // The limit is drawn again on each pass. The first pass always runs and a fourth never
            // can, so a blob gets one to three changes. The XOR value is 1 to 255 and never 0, so
            // a single change always alters its byte.
            for (int k = 0; k < 1 + (int)(rng() % 3); k++)
                b[framing[rng() % framing.size()]] ^= (uint8_t)(1 + rng() % 255);
        }
        uint32_t pc = 0;
        // The result is ignored on purpose: a damaged blob may or may not give a pc, and the call
        // only has to return.
        boot_state_peek_cpu_pc_buffer(b.data(), b.size(), &pc);
        if (load_quiet(b)) {
            // Some changes still leave a state that loads. Loading the good one again brings the
            // machine back to the digest that later rounds compare with.
            ASSERT_EQ(load_quiet(good), 1);
        } else {
            refused++;
            ASSERT_EQ(digest(), before) << "round " << round;
        }
    }
    testing::internal::GetCapturedStderr();
    // Guards against a test that proves little because most of the damaged blobs were accepted.
    EXPECT_GT(refused, 200);
}

}  // namespace
