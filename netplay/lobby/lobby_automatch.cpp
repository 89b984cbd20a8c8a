/*
 * Runs the client's side of automatch as a state machine held in g_am. Server messages enter
 * through lobby_automatch_handle and move the state from queued to found, while the
 * psx_lobby_automatch_ calls send the player's requests and read the state back. Beside that, a
 * UDP probe measures the latency: probe_send starts it, lobby_automatch_probe_step collects the
 * answer on a later pump, and the result travels in the queue request or in a separate report,
 * whichever comes first. Name lookups are the one piece of work on another thread, and they share
 * a ProbeLookup with the pump, not g_am.
 */
#include "netplay/lobby/lobby_automatch.h"

#include "host/config_layer/config_neighbours.h"
#include "net/dnet_os.h"
#include "netplay/lobby/lobby_json.h"
#include "netplay/lobby/lobby_signal.h"
#include "netplay/lobby/lobby_state.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

// The two -1 values mean "not measured" and "no socket". A latency left at zero would pass for a
// measured 0 ms: it would be sent as rtt_ms and no probe would start.
PsxLobbyAutomatch g_am = [] {
    PsxLobbyAutomatch a{};
    a.latency_ms = -1;
    a.probe_socket = -1;
    return a;
}();

namespace {

struct AutomatchText {
    const char* code;
    const char* text;
};

// Maps the server's error codes to the text shown to the player. A code that is not listed here
// makes lobby_automatch_error return false, except "cooldown", whose text carries a number and is
// built there.
constexpr AutomatchText kTexts[] = {
    {"need_account", "Sign in to use automatch"},
    {"automatch_off", "This server has no automatch queues"},
    {"already_queued", "This account is already in a queue"},
    {"already_in_lobby", "Leave the room first"},
    {"unknown_ruleset", "That queue type is gone -- refresh"},
    {"need_disc_fp", "The server needs a disc fingerprint this build did not send"},
    {"version_not_pooled", "This release is not the one this queue pools"},
    {"mods_not_pooled", "Turn off sim-affecting mods to queue"},
    {"mod_not_approved", "A mod exemption is not on this queue's approved list"},
    {"slots_not_pooled", "Automatch is two-player only"},
    {"queue_full", "The queue is full -- try again shortly"},
};

constexpr uint64_t kProbeTimeoutMs = 2000;
constexpr int32_t kDefaultProbeType = 200;
// Magic (4 bytes), type (2) and nonce (4) fill the first 10 bytes; the last 4 stay zero.
constexpr int kProbeBytes = 14;
// The nonce is read at offset 6 and is 4 bytes long, so a shorter reply cannot hold it.
constexpr int kReplyMinBytes = 10;
// Bounds the datagrams read in one pump, so a flood of unrelated packets cannot hold up the frame.
constexpr int kProbeReads = 64;
constexpr size_t kExemptItemMax = 159;
constexpr size_t kExemptArrayMax = 767;
constexpr size_t kRulesetIdMax = 103;

DNetSocket s_probe_sock = DNET_SOCKET_INVALID;

// A failed automatch does not count as under way, so the player can queue again straight from the
// failed state. queue_pending covers the time between sending the request and the server's
// automatch_queued.
bool under_way() {
    return g_am.queue_pending || g_am.state == LOBBY_AM_QUEUED || g_am.state == LOBBY_AM_FOUND ||
           g_am.state == LOBBY_AM_ACCEPTED;
}

// Ends the probe in flight but keeps the measured latency. A zero probe_sent_ms is what marks "no
// probe in flight" for probe_send and the probe step.
void close_probe() {
    dnet_os_socket_destroy(&s_probe_sock);
    s_probe_sock = DNET_SOCKET_INVALID;
    g_am.probe_socket = -1;
    g_am.probe_sent_ms = 0;
}

// A negative clock value becomes 0, because the deadlines and intervals here are unsigned.
uint64_t now_ms() {
    const int64_t t = lobby_mono_ms();
    return t > 0 ? static_cast<uint64_t>(t) : 0;
}

// Leaves the ids and the offer in place. psx_lobby_automatch_found_get hands out an offer in the
// found state alone, so a stale one is not shown after a failure.
void fail(const char* text) {
    g_am.state = LOBBY_AM_FAILED;
    g_am.queue_pending = 0;
    lobby_copy(g_am.error, sizeof g_am.error, text);
    std::fprintf(stderr, "psx_lobby: automatch failed: %s\n", g_am.error);
}

// Writes the low bytes first, whatever the machine's byte order: the value 200 in two bytes
// becomes C8 00. bytes must not exceed 4, the width of v.
void put_le(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each byte is widened to unsigned before its shift; a plain uint8_t would promote to int, and a
// high byte of 0x80 or more would shift into the sign bit.
uint32_t get_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The probe endpoint's address. A lobby may name its probe host; the name is
// looked up on a worker, so the launcher's frame never waits on the resolver.
struct ProbeLookup {
    std::string host;
    int32_t port = 0;
    std::atomic<int> state{0};  // 0 asking, 1 found, -1 not found
    // Written by the worker before it stores state, so the pump may read it only after it has seen
    // state 1.
    DNetSockAddr addr{};
};

std::shared_ptr<ProbeLookup> s_lookup;
bool s_probe_wanted = false;  // a probe waits for its host's lookup

// 1 with the address in *to, 0 while the lookup runs, -1 without an address.
int probe_address(DNetSockAddr* to) {
    const uint16_t port = static_cast<uint16_t>(g_am.probe_port);
    in_addr literal{};
    // A numeric IPv4 address is converted on the spot, since it needs no name lookup and therefore
    // no worker.
    if (inet_pton(AF_INET, g_am.probe_host, &literal) == 1)
        return dnet_os_resolve_sockaddr(g_am.probe_host, port, to) == 0 ? 1 : -1;
    // A finished lookup is reused as long as host and port stay the same. When the server names
    // another endpoint, a new lookup replaces it, and the old worker ends by writing into its own
    // object.
    if (!s_lookup || s_lookup->host != g_am.probe_host || s_lookup->port != g_am.probe_port) {
        auto lookup = std::make_shared<ProbeLookup>();
        lookup->host = g_am.probe_host;
        lookup->port = g_am.probe_port;
        s_lookup = lookup;
        try {
            // The worker is detached and holds its own shared_ptr, so the lookup outlives a
            // replacement or reset of s_lookup. It reads host from that object rather than from
            // g_am, which the pump may change meanwhile.
            std::thread([lookup, port] {
                DNetSockAddr addr{};
                const bool found = dnet_os_resolve_sockaddr(lookup->host.c_str(), port, &addr) == 0;
                lookup->addr = addr;
                // The release store pairs with the acquire load below: a pump that sees 1 also
                // sees the finished address.
                lookup->state.store(found ? 1 : -1, std::memory_order_release);
            }).detach();
        } catch (...) {
            // Starting a thread can throw; the lookup then counts as failed at once instead of
            // staying at 0 for ever.
            lookup->state.store(-1, std::memory_order_release);
        }
    }
    const int state = s_lookup->state.load(std::memory_order_acquire);
    if (state == 1) *to = s_lookup->addr;
    if (state < 0) s_lookup.reset();  // the next probe asks again
    return state;
}

// One probe datagram to the server's probe endpoint; a probe that cannot be
// resolved or sent leaves the latency unmeasured. While a named host is
// looked up the probe waits, and the pump sends it once the address is known.
void probe_send() {
    // A nonzero probe_sent_ms means a probe is still in flight. A second one would replace its
    // nonce and socket, and the first answer would be lost.
    if (!g_am.probe_host[0] || g_am.probe_port <= 0 || g_am.probe_sent_ms) return;
    DNetSockAddr to{};
    const int known = probe_address(&to);
    // Set on each attempt, so a lookup that fails also clears it. The pump then stops trying, and
    // the next ruleset list, queue request or queued message may start a new probe.
    s_probe_wanted = known == 0;
    if (known != 1) return;
    DNetSocket sock = dnet_os_socket_create_dgram();
    if (!dnet_os_socket_valid(sock)) return;
    const uint64_t now = now_ms();
    // Derived from the send time and echoed in the reply, so that an answer to an earlier probe is
    // not taken for this one.
    const uint32_t nonce = static_cast<uint32_t>(now) * 0x9E3779B1u ^ 0x9E3779B9u;
    uint8_t datagram[kProbeBytes] = {};
    put_le(datagram, g_am.probe_magic, 4);
    put_le(datagram + 4, static_cast<uint32_t>(g_am.probe_type), 2);
    put_le(datagram + 6, nonce, 4);
    // The socket must not block, because the probe step reads it on the frame. On failure g_am is
    // untouched, so probe_sent_ms stays 0 and a later call can try again.
    if (dnet_os_set_nonblocking(sock) != 0 || dnet_os_sendto(sock, datagram, kProbeBytes, &to) != kProbeBytes) {
        dnet_os_socket_destroy(&sock);
        return;
    }
    // Must come before the assignments below, since it clears the very socket and send time they
    // set.
    close_probe();
    s_probe_sock = sock;
    g_am.probe_socket = static_cast<int32_t>(sock);
    g_am.probe_nonce = nonce;
    g_am.probe_sent_ms = now;
}

// Setting latency_reported keeps the probe step and on_queued from both reporting the same
// measurement.
void queue_rtt_report() {
    char op[64];
    std::snprintf(op, sizeof op, "{\"op\":\"automatch_rtt\",\"rtt_ms\":%d}", g_am.latency_ms);
    lobby_queue_send(op);
    g_am.latency_reported = 1;
}

// "endpoint" ("host:port"), "magic" and "type" of a probe object.
void ingest_probe(const LobbyJson& m) {
    const LobbyJson* probe = lobby_json_obj(m, "probe");
    if (!probe) return;
    char endpoint[160] = "";
    lobby_json_str(*probe, "endpoint", endpoint, sizeof endpoint);
    // Splits at the last colon, so "probe.example:7000" gives the host "probe.example" and port
    // 7000. Without a colon, or with nothing after it, the earlier host and port stay.
    char* colon = std::strrchr(endpoint, ':');
    if (colon && colon[1]) {
        *colon = 0;
        lobby_copy(g_am.probe_host, sizeof g_am.probe_host, endpoint);
        g_am.probe_port = std::atoi(colon + 1);
    }
    const auto magic = probe->find("magic");
    // Read as a 64-bit integer and then narrowed, so a magic above 0x7FFFFFFF keeps its 32 bits.
    g_am.probe_magic = magic != probe->end() && magic->is_number_integer()
                           ? static_cast<uint32_t>(magic->get<int64_t>())
                           : 0;
    g_am.probe_type = lobby_json_int(*probe, "type", kDefaultProbeType);
}

// The pool of the message's first title; the current pool without titles.
int32_t first_pool(const LobbyJson& m) {
    const auto titles = m.find("titles");
    if (titles == m.end() || !titles->is_array()) return g_am.pool;
    for (const auto& t : *titles) {
        // Returns at the first object in the list; later titles are not looked at. The queue
        // request sends a single title.
        if (t.is_object()) return lobby_json_int(t, "pool", 0);
    }
    return 0;
}

// A found field from the message, else from its "opponent" object.
const LobbyJson& found_source(const LobbyJson& m, const LobbyJson* opponent, const char* key) {
    // The message's own field wins. The opponent object is used when the message lacks the key; if
    // neither has it, the reader's default applies.
    return !m.contains(key) && opponent ? *opponent : m;
}

void on_rulesets(const LobbyJson& m) {
    g_am.available = 1;
    // The answer frees the request flag, so the list can be asked for again.
    g_am.rulesets_requested = 0;
    g_am.ruleset_count = 0;
    ingest_probe(m);
    const auto list = m.find("rulesets");
    if (list != m.end() && list->is_array()) {
        for (const auto& r : *list) {
            // Entries beyond the array's 8 are dropped. Entries that are no object or have no id
            // are skipped without using up a place, because rs is stored after those checks.
            if (g_am.ruleset_count >= LOBBY_AUTOMATCH_RULESETS) break;
            if (!r.is_object()) continue;
            PsxLobbyRuleset rs{};
            lobby_json_str(r, "id", rs.id, sizeof rs.id);
            if (!rs.id[0]) continue;
            lobby_json_str(r, "label", rs.label, sizeof rs.label);
            lobby_json_str(r, "caps_summary", rs.caps_summary, sizeof rs.caps_summary);
            lobby_json_str(r, "game_version", rs.game_version, sizeof rs.game_version);
            rs.max_slots = lobby_json_int(r, "max_slots", 2);
            g_am.rulesets[g_am.ruleset_count++] = rs;
        }
    }
    std::fprintf(stderr, "psx_lobby: automatch %d ruleset(s) for \"%s\"\n", g_am.ruleset_count, g_lc.game_name);
    // There is no point in probing without a queue to join, and a latency measured earlier on this
    // connection is kept.
    if (g_am.ruleset_count > 0 && g_am.latency_ms < 0) probe_send();
}

void on_queued(const LobbyJson& m) {
    g_am.state = LOBBY_AM_QUEUED;
    g_am.error[0] = 0;
    g_am.queue_pending = 0;
    lobby_json_str(m, "ticket_id", g_am.ticket_id, sizeof g_am.ticket_id);
    g_am.queued_secs = 0;
    g_am.pool = first_pool(m);
    ingest_probe(m);
    // The request may have gone out before the probe was answered. If the latency is still
    // unknown, a probe is started unless one is in flight; if it arrived in between, it is
    // reported now, as the probe step reports in the queued state alone.
    if (g_am.latency_ms < 0)
        probe_send();
    else if (!g_am.latency_reported)
        queue_rtt_report();
    std::fprintf(stderr, "psx_lobby: automatch queued (pool=%d)\n", g_am.pool);
}

void on_found(const LobbyJson& m) {
    PsxLobbyAutomatchFound& f = g_am.found;
    // Cleared first, so that fields this offer leaves out do not show the previous opponent's
    // values.
    f = PsxLobbyAutomatchFound{};
    const LobbyJson* opp = lobby_json_obj(m, "opponent");
    if (opp) {
        lobby_json_str(*opp, "handle", f.handle, sizeof f.handle);
        lobby_json_str(*opp, "discord_username", f.discord_username, sizeof f.discord_username);
        lobby_json_str(*opp, "country", f.country, sizeof f.country);
    }
    lobby_json_str(found_source(m, opp, "ruleset_id"), "ruleset_id", f.ruleset_id, sizeof f.ruleset_id);
    lobby_json_str(found_source(m, opp, "ruleset_label"), "ruleset_label", f.ruleset_label, sizeof f.ruleset_label);
    f.est_rtt_ms = lobby_json_int(found_source(m, opp, "est_rtt_ms"), "est_rtt_ms", -1);
    f.accept_secs = lobby_json_int(found_source(m, opp, "accept_secs"), "accept_secs", 15);
    lobby_json_str(m, "match_id", g_am.match_id, sizeof g_am.match_id);
    g_am.state = LOBBY_AM_FOUND;
    // A negative time counts as 0. With 15 seconds and a clock of 40,000 ms the deadline is
    // 55,000; with 0 seconds it is the current time, so the offer shows no seconds left.
    const int32_t secs = f.accept_secs > 0 ? f.accept_secs : 0;
    g_am.answer_deadline_ms = now_ms() + static_cast<uint64_t>(secs) * 1000;
    std::fprintf(stderr, "psx_lobby: automatch found opponent=\"%s\" est_rtt=%d ms, %d s to answer\n", f.handle,
                 f.est_rtt_ms, secs);
}

void on_accept_ok(const LobbyJson& m) {
    // An answer without "accept" counts as accepted, but it changes the state only while an offer
    // is open. A late one cannot revive an automatch that has already ended.
    if (!lobby_json_bool(m, "accept", 1))
        lobby_automatch_reset_idle();
    else if (g_am.state == LOBBY_AM_FOUND || g_am.state == LOBBY_AM_ACCEPTED)
        g_am.state = LOBBY_AM_ACCEPTED;
}

void on_requeue(const LobbyJson& m) {
    // "queued": false means the server did not put the player back, so the automatch ends with a
    // message. A missing field counts as re-queued.
    if (!lobby_json_bool(m, "queued", 1)) {
        fail("The server is out of rooms -- try again shortly");
        return;
    }
    g_am.state = LOBBY_AM_QUEUED;
    g_am.found = PsxLobbyAutomatchFound{};
    g_am.answer_deadline_ms = 0;
    g_am.pool = first_pool(m);
    std::fprintf(stderr, "psx_lobby: automatch re-queued (the offer lapsed)\n");
}

void on_cancelled(const LobbyJson& m) {
    char reason[32] = "";
    lobby_json_str(m, "reason", reason, sizeof reason);
    const int32_t cooldown = lobby_json_int(m, "cooldown_secs", 0);
    // The reset comes before fail, because it sets the state to idle and would otherwise wipe out
    // the failed state.
    lobby_automatch_reset_idle();
    const bool timeout = std::strcmp(reason, "timeout") == 0;
    // A timeout without a cooldown gets its own text, while a timeout or a refusal with a cooldown
    // of, say, 30 shows "30 Second Cooldown For Declining". In the remaining cases the player just
    // returns to idle, with no new error.
    if (timeout && cooldown < 1) {
        fail("The offer lapsed before you answered");
    } else if ((timeout || std::strcmp(reason, "declined") == 0) && cooldown >= 1) {
        char text[64];
        std::snprintf(text, sizeof text, "%d Second Cooldown For Declining", cooldown);
        fail(text);
    }
}

// The version a queue pools by: the title profile's, else the stored one.
const char* queue_version() {
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (profile && profile->version && profile->version[0]) return profile->version;
    return g_lc.game_version[0] ? g_lc.game_version : "0.1.0";
}

// The exempt mods as a JSON array; false when it grows past 767 characters.
bool exemptions(const char* text, LobbyOut* out) {
    *out = LobbyOut::array();
    const std::string all = text ? text : "";
    size_t start = 0;
    // The text "a;;b" gives the items "a", "" and "b", and the empty one is skipped. The loop ends
    // because the last item sets start to one past the length.
    while (start <= all.size()) {
        size_t end = all.find_first_of(";\n", start);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(start, end - start);
        // An item longer than 159 characters is left out without failing the whole list.
        if (!item.empty() && item.size() <= kExemptItemMax) {
            out->push_back(item);
            // Measured on the finished JSON, so quotes, commas and brackets count towards the 767
            // characters too.
            if (lobby_json_dump(*out).size() > kExemptArrayMax) return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

void lobby_automatch_probe_step(void) {
    if (!g_am.probe_sent_ms) {
        // No probe is in flight, but one may be waiting for its host name; each pump asks again
        // until the lookup has ended.
        if (s_probe_wanted) probe_send();
        return;
    }
    const uint64_t now = now_ms();
    bool matched = false;
    for (int i = 0; i < kProbeReads && !matched; ++i) {
        uint8_t buf[64];
        DNetSockAddr from{};
        int would_block = 0;
        const int n = dnet_os_recvfrom(s_probe_sock, buf, sizeof buf, &from, &would_block);
        // A negative result ends this pump's reading, be it an empty socket or an error; the
        // timeout below still applies.
        if (n < 0) break;
        matched = n >= kReplyMinBytes && get_le32(buf + 6) == g_am.probe_nonce;
    }
    if (matched) {
        const uint64_t spent = now > g_am.probe_sent_ms ? now - g_am.probe_sent_ms : 0;
        // A probe sent at 5,000 and read at 5,043 gives 43 ms. Reading comes before the timeout
        // check, so an answer collected after 2,500 ms still counts, capped at 2,000.
        g_am.latency_ms = static_cast<int32_t>(spent < kProbeTimeoutMs ? spent : kProbeTimeoutMs);
        std::fprintf(stderr, "psx_lobby: automatch probe %s:%d rtt=%d ms\n", g_am.probe_host, g_am.probe_port,
                     g_am.latency_ms);
        close_probe();
        // In the other states the latency is just stored; on_queued or the next queue request
        // passes it on.
        if (g_am.state == LOBBY_AM_QUEUED && !g_am.latency_reported) queue_rtt_report();
        return;
    }
    // The latency stays -1, and the probe is not repeated from here.
    if (now - g_am.probe_sent_ms > kProbeTimeoutMs) {
        std::fprintf(stderr,
                     "psx_lobby: automatch probe timed out (%s:%d) -- queueing without a latency estimate\n",
                     g_am.probe_host, g_am.probe_port);
        close_probe();
    }
}

bool lobby_automatch_handle(const char* op, const char* text) {
    // Compares the 10 characters of the prefix first, so messages of other subsystems are turned
    // away before their text is parsed.
    if (!op || std::strncmp(op, "automatch_", 10) != 0) return false;
    using Handler = void (*)(const LobbyJson&);
    static const struct {
        const char* op;
        Handler handler;
    } kOps[] = {
        {"automatch_rulesets_ok", on_rulesets}, {"automatch_queued", on_queued},
        {"automatch_found", on_found},          {"automatch_accept_ok", on_accept_ok},
        {"automatch_requeue", on_requeue},      {"automatch_cancelled", on_cancelled},
    };
    const LobbyJson m = lobby_json_parse(text);
    for (const auto& r : kOps) {
        if (std::strcmp(r.op, op) != 0) continue;
        r.handler(m);
        return true;
    }
    if (std::strcmp(op, "automatch_status") == 0) {
        // A status that arrives after the queue was left must not bring back the old counters.
        if (g_am.state == LOBBY_AM_QUEUED) {
            g_am.queued_secs = lobby_json_int(m, "queued_secs", g_am.queued_secs);
            g_am.pool = first_pool(m);
        }
        return true;
    }
    // The acknowledgement of a latency report needs no action but is claimed as handled; an
    // unknown automatch_ op returns false.
    return std::strcmp(op, "automatch_rtt_ok") == 0;
}

void lobby_automatch_reset_idle(void) {
    g_am.ticket_id[0] = 0;
    g_am.match_id[0] = 0;
    g_am.state = LOBBY_AM_IDLE;
    g_am.queued_secs = 0;
    g_am.pool = 0;
    g_am.latency_reported = 0;
    g_am.queue_pending = 0;
    g_am.answer_deadline_ms = 0;
    g_am.found = PsxLobbyAutomatchFound{};
}

void lobby_automatch_reset(void) {
    lobby_automatch_reset_idle();
    close_probe();
    // Without this the pump would still send the probe that the old connection was waiting to
    // send.
    s_probe_wanted = false;
    g_am.available = 0;
    g_am.rulesets_requested = 0;
    g_am.ruleset_count = 0;
    g_am.latency_ms = -1;
    g_am.automatch_room = 0;
}

void lobby_automatch_on_joined(void) {
    // Must be read before the reset below, which sets the state to idle and would make each room
    // look like an ordinary one.
    g_am.automatch_room = g_am.state == LOBBY_AM_FOUND || g_am.state == LOBBY_AM_ACCEPTED;
    lobby_automatch_reset_idle();
}

void lobby_automatch_on_leave(void) {
    lobby_automatch_reset_idle();
    g_am.automatch_room = 0;
}

bool lobby_automatch_error(const char* code, int32_t retry_secs) {
    // The same error code may answer a request that has nothing to do with automatch, so it is
    // claimed only while an automatch is under way.
    if (!code || !under_way()) return false;
    char text[sizeof g_am.error] = "";
    if (std::strcmp(code, "cooldown") == 0) {
        if (retry_secs >= 1)
            std::snprintf(text, sizeof text, "%d Second Cooldown For Declining", retry_secs);
        else
            std::snprintf(text, sizeof text, "Cooldown For Declining");
    } else {
        for (const AutomatchText& t : kTexts) {
            if (std::strcmp(t.code, code) == 0) std::snprintf(text, sizeof text, "%s", t.text);
        }
    }
    // An empty text means the code is not one of automatch's; the state is left alone for the
    // caller.
    if (!text[0]) return false;
    fail(text);
    return true;
}

extern "C" {

int psx_lobby_automatch_request_rulesets(void) {
    if (!g_lc.connected || !g_lc.game_name[0]) return -1;
    if (g_am.rulesets_requested) return 0;
    LobbyOut o = LobbyOut::object();
    o["op"] = "automatch_rulesets";
    o["game_name"] = g_lc.game_name;
    if (!lobby_queue_send(lobby_json_dump(o).c_str())) return -1;
    // Set only once the request is accepted for sending; otherwise a failed send would block later
    // requests.
    g_am.rulesets_requested = 1;
    return 0;
}

int psx_lobby_automatch_available(void) { return g_am.available && g_am.ruleset_count > 0 ? 1 : 0; }

int psx_lobby_automatch_ruleset_count(void) { return g_am.ruleset_count; }

int psx_lobby_automatch_ruleset_get(int index, PsxLobbyRuleset* out) {
    if (!out || index < 0 || index >= g_am.ruleset_count) return 0;
    *out = g_am.rulesets[index];
    return 1;
}

int psx_lobby_automatch_queue(const char* ruleset_id, int mods_enabled, const char* mod_exemptions) {
    // Falls back to the first queue in the server's list; without a list the id is empty and the
    // call is refused below.
    const char* id = ruleset_id && ruleset_id[0] ? ruleset_id : g_am.ruleset_count > 0 ? g_am.rulesets[0].id : "";
    if (!g_lc.connected || !id[0]) return -1;
    // Checked before the local refusals, since those set the failed state and would break an
    // automatch already running.
    if (under_way()) return -1;
    // The fingerprint must be exactly 64 characters long; an empty or partial one is refused here
    // with a text for the player.
    if (std::strlen(g_lc.disc_fp) != 64) {
        psx_lobby_automatch_refuse_local("this build cannot fingerprint its disc, so it cannot queue");
        return -1;
    }
    LobbyOut exempt;
    if (!exemptions(mod_exemptions, &exempt)) {
        psx_lobby_automatch_refuse_local("too many mod exemptions to declare");
        return -1;
    }
    LobbyOut title = LobbyOut::object();
    title["game_name"] = g_lc.game_name;
    title["game_version"] = queue_version();
    title["disc_fp"] = g_lc.disc_fp;
    title["ruleset_id"] = std::string(id).substr(0, kRulesetIdMax);
    title["max_slots"] = 2;
    LobbyOut o = LobbyOut::object();
    o["op"] = "automatch_queue";
    o["titles"] = LobbyOut::array({title});
    o["mods_enabled"] = mods_enabled != 0;
    o["mod_exempt"] = exempt;
    // Decided once, before the probe is started, so that the flag set below matches what this
    // message really carries.
    const bool with_latency = g_am.latency_ms >= 0;
    if (with_latency)
        o["rtt_ms"] = g_am.latency_ms;
    else
        probe_send();
    lobby_queue_send(lobby_json_dump(o).c_str());
    g_am.error[0] = 0;
    g_am.queue_pending = 1;
    // The request already carried the latency, so on_queued must not report it again.
    if (with_latency) g_am.latency_reported = 1;
    return 0;
}

int psx_lobby_automatch_cancel(void) {
    if (!g_lc.connected) return -1;
    lobby_queue_send("{\"op\":\"automatch_cancel\"}");
    return 0;
}

int psx_lobby_automatch_queued_secs(void) { return g_am.queued_secs; }

int psx_lobby_automatch_pool(void) { return g_am.pool; }

int psx_lobby_automatch_found_get(PsxLobbyAutomatchFound* out) {
    if (!out || g_am.state != LOBBY_AM_FOUND) return 0;
    *out = g_am.found;
    if (g_am.answer_deadline_ms) {
        const uint64_t now = now_ms();
        const uint64_t left = g_am.answer_deadline_ms > now ? g_am.answer_deadline_ms - now : 0;
        // Rounds up: 14,001 ms left shows 15 seconds, 1 ms shows 1, and 0 stays 0.
        out->accept_secs = static_cast<int32_t>((left + 999) / 1000);
    }
    return 1;
}

int psx_lobby_automatch_accept(int accept) {
    if (!g_lc.connected || g_am.state != LOBBY_AM_FOUND) return -1;
    LobbyOut o = LobbyOut::object();
    o["op"] = "automatch_accept";
    o["match_id"] = g_am.match_id;
    o["accept"] = accept != 0;
    // The state changes only after a successful send, so a failed one leaves the offer open to be
    // answered again.
    if (lobby_send(lobby_json_dump(o).c_str()) != 0) return -1;
    if (accept)
        g_am.state = LOBBY_AM_ACCEPTED;
    else
        lobby_automatch_reset_idle();
    return 0;
}

void psx_lobby_automatch_refuse_local(const char* text) { fail(text ? text : "automatch failed"); }

int psx_lobby_automatch_state(void) { return g_am.state; }
const char* psx_lobby_automatch_error(void) { return g_am.error; }
int psx_lobby_automatch_room(void) { return g_am.automatch_room; }
int psx_lobby_in_automatch_without_host(void) { return g_am.automatch_room ? 1 : 0; }

}  // extern "C"
