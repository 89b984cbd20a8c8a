// Save-state requests served by the poll at a check point: waits, deferral,
// saves, loads with their rollback copy, the disc check and replay anchors.
#include "runtime/state/savestate_poll.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <filesystem>

#include "fakes/state/mod_snapshot_fake.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/models/timing_wire.h"
#include "runtime/state/savestate_store.h"
#include "state_machine_fixture.h"
#include "state_test_hooks.h"

namespace {

using namespace state_test;

// The poll's clock, moved by hand so that a test can reach the deferral limit without waiting for
// it.
double s_now = 0;
double fake_clock() {
    return s_now;
}

// Tests queue a request, call poll() once for each check point, and then read the outcome from the
// status JSON, the log and the lists kept by state_hooks. The request calls only queue; files and
// the machine change in the poll.
class SavestatePollTest : public StateMachineTest {
  protected:
    // The store, the requests and the hooks are reset before the machine is powered on, so nothing
    // queued by an earlier test is served here. The frozen flag is cleared because one test sets
    // it. The machine then stands at frame 2, which later tests use to recognise a loaded state.
    void SetUp() override {
        savestate_store_reset_for_tests();
        savestate_requests_reset_for_tests();
        state_hooks::reset();
        s_now = 0;
        savestate_set_clock(fake_clock);
        g_psx_guest_time_frozen = 0;
        StateMachineTest::SetUp();
        // These arguments shape the slot path: folder "saves", then "scph5501", then a file name
        // holding the entry address, as in saves/scph5501/state_80010000_slot03.pst.
        savestate_configure("saves", kBios, kEntry, "scph5501", 0);
        run_to(2);
    }
    void TearDown() override {
        savestate_requests_reset_for_tests();
        StateMachineTest::TearDown();
    }
    // One check point; true when the guest was resumed from a load.
    bool poll(uint32_t hint = kLoopPc) { return STATE_RESUMES(savestate_poll(&cpu, hint)); }
    static std::string json() {
        char buffer[256];
        savestate_status_json(buffer, sizeof buffer);
        return buffer;
    }
    // Gives an empty string when the store cannot form the path, so a test then fails on its file
    // calls and not on an unset buffer.
    static std::string slot_path(int slot) {
        char path[600];
        return savestate_slot_path(slot, path, sizeof path) ? path : "";
    }
};

// Follows one request from queued to served. Before the poll the status says it waits for a
// boundary; afterwards one generation and one poll are counted and the wait is empty.
TEST_F(SavestatePollTest, SaveIsServedAtTheCheckPointAndReported) {
    ASSERT_EQ(savestate_request_save(3), 1);
    EXPECT_EQ(g_psx_savestate_pending, 1u);
    EXPECT_NE(json().find("\"wait\":\"boundary\""), std::string::npos);
    testing::internal::CaptureStderr();
    // A save leaves the guest where it is, so the poll does not report a resume.
    EXPECT_FALSE(poll());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: SAVED slot 3 @ pc=0x80010040 -> saves/scph5501/state_80010000_slot03.pst"),
              std::string::npos)
        << err;
    EXPECT_EQ(json(),
              "\"generation\":1,\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":3,\"polls\":1,"
              "\"wait\":\"\"");
    EXPECT_EQ(savestate_last_save_pc(), kLoopPc);
    EXPECT_EQ(state_hooks::notices, (std::vector<std::string>{"save 3 1"}));
    uint32_t pc = 0;
    // The resume PC is read back from the file itself, which shows that the hint was stored and
    // not merely logged.
    EXPECT_EQ(boot_state_peek_cpu_pc(slot_path(3).c_str(), &pc), 1);
    EXPECT_EQ(pc, kLoopPc);
    EXPECT_EQ(g_psx_savestate_pending, 0u);
}

