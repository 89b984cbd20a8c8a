/*
 * Precomputes an 8-bit RGB triple for each 15-bit colour, so that mapping a pixel is one table
 * lookup. color_lut_create either widens the channels directly or models a screen: it applies the
 * tube's gamma and peak, converts its primaries to the target's through XYZ, adds the black lift
 * and encodes as sRGB. The mapping functions only read the finished table, and color_lut_destroy
 * releases it.
 */
#include "runtime/gpu/gpu_colour.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kEntries = 32768;
// 98304 colour bytes followed by one flag byte at index 98304.
constexpr int kTableBytes = kEntries * 3 + 1;
constexpr int kPassthroughByte = kEntries * 3;

// Rows are the x, y chromaticities of red, green, blue and white, the order rgb_to_xyz expects.
// All sets here share one white point, so greys stay neutral in the conversion.
constexpr double kSrgb[4][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329}};
constexpr double kDisplayP3[4][2] = {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}, {0.3127, 0.329}};

// peak scales linear light before the matrix; lift raises black after it.
struct ScreenModel {
    double primaries[4][2];
    double peak;
    double lift;
};

constexpr ScreenModel kCrt = {{{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, {0.3127, 0.329}}, 0.92, 0.004};
constexpr ScreenModel kComposite = {
    {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, {0.3127, 0.329}}, 0.90, 0.012};
constexpr ScreenModel kTrinitron = {
    {{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}, {0.3127, 0.329}}, 0.95, 0.002};

// Kind 3 ignores strength. Otherwise a negative strength picks the default and values above 1
// count as 1: kind 2 gives 2.5 by default and 2.8 at full strength.
double screen_gamma(int kind, double strength) {
    if (kind == 3) return 2.35;
    const double s = strength < 0.0 ? (kind == 2 ? 0.25 : 0.0) : strength;
    return 2.4 + 0.4 * (s < 1.0 ? s : 1.0);
}

const ScreenModel& screen_model(int kind) {
    if (kind == 2) return kComposite;
    if (kind == 3) return kTrinitron;
    return kCrt;
}

ColorMat3 mat_mul(const ColorMat3& a, const ColorMat3& b) {
    ColorMat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

double encode_srgb(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 0.4166666666666667) - 0.055;
}

// Adding 0.5 rounds to the nearest step, so 0.5 becomes 128.
uint8_t to_byte(double value) {
    if (value < 0.0) return 0;
    return static_cast<uint8_t>((value < 1.0 ? value : 1.0) * 255.0 + 0.5);
}

// Repeats the top three bits of each channel below its five, so the full range is reached: 31
// becomes 255 and 16 becomes 128 | 4 = 132.
void fill_passthrough(uint8_t* table) {
    for (int v = 0; v < kEntries; ++v) {
        table[3 * v] = static_cast<uint8_t>(((v & 31) << 3) | ((v >> 2) & 7));
        table[3 * v + 1] = static_cast<uint8_t>((((v >> 5) & 31) << 3) | ((v >> 7) & 7));
        table[3 * v + 2] = static_cast<uint8_t>((((v >> 10) & 31) << 3) | ((v >> 12) & 7));
    }
    // Set only here; a screen table keeps the zero from calloc.
    table[kPassthroughByte] = 1;
}

void fill_screen(uint8_t* table, const ColorLutParams& p) {
    const ScreenModel& model = screen_model(p.kind);
    const double gamma = screen_gamma(p.kind, p.strength);
    const ColorMat3 source = rgb_to_xyz(model.primaries);
    const ColorMat3 target = rgb_to_xyz(p.target == 1 ? kDisplayP3 : kSrgb);
    // Read right to left: screen RGB to XYZ, then XYZ to target RGB, both in linear light.
    const ColorMat3 m = mat_mul(mat_inverse(target), source);
    for (int v = 0; v < kEntries; ++v) {
        double in[3] = {(v & 31) / 31.0, ((v >> 5) & 31) / 31.0, (v >> 10) / 31.0};
        for (double& c : in) {
            const double lit = std::pow(c, gamma) * model.peak;
            c = lit < 1.0 ? lit : 1.0;
        }
        for (int ch = 0; ch < 3; ++ch) {
            double c = m.m[ch][0] * in[0] + m.m[ch][1] * in[1] + m.m[ch][2] * in[2];
            // Colours outside the target gamut can leave 0..1 and are clipped per channel.
            c = c < 0.0 ? 0.0 : (c > 1.0 ? 1.0 : c);
            // Maps 0 to lift and keeps 1 at 1. Black with kind 3 becomes 0.002, encodes to 0.02584
            // and is stored as 7.
            c = c * (1.0 - model.lift) + model.lift;
            table[3 * v + ch] = to_byte(encode_srgb(c));
        }
    }
}

}  // namespace

