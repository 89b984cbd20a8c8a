// BIOS and memory-card offers, the ready and start ops, and the session
// BIOS settlement.
#include "netplay/lobby/lobby_bios.h"

#include "netplay/lobby/lobby_caps_json.h"
#include "netplay/lobby/lobby_json.h"
#include "netplay/lobby/lobby_room.h"
#include "netplay/lobby/lobby_state.h"
#include "netplay/lobby/lobby_signal.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The local player's own offers. They change only through their setters, so they carry over from
// room to room, and the getters return pointers to these very objects.
PsxLobbyBiosOffer s_bios{};
PsxLobbyMemcardOffer s_memcard{};

// Limits what psx_lobby_set_ready sends; psx_lobby_ready_message is bound by its caller's buffer
// instead.
constexpr size_t kReadyMaxChars = 511;
constexpr size_t kStartMaxChars = 9646;

// The retail dumps players name each other by. The setup library holds the
// same images for building BIOS modules; it links this library, so the
// lobby cannot read that table.
struct KnownDump {
    // The short name goes into refusal texts, the display name is what netplay_bios_describe_crc
    // returns.
    const char* short_name;
    const char* display_name;
    uint32_t crc;
};
constexpr KnownDump kKnownDumps[] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u},
};

const KnownDump* known_dump(uint32_t crc) {
    for (const KnownDump& d : kKnownDumps)
        if (d.crc == crc) return &d;
    return nullptr;
}

void put_text(const std::string& text, char* out, size_t size) {
    if (!out || size == 0) return;
    lobby_copy(out, size, text.c_str());
}

// The text into out when it is not empty and fits: 0, else -1 with out
// emptied.
int emit(const std::string& text, char* out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = 0;
    // The terminating zero needs a byte too, so 511 characters need a buffer of 512. A text that
    // does not fit is refused rather than cut, because half a JSON message is useless.
    if (text.empty() || text.size() >= size) return -1;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

// Builds the set_ready op. An offer that is not present is left out altogether, not sent with
// false values.
std::string ready_text(int ready) {
    LobbyOut o = LobbyOut::object();
    o["op"] = "set_ready";
    o["ready"] = ready != 0;
    if (s_bios.present) {
        char crc[16] = "";
        // Without a retail dump "retail_crc" is sent as an empty string, even if the offer still
        // holds a number.
        if (s_bios.has_scph1001) netplay_bios_format_crc(s_bios.retail_crc, crc, sizeof crc);
        LobbyOut b = LobbyOut::object();
        b["v"] = 1;
        b["prefer"] = s_bios.prefers_openbios ? "openbios" : "scph1001";
        b["can_openbios"] = s_bios.can_openbios != 0;
        b["can_scph1001"] = s_bios.has_scph1001 != 0;
        b["retail_crc"] = crc;
        o["bios_offer"] = std::move(b);
    }
    if (s_memcard.present) {
        LobbyOut m = LobbyOut::object();
        m["v"] = 1;
        m["has_card"] = s_memcard.has_card != 0;
        m["share"] = s_memcard.share != 0;
        o["memcard_offer"] = std::move(m);
    }
    return lobby_json_dump(o);
}

// The start op, or "" when the capabilities member is refused.
std::string start_text(const PsxLobbyMatchCaps* caps) {
    LobbyOut o = LobbyOut::object();
    o["op"] = "start";
    if (caps && caps->present) {
        LobbyOut member;
        // An empty result is the refusal: emit turns it into -1, and psx_lobby_request_start stops
        // on it.
        if (!lobby_caps_to_json(caps, &member)) return {};
        o["match_caps"] = std::move(member);
    }
    return lobby_json_dump(o);
}

NetplayBiosEntry entry_of(const PsxLobbyBiosOffer& b, int32_t is_host) {
    return NetplayBiosEntry{b.present, b.can_openbios, b.has_scph1001, b.prefers_openbios, b.retail_crc, is_host};
}

// Gathers one entry per player for the settlement. The local player's comes from s_bios instead of
// the member list, so a choice made just now counts before the server has echoed it.
int collect_entries(NetplayBiosEntry* out) {
    int n = 0;
    if (g_lc.member_count <= 0) {
        // Without a member list the local offer is the only one known.
        if (s_bios.present) out[n++] = entry_of(s_bios, g_lc.is_host);
        return n;
    }
    for (int i = 0; i < g_lc.member_count && n < LOBBY_MAX_MEMBERS; ++i) {
        const PsxLobbyMember& m = g_lc.members[i];
        // A member with neither id nor name is an empty place, not a player.
        if (!m.player_id[0] && !m.display_name[0]) continue;
        // Skips the local player's copy in the list, since the own offer is added after the loop;
        // otherwise the player would count twice.
        if (s_bios.present && g_lc.player_id[0] && std::strcmp(m.player_id, g_lc.player_id) == 0) continue;
        const int32_t is_host = g_lc.host_player_id[0] && std::strcmp(m.player_id, g_lc.host_player_id) == 0;
        out[n++] = entry_of(m.bios_offer, is_host);
    }
    if (s_bios.present) out[n++] = entry_of(s_bios, g_lc.is_host);
    return n;
}

// The short name of a known dump, else "BIOS %08x".
std::string dump_name(uint32_t crc) {
    // 0x8D8CB7E4 gives "SCPH5501", while an unlisted 0x1234 gives "BIOS 00001234", which fits the
    // 16 bytes with its end.
    if (const KnownDump* d = known_dump(crc)) return d->short_name;
    char text[16];
    std::snprintf(text, sizeof text, "BIOS %08x", crc);
    return text;
}

}  // namespace