// A save the system refuses says why: the process's file size limit stands
// in for a full disk (the write fails with EFBIG as it would with ENOSPC).
TEST_F(SavestatePollTest, AFailedSaveSaysWhyAndKeepsThePreviousOne) {
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Crossing the file size limit raises SIGXFSZ, whose default action ends the process. Only
    // with the signal ignored does the write return EFBIG.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Only the soft limit is lowered. The hard one stays as it was, so the process may raise the
    // soft limit again without special rights.
    small.rlim_cur = 4096;
    uint8_t* blob = nullptr;
    size_t size = 0;
    // Slot 3 may or may not hold a state at this point. Both cases are remembered, since the
    // failed save must neither remove an old file nor leave a new one.
    const bool had = savestate_read_slot(3, &blob, &size) == 1;
    const Bytes earlier = had ? Bytes(blob, blob + size) : Bytes();
    free(blob);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_EQ(savestate_request_save(3), 1);
    testing::internal::CaptureStderr();
    poll();
    const std::string err = testing::internal::GetCapturedStderr();
    // The limit and the signal handler are put back before the checks, so that output written by a
    // failing check is not cut by them too.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_NE(err.find("savestate: SAVE FAILED slot 3 @ pc=0x80010040 -> saves/scph5501/state_80010000_slot03.pst: "
                       "File too large"),
              std::string::npos)
        << err;
    EXPECT_STREQ(savestate_last_save_error(), "File too large");
    EXPECT_EQ(state_hooks::notices, (std::vector<std::string>{"save 3 0"}));
    // The temporary file must be gone as well, or a failed save would leave a partial state beside
    // the slot.
    EXPECT_FALSE(std::filesystem::exists(slot_path(3) + ".tmp"));
    blob = nullptr;
    EXPECT_EQ(savestate_read_slot(3, &blob, &size) == 1, had);
    if (had) {
        EXPECT_EQ(Bytes(blob, blob + size), earlier) << "the previous save is kept";
    }
    free(blob);

    // The reason belongs to the latest save, so a second one with the limit lifted has to empty
    // it.
    ASSERT_EQ(savestate_request_save(3), 1);
    testing::internal::CaptureStderr();
    poll();
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(savestate_last_save_error(), "") << "a good save clears the reason";
}

// One save request outlives three different obstacles. Each is set, polled against and cleared
// before the next, so the wait reason in the status can only come from that row. The poll after
// the loop finds none left and serves the request.
TEST_F(SavestatePollTest, RequestsWaitForModsHostAndSnapshots) {
    ASSERT_EQ(savestate_request_save(1), 1);
    struct {
        const char* wait;
        void (*set)(bool);
    } cases[] = {
        {"mod_callback", [](bool on) { state_hooks::mod_entry_active = on; }},
        {"host_continuation", [](bool on) { g_psx_guest_time_frozen = on; }},
        {"mod_snapshot", [](bool on) { mod_snapshot_fake::ready(!on); }},
    };
    for (const auto& c : cases) {
        c.set(true);
        poll();
        EXPECT_NE(json().find(std::string("\"wait\":\"") + c.wait + "\""), std::string::npos) << json();
        EXPECT_EQ(savestate_pending(), 1);
        c.set(false);
    }
    testing::internal::CaptureStderr();
    poll();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(savestate_pending(), 0);
}

// With both the CPU's PC and the hint at 0 there is nowhere to resume. The request is deferred
// from time 0, still waits at 1999 and fails at 2000, so the limit itself counts as expired.
TEST_F(SavestatePollTest, SaveWithoutSafePcDefersThenFails) {
    cpu.pc = 0;
    ASSERT_EQ(savestate_request_save(2), 1);
    testing::internal::CaptureStderr();
    poll(0);
    s_now = 1999;
    poll(0);
    EXPECT_NE(json().find("\"wait\":\"resume_pc\""), std::string::npos);
    s_now = 2000;
    poll(0);
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t first =
        err.find("savestate: deferring slot 2 — no safe resume PC (hint=0x00000000 cpu=0x00000000");
    EXPECT_NE(first, std::string::npos) << err;
    // Searching on from just past the first match shows that the deferral is logged once and not
    // at each poll.
    EXPECT_EQ(err.find("savestate: deferring", first + 1), std::string::npos);
    EXPECT_NE(err.find("savestate: SAVE FAILED slot 2 — no safe resume PC"), std::string::npos);
    EXPECT_NE(json().find("\"last_ok\":0"), std::string::npos);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(state_hooks::notices, (std::vector<std::string>{"save 2 0"}));
}

// The order within a poll matters: the save of slot 5 must run before the load of slot 4, or slot
// 5 would receive the machine at frame 2 instead of frame 6.
TEST_F(SavestatePollTest, SaveAndLoadQueuedTogetherAreServedInOnePoll) {
    ASSERT_EQ(savestate_request_save(4), 1);
    testing::internal::CaptureStderr();
    poll();
    run_to(6);
    const Bytes at6 = raw();
    ASSERT_EQ(savestate_request_save(5), 1);
    ASSERT_EQ(savestate_request_load(4), 1);
    EXPECT_TRUE(poll());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(state_hooks::resumed_at, kLoopPc);
    EXPECT_EQ(state_hooks::notices, (std::vector<std::string>{"save 4 1", "save 5 1", "load 4 1"}));
    EXPECT_EQ(savestate_take_load_completed(), 1);
    // Slot 5 holds the machine at frame 6, slot 4 the one now running.
    uint8_t* blob = nullptr;
    size_t size = 0;
    ASSERT_EQ(savestate_read_slot(5, &blob, &size), 1);
    // Section 2 is main RAM. payloads() undoes the file's compression, so it can be compared with
    // the raw capture made before the poll.
    EXPECT_EQ(payloads(Bytes(blob, blob + size))[2], payloads(at6)[2]);
    free(blob);
    // The guest program keeps its frame number at RAM offset 0x300; 2 is the frame at which slot 4
    // was saved.
    EXPECT_EQ(psx_le_load(memory_get_ram_ptr() + 0x300, 4), 2u);
}

