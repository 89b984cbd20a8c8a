/*
 * Answers the disc reader's mod-runtime calls from one scripted layout of extent spans, byte
 * patches and CD audio tracks. Sector contents are computed from the LBA and byte index, so a test
 * can work out the expected bytes with the same two helper functions. Successful extent reads and
 * all patch calls are counted in the shared state.
 */
#include "fakes/devices/fake_mod_runtime.h"

#include <algorithm>
#include <cstring>

#include "runtime/devices/devices_neighbours.h"

namespace {

FakeModRuntime s_fake;

constexpr uint32_t kRaw = 2352;
constexpr uint32_t kCooked = 2048;

// Packs two decimal digits into one byte, so 59 becomes 0x59; valid for 0 to 99.
uint8_t bcd(uint32_t v) {
    return uint8_t((v / 10) * 16 + v % 10);
}

const FakeExtentSpan* extent_span(uint32_t lba) {
    for (const FakeExtentSpan& s : s_fake.extent)
        if (lba >= s.first_lba && lba < s.first_lba + s.count) return &s;
    return nullptr;
}

const FakeCddaTrack* cdda_track(uint32_t lba) {
    for (const FakeCddaTrack& t : s_fake.cdda)
        if (lba >= t.start && lba < t.start + t.count) return &t;
    return nullptr;
}

}  // namespace

FakeModRuntime& fake_mod_runtime() {
    return s_fake;
}
void fake_mod_runtime_reset() {
    s_fake = FakeModRuntime{};
}
uint8_t fake_extent_body_byte(uint32_t lba, uint32_t index) {
    return uint8_t(lba * 7 + index);
}
uint8_t fake_cdda_byte(uint32_t lba, uint32_t index) {
    return uint8_t(0xC0 ^ (lba + index * 3));
}

extern "C" uint32_t mod_runtime_disc_extent_start(void) {
    // Takes the first span as the start, and the sector count below takes the last as the end, so
    // spans must be listed in ascending order.
    return s_fake.extent.empty() ? 0 : s_fake.extent.front().first_lba;
}

extern "C" uint32_t mod_runtime_disc_sector_count(uint32_t count) {
    if (s_fake.extent.empty()) return count;
    const FakeExtentSpan& last = s_fake.extent.back();
    return std::max(count, last.first_lba + last.count);
}

extern "C" int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* buffer, uint32_t length) {
    // A refused read returns before the counter and leaves the buffer alone. The buffer must hold
    // 2352 bytes for a raw sector or 2048 for a cooked one.
    if (!buffer || length < (raw ? kRaw : kCooked) || !extent_span(lba)) return 0;
    ++s_fake.extent_reads;
    uint8_t body[2336];
    for (uint32_t i = 0; i < sizeof(body); ++i) body[i] = fake_extent_body_byte(lba, i);
    if (!raw) {
        // Skips the 8-byte subheader at the start of the body, so cooked byte 0 is the same as raw
        // byte 24.
        std::memcpy(buffer, body + 8, kCooked);
        return 1;
    }
    static const uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(buffer, kSync, 12);
    // Sector addresses in the header start two seconds (150 sectors) in, at 75 sectors a second
    // and 4500 a minute: LBA 0 gives 00:02:00.
    const uint32_t t = lba + 150;
    buffer[12] = bcd(t / 4500);
    buffer[13] = bcd((t / 75) % 60);
    buffer[14] = bcd(t % 75);
    buffer[15] = 2;
    std::memcpy(buffer + 16, body, sizeof(body));
    return 1;
}

extern "C" void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, uint32_t length) {
    ++s_fake.patch_calls;
    for (const FakePatch& p : s_fake.patches) {
        // Raw sectors have 12 sync, 4 header and 8 subheader bytes before the user data. A patch
        // that lands beyond length is skipped.
        const uint32_t at = p.offset + (raw ? 24u : 0u);
        if (p.lba == lba && at < length) buffer[at] = p.value;
    }
}

extern "C" int mod_runtime_cdda_track_count(void) {
    // Scripted audio tracks are numbered from 2, so two entries give a highest track number of 3.
    return s_fake.cdda.empty() ? 0 : 1 + int(s_fake.cdda.size());
}

extern "C" uint32_t mod_runtime_cdda_track_start(int32_t track) {
    if (s_fake.cdda.empty()) return 0;
    // Track 0 asks for the end of the disc, the sector just after the last audio track.
    if (track == 0) return s_fake.cdda.back().start + s_fake.cdda.back().count;
    if (track >= 2 && size_t(track - 2) < s_fake.cdda.size()) return s_fake.cdda[size_t(track - 2)].start;
    return 0;
}

extern "C" int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* buffer, uint32_t length, int32_t* mapped) {
    if (!buffer || !mapped || length < kRaw || s_fake.cdda.empty()) return 0;
    const FakeCddaTrack* t = cdda_track(lba);
    if (!t) return 0;
    if (t->result == 1) {
        for (uint32_t i = 0; i < kRaw; ++i) buffer[i] = fake_cdda_byte(lba, i);
        return 1;
    }
    // Here only *mapped is written, not the buffer: LBA 1010 in a track starting at 1000 with
    // image_lba 200 maps to 210.
    if (t->result == 2) {
        *mapped = int32_t(lba - t->start + t->image_lba);
        return 2;
    }
    return 0;
}
