// The ICE agent over a backend (libnice in the product). Backend callbacks
// arrive on the library's thread and only copy into the agent under its
// lock; signals go out on the owner's thread, never under the lock.
#include "net/dnet_ice.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "net/connect/ice_backend.h"
#include "net/dnet_os.h"

namespace {

// Puts an agent object between its owner and an ICE backend's function table. Backend callbacks
// store state, candidate lines and datagrams in the agent; poll turns the stored lines into
// signals, and the recv calls empty the datagram ring. Signals pushed by the owner feed the peer's
// side to the backend, and a second remote description replaces the backend with a new one. A
// controlling agent may gather as soon as it is asked, while the other role waits for a remote
// description. With force_relay set, candidate lines of other types are filtered in both
// directions.
constexpr int kRingSlots = 256;
constexpr int kDatagramMax = 2048;
constexpr int kCandidateSlots = 32;
// A longer candidate line is cut to 279 characters plus the terminator.
constexpr int kCandidateChars = 280;
constexpr int kDescriptionBytes = 4096;

// Null selects the table from dnet_ice_backend_nice. An agent reads this once, at creation, so
// storing another table does not affect agents that already exist.
std::atomic<const DNetIceBackendOps*> g_backend{nullptr};

const DNetIceBackendOps* backend_ops() {
    const DNetIceBackendOps* ops = g_backend.load();
    return ops ? ops : dnet_ice_backend_nice();
}

struct RingSlot {
    uint8_t data[kDatagramMax];
    int length;
    uint64_t arrival_ms;
};

}  // namespace

struct DNetIceAgent {
    // Kept for the agent's whole life, so a backend is destroyed through the same table that
    // created it.
    const DNetIceBackendOps* ops = nullptr;
    DNetIceBackend* backend = nullptr;
    std::mutex lock;
    DNetIceEmitFn emit = nullptr;
    void* user = nullptr;

    // Guarded by `lock`.
    int state = 0;
    bool gathering_done = false;
    // Holds the selected pair report to one per backend, since both CONNECTED and COMPLETED ask
    // for it.
    bool selected_logged = false;
    RingSlot ring[kRingSlots];
    // ring_read is the oldest slot and the next write goes to (ring_read + ring_count) %
    // kRingSlots: read 250 with count 10 writes slot 4.
    int ring_read = 0, ring_count = 0;
    // Counts over the agent's life; reset_backend does not clear it.
    uint32_t drops = 0;
    char candidates[kCandidateSlots][kCandidateChars];
    int cand_read = 0, cand_count = 0;

    // Owner's thread only.
    bool frozen = false;
    char stun_host[128] = {};
    uint16_t stun_port = 0;
    char turn_host[128] = {};
    char turn_user[192] = {};
    char turn_password[128] = {};
    uint16_t turn_port = 0;
    bool turn = false;
    char bind_address[64] = {};
    uint16_t local_port = 0;
    bool controlling = false;
    bool force_relay = false;
    bool remote_set = false;
    bool gathering_started = false;
    // A start was asked for before this role was allowed to gather. A remote description or a
    // change to the controlling role carries it out.
    bool gathering_pending = false;
    // Set once the backend has accepted gather, whereas gathering_started marks the attempt, even
    // one that failed.
    bool backend_gathering = false;
    // A latch with no way back: once set, dnet_ice_agent_restart_force_relay refuses to run.
    bool fallback_done = false;
    int remote_count = 0;
    int remote_public = 0;
};