// Two refusals at different depths. The first blob is stopped at the peek, before anything is
// loaded; the second gets as far as validation. In both cases the poll reports no resume and the
// digest stays the same.
TEST_F(SavestatePollTest, RefusedBlobLeavesTheMachineRunning) {
    Bytes blob = raw();
    put_le32(&blob[kBootStateHeaderBytes + 16 + 128], 0xBFC00180u);
    // The machine moves one frame past the blob, so a load that went through after all would
    // change the digest.
    run_to(3);
    const std::string before = digest();
    ASSERT_EQ(savestate_request_load_blob_protocol(blob.data(), blob.size()), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll());
    const std::string err = testing::internal::GetCapturedStderr();
    char want[96];
    // A blob has no slot number or path, so the log identifies it by its size and entry address.
    snprintf(want, sizeof want, "savestate: LOAD FAILED blob (%zu bytes, entry=80010000)", blob.size());
    EXPECT_NE(err.find(want), std::string::npos) << err;
    EXPECT_EQ(savestate_take_load_failed(), 1);
    EXPECT_EQ(digest(), before);

    // A blob that passes the peek but fails validation is rolled back too.
    Bytes broken = raw();
    put_le32(&broken[kBootStateHeaderBytes + 16 + 580], 0);
    put_le32(&broken[kBootStateHeaderBytes + 16 + 588], 1);
    ASSERT_EQ(savestate_request_load_blob_quiet(broken.data(), broken.size()), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(digest(), before);
}

// A slot file that cannot be loaded as it is is refused with one line that
// names the file and the reason; the machine runs on unchanged and no
// load-timing line appears (the machine was never changed, so nothing was
// put back).
TEST_F(SavestatePollTest, BrokenSlotFilesAreRefusedWithOneLine) {
    // boot_state_save is called directly here and gets no hint, so the resume PC has to be in the
    // CPU record already.
    cpu.pc = kLoopPc;
    const std::string path = slot_path(3);
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);
    const Bytes good = file_bytes(path);
    struct Case {
        std::string name;
        Bytes bytes;  // ignored for "missing", "fifo" and "folder"
        std::string reason;
    };
    std::vector<Case> cases = {
        {"missing", {}, "boot_state: reject — missing " + path},
        {"empty", {}, "boot_state: reject — bad size 0 for " + path},
        {"fifo", {}, "boot_state: reject — unreadable " + path + " (not a regular file)"},
        {"folder", {}, "boot_state: reject — unreadable " + path + " (not a regular file)"},
    };
    // Keeps the first n bytes of the good file, as an interrupted copy would.
    auto cut = [&](size_t n, const std::string& why) {
        cases.push_back({"cut at " + std::to_string(n), Bytes(good.begin(), good.begin() + n), why});
    };
    // The cuts move through the format: 35 bytes is too short for a state at all, header plus 7
    // ends within the 16-byte header of section 1, and the last two end inside a section's stored
    // bytes.
    cut(35, "bad size 35 for " + path);
    cut(kBootStateHeaderBytes + 7, "the blob ends inside the header of section 1 of");
    cut(good.size() / 2, "runs past the end of the blob for " + path);
    cut(good.size() - 1, "runs past the end of the blob for " + path);
    Bytes version = good;
    // The version is the word at offset 4; 16 is one below the oldest accepted.
    put_le32(&version[4], 16);
    cases.push_back({"version 16", version, "boot_state: reject — version=16(want 17..18) for " + path});
    for (const SectionView& sec : sections_of(good)) {
        Bytes flipped = good;
        // One bit in the middle of the stored bytes is flipped, past the 16-byte section header,
        // so sizes and ids still parse and only the checksum can tell.
        flipped[sec.offset + 16 + sec.stored / 2] ^= 0x10;
        // A flip inside the table makes a listed section fail its sum.
        const std::string named =
            sec.id == BS_SEC_CHECKSUMS ? "" : "section " + std::to_string(sec.id) + " (";
        cases.push_back({"flip in section " + std::to_string(sec.id), flipped,
                         named + ") is damaged (checksum mismatch) for " + path});
    }
    // The file holds frame 2 and the machine now stands at 3, so the digest would show a load that
    // took effect.
    run_to(3);
    const std::string before = digest();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all, because the previous case may have left a FIFO or a folder under this name.
        std::filesystem::remove_all(path);
        if (c.name == "fifo")
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else if (c.name == "folder")
            std::filesystem::create_directory(path);
        else if (c.name != "missing")
            write_file(path, c.bytes);
        // The request is accepted even when the file is missing or damaged; the refusal comes from
        // the poll.
        ASSERT_EQ(savestate_request_load(3), 1);
        testing::internal::CaptureStderr();
        // Opening a FIFO for reading normally blocks until a writer appears, so for that case it
        // also matters that this call returns.
        EXPECT_FALSE(poll());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(path), std::string::npos) << err;
        // The section's name is not known here, so the text is checked in two pieces around it.
        // For section 2 the reason holds "section 2 () is damaged", gap is 11, and the pieces are
        // "section 2 (" and the rest. For the checksum table gap is 0 and the reason is searched
        // whole.
        const size_t gap = c.reason.find(") is damaged");
        if (gap != std::string::npos && gap > 0) {  // "section N (" + the section's name + ") is damaged"
            EXPECT_NE(err.find(c.reason.substr(0, gap)), std::string::npos) << err;
            EXPECT_NE(err.find(c.reason.substr(gap)), std::string::npos) << err;
        } else {
            EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        }
        EXPECT_EQ(err.find("load_timing"), std::string::npos) << err;
        EXPECT_EQ(savestate_take_load_failed(), 1);
        EXPECT_EQ(digest(), before);
    }
    // The last case leaves a damaged file in slot 3; it is removed so that no later reader of the
    // slot finds it.
    std::filesystem::remove_all(path);
}

