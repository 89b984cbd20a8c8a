/*
 * Converts the room's match capabilities and mod package lists to JSON and back, and keeps the
 * local mod offer. Writers check the whole record first, build into a local value and hand it over
 * on success, so a refusal leaves the output as it was. Readers start from the defaults, clamp or
 * blank odd values, refuse malformed mods, and set present last. The shared record is g_lc.caps,
 * which the setters here replace and a disconnect clears; the mod offer sits apart in s_offer and
 * outlives it.
 */
#include "netplay/lobby/lobby_caps.h"

#include "netplay/lobby/lobby_caps_json.h"
#include "netplay/lobby/lobby_state.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// These limits count characters of serialized JSON, not packages. The array limit holds in both
// directions; the part limit is checked when writing, the element and whole-object limits when
// reading.
constexpr size_t kModArrayChars = 8846;
constexpr size_t kModPartChars = 8974;
constexpr size_t kModElementChars = 735;
constexpr size_t kCapsObjectChars = 9614;
constexpr size_t kNameEscapedChars = 135;

PsxLobbyModOffer s_offer;

// Looks no further than the field's width, so it can be asked about a field with no terminator;
// the string functions may run on the field only after this says yes.
bool terminated(const char* s, size_t width) { return std::memchr(s, 0, width) != nullptr; }

// The cast matters: isalnum is undefined for the negative values a plain char can have with bytes
// above 0x7F.
bool id_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}

// strchr also matches the terminating zero, so '\0' would count as allowed here; all_of stops
// before it.
bool feat_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("+,-./:=_~", c) != nullptr;
}

// True for an empty string, as is all_hex; a caller that needs content tests the first character
// itself.
bool all_of(const char* s, bool (*ok)(char)) {
    for (; *s; ++s) {
        if (!ok(*s)) return false;
    }
    return true;
}

bool all_hex(const char* s) {
    for (; *s; ++s) {
        if (!std::isxdigit(static_cast<unsigned char>(*s))) return false;
    }
    return true;
}

// The order counts: the four termination tests come first and guard the scans after them. Only the
// id has to be non-empty, and the name may hold any characters.
bool pkg_valid(const PsxLobbyModPkg& p) {
    return terminated(p.id, sizeof p.id) && terminated(p.ver, sizeof p.ver) && terminated(p.name, sizeof p.name) &&
           terminated(p.feats, sizeof p.feats) && p.id[0] && all_of(p.id, id_char) && all_of(p.ver, id_char) &&
           all_of(p.feats, feat_char);
}

// A string field that must fit: false for a non-string or an over-long one.
bool strict_str(const LobbyJson& o, const char* key, char* out, size_t size) {
    const auto it = o.find(key);
    // A missing key is accepted and leaves the field as the caller set it, which is zeroed in
    // pkg_from_json.
    if (it == o.end()) return true;
    if (!it->is_string()) return false;
    const std::string& s = it->get_ref<const std::string&>();
    // Equality is refused too, since the terminator needs a byte. A zero inside the text is
    // refused because the C string would end there and silently differ from what was sent.
    if (s.size() >= size || std::memchr(s.data(), 0, s.size())) return false;
    std::memcpy(out, s.data(), s.size() + 1);
    return true;
}

bool pkg_from_json(const LobbyJson& e, PsxLobbyModPkg* p) {
    *p = PsxLobbyModPkg{};
    if (!e.is_object() || e.dump().size() > kModElementChars) return false;
    if (!strict_str(e, "id", p->id, sizeof p->id) || !strict_str(e, "ver", p->ver, sizeof p->ver) ||
        !strict_str(e, "name", p->name, sizeof p->name) || !strict_str(e, "feats", p->feats, sizeof p->feats))
        return false;
    const auto b = e.find("builtin");
    if (b != e.end()) {
        if (!b->is_boolean()) return false;
        p->builtin = b->get<bool>() ? 1 : 0;
    }
    const auto sz = e.find("size");
    if (sz != e.end()) {
        // A non-negative number may be held as signed or unsigned, so both forms pass. -1 and 2.5
        // fail here, and 4294967296 fails the 32-bit test below.
        if (!sz->is_number_unsigned() && !(sz->is_number_integer() && sz->get<int64_t>() >= 0)) return false;
        const uint64_t v = sz->get<uint64_t>();
        if (v > UINT32_MAX) return false;
        p->size = static_cast<uint32_t>(v);
    }
    // Catches what the field reads let through: a missing id, or characters outside the allowed
    // sets.
    return pkg_valid(*p);
}

