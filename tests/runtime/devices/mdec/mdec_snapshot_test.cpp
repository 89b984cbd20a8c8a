// Snapshot: sizes, a restored half-delivered command, round trips, refusal of malformed
// images without any change, the colour age across clocks and versions, the reference
// model's tail, and the diagnostic views.
#include "fakes/device_harness/device_harness.h"
#include "mdec_test_support.h"
#include "mdec_vectors.h"

namespace {
using namespace mdec_test;

// Takes snapshot images of the running decoder, edits or cuts them, loads them back and compares
// the state byte for byte with a second snapshot. An image is a 340-byte header, then the
// collected input halfwords and the pending output; a reference model adds a 913-byte tail.
// Loading goes through validate, prepare and read, in that order. The fixtures select the model
// before mdec_init, because that call acts on the selection. Image equality is the main check, so
// the clock has to be the same whenever two images are compared.
constexpr uint32_t kOffVersion = 0;
constexpr uint32_t kOffOutputPos = 48;
constexpr uint32_t kOffDepth = 62;
constexpr uint32_t kOffExpected = 8;
constexpr uint32_t kOffInCount = 324;
constexpr uint32_t kOffOutCount = 328;
constexpr uint32_t kOffAge = 332;
// The 8-byte age at 332 is the last header field, so variable data starts at 340.
constexpr uint32_t kHeader = 340;
constexpr uint32_t kTail = 913;
// The two tail offsets count from the start of the tail; add kHeader to index into an image.
constexpr uint32_t kTailClock = 516;
constexpr uint32_t kTailFatal = 653;

// Also checks that the writer returns exactly the size that mdec_snapshot_bytes announced.
std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> image(mdec_snapshot_bytes());
    EXPECT_EQ(mdec_snapshot_write(image.data()), image.size());
    return image;
}

// Stores the low byte first whatever the host order, and needs no alignment. It overwrites four
// bytes, so it does not suit a one-byte field.
void set32(std::vector<uint8_t>& image, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; i++) image[offset + i] = uint8_t(value >> (8 * i));
}
uint32_t get32(const std::vector<uint8_t>& image, uint32_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= uint32_t(image[offset + i]) << (8 * i);
    return v;
}
void set64(std::vector<uint8_t>& image, uint32_t offset, uint64_t value) {
    set32(image, offset, uint32_t(value));
    set32(image, offset + 4, uint32_t(value >> 32));
}

// Stops at the first refusal and returns 0, so read runs only once prepare has succeeded.
int load(const std::vector<uint8_t>& image) {
    const uint32_t n = uint32_t(image.size());
    if (!mdec_snapshot_validate(image.data(), n) || !mdec_snapshot_prepare(image.data(), n)) return 0;
    return mdec_snapshot_read(image.data(), n);
}

class MdecSnapshotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device_harness::reset();
        select_model(nullptr);
        mdec_init();
        upload_tables(kVectorQuant, kVectorScale);
    }
    // The allocation hook and the model variable outlive a test, so they are put back here even
    // when an ASSERT leaves the body early.
    void TearDown() override {
        qmdec::mdec_test_set_realloc(nullptr);
        select_model(nullptr);
    }
};

TEST_F(MdecSnapshotTest, SizeCountsCollectedHalfwordsAndOutput) {
    EXPECT_EQ(mdec_snapshot_bytes(), kHeader);
    EXPECT_EQ(mdec_snapshot_write(nullptr), kHeader);
    put(decode_command(qmdec::kDepth8, 15));
    // Ten of the fifteen words are in: 20 halfwords, or 40 bytes after the header.
    for (int i = 0; i < 10; i++) put(0xFE00FE00);
    EXPECT_EQ(mdec_snapshot_bytes(), kHeader + 40);
    // The last word holds 0x0000 and then the end code 0xFE00, which makes one 8-bit block. Once
    // the command has run, its input no longer counts and only the 64 output bytes do.
    for (int i = 0; i < 5; i++) put(i == 4 ? 0xFE000000 : 0xFE00FE00);
    EXPECT_EQ(mdec_snapshot_bytes(), kHeader + 64);
}

TEST_F(MdecSnapshotTest, HalfDeliveredCommandCompletesAsItWouldHave) {
    const MdecVector& v = mdec_vector("rgb15_signed");
    const std::vector<uint32_t> words = mdec_input_words(v);
    device_harness::set_cycles(777);
    put(v.command);
    for (int i = 0; i < 10; i++) put(words[i]);
    const std::vector<uint8_t> half = snapshot();
    EXPECT_EQ(get32(half, kOffInCount), 20u);
    // Halfwords follow the header directly, low byte first, so the second one sits at bytes 2 and
    // 3.
    EXPECT_EQ(half[kHeader + 2] | half[kHeader + 3] << 8, v.input[1]);
    for (size_t i = 10; i < words.size(); i++) put(words[i]);
    const std::vector<uint8_t> straight = snapshot();

    control(0x80000000);
    decode(qmdec::kDepth8, {0x0001, 0xFE00});  // something else in between
    ASSERT_EQ(load(half), 1);
    // Equality here shows that the reset and the decode in between left no trace.
    EXPECT_EQ(snapshot(), half);
    for (size_t i = 10; i < words.size(); i++) put(words[i]);
    EXPECT_EQ(snapshot(), straight);
    EXPECT_EQ(drain(), std::vector<uint8_t>(v.output, v.output + v.bytes));
}

