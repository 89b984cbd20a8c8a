/*
 * Drives the parity trace over fake guest memory and checks the records it keeps while one chosen
 * thread runs. The fixture configures, resets and arms the trace, then sets up the running thread
 * and the words that get sampled. Dispatches and yields add records, noted stores update the last
 * writer of a watched word, and a dispatch at the trigger address adds a final record and freezes
 * the trace. The second test looks at the trace through the debug commands.
 */
#include "debug/traces/parity_trace.h"
#include "runtime/include/cpu_state.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_server_host.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kTcb = 0x80000300;
constexpr uint32_t kTrigger = 0x80099000;
// The two addresses lie in different segments. With the top bits masked off they are 0x1000 and
// 0x1008, which is how a store to 0x00001008 can hit the second.
constexpr uint32_t kWatch[] = {0x80001000, 0xA0001008};

// Keeps the low 21 bits, so 0xA0001008 reads offset 0x1008 of the 2 MB of RAM. memcpy makes the
// load independent of alignment and type.
uint32_t read_ram(CPUState*, uint32_t addr) {
    uint32_t w;
    std::memcpy(&w, fake_guest_ram() + (addr & 0x1FFFFF), 4);
    return w;
}

// The running thread is found through two loads: the word at 0x108 points to 0x80000200, and the
// word there is the TCB.
void run_thread(uint32_t tcb) {
    fake_guest_put_word(0x108, 0x80000200);
    fake_guest_put_word(0x200, tcb);
}

class ParityTrace : public ::testing::Test {
  protected:
    void SetUp() override {
        // 0x88 and 0 are the TCB offsets of the words checked later as epc and state, which is why
        // SetUp fills kTcb + 0x88 and kTcb.
        parity_trace_config(kTcb, kTrigger, 0x88, 0, kWatch, 2);
        parity_trace_reset();
        parity_trace_arm(1);
        run_thread(kTcb);
        fake_guest_put_word(kTcb + 0x88, 0x80045678);
        fake_guest_put_word(kTcb, 4);
        fake_guest_put_word(kWatch[0], 11);
        fake_guest_put_word(kWatch[1], 22);
    }
    void TearDown() override { parity_trace_arm(0); }
};

TEST_F(ParityTrace, FollowsTheWatchedThreadUntilTheTrigger) {
    parity_trace_record(kParityDispatch, 0x80010000, 0x80011110, 0x801FFF00, 0x80010000, read_ram, nullptr);
    run_thread(0x80000400);  // another thread: no record
    parity_trace_record(kParityDispatch, 0x80010000, 0, 0, 0x80010000, read_ram, nullptr);
    EXPECT_EQ(parity_trace_total(), 1u);

    // Stores into the watched words: the second byte counts, one past the
    // word does not.
    run_thread(kTcb);
    parity_trace_record(kParityYield, 0x80010000, 0, 0, 3, read_ram, nullptr);
    parity_trace_note_write(0x80001001, 1, 0x80012000);
    parity_trace_note_write(0x0000100C, 1, 0x80013000);
    parity_trace_note_write(0x00001008, 0, 0x80014000);  // len 0 counts as one byte
    parity_trace_record(kParityDispatch, kTrigger, 0, 0, kTrigger, read_ram, nullptr);
    EXPECT_EQ(parity_trace_is_frozen(), 1);

    ParityRecord r[4];
    ASSERT_EQ(parity_trace_get(r, 4), 3);
    EXPECT_EQ(r[0].cur_tcb, kTcb);
    EXPECT_EQ(r[0].epc, 0x80045678u);
    EXPECT_EQ(r[0].state, 4u);
    EXPECT_EQ(r[0].value[0], 11u);
    EXPECT_EQ(r[0].value[1], 22u);
    EXPECT_EQ(r[0].value[2], 0u);
    EXPECT_STREQ(parity_kind_str(static_cast<int>(r[1].kind)), "yield");
    EXPECT_EQ(r[2].kind, static_cast<uint32_t>(kParityTrigger));
    EXPECT_EQ(r[2].wpc[0], 0x80012000u);
    EXPECT_EQ(r[2].wtcb[0], kTcb);
    EXPECT_EQ(r[2].wpc[1], 0x80014000u);
    // The yield came before the stores, so its record must still show no writer: writers are
    // copied at the moment a record is made.
    EXPECT_EQ(r[1].wpc[0], 0u);

    // Frozen: later events and stores are ignored until a reset.
    parity_trace_record(kParityDispatch, 0x80010000, 0, 0, 0x80010000, read_ram, nullptr);
    parity_trace_note_write(0x80001008, 4, 0x80015000);
    EXPECT_EQ(parity_trace_total(), 3u);
    parity_trace_reset();
    EXPECT_EQ(parity_trace_is_frozen(), 0);
    EXPECT_EQ(parity_trace_is_armed(), 1);
    parity_trace_record(kParityDispatch, 0x80010000, 0, 0, 0x80010000, read_ram, nullptr);
    ASSERT_EQ(parity_trace_get(r, 4), 1);
    EXPECT_EQ(r[0].wpc[0], 0u);  // the writers were forgotten too
}

TEST_F(ParityTrace, CommandsControlAndDumpWithTransitions) {
    debug_test_start_server();
    debug_test_on_emu([] {
        // These take sequence numbers 0 to 999 with identical content; the changed watch word
        // makes 1000 the first that differs.
        for (int i = 0; i < 1000; ++i)
            parity_trace_record(kParityDispatch, 0x80010000, 0, 0, 0x80010000, read_ram, nullptr);
        fake_guest_put_word(kWatch[1], 23);
        parity_trace_record(kParityDispatch, 0x80010000, 0, 0, 0x80010000, read_ram, nullptr);
    });
    const std::string plain = debug_test_ask("\"cmd\":\"parity_dump\",\"id\":1,\"count\":2");
    EXPECT_EQ(
        plain.rfind("{\"id\":1,\"ok\":true,\"total\":1001,\"armed\":1,\"frozen\":0,\"count\":2,\"entries\":[",
                    0),
        0u);
    EXPECT_EQ(debug_test_count(plain, "\"reps\":1,"), 2);
    EXPECT_NE(plain.find("\"w\":[\"0x0000000B\",\"0x00000017\",\"0x00000000\","), std::string::npos);

    // Folding gives a run of equal records the number of its last one: 1000 records shrink to seq
    // 999 with reps 1000, followed by seq 1000 alone.
    const std::string folded = debug_test_ask("\"cmd\":\"parity_dump\",\"id\":2,\"transitions\":1");
    EXPECT_NE(folded.find("\"seq\":999,\"frame\":0,\"cycle\":0,\"reps\":1000,\"kind\":\"dispatch\""),
              std::string::npos);
    EXPECT_NE(folded.find("\"seq\":1000,\"frame\":0,\"cycle\":0,\"reps\":1,"), std::string::npos);
    EXPECT_NE(folded.find("],\"emitted\":2}\n"), std::string::npos);

    // An arm value of 2 is reported back as 1, and arming again keeps the 1001 records.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"parity_ctl\",\"id\":3,\"arm\":2"),
              "{\"id\":3,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":1001}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"parity_ctl\",\"id\":4,\"reset\":1,\"arm\":0"),
              "{\"id\":4,\"ok\":true,\"armed\":0,\"frozen\":0,\"total\":0}\n");
}

}  // namespace