// The language's leading letters, digits, '-' and '_' (at most 15); "en" when none.
std::string language_of(const char* lang) {
    // Stops at the first other character instead of skipping it: "pt_BR.UTF-8" gives "pt_BR", and
    // ".x" gives "en".
    std::string out;
    for (size_t i = 0; lang[i] && out.size() < 15; ++i) {
        const char c = lang[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') break;
        out.push_back(c);
    }
    return out.empty() ? "en" : out;
}

// Up to eight digits, so "abcd" and "0000abcd" both give 0xabcd. Nine digits or an empty text give
// 0, and the hex test keeps out the sign, blanks and "0x" that strtoul would take.
uint32_t crc_from_text(const char* text) {
    const size_t n = std::strlen(text);
    if (n == 0 || n > 8 || !all_hex(text)) return 0;
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
}

}  // namespace

bool lobby_mod_pkgs_to_json(const PsxLobbyModPkg* pkgs, int count, LobbyOut* out) {
    // A null list is fine as long as the count is 0; it yields an empty array.
    if (count < 0 || count > LOBBY_MAX_MOD_PKGS || (count > 0 && !pkgs)) return false;
    LobbyOut array = LobbyOut::array();
    for (int i = 0; i < count; ++i) {
        const PsxLobbyModPkg& p = pkgs[i];
        if (!pkg_valid(p)) return false;
        LobbyOut o = LobbyOut::object();
        o["id"] = p.id;
        o["ver"] = p.ver;
        // Works on a copy, so the caller's package keeps its full name. The 2 taken off below are
        // the quotes around the dumped string.
        std::string name = p.name;
        // The name is escaped into at most 135 characters: cut until it fits.
        while (!name.empty() && lobby_json_dump(LobbyOut(name)).size() - 2 > kNameEscapedChars) name.pop_back();
        o["name"] = name;
        o["feats"] = p.feats;
        o["builtin"] = p.builtin != 0;
        o["size"] = p.size;
        array.push_back(std::move(o));
    }
    if (lobby_json_dump(array).size() > kModArrayChars) return false;
    *out = std::move(array);
    return true;
}

bool lobby_caps_to_json(const PsxLobbyMatchCaps* c, LobbyOut* out) {
    // The termination tests must precede the strcmp and all_hex calls below, which would otherwise
    // read past a full field.
    if (!c || !c->present || !terminated(c->language, sizeof c->language) ||
        !terminated(c->session_bios, sizeof c->session_bios) || !terminated(c->mod_plan_fp, sizeof c->mod_plan_fp) ||
        c->mod_count < 0 || c->mod_count > LOBBY_MAX_MOD_PKGS)
        return false;
    LobbyOut mods;
    if (!lobby_mod_pkgs_to_json(c->mods, c->mod_count, &mods)) return false;
    const bool scph = std::strcmp(c->session_bios, "scph1001") == 0;
    const bool known_bios = scph || std::strcmp(c->session_bios, "openbios") == 0;
    // Eight digits and a terminator. The CRC is written only beside the retail token: 0xabcd
    // becomes "0000abcd", while with the open BIOS or a CRC of 0 the text stays empty.
    char crc[9] = "";
    if (scph && c->session_bios_crc != 0) std::snprintf(crc, sizeof crc, "%08x", c->session_bios_crc);
    LobbyOut o = LobbyOut::object();
    o["v"] = 1;
    o["aspect_num"] = c->aspect_num;
    o["aspect_den"] = c->aspect_den;
    o["turbo_loads"] = c->turbo_loads != 0;
    o["bios_hle"] = c->bios_hle != 0;
    o["fast_boot"] = c->fast_boot != 0;
    o["auto_skip_fmv"] = c->auto_skip_fmv != 0;
    o["input_delay"] = c->input_delay;
    o["input_prediction"] = c->input_prediction;
    if (c->relay_host) {
        o["relay"] = "host";
        // The host ICE hub is always built in, so the preference alone decides.
        if (psx_lobby_relay_via_ice_pref()) o["relay_via"] = "ice";
    }
    o["force_input_relay"] = c->force_input_relay != 0;
    o["force_turn"] = c->force_turn != 0;
    o["rollback"] = c->rollback != 0;
    o["multitap_analog"] = c->multitap_analog != 0;
    o["guest_memcard"] = c->guest_memcard != 0;
    o["guest_memcard_active"] = c->guest_memcard_active != 0;
    o["language"] = language_of(c->language);
    o["session_bios"] = known_bios ? c->session_bios : "";
    o["session_bios_crc"] = crc;
    // Built apart so that its size can be checked before it is merged. A hex fingerprint brings
    // both members, even with no mods; mods without a usable fingerprint go out with an empty one;
    // with neither, both members are left out.
    LobbyOut mod_part = LobbyOut::object();
    if (c->mod_plan_fp[0] && all_hex(c->mod_plan_fp)) {
        mod_part["mod_plan_fp"] = c->mod_plan_fp;
        mod_part["mods"] = mods;
    } else if (c->mod_count > 0) {
        mod_part["mod_plan_fp"] = "";
        mod_part["mods"] = mods;
    }
    if (lobby_json_dump(mod_part).size() > kModPartChars) return false;
    for (auto& [key, value] : mod_part.items()) o[key] = value;
    *out = std::move(o);
    return true;
}