extern "C" {

void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer* offer) {
    s_bios = offer ? *offer : PsxLobbyBiosOffer{};
    // A present offer must name at least one usable BIOS, so one that claims neither is taken as
    // able to run OpenBIOS.
    if (s_bios.present && !s_bios.can_openbios && !s_bios.has_scph1001) s_bios.can_openbios = 1;
}

const PsxLobbyBiosOffer* psx_lobby_bios_offer(void) { return &s_bios; }

void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer* offer) {
    s_memcard = offer ? PsxLobbyMemcardOffer{offer->present, offer->has_card, offer->share} : PsxLobbyMemcardOffer{};
}

const PsxLobbyMemcardOffer* psx_lobby_memcard_offer(void) { return &s_memcard; }

int psx_lobby_ready_message(int ready, char* out, size_t size) {
    return emit(ready_text(ready), out, size);
}

int psx_lobby_set_ready(int ready) {
    if (!g_lc.in_lobby) return -1;
    const std::string text = ready_text(ready);
    if (text.size() > kReadyMaxChars) return -1;
    return lobby_send(text.c_str());
}

int psx_lobby_start_message(const PsxLobbyMatchCaps* caps, char* out, size_t size) {
    return emit(start_text(caps), out, size);
}

int psx_lobby_request_start(const PsxLobbyMatchCaps* caps) {
    // Only the host may start the match.
    if (!g_lc.connected || !g_lc.in_lobby || !g_lc.is_host) return -1;
    // The caller's capabilities are const, so the BIOS and relay choices are filled into a copy.
    PsxLobbyMatchCaps copy{};
    const bool with_caps = caps && caps->present;
    if (with_caps) {
        copy = *caps;
        // A session BIOS the caller has already chosen is kept; settlement runs only for an empty
        // one.
        if (!copy.session_bios[0]) {
            char refusal[192] = "";
            uint32_t crc = 0;
            if (psx_lobby_settle_session_bios(copy.session_bios, sizeof copy.session_bios, &crc, refusal,
                                              sizeof refusal) != 0) {
                // The reason is kept as the last error for the player, and nothing has been sent
                // at this point.
                psx_lobby_set_last_error(refusal);
                return -1;
            }
            copy.session_bios_crc = crc;
        }
        // The host ICE hub is part of every build.
        copy.relay_via_ice = copy.relay_host && psx_lobby_relay_via_ice_pref() ? 1 : 0;
    }
    const std::string text = start_text(with_caps ? &copy : nullptr);
    if (text.empty() || text.size() > kStartMaxChars) return -1;
    if (!lobby_queue_send(text.c_str())) return -1;
    // Stored after the message was queued, so a refused start leaves the room's earlier
    // capabilities intact. What is stored includes the BIOS and relay choices that were sent.
    if (caps) g_lc.caps = with_caps ? copy : *caps;
    lobby_flush_pending();
    return 0;
}

int psx_lobby_settle_session_bios(char* token, size_t token_size, uint32_t* crc_out, char* refusal,
                                  size_t refusal_size) {
    // Both tokens, "openbios" and "scph1001", have 8 characters and need a ninth byte for the end.
    if (!token || token_size <= 8) return -1;
    NetplayBiosEntry entries[NETPLAY_BIOS_MAX_ENTRIES];
    const int count = collect_entries(entries);
    NetplayBiosResult r;
    netplay_bios_settle(&r, entries, count);
    // Cleared before the outcome is looked at, so a refusal (return value 1) never leaves an old
    // token or checksum behind.
    token[0] = 0;
    if (crc_out) *crc_out = 0;
    if (r.kind == NETPLAY_BIOS_REFUSED) {
        netplay_bios_describe_refusal(&r, entries, count, refusal, refusal_size);
        return 1;
    }
    if (refusal && refusal_size) refusal[0] = 0;
    lobby_copy(token, token_size, netplay_bios_token(r.kind));
    if (crc_out) *crc_out = r.crc;
    return 0;
}