struct ColorLut {
    uint8_t bytes[kTableBytes];
};

// Scales the three primary columns so that RGB (1, 1, 1) lands exactly on the white point with Y =
// 1. Each y must be nonzero.
ColorMat3 rgb_to_xyz(const double c[4][2]) {
    ColorMat3 primaries{};
    for (int i = 0; i < 3; ++i) {
        const double x = c[i][0];
        const double y = c[i][1];
        primaries.m[0][i] = x / y;
        primaries.m[1][i] = 1.0;
        primaries.m[2][i] = (1.0 - x - y) / y;
    }
    const double xw = c[3][0];
    const double yw = c[3][1];
    const double white[3] = {xw / yw, 1.0, (1.0 - xw - yw) / yw};
    const ColorMat3 inv = mat_inverse(primaries);
    double scale[3];
    for (int i = 0; i < 3; ++i)
        scale[i] = inv.m[i][0] * white[0] + inv.m[i][1] * white[1] + inv.m[i][2] * white[2];
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) primaries.m[r][col] *= scale[col];
    return primaries;
}

// cof is filled already transposed, so dividing by the determinant gives the inverse directly. The
// matrix must be invertible.
ColorMat3 mat_inverse(const ColorMat3& a) {
    const auto& m = a.m;
    ColorMat3 cof{};
    cof.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    cof.m[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    cof.m[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    cof.m[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    cof.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    cof.m[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    cof.m[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    cof.m[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    cof.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const double det = m[0][0] * cof.m[0][0] + m[0][1] * cof.m[1][0] + m[0][2] * cof.m[2][0];
    for (auto& row : cof.m)
        for (double& v : row) v /= det;
    return cof;
}

// Null params or a kind outside 1..3 give the plain table. The caller owns the result, which is
// null if allocation fails.
extern "C" ColorLut* color_lut_create(const ColorLutParams* params) {
    auto* table = static_cast<ColorLut*>(std::calloc(1, sizeof(ColorLut)));
    if (!table) return nullptr;
    if (!params || params->kind < 1 || params->kind > 3)
        fill_passthrough(table->bytes);
    else
        fill_screen(table->bytes, *params);
    return table;
}

extern "C" void color_lut_destroy(ColorLut* table) {
    std::free(table);
}

extern "C" int color_lut_is_passthrough(const ColorLut* table) {
    return table ? table->bytes[kPassthroughByte] : 0;
}

// Bit 15 is masked off, so it cannot index past the colours. table must not be null.
extern "C" void color_lut_map555(const ColorLut* table, uint16_t v, uint8_t* r, uint8_t* g, uint8_t* b) {
    const uint8_t* p = &table->bytes[3 * (v & 0x7FFF)];
    *r = p[0];
    *g = p[1];
    *b = p[2];
}

// The index doubles as the kind color_lut_create takes, so "raw" gives 0 and thus the plain table.
// Matching is exact and case-sensitive, and *kind is left alone when nothing matches.
extern "C" int screen_kind_from_name(const char* text, int32_t* kind) {
    if (!text || !kind) return 0;
    static const char* const kNames[] = {"raw", "crt", "composite", "trinitron"};
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(text, kNames[i]) == 0) {
            *kind = i;
            return 1;
        }
    }
    return 0;
}
