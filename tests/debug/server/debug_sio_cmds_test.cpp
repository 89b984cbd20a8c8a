// The serial-port commands over the real port on the device harness: each
// handler is called as the server would call it and its sends are read back.
#include "debug/server/debug_pad_input.h"
#include "debug/server/debug_sio_cmds.h"
#include "debug/server/debug_sio_hooks.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio_diag.h"
#include "tests/fakes/debug/fake_debug_reply.h"
#include "tests/runtime/devices/sio/sio_test_support.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace sio_test;
using Handler = void (*)(int, const char*);

// Calls the handler directly, with no socket or server thread. The first take throws away what
// earlier calls left, so the result belongs to this call alone. For example id 3 with "len":0 as
// args hands over {"id":3,"len":0}.
std::string reply(Handler handler, int id, const std::string& args = "") {
    fake_debug_reply_take();
    handler(id, ("{\"id\":" + std::to_string(id) + (args.empty() ? "" : "," + args) + "}").c_str());
    return fake_debug_reply_take();
}

// The search resumes one character after each match, so overlapping matches count too.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class SioCmds : public SioTest {
protected:
    void SetUp() override {
        SioTest::SetUp();
        // The read summary stops accepting records once it holds 32, so reads from an earlier case
        // could otherwise fill it.
        card_read_summary_reset();
    }
};

TEST_F(SioCmds, CardImageDumpAndStatus) {
    std::vector<uint8_t> images(2 * kMemcardBytes, 0);
    for (uint32_t i = 2; i < kMemcardBytes; ++i) images[i] = static_cast<uint8_t>(i);
    insert_memory_cards(images, 1);  // card 1 only, its image starting with two zero bytes

    const std::string status = reply(handle_mc_status, 1);
    EXPECT_NE(status.find("\"slot0\":{\"present\":true,\"dirty\":false,"), std::string::npos) << status;
    EXPECT_NE(status.find("\"magic\":\"??\",\"magic_hex\":\"0000\""), std::string::npos) << status;
    EXPECT_NE(status.find("\"slot1\":{\"present\":false,"), std::string::npos) << status;

    std::string hex;
    // An image has 131072 bytes, so from offset 131000 only 72 remain and the requested 256 is cut
    // to that. The expected text runs from b8 (131000 & 0xFF) to ff.
    for (uint32_t i = 131000; i < kMemcardBytes; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", i & 0xFF);
        hex += two;
    }
    EXPECT_EQ(reply(handle_card_buffer_dump, 2, "\"offset\":131000,\"len\":256"),
              "{\"id\":2,\"ok\":true,\"slot\":0,\"offset\":131000,\"len\":72,\"hex\":\"" + hex + "\"}\n");
    // The order of the checks shows here: a bad slot wins over a bad offset, and a bad offset over
    // a bad length. Offset 131072, the very end, passes the range check and fails only at the
    // read, while 131073 is already out of range.
    const struct {
        const char* args;
        const char* error;
    } refusals[] = {
        {"\"slot\":2,\"offset\":-1", "bad slot"},
        {"\"offset\":-1,\"len\":0", "bad offset"},
        {"\"offset\":131073", "bad offset"},
        {"\"len\":0", "bad len"},
        {"\"slot\":1", "slot empty or read failed"},
        {"\"offset\":131072", "slot empty or read failed"},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(reply(handle_card_buffer_dump, 3, r.args),
                  std::string("{\"id\":3,\"ok\":false,\"error\":\"") + r.error + "\"}\n")
            << r.args;
    }
}