// A state written before files carried checksums still loads.
TEST_F(SavestatePollTest, FileWithoutChecksumTableStillLoads) {
    cpu.pc = kLoopPc;
    const std::string path = slot_path(2);
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);
    Bytes old = file_bytes(path);
    // The table must be the last section for this to work: cutting the file at its offset then
    // removes it and nothing else.
    const SectionView table = sections_of(old).back();
    ASSERT_EQ(table.id, (uint32_t)BS_SEC_CHECKSUMS);
    old.resize(table.offset);
    // Offset 28 of the header holds the section count. It has to go down by one with the cut, or
    // the reader would look for a section past the end.
    put_le32(&old[28], le32(&old[28]) - 1);
    write_file(path, old);
    run_to(4);
    ASSERT_EQ(savestate_request_load(2), 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(poll());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_le_load(memory_get_ram_ptr() + 0x300, 4), 2u);
}

// Saved, loaded through the request machine as the product does, saved
// again: the two files are the same bytes, with the delivery cooldown live.
TEST_F(SavestatePollTest, SaveLoadSaveGivesTheSameFile) {
    ASSERT_EQ(interrupts_timing_perturb("irq_cooldown"), 1);
    ASSERT_EQ(savestate_request_save(1), 1);
    testing::internal::CaptureStderr();
    poll();
    const Bytes first = file_bytes(slot_path(1));
    // The machine runs on to frame 9, so the second file can match the first only if the load
    // restored everything the file holds.
    run_to(9);
    ASSERT_EQ(savestate_request_load(1), 1);
    EXPECT_TRUE(poll());
    ASSERT_EQ(savestate_request_save(1), 1);
    poll();
    testing::internal::GetCapturedStderr();
    const Bytes second = file_bytes(slot_path(1));
    // first_difference comes first because it says where the files part; the plain comparison then
    // covers all bytes.
    EXPECT_EQ(first_difference(first, second), "");
    EXPECT_TRUE(first == second);
}

