/*
 * Pins down the wire format by encoding messages, decoding them and damaging them by hand. A
 * datagram is a key, a type, a session id and a body, closed by a four-byte checksum over all that
 * precedes it; a match-key tag can follow that. The hand-damaged cases often repair the checksum
 * first, so that the decoder has to reject the edited field itself. Sizes are written as numbers,
 * so a change of layout shows up as a failed length. The input ring, which stores entries by tick,
 * is tested at the end.
 */
#include "net/dnet_proto.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// On the wire the key comes first, low byte first, as 54 45 4E 44.
constexpr uint32_t K = DNET_PROTOCOL_KEY;
constexpr uint32_t S = 0x1234;

// The fill writes length bytes into the payload, so length must not exceed 32 here. The test for
// 33 builds a valid entry and raises its length afterwards.
DNetInputEntry entry(uint32_t tick, uint16_t length, uint8_t fill = 0xA5) {
    DNetInputEntry e{};
    e.tick = tick;
    e.length = length;
    std::memset(e.payload, fill, length);
    e.valid = 1;
    return e;
}

// Rewrites the trailer after a hand edit so only the edited rule is tested.
void retrail(uint8_t* buf, int len) {
    // The trailer is the last four bytes and sums all bytes before it, so len must already count
    // the trailer.
    const uint32_t c = dnet_proto_checksum(buf, static_cast<size_t>(len - 4));
    std::memcpy(buf + len - 4, &c, 4);
}

TEST(DnetProto, ChecksumIsFnv1a) {
    // Published FNV-1a 32-bit values.
    EXPECT_EQ(dnet_checksum("", 0), 0x811C9DC5u);
    EXPECT_EQ(dnet_checksum("a", 1), 0xE40C292Cu);
    EXPECT_EQ(dnet_checksum("foobar", 6), 0xBF9CF968u);
}

TEST(DnetProto, HelloFailsOnAnyChangedByte) {
    uint8_t buf[DNET_PROTO_MAX_DATAGRAM];
    const int n = dnet_proto_encode_hello(buf, sizeof buf, K, S, 1, 2, 4, 2);
    // Ten bytes of key, type and session id, four bytes of body and four of trailer.
    ASSERT_EQ(n, 18);
    // Key, type, session id and the slot byte as laid out by hand.
    const uint8_t head[] = {0x54, 0x45, 0x4E, 0x44, 1, 0, 0x34, 0x12, 0, 0, 1, 2, 4, 2};
    EXPECT_EQ(std::memcmp(buf, head, sizeof head), 0);
    DNetMsg m;
    ASSERT_EQ(dnet_proto_decode(buf, n, K, &m), 0);
    EXPECT_EQ(m.type, DNET_MSG_HELLO);
    EXPECT_EQ(m.session_id, S);
    EXPECT_EQ(m.slot, 1);
    EXPECT_EQ(m.hello_seats, 2);
    EXPECT_EQ(m.hello_delay, 4);
    EXPECT_EQ(m.hello_version, 2);
    // Flips one bit at every position, trailer included, so no byte of the message can change
    // unnoticed.
    for (int i = 0; i < n; ++i) {
        uint8_t bad[18];
        std::memcpy(bad, buf, sizeof bad);
        bad[i] ^= 0x40;
        EXPECT_EQ(dnet_proto_decode(bad, n, K, &m), -1) << i;
    }
    EXPECT_EQ(dnet_proto_decode(buf, n, K + 1, &m), -1);
    EXPECT_EQ(dnet_proto_decode(buf, 13, K, &m), -1);
    EXPECT_EQ(dnet_proto_encode_hello(buf, 19, K, S, 1, 2, 4, 2), -1);
}

