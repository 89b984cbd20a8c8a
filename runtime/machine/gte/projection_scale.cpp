/*
 * Parses scale text with strtod, then admits the number only through the range test that direct
 * callers also use.
 */
#include "runtime/machine/gte/projection_scale.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

extern "C" {

bool psx_projection_scale_usable(double scale) {
    return std::isfinite(scale) && scale > 0.0 && scale <= 8.0;
}

bool psx_projection_scale_parse(const char* text, double* out) {
    if (!text) return false;
    char* end = nullptr;
    // Cleared first because strtod reports overflow and underflow only through errno.
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text || errno == ERANGE) return false;
    while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end || !psx_projection_scale_usable(value)) return false;
    if (out) *out = value;
    return true;
}

}  // extern "C"