bool lobby_caps_from_json(const LobbyJson& obj, PsxLobbyMatchCaps* c) {
    psx_lobby_match_caps_reset(c);
    c->aspect_num = lobby_json_int(obj, "aspect_num", 4);
    c->aspect_den = lobby_json_int(obj, "aspect_den", 3);
    const int32_t delay = lobby_json_int(obj, "input_delay", 6);
    // Values from the wire are pulled into range, not refused: a delay of -3 becomes 0 and 45
    // becomes 20. Prediction below is held to 2..16 in the same way.
    c->input_delay = delay < 0 ? 0 : delay > 20 ? 20 : delay;
    const int32_t pred = lobby_json_int(obj, "input_prediction", 10);
    c->input_prediction = pred < 2 ? 2 : pred > 16 ? 16 : pred;
    c->turbo_loads = lobby_json_bool(obj, "turbo_loads", 0);
    c->bios_hle = lobby_json_bool(obj, "bios_hle", 1);
    c->fast_boot = lobby_json_bool(obj, "fast_boot", 0);
    c->auto_skip_fmv = lobby_json_bool(obj, "auto_skip_fmv", 0);
    c->force_input_relay = lobby_json_bool(obj, "force_input_relay", 0);
    c->force_turn = lobby_json_bool(obj, "force_turn", 0);
    c->rollback = lobby_json_bool(obj, "rollback", 0);
    c->multitap_analog = lobby_json_bool(obj, "multitap_analog", 0);
    c->guest_memcard = lobby_json_bool(obj, "guest_memcard", 1);
    c->guest_memcard_active = lobby_json_bool(obj, "guest_memcard_active", 0);
    char word[16];
    // The wire carries words where the record has flags; a missing member or any other word gives
    // 0.
    c->relay_host = lobby_json_str(obj, "relay", word, sizeof word) && std::strcmp(word, "host") == 0;
    c->relay_via_ice = lobby_json_str(obj, "relay_via", word, sizeof word) && std::strcmp(word, "ice") == 0;
    lobby_json_str(obj, "language", c->language, sizeof c->language);
    lobby_json_str(obj, "session_bios", c->session_bios, sizeof c->session_bios);
    lobby_json_str(obj, "mod_plan_fp", c->mod_plan_fp, sizeof c->mod_plan_fp);
    // A fingerprint that is not hex is dropped without refusing the record; its length is left to
    // psx_lobby_decode_match_caps.
    if (!all_hex(c->mod_plan_fp)) c->mod_plan_fp[0] = 0;
    const auto mods = obj.find("mods");
    if (mods != obj.end()) {
        const int n = lobby_mod_pkgs_from_json(*mods, c->mods);
        if (n < 0) {
            // Packages read before the bad one are still in the array, so the count must say 0.
            c->mod_count = 0;
            return false;
        }
        c->mod_count = n;
    }
    // An unknown token is blanked, and the CRC below is read only for the retail token, so a
    // record without it has CRC 0.
    if (std::strcmp(c->session_bios, "openbios") != 0 && std::strcmp(c->session_bios, "scph1001") != 0)
        c->session_bios[0] = 0;
    char crc[16];
    c->session_bios_crc = std::strcmp(c->session_bios, "scph1001") == 0 &&
                                  lobby_json_str(obj, "session_bios_crc", crc, sizeof crc)
                              ? crc_from_text(crc)
                              : 0;
    // Set last, so the early return for malformed mods leaves present at 0.
    c->present = 1;
    return true;
}