TEST(DnetProto, InputBundleLimits) {
    std::vector<DNetInputEntry> e;
    for (uint32_t t = 0; t < 22; ++t) e.push_back(entry(100 + t, 32, static_cast<uint8_t>(t)));
    uint8_t buf[DNET_PROTO_MAX_DATAGRAM];
    const int n = dnet_proto_encode_input(buf, sizeof buf, K, S, 3, 7, 99, e.data(), 21);
    // An entry takes 4 bytes of tick, 2 of length and its payload, here 38 in all. 21 entries make
    // 798, and the fixed fields with the trailer add 22.
    ASSERT_EQ(n, 820);
    EXPECT_EQ(dnet_proto_encode_input(buf, sizeof buf, K, S, 3, 7, 99, e.data(), 22), -1);
    // One byte less than the message needs is refused rather than written in part.
    EXPECT_EQ(dnet_proto_encode_input(buf, 819, K, S, 3, 7, 99, e.data(), 21), -1);
    EXPECT_EQ(dnet_proto_encode_input(buf, sizeof buf, K, S, 3, 7, 99, e.data(), 0), -1);
    DNetInputEntry too_long = entry(1, 32);
    too_long.length = 33;
    EXPECT_EQ(dnet_proto_encode_input(buf, sizeof buf, K, S, 3, 7, 99, &too_long, 1), -1);

    DNetMsg m;
    ASSERT_EQ(dnet_proto_decode(buf, n, K, &m), 0);
    EXPECT_EQ(m.entry_count, 21);
    EXPECT_EQ(m.epoch, 7);
    EXPECT_EQ(m.ack_tick, 99u);
    EXPECT_EQ(m.ack_word_count, 0);
    // The ticks start at 100 and the fill equals the index, so the last entry holds tick 120 and
    // bytes of 20.
    EXPECT_EQ(m.entries[20].tick, 120u);
    EXPECT_EQ(m.entries[20].payload[31], 20);
    EXPECT_EQ(m.entries[20].valid, 1);
}

