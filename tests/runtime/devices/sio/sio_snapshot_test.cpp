// The serial port's snapshot: layout and sections, a round trip in the middle of a card write,
// the older layouts, the model-dependent sizes and refusals that change nothing.
#include "runtime/devices/sio/sio_snapshot.h"
#include "sio_test_support.h"

namespace {

using namespace sio_test;
using Bytes = std::vector<uint8_t>;

// The plain layout, read from its end: two 6-byte motor maps at 545, two small-motor bytes at 557,
// two large-motor bytes at 559, then an 8-byte tail at 561, so 561 + 8 = 569. These offsets are
// written out by hand, so a change to the layout has to be repeated here.
constexpr uint32_t kPlainSize = 569;
constexpr uint32_t kTailAt = 561;
constexpr uint32_t kMotorMapAt = 545;
constexpr uint32_t kLiveDataIndexAt = 179;
constexpr uint32_t kSlot1DataIndexAt = 185 + 137;

// Asks for the size each time because it depends on the model selected at that moment; a fixed
// 569-byte buffer would not fit the model 2 layout.
Bytes snapshot() {
    Bytes out(sio_snapshot_bytes());
    sio_snapshot_write(out.data());
    return out;
}

// Stores the value low byte first, whatever the host's byte order: 33 becomes 21 00 00 00 in hex.
// There is no bounds check, so `at + 3` must lie inside the buffer.
void put_u32(Bytes& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

class SioSnapshot : public SioTest {
  protected:
    // The card write command for sector 5 with `data`, checksum included, in guest order.
    static Bytes write_bytes(const Bytes& data) {
        Bytes b = {0x81, 0x57, 0x00, 0x00, 0x00, 0x05};
        // The checksum covers the two sector bytes as well as the data, so it starts at 0 ^ 5 = 5.
        uint8_t sum = 0x00 ^ 0x05;
        for (uint8_t d : data) {
            b.push_back(d);
            sum ^= d;
        }
        // After the checksum, three zero bytes clock out the closing replies, the last of which is
        // the result. The whole command is 6 + 128 + 4 = 138 bytes.
        b.insert(b.end(), {sum, 0x00, 0x00, 0x00});
        return b;
    }

    // Replies and interrupt cycles of the remaining bytes of an open select period.
    static std::pair<Bytes, std::vector<uint64_t>> finish(const Bytes& rest) {
        // Drops the interrupts of the first half, so that only those raised by `rest` are
        // returned. Their cycles are absolute, so two runs compare equal only if both start at the
        // same cycle.
        device_harness::clear_irqs();
        Bytes replies;
        for (uint8_t b : rest) replies.push_back(send(b).rx);
        deselect();
        std::vector<uint64_t> at;
        for (const auto& irq : device_harness::irqs()) at.push_back(irq.cycle);
        return {replies, at};
    }
};

TEST_F(SioSnapshot, LayoutWithoutModels) {
    EXPECT_EQ(sio_snapshot_bytes(), kPlainSize);
    uint32_t ends[5] = {};
    EXPECT_EQ(sio_snapshot_section_ends(ends), kPlainSize);
    // Each entry is the offset just past a section, so the sections are 10, 28, 437, 58 and 36
    // bytes long.
    EXPECT_EQ(std::vector<uint32_t>(ends, ends + 5), (std::vector<uint32_t>{10, 38, 475, 533, 569}));
    EXPECT_EQ(sio_replay_snapshot_bytes(), 561u);
    // Each shorter length is a prefix of the full one: 565 lacks the lock and analog-device bytes,
    // 561 the whole tail, and 545 the motor state too. A length between two layouts, such as 553,
    // is refused.
    for (uint32_t length : {569u, 565u, 561u, 545u}) EXPECT_EQ(sio_snapshot_shape_ok(length), 1) << length;
    for (uint32_t length : {568u, 570u, 553u, 0u}) EXPECT_EQ(sio_snapshot_shape_ok(length), 0) << length;
}

// Saved halfway through the data of a card write: a fresh port restored from it gives the same
// bytes, finishes the write with the same replies at the same cycles and leaves the same card.
TEST_F(SioSnapshot, CardWriteHalfDoneRoundTrips) {
    const Bytes images = formatted_cards();
    insert_memory_cards(images, 3);
    sio_connect_pad(0);
    Bytes data(128);
    // The step 7 is odd, so all 128 values differ modulo 256 and a lost, repeated or shifted byte
    // changes the card.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
    const Bytes all = write_bytes(data);
    // Six command bytes and 64 of the 128 data bytes, which leaves the port with a half-filled
    // sector buffer and a running checksum.
    const size_t half = 6 + 64;
    select(0);
    for (size_t i = 0; i < half; ++i) send(all[i]);
    // Must be read before `finish`, which moves the clock on with every byte it sends.
    const uint64_t at = device_harness::cycles();
    const Bytes saved = snapshot();
    const Bytes rest(all.begin() + half, all.end());
    const auto original = finish(rest);
    Bytes card_after(kMemcardBytes);
    memcard_export_raw(0, card_after.data());

    // The first run has already written sector 5, so the cards are replaced by the untouched
    // images. The first 64 data bytes can then reach the card only through the snapshot.
    memcard_replay_end();
    sio_init();
    insert_memory_cards(images, 3);
    // Puts the clock back to the moment of saving; without this the interrupt cycles compared
    // below would differ by the length of the first run.
    device_harness::set_cycles(at);
    ASSERT_EQ(sio_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
    EXPECT_EQ(snapshot(), saved);
    const auto restored = finish(rest);
    EXPECT_EQ(restored.first, original.first);
    EXPECT_EQ(restored.second, original.second);
    EXPECT_EQ(restored.first.back(), 0x47);  // 'G': the write went through
    Bytes card_restored(kMemcardBytes);
    memcard_export_raw(0, card_restored.data());
    EXPECT_TRUE(card_restored == card_after);
}

TEST_F(SioSnapshot, JogconMotorStrengthIsTheOnlyThingNotCarried) {
    sio_connect_pad(0);
    sio_set_pad_type(0, kSioPadJogcon, 0x80, 0x80, 0x80, 0x80);
    exchange(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    // Maps every motor position to 0xFF. The pad was put in configuration mode by the command
    // before and leaves it with the one after.
    exchange(0, {0x01, 0x4D, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    exchange(0, {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    // The poll's motor byte 0x35 holds the command 3 in its high half and the strength 5 in its
    // low half.
    exchange(0, {0x01, 0x42, 0x00, 0x35, 0x00, 0x00, 0x00, 0x00, 0x00});
    int command = 0;
    ASSERT_EQ(sio_get_pad_jogcon_motor(0, &command, nullptr), 5);
    const Bytes saved = snapshot();
    ASSERT_EQ(sio_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
    // The bytes match although the strength is lost, because the strength has no place in the
    // snapshot; the next line reads it back as 0.
    EXPECT_EQ(snapshot(), saved);
    EXPECT_EQ(sio_get_pad_jogcon_motor(0, &command, nullptr), 0);
    EXPECT_EQ(command, 3);
}

TEST_F(SioSnapshot, OldestLayoutRestoresDefaultMotorsAndPads) {
    sio_connect_pad(0);
    sio_set_pad_type(0, kSioPadJogcon, 0x80, 0x80, 0x80, 0x80);  // analog device 2
    exchange(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    exchange(0, {0x01, 0x4D, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    exchange(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00});  // analog, locked
    ASSERT_EQ(sio_get_pad_mode_locked(0), 1);
    const Bytes saved = snapshot();
    // The first 545 bytes of a full snapshot serve as one of the oldest layout. The port still
    // holds the lock and analog device 2 at this point, so the read has to reset what the short
    // form lacks rather than leave it alone.
    ASSERT_EQ(sio_snapshot_read(saved.data(), 545), 1);
    const Bytes after = snapshot();
    for (uint32_t port = 0; port < 2; ++port) {
        const uint8_t* map = after.data() + kMotorMapAt + 6 * port;
        EXPECT_EQ(Bytes(map, map + 6), (Bytes{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF})) << port;
        EXPECT_EQ(after[557 + port], 0);  // small motor
        EXPECT_EQ(after[559 + port], 0);  // large motor
        EXPECT_EQ(after[kTailAt + 4 + port], 0) << "lock";
        EXPECT_EQ(after[kTailAt + 6 + port], 1) << "analog device";
    }
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0);
}

TEST_F(SioSnapshot, OutOfRangeFieldsAreRefusedAndChangeNothing) {
    const Bytes images = formatted_cards();
    insert_memory_cards(images, 3);
    sio_connect_pad(0);
    select(0);
    // Leaves a card write open with two data bytes taken, so a refused read that disturbed the
    // transfer would show in the comparison below.
    for (uint8_t b : {0x81, 0x57, 0x00, 0x00, 0x00, 0x05, 0x11, 0x22}) send(b);
    const Bytes good = snapshot();
    // Each case changes one byte of a good snapshot, so a refusal can only come from that field.
    // The per-port bytes are tried on both sides of the range: analog device 0 and 3 are refused,
    // leaving 1 and 2.
    const struct {
        const char* what;
        uint32_t at;
        uint8_t value;
    } cases[] = {
        {"card data index 200", kLiveDataIndexAt, 200},
        {"card data index 129", kLiveDataIndexAt, 129},
        {"slot context data index 200", kSlot1DataIndexAt, 200},
        {"card slot 2", 42, 2},
        {"pad reply index 9", 30, 9},
        {"motor command 0x10", kTailAt + 2, 0x10},
        {"lock 2", kTailAt + 5, 2},
        {"analog device 3", kTailAt + 7, 3},
        {"analog device 0", kTailAt + 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        bad[c.at] = c.value;
        EXPECT_EQ(sio_snapshot_validate(bad.data(), uint32_t(bad.size())), 0);
        EXPECT_EQ(sio_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
        // A read has to check everything before it stores anything; a field applied ahead of the
        // refusal would appear here.
        EXPECT_EQ(snapshot(), good);
    }
    EXPECT_EQ(sio_snapshot_validate(nullptr, kPlainSize), 0);
    Bytes edge = good;
    // 128 is the state after the last data byte and before the checksum, so the limit is inclusive
    // and 129 is the first bad value.
    edge[kLiveDataIndexAt] = 128;
    EXPECT_EQ(sio_snapshot_validate(edge.data(), uint32_t(edge.size())), 1);
}

// Pad-acknowledge model 2 carries 28 model bytes in the body and a 6-byte tail, and accepts
// nothing else.
TEST_F(SioSnapshot, AcknowledgeModelTwoHasItsOwnSize) {
    // Taken before the switch is set, to have a snapshot of the other model. The new model applies
    // only after `sio_init` below.
    const Bytes plain = snapshot();
    set_switch("PSX_INPUT_ROUTE_PAD_ACK_MODEL", "nymashock-1.32.1-dualshock");
    sio_init();
    EXPECT_EQ(sio_snapshot_bytes(), kTailAt + 28 + 6);
    EXPECT_EQ(sio_snapshot_validate(plain.data(), uint32_t(plain.size())), 0);
    EXPECT_EQ(sio_snapshot_shape_ok(kPlainSize), 0);
    const Bytes model = snapshot();
    EXPECT_EQ(sio_snapshot_read(model.data(), uint32_t(model.size())), 1);
    uint32_t sizes[5] = {};
    EXPECT_EQ(sio_source_survey_sizes(sizes), 0u);
    const struct {
        const char* what;
        uint32_t at;
        uint32_t value;
    } cases[] = {{"pulse 33", kTailAt, 33}, {"timed 2", kTailAt + 4, 2}, {"lock 2", kTailAt + 20, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = model;
        // The fields tried below this offset are four bytes wide and are written whole; the lock
        // at +20 is a single byte, and a wider store would also overwrite its neighbours.
        if (c.at < kTailAt + 8) {
            put_u32(bad, c.at, c.value);
        } else {
            bad[c.at] = uint8_t(c.value);
        }
        EXPECT_EQ(sio_snapshot_validate(bad.data(), uint32_t(bad.size())), 0);
    }
}

}  // namespace
