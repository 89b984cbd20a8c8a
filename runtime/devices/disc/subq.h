// Subchannel Q position records synthesised from a track table.
#pragma once

#include <cstdint>

namespace PS1 {

constexpr uint32_t kSubqRecordBytes = 12;
constexpr uint8_t kSubqControlData = 0x41;
constexpr uint8_t kSubqControlAudio = 0x01;
constexpr uint32_t kLbaToDiscTime = 150;

uint8_t subq_bcd(uint32_t value);
// CRC-16/XMODEM of bytes 0..9, inverted.
uint16_t subq_check_word(const uint8_t* record);
// Fills all 12 bytes: absolute time is that of lba + 150, byte 6 zero, check word last.
void subq_fill_record(uint8_t* record, uint8_t control, uint32_t track, uint8_t index, uint32_t relative,
                      uint32_t lba);

}  // namespace PS1