TEST(DnetProto, InputAckVectorMustEndAtTheTrailer) {
    const DNetInputEntry e[2] = {entry(5, 8), entry(6, 0)};
    const uint32_t words[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint8_t plain[256], acks[256];
    const int base = dnet_proto_encode_input(plain, sizeof plain, K, S, 0, 0, 6, e, 2);
    const int n = dnet_proto_encode_input_acks(acks, sizeof acks, K, S, 0, 0, 6, e, 2, words, 8);
    // The vector adds one count byte and eight words of four bytes. A plain bundle has neither,
    // which is why it decodes with a word count of 0.
    ASSERT_EQ(n, base + 33);
    DNetMsg m;
    ASSERT_EQ(dnet_proto_decode(acks, n, K, &m), 0);
    EXPECT_EQ(m.ack_word_count, 8);
    EXPECT_EQ(m.ack_words[7], 8u);
    // A vector of 2 or 9 words is refused, while 3 and 8 are accepted.
    EXPECT_EQ(dnet_proto_encode_input_acks(acks, sizeof acks, K, S, 0, 0, 6, e, 2, words, 2), -1);
    EXPECT_EQ(dnet_proto_encode_input_acks(acks, sizeof acks, K, S, 0, 0, 6, e, 2, words, 9), -1);
    EXPECT_EQ(dnet_proto_encode_input_acks(acks, n - 1, K, S, 0, 0, 6, e, 2, words, 8), -1);

    const int k3 = dnet_proto_encode_input_acks(acks, sizeof acks, K, S, 0, 0, 6, e, 2, words, 3);
    ASSERT_GT(k3, 0);
    // The count byte sits where the plain bundle has its trailer, right after the last entry. Base
    // is 22 + 14 + 6 = 42, so the count is at offset 38.
    const int count_at = base - 4;
    for (uint8_t k : {2, 4, 9}) {
        uint8_t bad[256];
        std::memcpy(bad, acks, static_cast<size_t>(k3));
        // The datagram carries three words. A count of 4 would run into the trailer, and a count
        // of 2 would leave four bytes over.
        bad[count_at] = k;
        retrail(bad, k3);
        EXPECT_EQ(dnet_proto_decode(bad, k3, K, &m), -1) << int(k);
    }
    // One stray byte after the words: misaligned end.
    uint8_t longer[256];
    std::memcpy(longer, acks, static_cast<size_t>(k3 - 4));
    longer[k3 - 4] = 0;
    retrail(longer, k3 + 1);
    EXPECT_EQ(dnet_proto_decode(longer, k3 + 1, K, &m), -1);
}

TEST(DnetProto, RollbackEpochTag) {
    uint8_t buf[64];
    const int n = dnet_proto_encode_rb_resolved(buf, sizeof buf, K, S, 1, 777);
    // Sixteen bytes of header and body and four of trailer. An untagged record like this one
    // decodes as epoch 0.
    ASSERT_EQ(n, 20);
    DNetMsg m;
    ASSERT_EQ(dnet_proto_decode(buf, n, K, &m), 0);
    EXPECT_EQ(m.epoch, 0);
    EXPECT_EQ(m.rb_resolved_tick, 777u);
    const int t = dnet_proto_tag_rb_epoch(buf, n, sizeof buf, 0xBEEF);
    // The tag puts two epoch bytes after the body and moves the trailer behind them, so 20 becomes
    // 22.
    ASSERT_EQ(t, 22);
    ASSERT_EQ(dnet_proto_decode(buf, t, K, &m), 0);
    EXPECT_EQ(m.epoch, 0xBEEF);
    EXPECT_EQ(m.rb_resolved_tick, 777u);
    // After the 16 bytes there may be nothing or a two-byte epoch. One or three extra bytes fail
    // even though the trailer sums.
    for (int extra : {1, 3}) {
        uint8_t bad[64];
        std::memcpy(bad, buf, 16);
        std::memset(bad + 16, 0, static_cast<size_t>(extra));
        retrail(bad, 16 + extra + 4);
        EXPECT_EQ(dnet_proto_decode(bad, 16 + extra + 4, K, &m), -1) << extra;
    }
    // The tagged record needs 22 bytes, and 21 are offered.
    EXPECT_EQ(dnet_proto_tag_rb_epoch(buf, 20, 21, 1), -1);
    EXPECT_EQ(dnet_proto_tag_rb_epoch(buf, 13, 64, 1), -1);
}

TEST(DnetProto, StateChunkModsetAndSealRowLimits) {
    uint8_t buf[DNET_PROTO_MAX_DATAGRAM + 64];
    uint8_t data[1121];
    for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 7);
    DNetMsg m;
    // A chunk carries at most 1120 data bytes with 30 bytes around them. Offset 2240 is where a
    // third full chunk would start.
    ASSERT_EQ(dnet_proto_encode_state_chunk(buf, DNET_PROTO_MAX_DATAGRAM, K, S, 2, 9, 2240, data, 1120), 1150);
    ASSERT_EQ(dnet_proto_decode(buf, 1150, K, &m), 0);
    EXPECT_EQ(m.chunk_length, 1120);
    EXPECT_EQ(m.chunk_offset, 2240u);
    EXPECT_EQ(std::memcmp(m.chunk, data, 1120), 0);
    EXPECT_EQ(dnet_proto_encode_state_chunk(buf, sizeof buf, K, S, 2, 9, 0, data, 1121), -1);

    const std::string t1023(1023, 'm'), t1024(1024, 'n'), t2000(2000, 'o');
    int n = dnet_proto_encode_modset(buf, DNET_PROTO_MAX_DATAGRAM, K, S, 1, t1023.c_str());
    ASSERT_EQ(n, 18 + 1023);
    ASSERT_EQ(dnet_proto_decode(buf, n, K, &m), 0);
    EXPECT_EQ(std::string(m.modset_text), t1023);
    // The encoder cuts a long text at 1024 characters, and the decoder accepts no more than 1023.
    // An oversized text therefore fails on arrival instead of passing as a shortened one.
    for (const std::string* t : {&t1024, &t2000}) {
        n = dnet_proto_encode_modset(buf, sizeof buf, K, S, 1, t->c_str());
        ASSERT_EQ(n, 18 + 1024);
        EXPECT_EQ(dnet_proto_decode(buf, n, K, &m), -1);
    }
    n = dnet_proto_encode_modset_ack(buf, sizeof buf, K, S, 1, 5, std::string(95, 'a').c_str());
    ASSERT_EQ(dnet_proto_decode(buf, n, K, &m), 0);
    EXPECT_EQ(m.answer_byte, 5);
    EXPECT_EQ(std::strlen(m.answer_text), 95u);
    // The answer text follows the same pattern with a limit of 95 characters.
    n = dnet_proto_encode_modset_ack(buf, sizeof buf, K, S, 1, 5, std::string(96, 'a').c_str());
    EXPECT_EQ(dnet_proto_decode(buf, n, K, &m), -1);
    // A null text is sent as an empty one, leaving just the 18 fixed bytes.
    EXPECT_EQ(dnet_proto_encode_modset(buf, sizeof buf, K, S, 1, nullptr), 18);

    uint8_t rows[30 * 9];
    for (size_t i = 0; i < sizeof rows; ++i) rows[i] = static_cast<uint8_t>(i);
    // Thirty rows are offered and 24 are sent without an error, so a caller with more rows has to
    // split them. The size is 34 + 24 * 9 = 250.
    n = dnet_proto_encode_rb_seal_rows(buf, sizeof buf, K, S, 1, 11, 12, 13, 4, 500, rows, 30);
    ASSERT_EQ(n, 34 + 24 * 9);
    ASSERT_EQ(dnet_proto_decode(buf, n, K, &m), 0);
    EXPECT_EQ(m.rb_row_count, 24);
    EXPECT_EQ(m.rb_commit_tick, 500u);
    EXPECT_EQ(m.rb_rows[23][8], rows[23 * 9 + 8]);
    // A row count with no rows behind it is an error.
    EXPECT_EQ(dnet_proto_encode_rb_seal_rows(buf, sizeof buf, K, S, 1, 11, 12, 13, 4, 500, nullptr, 1), -1);
}