TEST_F(MdecSnapshotTest, WriteReadWriteGivesTheSameBytes) {
    const MdecVector& v = mdec_vector("rgb24");
    // Sets both request enables, so the round trip covers them as well.
    control(0x60000000);
    put(v.command);
    for (uint32_t w : mdec_input_words(v)) put(w);
    for (int i = 0; i < 33; i++) mdec_read(kData);  // part of the output read
    mdec_read(kStatus);
    device_harness::set_cycles(123456);
    const std::vector<uint8_t> first = snapshot();
    control(0x80000000);
    ASSERT_EQ(load(first), 1);
    EXPECT_EQ(snapshot(), first);
}

TEST_F(MdecSnapshotTest, MalformedSnapshotsAreRefusedWithNoChange) {
    decode(qmdec::kDepth8, {0x0004, 0xFE00});
    mdec_read(kData);
    const std::vector<uint8_t> good = snapshot();
    struct Case {
        const char* name;
        uint32_t offset;
        uint32_t value;  // a byte at the depth offset, else a word
        int32_t trim;
    };
    const Case cases[] = {
        {"version 3", kOffVersion, 3, 0},
        {"read past the output", kOffOutputPos, 65, 0},
        {"too many halfwords", kOffInCount, 4194305, 0},
        {"command too long", kOffExpected, 4194305, 0},
        {"too much output", kOffOutCount, 8388609, 0},
        {"output cut short", kOffVersion, 2, 1},
        {"header cut short", kOffVersion, 2, int32_t(good.size() - kHeader + 1)},
        {"depth 4", kOffDepth, 4, 0},
    };
    // Changes the live state after the good image was taken, so a bad image that loaded anyway
    // would show in the comparison.
    control(0x20000000);
    const std::vector<uint8_t> before = snapshot();
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.offset == kOffDepth) {
            // The depth is a single byte; a word write would also damage the three fields' bytes
            // after it and blur the cause of the refusal.
            bad[kOffDepth] = uint8_t(c.value);
        } else {
            set32(bad, c.offset, c.value);
        }
        bad.resize(bad.size() - c.trim);
        const uint32_t n = uint32_t(bad.size());
        // Each entry point must refuse by itself; read may not rely on an earlier validate.
        EXPECT_EQ(mdec_snapshot_validate(bad.data(), n), 0) << c.name;
        EXPECT_EQ(mdec_snapshot_prepare(bad.data(), n), 0) << c.name;
        EXPECT_EQ(mdec_snapshot_read(bad.data(), n), 0) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }
    EXPECT_EQ(mdec_snapshot_validate(nullptr, 400), 0);
    // The unedited image loads, so the refusals above come from the edits alone.
    EXPECT_EQ(load(good), 1);
}

void* refuse(void*, size_t) {
    return nullptr;
}

TEST_F(MdecSnapshotTest, BuffersTheSnapshotNeedsAreGrownFirst) {
    put(decode_command(qmdec::kDepth8, 2000));
    for (int i = 0; i < 100; i++) put(0xFE00FE00);
    std::vector<uint8_t> big = snapshot();
    const uint32_t grown = qmdec::mdec.in_capacity;
    // Only 200 halfwords are collected, so the image stays well formed while its command outgrows
    // the input buffer.
    set32(big, kOffExpected, grown * 2);  // a command that needs more room than there is
    control(0x80000000);
    const std::vector<uint8_t> before = snapshot();
    qmdec::mdec_test_set_realloc(refuse);
    // Validate passes because the image is sound; only prepare needs memory, and read refuses
    // while the buffer is too small.
    EXPECT_EQ(mdec_snapshot_validate(big.data(), uint32_t(big.size())), 1);
    EXPECT_EQ(mdec_snapshot_prepare(big.data(), uint32_t(big.size())), 0);
    EXPECT_EQ(mdec_snapshot_read(big.data(), uint32_t(big.size())), 0);
    EXPECT_EQ(snapshot(), before);
    qmdec::mdec_test_set_realloc(nullptr);
    EXPECT_EQ(load(big), 1);
    EXPECT_GE(qmdec::mdec.in_capacity, grown * 2);
}