TEST_F(SioCmds, ReadSummaryHoldsThirtyTwoUntilReset) {
    const uint8_t data[16] = {0xAB, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xCD};
    // Of 40 records the first 32 stay and the last 8 are dropped, so the final entry is sector 31
    // and not 39.
    for (int i = 0; i < 40; ++i) card_read_summary_record(0, 0x52, static_cast<uint16_t>(i), 0x5A, 3, data);
    const std::string full = reply(handle_card_read_summary, 1);
    EXPECT_EQ(full.rfind("{\"id\":1,\"ok\":true,\"count\":32,\"cap\":32,\"entries\":[{\"seq\":0,", 0), 0u) << full;
    EXPECT_EQ(count(full, "{\"seq\":"), 32);
    EXPECT_NE(full.find("\"sector\":31,\"checksum\":\"0x5A\",\"data_idx\":3,"), std::string::npos);
    // The closing brackets in the pattern tie these bytes to the last entry, and the distinct
    // first and last bytes, AB and CD, show that all 16 are printed in order.
    EXPECT_NE(full.find("\"data_peek\":\"AB0102030405060708090A0B0C0D0ECD\"}]}"), std::string::npos);
    EXPECT_EQ(reply(handle_card_read_summary_reset, 2), "{\"id\":2,\"ok\":true}\n\n");
    EXPECT_EQ(reply(handle_card_read_summary, 3), "{\"id\":3,\"ok\":true,\"count\":0,\"cap\":32,\"entries\":[]}\n");
}

TEST_F(SioCmds, ByteTraceAndItsWindow) {
    // The trace keeps counting across cases, so the sequence numbers are worked out from the total
    // before the exchange. Three bytes make the new total first + 3 and the newest record first +
    // 2.
    const uint32_t first = sio_get_trace(nullptr, nullptr);
    exchange(0, {0x01, 0x42, 0x00});  // no pad: nobody answers
    // A count of 0 is raised to 1, so the newest record is still returned.
    const std::string newest = reply(handle_sio_trace, 1, "\"count\":0");
    EXPECT_EQ(newest.rfind("{\"id\":1,\"ok\":true,\"total\":" + std::to_string(first + 3) +
                               ",\"count\":1,\"entries\":[\n{\"seq\":" + std::to_string(first + 2) +
                               ",\"tx\":\"0x00\",\"rx\":\"0xFF\",",
                           0),
              0u)
        << newest;
    EXPECT_EQ(newest.substr(newest.size() - 6), "}\n]}\n\n");

    const std::string head_seq = std::to_string(first + 2);
    // The window is centred on the newest record. One record before it plus itself gives 2, as
    // nothing comes after it.
    const std::string window = reply(handle_sio_trace_window, 2, "\"seq\":" + head_seq + ",\"before\":1");
    EXPECT_EQ(count(window, "{\"seq\":"), 2) << "ends at the newest record";
    EXPECT_NE(window.find("\"emitted\":2}"), std::string::npos);
    // Sequence 0 is within reach only when no earlier case has sent bytes. Asking for 8 records
    // before number 2 then stops at 0 instead of wrapping below it.
    if (first == 0) {
        const std::string from0 = reply(handle_sio_trace_window, 3, "\"seq\":2,\"before\":8");
        EXPECT_NE(from0.find("[\n{\"seq\":0,"), std::string::npos) << from0;
    }
}

TEST_F(SioCmds, CardTransactionInProgressIsListedLive) {
    insert_memory_cards(formatted_cards(), 1);
    std::vector<uint8_t> partial = read_command(5);
    // Stopping after six bytes without deselecting leaves the transaction open, so the dump must
    // list it as live, with the end reason "open".
    partial.resize(6);  // the sector sent, no data yet
    select(0);
    for (uint8_t b : partial) send(b);
    const std::string txns = reply(handle_card_txn_dump, 1, "\"count\":1");
    EXPECT_NE(txns.find("\"open\":true"), std::string::npos) << txns;
    EXPECT_NE(txns.find("\"end_reason\":\"open\",\"terminal_state\":"), std::string::npos) << txns;
    EXPECT_NE(txns.find("\"live\":true,\"tx\":[\n\"0x81\",\"0x52\","), std::string::npos) << txns;
    EXPECT_NE(txns.find("],\"emitted\":"), std::string::npos);
    // Ends the transaction only after the dump has been taken, so the port is not left selected.
    deselect();
}

TEST_F(SioCmds, InterruptDumpFiltersBySource) {
    insert_memory_cards(formatted_cards(), 1);
    exchange(0, read_command(1));
    // "shown" is the number of records looked at, and "emitted" the number that passed the filter.
    // After a card read the newest four all come from the card, so a filter for source 2 gives 4
    // and 0.
    const std::string pads = reply(handle_sio_irq_dump, 1, "\"count\":4,\"src\":2");
    EXPECT_NE(pads.find("\"shown\":4,\"src_filter\":2,"), std::string::npos) << pads;
    EXPECT_EQ(count(pads, "\"src\":\"card\""), 0);
    EXPECT_NE(pads.find("],\"emitted\":0}"), std::string::npos);
    const std::string cards = reply(handle_sio_irq_dump, 2, "\"count\":4");
    EXPECT_EQ(count(cards, "\"src\":\"card\""), 4) << cards;
}