// Every message type survives its encoder and the decoder with its fields.
TEST(DnetProto, EveryTypeRoundTrips) {
    uint8_t buf[DNET_PROTO_MAX_DATAGRAM];
    DNetMsg m;
    // Decodes into the shared m, so the checks on one message must come before the next call. An
    // encoder failure is reported here and never reaches the decoder.
    auto dec = [&](int n) {
        EXPECT_GT(n, 0);
        return n > 0 && dnet_proto_decode(buf, n, K, &m) == 0;
    };
    ASSERT_TRUE(dec(dnet_proto_encode_ready(buf, 18, K, S, 3)));
    EXPECT_EQ(m.slot, 3);
    ASSERT_TRUE(dec(dnet_proto_encode_bye(buf, 18, K, S, 4)));
    EXPECT_EQ(m.type, DNET_MSG_BYE);
    ASSERT_TRUE(dec(dnet_proto_encode_start(buf, 20, K, S, 42)));
    EXPECT_EQ(m.start_tick, 42u);
    ASSERT_TRUE(dec(dnet_proto_encode_delay_sync(buf, 24, K, S, 6, 114)));
    EXPECT_EQ(m.delay, 6);
    EXPECT_EQ(m.delay_tick, 114u);
    ASSERT_TRUE(dec(dnet_proto_encode_input_confirm(buf, 28, K, S, 2, 0x1234, 50, 0xDEADBEEF)));
    EXPECT_EQ(m.epoch, 0x1234);
    EXPECT_EQ(m.confirm_checksum, 0xDEADBEEFu);
    ASSERT_TRUE(dec(dnet_proto_encode_state_begin(buf, 32, K, S, 1, 5, 2, 77, 8388608, 0xABCD)));
    EXPECT_EQ(m.state_op, 5);
    EXPECT_EQ(m.size, 8388608u);
    ASSERT_TRUE(dec(dnet_proto_encode_state_ack(buf, 26, K, S, 1, 77, 3360)));
    EXPECT_EQ(m.acked_bytes, 3360u);
    ASSERT_TRUE(dec(dnet_proto_encode_state_probe_ex(buf, 28, K, S, 0, 1, 2, 0x06, 100, 5)));
    EXPECT_EQ(m.probe_skip_mask, 0x06);
    ASSERT_TRUE(dec(dnet_proto_encode_state_probe_reply(buf, 28, K, S, 1, 1, 2, 1, 100, 5)));
    EXPECT_EQ(m.probe_match, 1);
    ASSERT_TRUE(dec(dnet_proto_encode_state_probe_done(buf, 28, K, S, 0, 1, 2, 100, 5)));
    EXPECT_EQ(m.type, DNET_MSG_STATE_PROBE_DONE);
    ASSERT_TRUE(dec(dnet_proto_encode_sio_multi_xfer(buf, 24, K, S, 1, 9, 0x01020304, 7, 8)));
    EXPECT_EQ(m.sio_b, 0x01020304u);
    EXPECT_EQ(m.sio_d, 8);
    ASSERT_TRUE(dec(dnet_proto_encode_rb_sync(buf, 36, K, S, 1, 1, 2, 3, 4, 5, 6, 7)));
    // The sync record has four words followed by three bytes: 1 to 4 go to rb_words and 5 to 7 to
    // rb_bytes.
    EXPECT_EQ(m.rb_words[3], 4u);
    EXPECT_EQ(m.rb_bytes[2], 7);
    const uint32_t w6[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(dec(dnet_proto_encode_rb_baseline(buf, 40, K, S, 1, w6)));
    EXPECT_EQ(m.rb_words[5], 6u);
    ASSERT_TRUE(dec(dnet_proto_encode_rb_post(buf, 32, K, S, 1, 9, 8, 7, 6, 1)));
    EXPECT_EQ(m.rb_post_flag, 1);
    EXPECT_EQ(m.rb_words[3], 6u);
    ASSERT_TRUE(dec(dnet_proto_encode_rb_frame_commit(buf, 24, K, S, 1, 600, 0x55)));
    EXPECT_EQ(m.rb_commit_digest, 0x55u);
    // The rollback control types include sync and resolved but not the mod-set or the probe
    // messages.
    EXPECT_TRUE(dnet_proto_is_rb_control(DNET_MSG_RB_SYNC) && dnet_proto_is_rb_control(DNET_MSG_RB_RESOLVED));
    EXPECT_FALSE(dnet_proto_is_rb_control(DNET_MSG_MODSET) || dnet_proto_is_rb_control(DNET_MSG_STATE_PROBE_DONE));
    // Undefined types fail even with a good trailer.
    for (uint16_t type : {0, 15, 19, 28}) {
        const int n = dnet_proto_encode_rb_sync(buf, 36, K, S, 1, 1, 2, 3, 4, 5, 6, 7);
        // The type is the two-byte field after the four-byte key. With the trailer redone, the
        // type is the one thing left to reject.
        std::memcpy(buf + 4, &type, 2);
        retrail(buf, n);
        EXPECT_EQ(dnet_proto_decode(buf, n, K, &m), -1) << type;
    }
}

TEST(DnetProto, MatchKeyTagCoversEveryByte) {
    uint8_t key[DNET_MATCH_KEY_BYTES], other[DNET_MATCH_KEY_BYTES];
    for (int i = 0; i < DNET_MATCH_KEY_BYTES; ++i) {
        key[i] = static_cast<uint8_t>(i);
        other[i] = static_cast<uint8_t>(i + 1);
    }
    uint8_t buf[DNET_PROTO_MAX_TAGGED];
    const int n = dnet_proto_encode_hello(buf, sizeof buf, K, S, 1, 2, 3, 2);
    const int t = dnet_proto_tag_append(buf, n, sizeof buf, key);
    // The tag is 16 bytes long, and verify returns the length without it, ready to pass to the
    // decoder.
    ASSERT_EQ(t, n + 16);
    EXPECT_EQ(dnet_proto_tag_verify(buf, t, key), n);
    EXPECT_EQ(dnet_proto_tag_verify(buf, t, other), -1);
    // The loop runs over the datagram and the tag alike, so a one-bit change in either is caught.
    for (int i = 0; i < t; ++i) {
        uint8_t bad[DNET_PROTO_MAX_TAGGED];
        std::memcpy(bad, buf, static_cast<size_t>(t));
        bad[i] ^= 1;
        EXPECT_EQ(dnet_proto_tag_verify(bad, t, key), -1) << i;
    }
    // A frame that was never tagged does not verify, even though its own trailer is right.
    EXPECT_EQ(dnet_proto_tag_verify(buf, n, key), -1);
    EXPECT_EQ(dnet_proto_tag_append(buf, n, n + 15, key), -1);
    // The 1,200-byte limit holds for the datagram before its tag.
    uint8_t big[DNET_PROTO_MAX_TAGGED + 1] = {};
    // The zero-filled buffer is no valid message, yet it gets a tag: append looks at the length
    // and leaves the contents to the decoder.
    EXPECT_EQ(dnet_proto_tag_append(big, DNET_PROTO_MAX_DATAGRAM, sizeof big, key), DNET_PROTO_MAX_TAGGED);
    EXPECT_EQ(dnet_proto_tag_append(big, DNET_PROTO_MAX_DATAGRAM + 1, sizeof big, key), -1);
    EXPECT_EQ(dnet_proto_tag_verify(big, DNET_PROTO_MAX_TAGGED + 1, key), -1);
}

// What can be checked without the key: this session's header and a trailer
// that sums; any changed byte of the header or the body fails it.
TEST(DnetProto, PlausibleFramesCarryTheKeySessionAndTrailer) {
    uint8_t buf[DNET_PROTO_MAX_TAGGED];
    const int n = dnet_proto_encode_hello(buf, sizeof buf, K, S, 1, 2, 3, 2);
    EXPECT_EQ(dnet_proto_frame_plausible(buf, n, K, S), 1);
    EXPECT_EQ(dnet_proto_frame_plausible(buf, n, K + 1, S), 0);
    EXPECT_EQ(dnet_proto_frame_plausible(buf, n, K, S + 1), 0);
    // The trailer is part of the loop too. This test needs no match key, so it can refuse a frame
    // but cannot prove who sent it.
    for (int i = 0; i < n; ++i) {
        uint8_t bad[DNET_PROTO_MAX_TAGGED];
        std::memcpy(bad, buf, static_cast<size_t>(n));
        bad[i] ^= 0x10;
        EXPECT_EQ(dnet_proto_frame_plausible(bad, n, K, S), 0) << i;
    }
    EXPECT_EQ(dnet_proto_frame_plausible(buf, DNET_PROTO_MIN_DATAGRAM - 1, K, S), 0);
    EXPECT_EQ(dnet_proto_frame_plausible(nullptr, n, K, S), 0);
}

TEST(DnetProto, InputRingAnswersOnlyForItsStoredTick) {
    DNetInputRing ring;
    dnet_ring_clear(&ring);
    EXPECT_EQ(dnet_ring_highest_valid(&ring), 0u);
    // Ticks 5 and 133 are 128 apart and share a place in the ring. Storing 133 replaces 5, and
    // asking for 5 must then fail rather than return the entry of 133.
    DNetInputEntry e5 = entry(5, 1, 5), e133 = entry(133, 1, 133), out{};
    dnet_ring_store(&ring, &e5);
    dnet_ring_store(&ring, &e133);
    EXPECT_EQ(dnet_ring_get(&ring, 5, &out), 0);
    ASSERT_EQ(dnet_ring_get(&ring, 133, &out), 1);
    EXPECT_EQ(out.payload[0], 133);
    DNetInputEntry invalid = entry(7, 0);
    invalid.valid = 0;
    dnet_ring_store(&ring, &invalid);
    // The output pointer may be null when just the presence of a tick matters.
    EXPECT_EQ(dnet_ring_get(&ring, 7, nullptr), 0);

    dnet_ring_clear(&ring);
    DNetInputEntry e7 = entry(7, 0), e3 = entry(3, 0);
    dnet_ring_store(&ring, &e7);
    dnet_ring_store(&ring, &e3);
    // The answer is the highest tick and not the latest one stored, since 3 went in after 7.
    EXPECT_EQ(dnet_ring_highest_valid(&ring), 7u);
    // A null ring is ignored on store and reads as empty.
    dnet_ring_store(nullptr, &e7);
    EXPECT_EQ(dnet_ring_get(nullptr, 7, &out), 0);
}

}  // namespace