namespace {

// Cuts text that does not fit, terminates the result and turns a null into an empty string.
void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

void clear_text(char* out, int size) {
    if (out && size > 0) out[0] = 0;
}

bool relay_line(const char* line) { return std::strstr(line, " typ relay") != nullptr; }

// Drops every candidate line that is not a relay candidate; -1 when the
// result would not fit `size`.
int strip_non_relay(const char* sdp, char* out, size_t size) {
    size_t used = 0;
    const char* p = sdp;
    while (*p) {
        const char* nl = std::strchr(p, '\n');
        size_t len = nl ? static_cast<size_t>(nl - p) : std::strlen(p);
        // A last line without a newline moves p to the terminator, which ends the loop.
        const char* next = nl ? nl + 1 : p + len;
        // CRLF input therefore comes out with plain LF line ends.
        if (len > 0 && p[len - 1] == '\r') --len;
        const char* t = p;
        while (t < p + len && (*t == ' ' || *t == '\t')) ++t;
        const size_t rest = static_cast<size_t>(p + len - t);
        // Matches the attribute form in a description and the bare form alike, after leading
        // blanks.
        const bool cand = (rest >= 12 && std::strncmp(t, "a=candidate:", 12) == 0) ||
                          (rest >= 10 && std::strncmp(t, "candidate:", 10) == 0);
        bool keep = true;
        if (cand) {
            // The line needs a terminated copy of its own: strstr on the description itself would
            // run on into later lines and could find their relay type.
            char line[kDescriptionBytes];
            const size_t n = len < sizeof line - 1 ? len : sizeof line - 1;
            std::memcpy(line, p, n);
            line[n] = 0;
            keep = relay_line(line);
        }
        if (keep) {
            // Leaves room for the newline and the final terminator. With size 4096 and 4000 bytes
            // used, a line of 94 bytes still fits and one of 95 does not.
            if (used + len + 1 >= size) return -1;
            std::memcpy(out + used, p, len);
            used += len;
            out[used++] = '\n';
        }
        p = next;
    }
    out[used] = 0;
    return 0;
}

void emit(DNetIceAgent* a, uint32_t type, const char* text) {
    if (!a->emit) return;
    DNetIceSignal s;
    std::memset(&s, 0, sizeof s);
    s.type = type;
    s.flag = 0;
    s.reserved = 255;
    copy_text(s.text, sizeof s.text, text);
    // The signal is a local of this call, so a receiver that wants it later has to copy it.
    a->emit(&s, a->user);
}

// Library thread.
void cb_state(int state, void* user);
void cb_candidate(const char* line, void* user) {
    auto* a = static_cast<DNetIceAgent*>(user);
    if (!line || !*line) return;
    // Keeps the agent from signalling host and reflexive candidates, which the backend may report
    // even when a relay is forced.
    if (a->force_relay && !relay_line(line)) return;
    std::lock_guard<std::mutex> g(a->lock);
    // A full queue gives up its oldest line for the newest. Unlike lost datagrams, these are not
    // counted.
    if (a->cand_count == kCandidateSlots) {
        a->cand_read = (a->cand_read + 1) % kCandidateSlots;
        --a->cand_count;
    }
    copy_text(a->candidates[(a->cand_read + a->cand_count) % kCandidateSlots], kCandidateChars, line);
    ++a->cand_count;
}
void cb_gathering_done(void* user) {
    auto* a = static_cast<DNetIceAgent*>(user);
    std::lock_guard<std::mutex> g(a->lock);
    // Only a flag is set here; the signal goes out from dnet_ice_agent_poll on the owner's thread.
    a->gathering_done = true;
}
void cb_datagram(const uint8_t* data, int length, void* user) {
    auto* a = static_cast<DNetIceAgent*>(user);
    // Stored lengths are therefore between 1 and 2048, which the copies into and out of a slot
    // rely on.
    if (!data || length < 1 || length > kDatagramMax) return;
    // Read before taking the lock, so time spent waiting for it does not make the datagram look
    // later.
    const uint64_t now = dnet_os_monotonic_ms();
    std::lock_guard<std::mutex> g(a->lock);
    // When the reader falls behind, the oldest datagram is lost and the newest kept.
    if (a->ring_count == kRingSlots) {
        ++a->drops;
        a->ring_read = (a->ring_read + 1) % kRingSlots;
        --a->ring_count;
    }
    RingSlot& slot = a->ring[(a->ring_read + a->ring_count) % kRingSlots];
    std::memcpy(slot.data, data, static_cast<size_t>(length));
    slot.length = length;
    slot.arrival_ms = now;
    ++a->ring_count;
}

// Returns a literal, or null when the line names none of the four types.
const char* candidate_type(const char* line) {
    if (std::strstr(line, " typ srflx")) return "srflx";
    if (std::strstr(line, " typ prflx")) return "prflx";
    if (std::strstr(line, " typ host")) return "host";
    if (relay_line(line)) return "relay";
    return nullptr;
}

// Calls into the backend, so cb_state runs it after releasing the agent's lock.
void log_selected(DNetIceAgent* a, DNetIceBackend* b) {
    char local[512] = {}, remote[512] = {};
    // A failed query empties both texts, so a half-filled pair is not printed.
    if (a->ops->selected_candidates(b, local, sizeof local, remote, sizeof remote) != 0) local[0] = remote[0] = 0;
    std::fprintf(stderr, "dnet_ice: selected candidates\n  local:  %s\n  remote: %s\n", *local ? local : "(none)",
                 *remote ? remote : "(none)");
    // A pair without a relay at both ends is reported here but not refused.
    if (a->force_relay && !(relay_line(local) && relay_line(remote))) {
        const char* lt = candidate_type(local);
        const char* rt = candidate_type(remote);
        std::fprintf(stderr,
                     "dnet_ice: force_relay but pair is local=%s remote=%s (libnice still gathers local host; "
                     "non-relay was stripped from signaled SDP/trickle)\n",
                     lt ? lt : "unknown", rt ? rt : "unknown");
    }
    char la[256] = {}, ra[256] = {};
    if (a->ops->selected_addresses(b, la, sizeof la, ra, sizeof ra) != 0) la[0] = ra[0] = 0;
    std::fprintf(stderr, "dnet_ice: selected addresses local=%s remote=%s\n", la, ra);
}

void cb_state(int state, void* user) {
    auto* a = static_cast<DNetIceAgent*>(user);
    // An unknown state counts as idle, which keeps the stored value within the range of
    // DNetIceState.
    if (state < 1 || state > 5) state = 0;
    bool log_pair = false;
    DNetIceBackend* b = nullptr;
    {
        std::lock_guard<std::mutex> g(a->lock);
        a->state = state;
        // The latch is set and the backend pointer read under one lock, so two state callbacks
        // cannot both report the pair.
        if ((state == DNET_ICE_CONNECTED || state == DNET_ICE_COMPLETED) && !a->selected_logged) {
            a->selected_logged = true;
            log_pair = true;
            b = a->backend;
        }
    }
    if (log_pair && b) log_selected(a, b);
    if (state == DNET_ICE_FAILED) std::fprintf(stderr, "dnet_ice: state=FAILED (check STUN/TURN / NAT path)\n");
}

const DNetIceBackendCallbacks kCallbacks = {cb_state, cb_candidate, cb_gathering_done, cb_datagram};

DNetIceBackend* create_backend(DNetIceAgent* a) {
    DNetIceBackendConfig c{};
    // With a forced relay no STUN server is passed on, even if one was configured.
    c.stun_host = *a->stun_host && !a->force_relay ? a->stun_host : nullptr;
    c.stun_port = a->stun_port;
    if (a->turn) {
        c.turn_host = a->turn_host;
        c.turn_port = a->turn_port;
        c.turn_username = a->turn_user;
        c.turn_password = a->turn_password;
    }
    c.bind_address = *a->bind_address ? a->bind_address : nullptr;
    c.local_port = a->local_port;
    c.controlling = a->controlling ? 1 : 0;
    c.force_relay = a->force_relay ? 1 : 0;
    // The agent is the user pointer of the callbacks, so the fields they read must be set before
    // this call.
    return a->ops->create(&c, &kCallbacks, a);
}

// Drops the backend and everything it produced; a new one is created by the caller.
void reset_backend(DNetIceAgent* a) {
    DNetIceBackend* old = a->backend;
    {
        std::lock_guard<std::mutex> g(a->lock);
        // Cleared before destroy, so a state callback that arrives meanwhile finds null and does
        // not query a backend on its way out.
        a->backend = nullptr;
    }
    // Runs without the lock: callbacks take it, and a destroy that waits for a running callback
    // would otherwise hang.
    if (old) a->ops->destroy(old);
    // The queues are emptied after destroy, so anything the old backend delivered up to then goes
    // too. The servers, role, force_relay, frozen and fallback_done stay as they are.
    std::lock_guard<std::mutex> g(a->lock);
    a->state = 0;
    a->gathering_done = false;
    a->selected_logged = false;
    a->ring_read = a->ring_count = 0;
    a->cand_read = a->cand_count = 0;
    a->remote_set = a->gathering_started = a->gathering_pending = a->backend_gathering = false;
    a->remote_count = a->remote_public = 0;
}

bool install_backend(DNetIceAgent* a) {
    // Created outside the lock, which callbacks may need while create is still running. On failure
    // the agent is left with a null backend, and the calls that use one check for that.
    DNetIceBackend* b = create_backend(a);
    std::lock_guard<std::mutex> g(a->lock);
    a->backend = b;
    return b != nullptr;
}

int gather_now(DNetIceAgent* a) {
    a->gathering_started = true;
    a->gathering_pending = false;
    if (!a->backend) return -1;
    if (!a->backend_gathering) {
        if (a->ops->gather(a->backend) < 0) return -1;
        a->backend_gathering = true;
    }
    // One buffer per thread keeps 8 KB off the stack, and agents driven from different threads do
    // not share it.
    static thread_local char sdp[kDescriptionBytes];
    static thread_local char stripped[kDescriptionBytes];
    // Without a local description the call still succeeds, but no type 1 signal goes out.
    if (a->ops->local_description(a->backend, sdp, sizeof sdp) != 0) return 0;
    const char* text = sdp;
    if (a->force_relay && strip_non_relay(sdp, stripped, sizeof stripped) == 0) text = stripped;
    emit(a, 1, text);
    return 0;
}

bool public_ipv4(const char* text) {
    unsigned v[4];
    char tail;
    if (std::sscanf(text, "%3u.%3u.%3u.%3u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4) return false;
    for (unsigned x : v)
        if (x > 255) return false;
    // sscanf accepts blanks and signs in front of a number; this refuses them.
    for (const char* p = text; *p; ++p)
        if ((*p < '0' || *p > '9') && *p != '.') return false;
    if (v[0] == 10 || v[0] == 127) return false;
    if (v[0] == 169 && v[1] == 254) return false;
    if (v[0] == 172 && v[1] >= 16 && v[1] <= 31) return false;
    if (v[0] == 192 && v[1] == 168) return false;
    return true;
}

// The connection address of a candidate line: the fifth field after "candidate:".
void candidate_address(const char* line, char* out, size_t size) {
    // Set first, so a line with fewer than five fields yields an empty address.
    out[0] = 0;
    const char* p = line;
    if (std::strncmp(p, "a=", 2) == 0) p += 2;
    if (std::strncmp(p, "candidate:", 10) == 0) p += 10;
    for (int field = 0; field < 5; ++field) {
        while (*p == ' ' || *p == '\t') ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        if (start == p) return;
        if (field == 4) {
            size_t n = static_cast<size_t>(p - start);
            if (n > 127) n = 127;
            if (n >= size) n = size - 1;
            std::memcpy(out, start, n);
            out[n] = 0;
        }
    }
}

void apply_remote_description(DNetIceAgent* a, const char* text) {
    if (a->frozen || !*text) return;
    // A second description means that the peer has restarted, so the old backend and its
    // candidates are dropped first.
    if (a->remote_set) {
        // With TURN at hand the peer's restart is taken as its relay fallback. Setting
        // fallback_done as well keeps this side from starting a restart of its own in reply.
        if (a->turn && !a->force_relay) {
            a->force_relay = true;
            a->fallback_done = true;
            std::fprintf(stderr, "dnet_ice: peer ICE restart \u2014 adopting force_relay\n");
        }
        reset_backend(a);
        if (!install_backend(a)) return;
    }
    if (!a->backend) return;
    static thread_local char stripped[kDescriptionBytes];
    const char* sdp = text;
    if (a->force_relay && strip_non_relay(text, stripped, sizeof stripped) == 0) sdp = stripped;
    // On refusal remote_set stays false, so the next description is applied without a restart.
    if (a->ops->set_remote_description(a->backend, sdp) != 0) return;
    a->remote_set = true;
    // The controlling side goes on only if a start is pending; the other side gathers now, whether
    // or not a start was asked for.
    if (a->gathering_started || (a->controlling && !a->gathering_pending)) return;
    gather_now(a);
}

void apply_remote_candidate(DNetIceAgent* a, const char* text) {
    if (a->frozen || !a->backend || !*text) return;
    if (a->force_relay && !relay_line(text)) return;
    // Counts what passed the relay filter, whatever the backend makes of it.
    // dnet_ice_agent_remote_only_private reads both counters.
    ++a->remote_count;
    char addr[128];
    candidate_address(text, addr, sizeof addr);
    if (public_ipv4(addr)) ++a->remote_public;
    a->ops->add_remote_candidate(a->backend, text);
}

}  // namespace

extern "C" {

void dnet_ice_set_backend(const DNetIceBackendOps* ops) { g_backend.store(ops); }

DNetIceAgent* dnet_ice_agent_create(const DNetIceConfig* config, DNetIceEmitFn emit_fn, void* user) {
    if (!config) return nullptr;
    auto* a = new (std::nothrow) DNetIceAgent;
    if (!a) return nullptr;
    a->ops = backend_ops();
    a->emit = emit_fn;
    a->user = user;
    if (config->stun_host && *config->stun_host) {
        copy_text(a->stun_host, sizeof a->stun_host, config->stun_host);
        a->stun_port = config->stun_port ? config->stun_port : 3478;
    }
    // Host, user name and password are all needed; without one of them the agent has no TURN and
    // cannot fall back to it.
    if (config->turn_host && *config->turn_host && config->turn_username && config->turn_password) {
        copy_text(a->turn_host, sizeof a->turn_host, config->turn_host);
        copy_text(a->turn_user, sizeof a->turn_user, config->turn_username);
        copy_text(a->turn_password, sizeof a->turn_password, config->turn_password);
        a->turn_port = config->turn_port ? config->turn_port : 3478;
        a->turn = true;
    }
    if (config->bind_address) copy_text(a->bind_address, sizeof a->bind_address, config->bind_address);
    a->local_port = config->local_port;
    a->controlling = config->controlling != 0;
    a->force_relay = config->force_relay != 0;
    // Creation yields no agent without a backend, although a later restart that fails can leave
    // one without.
    if (!install_backend(a)) {
        delete a;
        return nullptr;
    }
    if (a->force_relay) {
        std::fputs(a->turn ? "dnet_ice: force_relay \u2014 strip non-relay from SDP/trickle (no STUN/srflx; libnice "
                             "may still gather local host)\n"
                           : "dnet_ice: force_relay set but no TURN server in DNetIceConfig \u2014 agent created "
                             "without relay\n",
                   stderr);
    }
    return a;
}

void dnet_ice_agent_destroy(DNetIceAgent* a) {
    if (!a) return;
    // The backend goes first, because its callbacks write into the agent.
    if (a->backend) a->ops->destroy(a->backend);
    delete a;
}

int dnet_ice_agent_start_gathering(DNetIceAgent* a) {
    if (!a || !a->backend) return -1;
    // The wish is recorded and reported as success; gathering begins when the remote description
    // arrives.
    if (!a->controlling && !a->remote_set) {
        a->gathering_pending = true;
        return 0;
    }
    if (a->gathering_started) return 0;
    return gather_now(a);
}

void dnet_ice_agent_push_signal(DNetIceAgent* a, const DNetIceSignal* s) {
    if (!a || !s) return;
    // A terminated copy, since the text of an incoming record need not end in a zero.
    char text[sizeof s->text];
    std::memcpy(text, s->text, sizeof text);
    text[sizeof text - 1] = 0;
    switch (s->type) {
        case 2:
            apply_remote_description(a, text);
            break;
        case 4:
            apply_remote_candidate(a, text);
            break;
        case 5:
            if (a->backend) a->ops->remote_gathering_done(a->backend);
            break;
        case 6:
            a->controlling = s->flag != 0;
            // Taking the controlling role releases a pending start, with no need to wait for a
            // remote description.
            if (a->controlling && a->gathering_pending && !a->gathering_started) gather_now(a);
            break;
        default:
            break;
    }
}

void dnet_ice_agent_poll(DNetIceAgent* a) {
    if (!a) return;
    // Lines are copied out under the lock and emitted after it, so the emit function may call back
    // into the agent.
    char taken[kCandidateSlots][kCandidateChars];
    int count = 0;
    bool done = false;
    {
        std::lock_guard<std::mutex> g(a->lock);
        for (; a->cand_count > 0; --a->cand_count, ++count) {
            std::memcpy(taken[count], a->candidates[a->cand_read], kCandidateChars);
            a->cand_read = (a->cand_read + 1) % kCandidateSlots;
        }
        // Taken under the same lock as the lines and emitted after them, so the end of gathering
        // does not overtake a candidate queued before it.
        done = a->gathering_done;
        a->gathering_done = false;
    }
    for (int i = 0; i < count; ++i) emit(a, 3, taken[i]);
    if (done) emit(a, 5, "");
}

int dnet_ice_agent_send(DNetIceAgent* a, const uint8_t* data, int length) {
    if (!a || !data || length <= 0 || !a->backend) return -1;
    // This takes and releases the lock, so the backend's send runs without it.
    const int st = dnet_ice_agent_state(a);
    if (st != DNET_ICE_CONNECTED && st != DNET_ICE_COMPLETED) return -1;
    return a->ops->send(a->backend, data, length) < 0 ? -1 : length;
}

int dnet_ice_agent_recv_at(DNetIceAgent* a, uint8_t* buf, int size, int* length, uint64_t* arrival_ms) {
    if (!a || !buf || !length || size < 0) return -1;
    std::lock_guard<std::mutex> g(a->lock);
    if (a->ring_count == 0) return -1;
    const RingSlot& slot = a->ring[a->ring_read];
    // A 1200-byte datagram read with size 1000 gives length 1000. Even a size of 0 takes the
    // datagram out of the ring.
    const int n = slot.length < size ? slot.length : size;
    std::memcpy(buf, slot.data, static_cast<size_t>(n));
    *length = n;
    if (arrival_ms) *arrival_ms = slot.arrival_ms;
    a->ring_read = (a->ring_read + 1) % kRingSlots;
    --a->ring_count;
    return 0;
}

int dnet_ice_agent_recv(DNetIceAgent* a, uint8_t* buf, int size, int* length) {
    return dnet_ice_agent_recv_at(a, buf, size, length, nullptr);
}

uint32_t dnet_ice_agent_recv_drops(DNetIceAgent* a) {
    if (!a) return 0;
    std::lock_guard<std::mutex> g(a->lock);
    return a->drops;
}

int dnet_ice_agent_state(DNetIceAgent* a) {
    if (!a) return 0;
    std::lock_guard<std::mutex> g(a->lock);
    return a->state;
}

const char* dnet_ice_state_name(int state) {
    static const char* const names[] = {"idle", "gathering", "connecting", "connected", "completed", "failed"};
    return state >= 0 && state <= 5 ? names[state] : "unknown";
}

void dnet_ice_agent_selected_info(DNetIceAgent* a, char* type, int type_size, char* local, int local_size,
                                  char* remote, int remote_size) {
    // Cleared first, so each early return leaves empty strings rather than old text.
    clear_text(type, type_size);
    clear_text(local, local_size);
    clear_text(remote, remote_size);
    if (!a) return;
    char lc[512] = {}, rc[512] = {};
    const bool pair = a->backend && a->ops->selected_candidates(a->backend, lc, sizeof lc, rc, sizeof rc) == 0;
    const char* path = "unknown";
    if (pair) {
        // A relay at either end makes the path a relay. Otherwise the remote type is preferred:
        // local host with remote srflx gives "srflx".
        if (relay_line(lc) || relay_line(rc)) {
            path = "relay";
        } else if (const char* rt = candidate_type(rc)) {
            path = rt;
        } else if (const char* lt = candidate_type(lc)) {
            path = lt;
        }
    }
    if (type && type_size > 0) copy_text(type, static_cast<size_t>(type_size), path);
    if (!a->backend || (!local && !remote)) return;
    char la[256] = {}, ra[256] = {};
    if (a->ops->selected_addresses(a->backend, la, sizeof la, ra, sizeof ra) != 0) return;
    if (local && local_size > 0) copy_text(local, static_cast<size_t>(local_size), la);
    if (remote && remote_size > 0) copy_text(remote, static_cast<size_t>(remote_size), ra);
}

int dnet_ice_agent_has_turn(DNetIceAgent* a) { return a && a->turn ? 1 : 0; }
int dnet_ice_agent_is_force_relay(DNetIceAgent* a) { return a && a->force_relay ? 1 : 0; }
int dnet_ice_agent_relay_fallback_done(DNetIceAgent* a) { return a && a->fallback_done ? 1 : 0; }
void dnet_ice_agent_mark_relay_fallback_done(DNetIceAgent* a) {
    if (a) a->fallback_done = true;
}

int dnet_ice_agent_restart_force_relay(DNetIceAgent* a) {
    // Needs a TURN server and works once per agent, because the latch is set below.
    if (!a || !a->turn || a->fallback_done) return -1;
    a->force_relay = true;
    a->fallback_done = true;
    std::fprintf(stderr,
                 "dnet_ice: auto TURN fallback \u2014 restarting ICE with force_relay (STUN/host path failed or "
                 "stalled)\n");
    reset_backend(a);
    // A frozen agent ignores remote descriptions, and the new backend needs one.
    a->frozen = false;
    if (!install_backend(a)) return -1;
    if (!a->controlling) {
        a->gathering_pending = true;
        return 0;
    }
    // The controlling side sends its new description at once; a peer that already holds one treats
    // it as a restart.
    return gather_now(a);
}

int dnet_ice_agent_remote_only_private(DNetIceAgent* a) {
    // With no candidate received the answer is 0, so silence is not taken for a private network.
    return a && a->remote_count > 0 && a->remote_public == 0 ? 1 : 0;
}

void dnet_ice_agent_freeze(DNetIceAgent* a) {
    // Blocks later remote descriptions and candidates; sending, receiving and polling go on.
    if (a) a->frozen = true;
}
int dnet_ice_agent_is_frozen(DNetIceAgent* a) { return a && a->frozen ? 1 : 0; }

void dnet_ice_agent_set_emit(DNetIceAgent* a, DNetIceEmitFn emit_fn, void* user) {
    if (!a) return;
    a->emit = emit_fn;
    a->user = user;
}

}  // extern "C"
