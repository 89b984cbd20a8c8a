/*
 * Finds one scale factor from how far the stick is pushed, then multiplies the axes by it and
 * packs each into a byte. Sharing the factor between both axes keeps the stick's direction.
 */
#include "host/input/stick_convert.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFull = 32767.0;

uint8_t to_byte(double axis, double scale) {
    long v = std::lround(axis * scale);
    v = std::clamp(v, -32768L, 32767L);
    // Keeps the high byte after shifting the range up: -32768 gives 0, 0 gives 128 and 32767 gives
    // 255.
    return static_cast<uint8_t>((v + 32768) >> 8);
}

// Scale applied to both axes, or a negative value inside the deadzone.
double stick_scale(double m, int32_t deadzone, int32_t anti) {
    // Keeps the divisor below at 1 or more. The next test also returns for a magnitude of 0,
    // before the division by m.
    if (deadzone > 32766) return -1.0;
    const double d = std::max(deadzone, 0);
    if (d >= m) return -1.0;
    const double t = std::clamp((std::min(m, kFull) - d) / (kFull - d), 0.0, 1.0);
    const double a = std::clamp(anti, 0, 32767);
    return (a + (kFull - a) * t) / m;
}

}  // namespace

extern "C" {

void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t deadzone, int32_t anti, uint8_t* out_x, uint8_t* out_y) {
    const double fx = static_cast<int16_t>(x), fy = static_cast<int16_t>(y);
    const double s = stick_scale(std::sqrt(fx * fx + fy * fy), deadzone, anti);
    const uint8_t bx = s < 0 ? 0x80 : to_byte(fx, s);
    const uint8_t by = s < 0 ? 0x80 : to_byte(fy, s);
    if (out_x) *out_x = bx;
    if (out_y) *out_y = by;
}

uint8_t psx_stick_axis_to_byte(int32_t v, int32_t deadzone, int32_t anti) {
    const double fv = static_cast<int16_t>(v);
    const double s = stick_scale(std::fabs(fv), deadzone, anti);
    return s < 0 ? 0x80 : to_byte(fv, s);
}

}  // extern "C"
