// The answer to a launcher's hand-off query (`--netplay-query`): this
// runtime's disc identity, ready and start ops for "identity", and the start
// a replayed room would send for "settle".
#include <cstdio>
#include <string>

#include "host/handoff/handoff_neighbours.h"
#include "netplay/frontend/np_caps.h"
#include "netplay/frontend/np_launch.h"
#include "netplay/frontend/np_room.h"
#include "netplay/lobby/lobby_bios.h"
#include "netplay/lobby/lobby_json.h"
#include "netplay/lobby/lobby_launch.h"
#include "platform/plat_file.h"
#include "setup/disc/disc_verify.h"

namespace {

constexpr uint64_t kQueryMaxBytes = 1u << 20;
constexpr size_t kOpBytes = 9647;

// A negative length means the message was not finished, so the member is left out whole and the
// answer stays valid JSON.
void append_op(std::string* answer, const char* member, int written, const char* op) {
    if (written < 0) return;  // it does not fit
    *answer += member;
    *answer += op;
}

void answer_identity(std::string* a, const DorvikLauncherCSettings* settings, const std::string& disc) {
    DorvikLauncherCDiscVerify v{};
    // A disc that is absent or cannot be verified still gets an answer, with an empty fingerprint
    // and disc_ok false.
    const bool verified = !disc.empty() && ae_disc_verify(disc.c_str(), &v) != 0;
    *a += ",\"join_fields\":{\"disc_fp\":";
    ae_np_json_escaped(a, verified ? v.toc_fingerprint : "");
    *a += "}";
    *a += verified && (v.verdict == 1 || v.verdict == 2) ? ",\"disc_ok\":true" : ",\"disc_ok\":false";
    *a += ",\"disc_detail\":";
    ae_np_json_escaped(a, verified ? v.note : "");
    // One static buffer serves both messages in turn, so each is appended before the next
    // overwrites it. The function must not run twice at once.
    static char op[kOpBytes];
    append_op(a, ",\"ready\":", psx_lobby_ready_message(1, op, sizeof op), op);
    const PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
    append_op(a, ",\"start\":", psx_lobby_start_message(&caps, op, sizeof op), op);
}

void answer_settle(std::string* a, const DorvikLauncherCSettings* settings, const std::string& query) {
    char reason[256] = {};
    // The replay comes first, because the memory card and BIOS decisions below read the room it
    // restores.
    bool settled = psx_lobby_replay_room(query.c_str(), reason, sizeof reason) == 0;
    if (settled) {
        PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
        caps.guest_memcard_active = ae_np_guest_memcard_decide();
        std::printf("quelvaron: lobby guest memcard (P2 card as slot 2) = %s\n",
                    caps.guest_memcard_active ? "on" : "off");
        uint32_t crc = 0;
        // Writes the agreed BIOS into the capabilities, so the start message has to be built after
        // it.
        settled = psx_lobby_settle_session_bios(caps.session_bios, sizeof caps.session_bios, &crc, reason,
                                                sizeof reason) == 0;
        caps.session_bios_crc = crc;
        static char op[kOpBytes];
        if (settled) append_op(a, ",\"start\":", psx_lobby_start_message(&caps, op, sizeof op), op);
    }
    // A failed replay and a failed BIOS agreement both end here, with their own reason when they
    // gave one.
    if (!settled) {
        *a += ",\"error\":";
        ae_np_json_escaped(a, reason[0] ? reason : "the match cannot be settled");
    }
}

}  // namespace

// Returns 1 when an answer was written, even one that carries an error, and 0 without a file name
// or when writing fails.
extern "C" int ae_np_answer_query(const char* query_file, DorvikLauncherCSettings* settings, const char* disc) {
    if (!query_file || !*query_file) return 0;
    std::string query;
    // An unreadable query goes on as empty text, so the launcher still gets an answer.
    if (!plat_read_regular_file(query_file, kQueryMaxBytes, &query, nullptr)) query.clear();
    const LobbyJson doc = lobby_json_parse(query.c_str());
    char question[32] = {};
    char disc_given[1024] = {};
    lobby_json_str(doc, "handoff_query", question, sizeof question);
    lobby_json_str(doc, "handoff_disc", disc_given, sizeof disc_given);
    std::string a = "{\"v\":1,\"engine\":\"quelvaron\",\"handoff\":1";
    // Done before either branch, since both build messages from the lobby's state.
    ae_np_refresh_bios_offer(settings && settings->BiosPath[0] ? settings->BiosPath : nullptr);
    const std::string q = question;
    if (q == "identity") {
        // A disc named in the query wins over the one passed in; with neither, the path is empty.
        answer_identity(&a, settings, disc_given[0] ? disc_given : disc ? disc : "");
    } else if (q == "settle") {
        answer_settle(&a, settings, query);
    } else {
        a += ",\"error\":";
        ae_np_json_escaped(&a, "unknown query");
    }
    a += "}\n";
    // Replaced whole, so a launcher never reads half an answer.
    const std::string path = std::string(query_file) + ".answer";
    return plat_atomic_replace(path, a.data(), a.size(), 0644, nullptr) ? 1 : 0;
}