// A killed save leaves its temporary file beside the slot; the next save of
// that slot removes it, whatever it is, and never writes through it.
TEST_F(SavestatePollTest, NextSaveRemovesAStaleTemporary) {
    const std::string tmp = slot_path(4) + ".tmp";
    // The target of the link case. Its three bytes stay the same only if the link is removed and
    // not followed.
    write_file("elsewhere", Bytes{1, 2, 3});
    struct {
        const char* name;
        void (*make)(const std::string&);
    } cases[] = {
        {"file", [](const std::string& t) { write_file(t, Bytes(100, 7)); }},
        {"fifo", [](const std::string& t) { ASSERT_EQ(mkfifo(t.c_str(), 0600), 0); }},
        {"link", [](const std::string& t) { ASSERT_EQ(symlink("../../elsewhere", t.c_str()), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(tmp);
        ASSERT_EQ(savestate_request_save(4), 1);
        testing::internal::CaptureStderr();
        poll();
        testing::internal::GetCapturedStderr();
        // access follows links, and "elsewhere" exists, so a link left behind would be seen here
        // as well.
        EXPECT_EQ(access(tmp.c_str(), F_OK), -1);
        uint32_t pc = 0;
        EXPECT_EQ(boot_state_peek_cpu_pc(slot_path(4).c_str(), &pc), 1);
        EXPECT_EQ(file_bytes("elsewhere"), (Bytes{1, 2, 3}));
        // The slot store's own writer too.
        c.make(tmp);
        const Bytes blob = raw();
        // The store writes the blob as given, without compressing it, which is why the file can be
        // compared with the raw capture. The temporary is planted again first, because the save
        // above has removed it.
        EXPECT_EQ(savestate_write_slot(4, blob.data(), blob.size()), 1);
        EXPECT_EQ(access(tmp.c_str(), F_OK), -1);
        EXPECT_EQ(file_bytes(slot_path(4)), blob);
        EXPECT_EQ(file_bytes("elsewhere"), (Bytes{1, 2, 3}));
    }
}

// The state is written while disc 2 is in scope and requested while disc 1 is. The load is
// accepted into the queue and refused at the poll.
TEST_F(SavestatePollTest, SlotOfAnotherDiscNeedsThatDiscMounted) {
    const int roster[] = {1, 2};
    savestate_set_disc_roster(roster, 2);
    savestate_set_disc_scope(2);
    cpu.pc = kLoopPc;
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, slot_path(3).c_str()), 1);
    savestate_set_disc_scope(1);
    ASSERT_EQ(savestate_request_load(3), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll());
    testing::internal::GetCapturedStderr();
    // Slots are numbered from 0 in the code and from 1 for the player, so slot 3 appears as "Slot
    // 4".
    EXPECT_EQ(state_hooks::refusals, (std::vector<std::string>{"Slot 4 needs disc 2: no second drive"}));
    EXPECT_EQ(savestate_take_load_failed(), 1);
}

// An anchor is a capture that is loaded straight back, which is why its poll reports a resume. It
// shares the queue with nothing: a pending save blocks it, and a pending anchor blocks a load.
TEST_F(SavestatePollTest, AnchorIsCapturedReloadedAndHandedOver) {
    ASSERT_EQ(savestate_request_save(1), 1);
    EXPECT_EQ(savestate_request_anchor(), 0);  // a save is queued
    testing::internal::CaptureStderr();
    poll();
    ASSERT_EQ(savestate_request_anchor(), 1);
    EXPECT_EQ(savestate_request_load(1), 0);  // silently, while the anchor is queued
    EXPECT_TRUE(poll());
    testing::internal::GetCapturedStderr();
    uint8_t* blob = nullptr;
    size_t size = 0;
    // Taking the anchor hands the buffer over: the caller frees it, and a second take finds none
    // and returns 0.
    EXPECT_EQ(savestate_take_anchor(&blob, &size), 1);
    ASSERT_NE(blob, nullptr);
    uint32_t pc = 0;
    EXPECT_EQ(boot_state_peek_cpu_pc_buffer(blob, size, &pc), 1);
    EXPECT_EQ(pc, kLoopPc);
    free(blob);
    EXPECT_EQ(savestate_take_anchor(&blob, &size), 0);

    // A cancelled anchor reports -1.
    ASSERT_EQ(savestate_request_anchor(), 1);
    // Blocking the title cancels the queued anchor. The -1 lets the caller tell this from 0, which
    // means that there is nothing to take.
    savestate_set_title_blocked(1);
    EXPECT_EQ(savestate_take_anchor(&blob, &size), -1);
}

// The refusals differ in who hears of them: a blocked title reaches both the log and the player,
// while netplay reaches the log only. Slot 13 is turned away without a player message, so the list
// still has one entry at the end.
TEST_F(SavestatePollTest, RefusalsNameTheirReason) {
    savestate_set_title_blocked(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_save(1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "savestate: Save states are unavailable in this game mode\n");
    savestate_set_title_blocked(0);
    state_hooks::netplay = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_load(1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "savestate: netplay guest cannot save/load (host-only)\n");
    state_hooks::netplay = 0;
    EXPECT_EQ(savestate_request_save(13), 0);
    EXPECT_EQ(state_hooks::refusals,
              (std::vector<std::string>{"Save states are unavailable in this game mode"}));
}

}  // namespace