// Picks one BIOS for the whole session. Starting from OpenBIOS, it moves to retail when all
// entries hold the same dump and nothing speaks for OpenBIOS, and refuses when the dumps do not
// match and a present offer cannot run OpenBIOS.
NetplayBiosResult* netplay_bios_settle(NetplayBiosResult* out, const NetplayBiosEntry* entries, int count) {
    if (!out) return out;
    *out = NetplayBiosResult{NETPLAY_BIOS_OPEN, 0, -1, -1};
    if (!entries || count <= 0) return out;
    bool all_can = true, any_prefer = false, host_keeps_retail = false, consistent = true;
    uint32_t first_crc = 0;
    int first_at = -1, ref1 = -1, ref2 = -1;
    for (int i = 0; i < count; ++i) {
        const NetplayBiosEntry& e = entries[i];
        // A checksum of 0 stands for "no dump", so such an entry cannot take part in a retail
        // session.
        const bool usable = e.present && e.has_scph1001 && e.retail_crc != 0;
        if (e.present) {
            if (!e.can_openbios) all_can = false;
            if (e.prefers_openbios) any_prefer = true;
            // A host who has the dump and does not prefer OpenBIOS outweighs the guests'
            // preference.
            if (e.is_host && !e.prefers_openbios && e.has_scph1001) host_keeps_retail = true;
        }
        if (usable && first_at < 0) {
            first_crc = e.retail_crc;
            first_at = i;
        }
        // Only the first mismatch is recorded for the refusal text. The check sits below the flags
        // above, which must still be gathered from the remaining entries.
        if (!consistent) continue;
        if (!usable) {
            consistent = false;
            // ref2 stays -1 here, which later selects the text about a missing dump rather than
            // the one about two different images.
            ref1 = i;
        } else if (e.retail_crc != first_crc) {
            consistent = false;
            ref1 = first_at;
            ref2 = i;
        }
    }
    if (consistent) {
        // Two players share dump 0x8D8CB7E4, both can run OpenBIOS and the guest prefers it. If
        // the host does not, the result is retail with that checksum; if the host prefers it too,
        // the result stays OpenBIOS.
        if (!(all_can && any_prefer && !host_keeps_retail)) *out = NetplayBiosResult{NETPLAY_BIOS_RETAIL, first_crc, -1, -1};
    } else if (!all_can) {
        *out = NetplayBiosResult{NETPLAY_BIOS_REFUSED, 0, ref1, ref2};
    }
    return out;
}

const char* netplay_bios_token(int32_t kind) {
    if (kind == NETPLAY_BIOS_OPEN) return "openbios";
    if (kind == NETPLAY_BIOS_RETAIL) return "scph1001";
    return "";
}

// Writes eight lowercase digits, so 0xABCD becomes "0000abcd" and needs 9 bytes. 0 becomes an
// empty text, which netplay_bios_parse_crc reads back as 0.
void netplay_bios_format_crc(uint32_t crc, char* out, size_t size) {
    if (!out || size == 0) return;
    if (crc == 0) {
        out[0] = 0;
        return;
    }
    std::snprintf(out, size, "%08x", crc);
}

// Accepts exactly eight hex digits of either case, with blanks around them. Anything else gives 0,
// the value for "no dump": "1234" is too short, and "0x371573" fails at the x.
uint32_t netplay_bios_parse_crc(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    uint32_t crc = 0;
    for (int i = 0; i < 8; ++i, ++p) {
        const char c = *p;
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return 0;
        // Each digit moves the earlier ones up by four bits: "37..." gives 0x3, then 0x37. Eight
        // digits fill the 32 bits exactly, so nothing is shifted out.
        crc = (crc << 4) | digit;
    }
    for (; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return 0;
    return crc;
}

void netplay_bios_describe_crc(uint32_t crc, char* out, size_t size) {
    if (!out || size == 0) return;
    if (const KnownDump* d = known_dump(crc)) {
        lobby_copy(out, size, d->display_name);
        return;
    }
    std::snprintf(out, size, "BIOS %08x", crc);
}

void netplay_bios_describe_refusal(const NetplayBiosResult* result, const NetplayBiosEntry* entries, int count,
                                   char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!result || result->kind != NETPLAY_BIOS_REFUSED) return;
    // The indexes may be -1 and may come with another list than the one that was settled, so they
    // are checked before entries is read.
    const auto valid = [&](int i) { return entries && i >= 0 && i < count; };
    // Both indexes are set only when two usable dumps differ, for example 0x37157331 and
    // 0x8D8CB7E4, which the text names as SCPH1001 and SCPH5501.
    if (valid(result->first) && valid(result->second)) {
        put_text("Players use different BIOS images (" + dump_name(entries[result->first].retail_crc) + " and " +
                     dump_name(entries[result->second].retail_crc) +
                     "), and not everyone has OpenBIOS. Use the same BIOS dump.",
                 out, size);
        return;
    }
    put_text("A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.", out,
             size);
}

}  // extern "C"
