/*
 * Turns server text into a JSON object once and then reads single fields from it, without throwing
 * on malformed input or wrong types. The readers also accept the discarded value a failed parse
 * returns and treat it as an object without keys, so callers may skip checking the parse. Numbers
 * are clamped and strings cut to fit the client's fixed-width fields.
 */
#include "netplay/lobby/lobby_json.h"

#include <cstring>

LobbyJson lobby_json_parse(const char* text) {
    if (!text) return LobbyJson(LobbyJson::value_t::discarded);
    LobbyJson j = LobbyJson::parse(text, nullptr, false);
    if (!j.is_object()) return LobbyJson(LobbyJson::value_t::discarded);
    return j;
}

bool lobby_json_str(const LobbyJson& o, const char* key, char* out, size_t size) {
    if (!out || size == 0) return false;
    const auto it = o.is_object() ? o.find(key) : o.end();
    if (!o.is_object() || it == o.end()) {
        out[0] = 0;
        return false;
    }
    if (!it->is_string()) return false;
    const std::string& s = it->get_ref<const std::string&>();
    // Counts bytes: "abcdef" into a size of 4 becomes "abc" plus the terminator.
    const size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(out, s.data(), n);
    out[n] = 0;
    return true;
}

int32_t lobby_json_int(const LobbyJson& o, const char* key, int32_t def) {
    if (!o.is_object()) return def;
    const auto it = o.find(key);
    if (it == o.end()) return def;
    if (it->is_number_integer() || it->is_number_unsigned()) {
        // Clamped before the signed read, where 2^63 would turn negative and end up as INT32_MIN
        // instead of INT32_MAX.
        const int64_t v = it->is_number_unsigned() && it->get<uint64_t>() > INT64_MAX ? INT64_MAX : it->get<int64_t>();
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    }
    if (it->is_number_float()) {
        const double d = it->get<double>();
        // The range is tested first because casting a double that does not fit is undefined; 3.9
        // reads as 3.
        return d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(d);
    }
    return 0;
}

int32_t lobby_json_bool(const LobbyJson& o, const char* key, int32_t def) {
    if (!o.is_object()) return def;
    const auto it = o.find(key);
    // The numbers 0 and 1 are not booleans here and give def.
    return it != o.end() && it->is_boolean() ? (it->get<bool>() ? 1 : 0) : def;
}

const LobbyJson* lobby_json_obj(const LobbyJson& o, const char* key) {
    if (!o.is_object()) return nullptr;
    const auto it = o.find(key);
    return it != o.end() && it->is_object() ? &*it : nullptr;
}

std::string lobby_json_dump(const LobbyOut& o) { return o.dump(-1, ' ', false, LobbyOut::error_handler_t::replace); }