TEST_F(SioCmds, FamiliesWithoutAWriterAnswerEmpty) {
    // The exact replies also pin the argument handling: a count of 100000 is lowered to 65536, an
    // address bound alone turns "filtered" on, and a sequence number of -1 is treated like a
    // missing one.
    const struct {
        Handler handler;
        const char* args;
        const char* reply;
    } cases[] = {
        {handle_sio_pc_trace, "\"count\":5", "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
        {handle_sio_pc_window, "\"byte_seq\":7",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":7,\"entries\":[\n],\"emitted\":0}\n\n"},
        {handle_sio_pc_window, "", "{\"id\":7,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {handle_chain_trace, "", "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {handle_card_trace_dump, "\"count\":100000,\"addr_lo\":\"0x10\"",
         "{\"id\":7,\"ok\":true,\"total\":0,\"count\":65536,\"filtered\":1,\"entries\":[]}\n\n"},
        {handle_sio_ctrl_reg_trace, "", "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
        {handle_sio_ctrl_reg_window, "", "{\"id\":7,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {handle_sio_ctrl_reg_clear, "", "{\"id\":7,\"ok\":true}\n"},
        {handle_card_mgr_trace, "\"newest\":1", "{\"id\":7,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}\n"},
        {handle_card_mgr_clear, "", "{\"id\":7,\"ok\":true}\n"},
        {handle_sio_trace_window, "\"seq\":-1", "{\"id\":7,\"ok\":false,\"error\":\"missing seq\"}\n"},
        {handle_sio_irq_window, "\"before\":3", "{\"id\":7,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(reply(c.handler, 7, c.args), c.reply) << c.args;
    // Only the end of this reply is compared, so the fields before the count are left open.
    const std::string handoff = reply(handle_card_handoff, 8, "\"count\":0");
    EXPECT_NE(handoff.find(",\"count\":0,\"entries\":[\n]}\n\n"), std::string::npos) << handoff;

    char text[8] = {};
    FILE* f = fmemopen(text, sizeof text, "w");
    debug_server_freeze_dump_sio_pc_json(f, 65536);
    // Closing the stream flushes it into text, so the comparison has to come after this. The array
    // starts zeroed and has room for "[]" and its terminator.
    std::fclose(f);
    EXPECT_STREQ(text, "[]");
}

TEST_F(SioCmds, PadStatusShowsTheServersOverrides) {
    // Pad buttons are active low: 65503 is 0xFFDF, with only bit 5 clear, so one button is held.
    // Only lx is given, so the other three axes read back as 128, their centre.
    reply(handle_press, 1, "\"buttons\":65503,\"frames\":0,\"lx\":3");
    const std::string pad = reply(handle_pad_status, 2);
    EXPECT_NE(pad.find("\"override\":65503,\"override_frames\":0,\"override_pad_type\":-1,\"override_p2\":-1,"
                       "\"override_p2_frames\":0,\"override_axes\":[3,128,128,128],\"override_axes_valid\":true,"
                       "\"host_layer\":false,\"host_buttons\":\"0xFFFF\",\"host_axes\":[128,128,128,128],\"host_lt\":0,"
                       "\"host_rt\":0}\n\n"),
              std::string::npos)
        << pad;
    // The override outlives the handler call that set it, so it is removed before anything else
    // uses the pad.
    reply(handle_clear_input, 3);
    // The contents of these replies depend on device state, so only the opening and the balance of
    // the braces are compared.
    for (Handler h : {handle_sio_state, handle_pace_state, handle_sio_burst_stats, handle_sio_arm_audit,
                      handle_card_data_writes}) {
        const std::string text = reply(h, 4);
        EXPECT_EQ(text.rfind("{\"id\":4,\"ok\":true,", 0), 0u) << text;
        EXPECT_EQ(count(text, "{"), count(text, "}")) << text;
    }
}

}  // namespace
