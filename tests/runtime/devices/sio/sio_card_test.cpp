// Memory cards through the port: read, write and identify with FLAG, checksum and end codes,
// dropped selects, the reference card model, the present hold and the hand-off log.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "tools/disckit/disc_fixtures.h"
#include "sio_test_support.h"

namespace {

using namespace sio_test;
using Bytes = std::vector<uint8_t>;

Bytes read_reply(uint8_t flag, uint16_t sector, const Bytes& data, uint8_t checksum, uint8_t end) {
    Bytes b = {0xFF, flag, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, uint8_t(sector >> 8), uint8_t(sector)};
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(checksum);
    b.push_back(end);
    return b;
}

Bytes write_command(uint16_t sector, const Bytes& data, uint8_t checksum) {
    Bytes b = {0x81, 0x57, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    b.insert(b.end(), data.begin(), data.end());
    b.insert(b.end(), {checksum, 0x00, 0x00, 0x00});
    return b;
}

Bytes write_reply(uint8_t flag, uint16_t sector, uint8_t end) {
    Bytes b = {0xFF, flag, 0x5A, 0x5D, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    b.insert(b.end(), 127 + 1, 0x00);
    b.insert(b.end(), {0x5C, 0x5D, end});
    return b;
}

Bytes header_frame() {
    Bytes b(128, 0x00);
    b[0] = 0x4D;
    b[1] = 0x43;
    b[127] = 0x0E;
    return b;
}

// 128 bytes of 0x11 XOR to zero, so the checksum is MSB xor LSB.
const Bytes kElevens(128, 0x11);

Bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class SioCard : public SioTest {
  protected:
    static Bytes rx(const Bytes& sent, int port = 0) { return rx_of(exchange(port, sent)); }
    static uint8_t flag_now() { return rx({0x81, 0x52, 0x00})[1]; }
};

TEST_F(SioCard, ReadOfAFormattedHeaderSectorEndsGood) {
    insert_memory_cards(formatted_cards(), 1);
    const uint32_t done = sio_get_mc_read_done();
    const std::vector<Byte> bytes = exchange(0, read_command(0));
    EXPECT_EQ(rx_of(bytes), read_reply(0x08, 0, header_frame(), 0x00, 'G'));
    EXPECT_EQ(acks_of(bytes), all_but_last(140));
    EXPECT_EQ(sio_card_protocol_active(), 0);
    EXPECT_EQ(sio_get_mc_read_done() - done, 1u);
}

TEST_F(SioCard, EachPortReadsItsOwnSlot) {
    Bytes images = formatted_cards();
    images[kMemcardBytes + 0] = 0x12;  // card 2's header differs
    insert_memory_cards(images, 3);
    EXPECT_EQ(rx(read_command(0), 0)[10], 0x4D);
    EXPECT_EQ(rx(read_command(0), 1)[10], 0x12);
    memcard_replay_end();
    insert_memory_cards(images, 1);
    const std::vector<Byte> empty = exchange(1, {0x81, 0x52});
    EXPECT_FALSE(empty[0].ack);  // no card in slot 2: the address byte is not acknowledged
}

TEST_F(SioCard, WriteWithAWrongChecksumEndsBadAndLeavesTheImage) {
    insert_memory_cards(formatted_cards(), 1);
    Bytes before(kMemcardBytes), after(kMemcardBytes);
    ASSERT_EQ(memcard_export_raw(0, before.data()), 0);
    const std::vector<Byte> bytes = exchange(0, write_command(5, kElevens, 0x04));  // 0x05 expected
    EXPECT_EQ(rx_of(bytes), write_reply(0x08, 5, 'N'));
    EXPECT_EQ(acks_of(bytes), all_but_last(138));
    ASSERT_EQ(memcard_export_raw(0, after.data()), 0);
    EXPECT_EQ(before, after);
    EXPECT_EQ(flag_now(), 0x00);  // any finished write clears the flag
}

TEST_F(SioCard, GoodWriteReachesTheFileAtOnceAndClearsTheFlag) {
    disc_fixtures::TempDir dir;
    memcard_init_slots(dir.path().c_str(), nullptr);
    ASSERT_EQ(memcard_is_present(0), 1);
    const std::string path = (dir / "card1.mcd").string();
    EXPECT_EQ(flag_now(), 0x08);

    const std::vector<Byte> bytes = exchange(0, write_command(0x0103, kElevens, 0x02));
    EXPECT_EQ(rx_of(bytes), write_reply(0x08, 0x0103, 'G'));
    const Bytes file = file_bytes(path);
    ASSERT_EQ(file.size(), size_t(kMemcardBytes));
    EXPECT_EQ(Bytes(file.begin() + 0x0103 * 128, file.begin() + 0x0104 * 128), kElevens);

    EXPECT_EQ(rx(read_command(0x0103)), read_reply(0x00, 0x0103, kElevens, 0x02, 'G'));
}

TEST_F(SioCard, SectorsPastTheCardEndWithFF) {
    insert_memory_cards(formatted_cards(), 1);
    EXPECT_EQ(rx(read_command(0x0400)), read_reply(0x08, 0x0400, Bytes(128, 0xFF), 0x04, 0xFF));
    EXPECT_EQ(rx(write_command(0x0400, kElevens, 0x04)).back(), 0xFF);
}

TEST_F(SioCard, IdentifyAnswersWithoutTheAcknowledgePair) {
    insert_memory_cards(formatted_cards(), 1);
    const std::vector<Byte> bytes = exchange(0, {0x81, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(rx_of(bytes), (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    EXPECT_EQ(acks_of(bytes), all_but_last(8));
}

TEST_F(SioCard, UnknownCommandIsRefusedWithoutAck) {
    insert_memory_cards(formatted_cards(), 1);
    const std::vector<Byte> bytes = exchange(0, {0x81, 0x99, 0x00});
    EXPECT_EQ(rx_of(bytes), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(acks_of(bytes), (std::vector<bool>{true, false, false}));
}

TEST_F(SioCard, DroppedSelectMidReadLeavesTheCardIdleWithItsFlag) {
    insert_memory_cards(formatted_cards(), 1);
    exchange(0, write_command(1, kElevens, 0x01));
    const Bytes sent = read_command(0);
    exchange(0, Bytes(sent.begin(), sent.begin() + 20));
    EXPECT_EQ(sio_card_protocol_active(), 0);
    EXPECT_EQ(rx(read_command(0)), read_reply(0x00, 0, header_frame(), 0x00, 'G'));
}

// A card that cannot be saved: every write ends bad and the next command's
// FLAG shows the write error (bit 2), the failure is printed once however
// many sectors the game writes, and a save that works again clears both.
TEST_F(SioCard, FailedSaveEndsTheWriteBadAndIsReportedOnce) {
    disc_fixtures::TempDir dir;
    const std::string folder = (dir / "cards").string();
    memcard_init_slots(folder.c_str(), nullptr);
    ASSERT_EQ(memcard_is_present(0), 1);
    std::filesystem::remove_all(folder);  // nowhere to publish the new image
    testing::internal::CaptureStderr();
    for (uint16_t sector = 2; sector < 7; ++sector)
        EXPECT_EQ(rx(write_command(sector, kElevens, uint8_t(sector))).back(), 'N') << sector;
    const std::string failed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcard_last_flush_result(0), -1);
    EXPECT_EQ(std::count(failed.begin(), failed.end(), '\n'), 1) << failed;
    EXPECT_NE(failed.find("[memcard] could not save " + folder + "/card1.mcd: "), std::string::npos) << failed;
    int dirty = 0;
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 1);
    const Bytes read = rx(read_command(2));
    EXPECT_EQ(read[1], 0x04) << "the write error shows in the FLAG";
    EXPECT_EQ(read[10], 0x11);  // the card in memory keeps the data

    std::filesystem::create_directories(folder);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rx(write_command(7, kElevens, 0x07)).back(), 'G');
    const std::string saved = testing::internal::GetCapturedStderr();
    EXPECT_NE(saved.find("[memcard] card 1 saved to " + folder + "/card1.mcd again"), std::string::npos) << saved;
    EXPECT_EQ(flag_now(), 0x00);
    EXPECT_EQ(file_bytes(folder + "/card1.mcd").size(), size_t(kMemcardBytes));
}

TEST_F(SioCard, ReferenceModelEchoesBytesAndHoldsTheEndUntilDeselect) {
    set_switch("PSX_INPUT_ROUTE_CARD_MODEL", "nymashock-1.29.0");
    sio_init();
    insert_memory_cards(formatted_cards(), 1);
    Bytes data(128);
    for (int i = 0; i < 128; ++i) data[i] = uint8_t(i);  // XOR of 0..127 is 0
    Bytes sent = write_command(7, data, 0x07);
    sent.push_back(0x00);
    const std::vector<Byte> bytes = exchange(0, sent);
    const Bytes got = rx_of(bytes);
    EXPECT_EQ(got[5], 0x00);    // the MSB echoed at the LSB
    EXPECT_EQ(got[7], 0x00);    // data byte 0 echoed at data byte 1
    EXPECT_EQ(got[133], 0x7E);  // data byte 126 echoed at data byte 127
    EXPECT_EQ(got[134], 0x7F);  // data byte 127 echoed at the checksum
    EXPECT_EQ(got[137], 'G');
    EXPECT_EQ(got[138], 0xFF);  // the transaction stays dead until the select drops
    EXPECT_FALSE(bytes[138].ack);
    EXPECT_EQ(flag_now(), 0x00);
    const Bytes read = rx(read_command(7));
    EXPECT_EQ(Bytes(read.begin() + 10, read.begin() + 138), data);
}

TEST_F(SioCard, PresentHoldFollowsProgressOfAnOpenExchange) {
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    insert_memory_cards(formatted_cards(), 1);
    select(0);
    send(0x81);
    send(0x52);
    EXPECT_EQ(sio_hold_present_for_card(), 1);  // arms on progress
    device_harness::advance_cycles(5644800 - 1);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    device_harness::advance_cycles(1);
    EXPECT_EQ(sio_hold_present_for_card(), 0);  // ten silent NTSC frames
    send(0x00);
    EXPECT_EQ(sio_hold_present_for_card(), 1);  // new progress re-arms
    device_harness::advance_cycles(5644800);
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    deselect();
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    select(0);  // an exchange after the drop arms afresh, not from the stale cycle
    send(0x81);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
}

TEST_F(SioCard, HandoffLogFollowsTheKernelsCardProbe) {
    insert_memory_cards(formatted_cards(), 1);
    uint32_t index = 0, count = 0;
    sio_get_card_handoff(&index, &count);
    const uint32_t start = count;
    select(0);
    send(0x81);
    send(0x52);
    deselect();  // the probe gives up after 81 52
    sio_card_handoff_on_imask(0x00, 0x80);
    sio_card_handoff_on_imask(0x80, 0x00);
    const SioCardHandoffEvent* ring = sio_get_card_handoff(&index, &count);
    ASSERT_EQ(count - start, 7u);
    EXPECT_EQ(sio_card_handoff_armed(), 1);
    const uint8_t kinds[7] = {4, 5, 4, 5, 1, 2, 3};
    const uint8_t bytes[7] = {0x81, 0, 0x52, 0, 0x52, 0, 0};
    for (uint32_t i = 0; i < 7; ++i) {
        const SioCardHandoffEvent& e = ring[(start + i) % sio_card_handoff_cap()];
        EXPECT_EQ(e.kind, kinds[i]) << i;
        EXPECT_EQ(e.byte, bytes[i]) << i;
    }
}

}  // namespace
