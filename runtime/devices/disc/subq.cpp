/*
 * Builds the 12-byte subchannel Q record of a sector from the track table alone, without reading
 * the image. ReadSubChannelQ picks the track, index and relative distance, then subq_fill_record
 * packs them with the times in BCD and adds the check word. The tracks must be in ascending order
 * of pregap_lba, since the search stops at the first one that begins after the sector.
 */
#include "runtime/devices/disc/subq.h"

#include "runtime/devices/disc/disc_image.h"

namespace PS1 {
namespace {

constexpr uint16_t kCrc16Polynomial = 0x1021;
constexpr uint32_t kSectorsPerMinute = 4500;
constexpr uint32_t kSectorsPerSecond = 75;

void write_msf(uint8_t* out, uint64_t sectors) {
    // 150 sectors give 0, 2, 0 and 4650 give 1, 2, 0.
    out[0] = subq_bcd(uint32_t(sectors / kSectorsPerMinute));
    out[1] = subq_bcd(uint32_t((sectors / kSectorsPerSecond) % 60));
    out[2] = subq_bcd(uint32_t(sectors % kSectorsPerSecond));
}

}  // namespace

// Minutes past 99 are not clamped: the BCD byte keeps counting (100 -> 0xA0).
uint8_t subq_bcd(uint32_t value) {
    return uint8_t((value / 10) * 16 + (value % 10));
}

uint16_t subq_check_word(const uint8_t* record) {
    uint16_t crc = 0;
    for (int i = 0; i < 10; ++i) {
        crc ^= uint16_t(record[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ kCrc16Polynomial) : uint16_t(crc << 1);
    }
    return uint16_t(~crc);
}

void subq_fill_record(uint8_t* record, uint8_t control, uint32_t track, uint8_t index, uint32_t relative,
                      uint32_t lba) {
    record[0] = control;
    record[1] = subq_bcd(track);
    record[2] = index;
    write_msf(record + 3, relative);
    record[6] = 0;
    // Widened before the addition, so an lba near the 32-bit limit does not wrap.
    write_msf(record + 7, uint64_t(lba) + kLbaToDiscTime);
    // The check word covers bytes 0..9, so it comes after them; it is stored high byte first.
    const uint16_t check = subq_check_word(record);
    record[10] = uint8_t(check >> 8);
    record[11] = uint8_t(check & 0xFF);
}

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* record, bool* valid) const {
    if (!record || !valid || !open_) return false;
    uint32_t number = 1;
    for (const CDTrack& t : tracks_) {
        if (lba < t.pregap_lba) break;
        number = t.number;
    }
    const CDTrack* track = FindTrack(int32_t(number));
    const uint8_t control = track && track->audio ? kSubqControlAudio : kSubqControlData;
    uint8_t index = 1;
    uint32_t relative = lba;
    if (track) {
        index = lba >= track->start_lba ? 1 : 0;
        // In the pregap the distance counts down: with start_lba 1000, sector 990 gives index 0
        // and 10, sector 1000 gives index 1 and 0.
        relative = index ? lba - track->start_lba : track->start_lba - lba;
    }
    subq_fill_record(record, control, number, index, relative, lba);
    *valid = true;
    return true;
}

bool ISOReader::ReadSourceSubChannelQ(uint32_t lba, uint8_t* record, bool* valid) const {
    return ReadSubChannelQ(lba, record, valid);
}

}  // namespace PS1