TEST_F(MdecSnapshotTest, ColourAgeTravelsRelativeToTheClock) {
    device_harness::set_cycles(900000);
    // Finds no block, yet still stamps the colour time. At clock 1000000 the stored age is
    // therefore 100000.
    decode(qmdec::kDepth15, {0xFE00, 0xFE00});
    device_harness::set_cycles(1000000);
    std::vector<uint8_t> image = snapshot();
    struct Case {
        const char* name;
        uint32_t version;
        uint64_t age;
        uint64_t now;
        uint64_t expected_age;
    };
    const Case cases[] = {
        {"later clock", 2, 100000, 50000000, 100000},
        {"age beyond the clock", 2, 100000, 50000, ~0ull},
        {"never", 2, ~0ull, 50000000, ~0ull},
        {"version 1 never", 1, 1000, 50000000, ~0ull},
        {"version 2 thousand", 2, 1000, 50000000, 1000},
    };
    for (const Case& c : cases) {
        set32(image, kOffVersion, c.version);
        set64(image, kOffAge, c.age);
        // The clock must be set before the load, which ties the age to the current time. An age of
        // 100000 at clock 50000 would lie before zero and becomes never; version 1 images give
        // never whatever the field holds.
        device_harness::set_cycles(c.now);
        ASSERT_EQ(load(image), 1) << c.name;
        EXPECT_EQ(mdec_color_age_cycles(), c.expected_age) << c.name;
        EXPECT_EQ(mdec_recently_active(1), c.expected_age != ~0ull ? 1 : 0) << c.name;
    }
}

TEST_F(MdecSnapshotTest, DiagnosticsReportTheRecordAndAnEmptyRing) {
    mdec_debug_dma_in_end(0x1000, 32);
    mdec_debug_dma_in_end(0x1080, 16);
    EXPECT_EQ(debug_state().dma_in_words, 48u);
    mdec_debug_get_state(nullptr);
    MdecTraceRecord records[10];
    EXPECT_EQ(mdec_debug_copy_events(0, 100, records, 10), 0u);
    EXPECT_EQ(mdec_debug_get_event_total(), 0u);
}

class MdecModelSnapshotTest : public MdecSnapshotTest {
  protected:
    // Replaces the base SetUp, so no tables are uploaded; the inherited TearDown returns to the
    // default model.
    void SetUp() override {
        device_harness::reset();
        select_model("nymashock-1.32.1");
        mdec_init();
        control(0x60000000);
    }
};

TEST_F(MdecModelSnapshotTest, TailCarriesTheModelAndIsCheckedOnLoad) {
    EXPECT_EQ(mdec_snapshot_bytes(), kHeader + kTail);
    put(decode_command(qmdec::kDepth15, 4));
    mdec_source_advance(3);
    put(0x00010001);
    put(0xFE000002);  // completes a Cr block: the clock goes below zero
    put(0x12345678);
    const std::vector<uint8_t> image = snapshot();
    EXPECT_EQ(memcmp(image.data() + kHeader, "SMF1", 4), 0);
    // Three cycles were left when the 512-cycle block was charged, giving -509.
    EXPECT_EQ(int32_t(get32(image, kHeader + kTailClock)), 3 - 512);
    control(0x80000000);
    ASSERT_EQ(load(image), 1);
    EXPECT_EQ(snapshot(), image);

    struct Case {
        const char* name;
        uint32_t offset;
        uint32_t value;
    };
    const Case cases[] = {
        {"clock above the cap", kHeader + kTailClock, 129},
        {"clock below one block", kHeader + kTailClock, uint32_t(-513)},
        {"fatal", kHeader + kTailFatal, 1},
        {"another block cost", kHeader + 4, 474},
        {"bad magic", kHeader, 0x3246534D},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = image;
        set32(bad, c.offset, c.value);
        EXPECT_EQ(mdec_snapshot_validate(bad.data(), uint32_t(bad.size())), 0) << c.name;
        EXPECT_EQ(mdec_snapshot_read(bad.data(), uint32_t(bad.size())), 0) << c.name;
    }
    std::vector<uint8_t> at_floor = image;
    set32(at_floor, kHeader + kTailClock, uint32_t(-512));
    EXPECT_EQ(mdec_snapshot_validate(at_floor.data(), uint32_t(at_floor.size())), 1);
    std::vector<uint8_t> no_tail(image.begin(), image.begin() + kHeader);
    EXPECT_EQ(mdec_snapshot_validate(no_tail.data(), kHeader), 0);
    EXPECT_EQ(snapshot(), image);

    // The default model takes the same image and ignores the tail.
    select_model(nullptr);
    // The new selection takes effect only through mdec_init.
    mdec_init();
    EXPECT_EQ(load(image), 1);
    EXPECT_EQ(mdec_snapshot_bytes(), kHeader);
}

}  // namespace
