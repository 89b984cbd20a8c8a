/*
 * Exercises guest memory access, the register report, watchpoints, the call-return window and the
 * export of recorded accesses. Memory commands pass through fake guest loads and stores that keep
 * a record, so a test can check the route as well as the reply. Most tests talk to a running
 * server; the last one calls the exporter directly and needs none. Requests with bad arguments are
 * mixed with good ones to show that they leave the stored state as it was.
 */
#include "debug/server/debug_memory_cmds.h"
#include "debug/server/debug_frame_history.h"
#include "debug/server/debug_server.h"
#include "runtime/execution/precise/interp_probes.h"
#include "runtime/include/cpu_state.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_server_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

class GuestMemory : public ::testing::Test {
protected:
    void SetUp() override {
        debug_test_start_server();
        const uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
        std::memcpy(fake_guest_ram() + 0x100, bytes, sizeof bytes);
        // The record of stores is global, and the write test expects exactly one entry in it.
        fake_guest_host_stores().clear();
    }
};

TEST_F(GuestMemory, ReadsGoThroughGuestLoads) {
    // Address strings are hexadecimal with or without a prefix, and the reply echoes the address
    // unmasked although 0x80000100 and 0x100 read the same bytes. Lengths below 1 become 1.
    const struct {
        const char* args;
        const char* want;
    } cases[] = {
        {"\"addr\":\"80000100\",\"len\":4", "\"addr\":\"0x80000100\",\"len\":4,\"hex\":\"deadbeef\"}"},
        {"\"addr\":\"0x100\",\"len\":0", "\"addr\":\"0x00000100\",\"len\":1,\"hex\":\"de\"}"},
        {"\"addr\":\"0X100\",\"len\":-3", "\"addr\":\"0x00000100\",\"len\":1,\"hex\":\"de\"}"},
        {"\"addr\":256,\"len\":2", "\"addr\":\"0x00000100\",\"len\":2,\"hex\":\"dead\"}"},  // numbers are decimal
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_test_ask(std::string("\"cmd\":\"read_ram\",\"id\":1,") + c.args),
                  std::string("{\"id\":1,\"ok\":true,") + c.want + "\n")
            << c.args;
    EXPECT_EQ(debug_test_ask("\"cmd\":\"dump_ram\",\"id\":2,\"addr\":\"100\",\"len\":2"),
              "{\"id\":2,\"ok\":true,\"addr\":\"0x00000100\",\"len\":2,\"hex\":\"dead\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"read_ram\",\"id\":3"), "{\"id\":3,\"ok\":false,\"error\":\"missing addr\"}\n");
    // Lengths stop at the RAM size; an I/O register is read like a guest load.
    const std::string all = debug_test_ask("\"cmd\":\"read_ram\",\"id\":4,\"addr\":\"0\",\"len\":9000000");
    EXPECT_NE(all.find("\"len\":2097152,"), std::string::npos);
    // Each byte takes two hex digits, so the size is twice 2097152 plus the fixed text around the
    // digits. This catches a reply cut short, which the len field alone would not.
    EXPECT_EQ(all.size(), 2097152u * 2 + std::strlen("{\"id\":4,\"ok\":true,\"addr\":\"0x00000000\",\"len\":2097152,\"hex\":\"\"}\n"));
    const int loads = fake_guest_io_loads();
    debug_test_ask("\"cmd\":\"read_ram\",\"id\":5,\"addr\":\"1F801070\"");
    // Without a len this read makes exactly one I/O load. More would matter on registers, where a
    // read can have side effects.
    EXPECT_EQ(fake_guest_io_loads(), loads + 1);

    const std::string words = debug_test_ask("\"cmd\":\"mem_words\",\"id\":6,\"addr\":\"100\",\"count\":1000");
    EXPECT_EQ(debug_test_count(words, "\"0x"), 257);  // the address and 256 words
    // Words are put together little-endian, so the bytes DE AD BE EF read as 0xEFBEADDE.
    EXPECT_EQ(words.find("{\"id\":6,\"ok\":true,\"addr\":\"0x00000100\",\"words\":[\"0xEFBEADDE\",\"0x00000000\","), 0u);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"mem_words\",\"id\":6,\"addr\":\"100\",\"count\":0"),
              "{\"id\":6,\"ok\":true,\"addr\":\"0x00000100\",\"words\":[\"0xEFBEADDE\"]}\n");
}