int lobby_mod_pkgs_from_json(const LobbyJson& array, PsxLobbyModPkg* pkgs) {
    // Clears every slot first, so those past the returned count are zero and not left from an
    // earlier list.
    for (int i = 0; i < LOBBY_MAX_MOD_PKGS; ++i) pkgs[i] = PsxLobbyModPkg{};
    if (!array.is_array() || array.size() > LOBBY_MAX_MOD_PKGS || array.dump().size() > kModArrayChars) return -1;
    int n = 0;
    for (const auto& e : array) {
        if (!pkg_from_json(e, &pkgs[n])) return -1;
        ++n;
    }
    return n;
}

extern "C" {

void psx_lobby_match_caps_reset(PsxLobbyMatchCaps* caps) {
    if (!caps) return;
    *caps = PsxLobbyMatchCaps{};
    caps->aspect_num = 4;
    caps->aspect_den = 3;
    caps->input_delay = 6;
    caps->input_prediction = 10;
    caps->guest_memcard = 1;
}

// Hands out the live record, not a copy: its contents change with the room, and a disconnect
// zeroes them.
PsxLobbyMatchCaps* psx_lobby_match_caps(void) { return &g_lc.caps; }

void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps* caps) {
    if (caps)
        g_lc.caps = *caps;
    else
        psx_lobby_match_caps_reset(&g_lc.caps);
}

int psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps) {
    if (!g_lc.connected || !g_lc.in_lobby || !g_lc.is_host) return -1;
    LobbyOut member;
    if (!lobby_caps_to_json(caps, &member)) return -1;
    LobbyOut o = LobbyOut::object();
    o["op"] = "set_match_caps";
    o["match_caps"] = std::move(member);
    // Only a record that passed the checks and was taken by the send queue replaces the room's
    // own; on failure the old one stays.
    if (lobby_send(lobby_json_dump(o).c_str()) != 0) return -1;
    g_lc.caps = *caps;
    return 0;
}

int psx_lobby_encode_match_caps(char* out, size_t size, const PsxLobbyMatchCaps* caps) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    LobbyOut member;
    if (size < 16 || !lobby_caps_to_json(caps, &member)) return 0;
    LobbyOut doc = LobbyOut::object();
    doc["v"] = 1;
    doc["match_caps"] = std::move(member);
    const std::string text = lobby_json_dump(doc);
    // A text as long as the buffer is refused as well, as its terminator would not fit.
    if (text.size() >= size) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

int psx_lobby_decode_match_caps(const char* text, PsxLobbyMatchCaps* out) {
    if (!text || !out) return 0;
    const LobbyJson doc = lobby_json_parse(text);
    // obj points into doc, so doc has to live as long as obj is used.
    const LobbyJson* obj = lobby_json_obj(doc, "match_caps");
    if (!obj || obj->dump().size() > kCapsObjectChars) return 0;
    // Decoded into a local, so the caller's record is untouched when 0 is returned.
    PsxLobbyMatchCaps caps;
    if (!lobby_caps_from_json(*obj, &caps)) return 0;
    // Mods need a full 64-digit fingerprint. Here a missing, dropped or short one refuses the
    // record, while lobby_caps_from_json alone lets it pass.
    if (caps.mod_count > 0 && (std::strlen(caps.mod_plan_fp) != 64)) return 0;
    *out = caps;
    return 1;
}

int psx_lobby_set_mod_offer(const PsxLobbyModOffer* offer) {
    if (!offer) {
        s_offer = PsxLobbyModOffer{};
        return 0;
    }
    s_offer = *offer;
    // The stored count never exceeds the array, while the return value shows what was asked: an
    // offer of 15 is stored as 12 and returns 15.
    s_offer.count = offer->count < 0 ? 0 : offer->count > LOBBY_MAX_MOD_PKGS ? LOBBY_MAX_MOD_PKGS : offer->count;
    return offer->count;
}

const PsxLobbyModOffer* psx_lobby_mod_offer(void) { return &s_offer; }

int psx_lobby_need_mods_count(void) { return g_lc.need_mods_count; }

int psx_lobby_need_mods_get(int index, PsxLobbyModPkg* out) {
    if (!out || index < 0 || index >= g_lc.need_mods_count) return 0;
    *out = g_lc.need_mods[index];
    return 1;
}

// With no transfers, these answer with constants: null, -1 for start and progress, 0 for failed.
const char* psx_lobby_need_mods_can_transfer(void) { return nullptr; }
int psx_lobby_mod_xfer_start(void) { return -1; }
void psx_lobby_mod_xfer_cancel(void) {}
int psx_lobby_mod_xfer_progress(void) { return -1; }

int psx_lobby_mod_xfer_failed(char* out, size_t size) {
    if (out && size > 0) out[0] = 0;
    return 0;
}

}  // extern "C"