TEST_F(GuestMemory, WriteStoresTheLowByteThroughTheHostStore) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"write_ram\",\"id\":1,\"addr\":\"0x80000200\",\"val\":\"1FF\""),
              "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"write_ram\",\"id\":2,\"addr\":\"200\""),
              "{\"id\":2,\"ok\":false,\"error\":\"missing val\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"write_ram\",\"id\":3,\"val\":\"1\""),
              "{\"id\":3,\"ok\":false,\"error\":\"missing addr\"}\n");
    // One entry means that the two refused requests stored nothing. ASSERT is used because the
    // next lines index the list, which must not be empty.
    ASSERT_EQ(fake_guest_host_stores().size(), 1u);
    // The address reaches the store with its top bit intact, and 0x1FF is cut to its low byte,
    // 0xFF.
    EXPECT_EQ(fake_guest_host_stores()[0].first, 0x80000200u);
    EXPECT_EQ(fake_guest_host_stores()[0].second, 0xFF);
}

TEST_F(GuestMemory, RegistersNeedTheCpuRecord) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"get_registers\",\"id\":1"), "{\"id\":1,\"ok\":false,\"error\":\"no cpu\"}\n");
    // Static storage lets the lambda use the record without capturing it, and keeps it alive for
    // as long as the server may hold the pointer.
    static CPUState cpu{};
    cpu.gpr[31] = 0x80010000;
    cpu.hi = 2;
    cpu.lo = 3;
    cpu.pc = 0xBFC00000;
    cpu.cop0[kCop0Sr] = 0x10000000;
    debug_test_on_emu([] { debug_server_set_cpu(&cpu); });
    std::string want = "{\"id\":2,\"ok\":true,\"frame\":0,\"gpr\":[";
    // Registers 0 to 30 are zero; the last one is added separately because it has a value and
    // closes the array.
    for (int i = 0; i < 31; ++i) want += "\"0x00000000\",";
    want += "\"0x80010000\"],\"hi\":\"0x00000002\",\"lo\":\"0x00000003\",\"cop0_sr\":\"0x10000000\","
            "\"cop0_cause\":\"0x00000000\",\"cop0_epc\":\"0x00000000\",\"i_stat\":\"0x00000001\","
            "\"i_mask\":\"0x0000000D\",\"pc\":\"0xBFC00000\"}\n";
    EXPECT_EQ(debug_test_ask("\"cmd\":\"get_registers\",\"id\":2"), want);
}

TEST_F(GuestMemory, EightWatchpointSlots) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"watch\",\"id\":1,\"addr\":\"100\""),
              "{\"id\":1,\"ok\":true,\"slot\":0,\"addr\":\"0x00000100\"}\n");
    // Watching an address twice takes a second slot instead of returning the first.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"watch\",\"id\":1,\"addr\":\"100\""),
              "{\"id\":1,\"ok\":true,\"slot\":1,\"addr\":\"0x00000100\"}\n");
    // Slots 2 to 7 are filled with distinct addresses, so the next request finds none free.
    for (int k = 2; k < 8; ++k) debug_test_ask("\"cmd\":\"watch\",\"id\":1,\"addr\":\"" + std::to_string(200 + k) + "\"");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"watch\",\"id\":2,\"addr\":\"300\""),
              "{\"id\":2,\"ok\":false,\"error\":\"all watchpoint slots full (max 8)\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"unwatch\",\"id\":3,\"addr\":\"100\""), "{\"id\":3,\"ok\":true}\n");
    // Slot 0 is handed out again, which shows that unwatch freed the first match and that the
    // search for a free slot starts at the bottom.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"watch\",\"id\":4,\"addr\":\"300\""),
              "{\"id\":4,\"ok\":true,\"slot\":0,\"addr\":\"0x00000300\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"unwatch\",\"id\":5,\"addr\":\"999\""),
              "{\"id\":5,\"ok\":false,\"error\":\"watchpoint not found\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"unwatch\",\"id\":5"), "{\"id\":5,\"ok\":false,\"error\":\"missing addr\"}\n");
}

TEST_F(GuestMemory, CallReturnWindow) {
    // A window whose bounds are equal is accepted but left unarmed, and the reply says so in a
    // note.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"callret_watch\",\"id\":1,\"lo\":\"80010000\",\"hi\":\"80010000\""),
              "{\"id\":1,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010000\",\"armed\":false,"
              "\"note\":\"empty window (hi <= lo) - NOT recording\"}\n\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"callret_watch\",\"id\":2,\"lo\":\"80010000\",\"hi\":\"80020000\""),
              "{\"id\":2,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"armed\":true}\n\n");
    // Giving one bound is an error that must not disturb the window armed just before; the reply
    // repeats that window as proof.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"callret_watch\",\"id\":3,\"lo\":\"80030000\""),
              "{\"id\":3,\"ok\":false,\"error\":\"lo without hi\",\"armed\":true,\"lo\":\"0x80010000\","
              "\"hi\":\"0x80020000\",\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; "
              "window left unchanged\"}\n\n");
    debug_test_on_emu([] {
        g_callret_seq = 66;  // the ring keeps the last 64 calls
        // Call s lives in slot s % 64, so calls 64 and 65 reuse slots 0 and 1 and the oldest one
        // held is call 2. Its pc ends in 02, and the newest, 65, ends in 41 hexadecimal.
        for (uint32_t s = 2; s < 66; ++s) g_callret_ring[s % kCallRetRing].pc = 0x80010000 + s;
        g_callret_ring[65 % kCallRetRing].cycle = 12;
        g_callret_ring[65 % kCallRetRing].func_end = 0x80010100;
    });
    const std::string dump = debug_test_ask("\"cmd\":\"callret_watch\",\"id\":4");
    EXPECT_EQ(dump.find("{\"id\":4,\"ok\":true,\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"total\":66,"
                        "\"entries\":[{\"cyc\":0,\"f\":0,\"pc\":\"0x80010002\","),
              0u);
    EXPECT_EQ(debug_test_count(dump, "{\"cyc\":"), 64);
    EXPECT_NE(dump.find(",{\"cyc\":12,\"f\":0,\"pc\":\"0x80010041\","), std::string::npos);
    const std::string tail = "\"last_func\":\"0x80010100\"}]}\n";
    // The newest call comes last, so its func_end value closes the reply.
    EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail);

    for (const char* disarm : {"\"disarm\":true", "\"disarm\":1"}) {
        // Armed again on each pass, so that both spellings of disarm have a window to clear.
        debug_test_on_emu([] { g_callret_lo = 1, g_callret_hi = 2; });
        EXPECT_EQ(debug_test_ask(std::string("\"cmd\":\"callret_watch\",\"id\":5,") + disarm),
                  "{\"id\":5,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n\n")
            << disarm;
        EXPECT_EQ(g_callret_hi, 0u);
    }
    EXPECT_EQ(debug_test_ask("\"cmd\":\"callret_watch\",\"id\":6,\"lo\":\"0\""),
              "{\"id\":6,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\",\"note\":\"disarmed "
              "(legacy lo=0 spelling; prefer disarm=true)\"}\n\n");
}

TEST(WatchedWrites, RecordedAccessesToTheListedAddresses) {
    uint32_t addrs[33] = {0x100, 0x104};
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    // A list of 33 addresses and a null list are refused with a nonzero result, while a null file
    // returns 0. The exact text compared at the end shows that the refused calls wrote nothing to
    // the stream.
    EXPECT_NE(debug_server_dump_watched_writes(f, addrs, 33), 0);
    EXPECT_NE(debug_server_dump_watched_writes(f, nullptr, 1), 0);
    EXPECT_EQ(debug_server_dump_watched_writes(nullptr, addrs, 2), 0);
    // The watch range has to cover both reads below, and the recorder must be armed before they
    // happen, or nothing would be recorded for the dump.
    frame_history_set_read_watch(0x100, 0x200);
    frame_history_arm_recorder(0);
    fake_guest_set_cycle(7);
    debug_server_trace_ram_read_watch(0x104, 9);
    debug_server_trace_ram_read_watch(0x108, 1);  // not listed
    // The coverage line counts both recorded reads, but only the one at 0x104 is on the list and
    // gets its own line, with the address in decimal: 260.
    EXPECT_EQ(debug_server_dump_watched_writes(f, addrs, 2), 0);
    // The memory stream's buffer pointer is dependable only after a flush or close, so text is
    // read after this. The buffer then belongs to the caller and is released with free.
    std::fclose(f);
    EXPECT_STREQ(text,
                 "{\"kind\":\"coverage\",\"total_writes\":0,\"retained_writes\":0}\n"
                 "{\"kind\":\"recorded_frame_coverage\",\"frame\":0,\"count\":2,\"overflow\":0}\n"
                 "{\"kind\":\"recorded_read\",\"i\":0,\"frame\":0,\"cycle\":7,\"addr\":260,\"new\":9,\"pc\":0,\"ra\":0}\n");
    std::free(text);
}

}  // namespace
