/*
 * Simulates ICE agents as plain heap records with no sockets or timers. The test moves an agent
 * between states; besides that, only the start of gathering and the relay restart change its
 * state. A sent datagram is copied straight into the peer's inbox, while a queued signal waits in
 * the agent's own outbox until a poll hands it to the emit callback. Nothing is locked, so the
 * agents and the two globals must be driven from one thread at a time.
 */
#include "fake_ice_agent.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

struct DNetIceAgent {
    DNetIceEmitFn emit = nullptr;
    void* user = nullptr;
    int state = DNET_ICE_IDLE;
    bool turn = false, force_relay = false, fallback_done = false, frozen = false, gathering = false;
    bool only_private = false;
    // `pushed` counts the signals taken before a freeze; their content is not kept.
    int restarts = 0, pushed = 0;
    std::string selected;
    DNetIceAgent* peer = nullptr;
    std::deque<std::vector<uint8_t>> inbox;
    std::vector<DNetIceSignal> outbox;
};

namespace {
int g_live = 0;
DNetIceAgent* g_last = nullptr;
// Both states carry data. Sending tests each end separately, since the test may connect one agent
// before the other.
bool connected(const DNetIceAgent* a) { return a->state == DNET_ICE_CONNECTED || a->state == DNET_ICE_COMPLETED; }
}  // namespace

void fake_ice_pair(DNetIceAgent* a, DNetIceAgent* b) {
    a->peer = b;
    b->peer = a;
}
void fake_ice_set_state(DNetIceAgent* a, int state) { a->state = state; }
void fake_ice_set_selected(DNetIceAgent* a, const char* type) { a->selected = type; }
void fake_ice_set_remote_only_private(DNetIceAgent* a, int flag) { a->only_private = flag != 0; }
int fake_ice_restarts(DNetIceAgent* a) { return a->restarts; }
int fake_ice_gathering_started(DNetIceAgent* a) { return a->gathering; }
int fake_ice_frozen(DNetIceAgent* a) { return a->frozen; }
int fake_ice_pushed_signals(DNetIceAgent* a) { return a->pushed; }
int fake_ice_live_agents() { return g_live; }
DNetIceAgent* fake_ice_last_agent() { return g_last; }
void fake_ice_queue_signal(DNetIceAgent* a, uint32_t type, const char* text) {
    DNetIceSignal s{};
    s.type = type;
    s.reserved = 255;
    // Text longer than the field is cut and still terminated.
    std::snprintf(s.text, sizeof s.text, "%s", text);
    a->outbox.push_back(s);
}

extern "C" {

DNetIceAgent* dnet_ice_agent_create(const DNetIceConfig* config, DNetIceEmitFn emit, void* user) {
    // A refused creation leaves the live count and the last agent unchanged.
    if (!config) return nullptr;
    auto* a = new DNetIceAgent;
    a->emit = emit;
    a->user = user;
    // TURN counts as configured only with a non-empty host and non-null credentials; an empty user
    // name or password still passes.
    a->turn = config->turn_host && *config->turn_host && config->turn_username && config->turn_password;
    a->force_relay = config->force_relay != 0;
    ++g_live;
    g_last = a;
    return a;
}

// Unlinks the peer first, so the surviving agent's sends do not reach into freed memory.
// Destroying the newest agent makes the last agent null, even while older ones are alive.
void dnet_ice_agent_destroy(DNetIceAgent* a) {
    if (!a) return;
    if (a->peer) a->peer->peer = nullptr;
    if (g_last == a) g_last = nullptr;
    --g_live;
    delete a;
}

int dnet_ice_agent_start_gathering(DNetIceAgent* a) {
    if (!a) return -1;
    a->gathering = true;
    // Only an idle agent moves on; a state the test has already set is kept.
    if (a->state == DNET_ICE_IDLE) a->state = DNET_ICE_GATHERING;
    return 0;
}

void dnet_ice_agent_push_signal(DNetIceAgent* a, const DNetIceSignal* s) {
    if (a && s && !a->frozen) ++a->pushed;
}

void dnet_ice_agent_poll(DNetIceAgent* a) {
    if (!a) return;
    std::vector<DNetIceSignal> out;
    // Emptying the outbox before the loop lets the callback queue another signal without
    // disturbing the iteration; that one goes out at the next poll. Without a callback the signals
    // taken here are dropped.
    out.swap(a->outbox);
    for (const DNetIceSignal& s : out)
        if (a->emit) a->emit(&s, a->user);
}

int dnet_ice_agent_send(DNetIceAgent* a, const uint8_t* data, int length) {
    if (!a || !data || length <= 0 || !connected(a)) return -1;
    // With no peer, or a peer not yet connected, the datagram is lost but the sender still gets
    // its full length back, as with UDP.
    if (a->peer && connected(a->peer)) a->peer->inbox.emplace_back(data, data + length);
    return length;
}

int dnet_ice_agent_recv(DNetIceAgent* a, uint8_t* buf, int size, int* length) {
    if (!a || !buf || !length || a->inbox.empty()) return -1;
    // One call takes one whole datagram. If it is larger than the buffer the rest is lost: 150
    // bytes read with a size of 100 give a length of 100, and the other 50 do not come back at the
    // next call.
    const std::vector<uint8_t> d = a->inbox.front();
    a->inbox.pop_front();
    *length = std::min<int>(size, static_cast<int>(d.size()));
    std::memcpy(buf, d.data(), static_cast<size_t>(*length));
    return 0;
}

int dnet_ice_agent_recv_at(DNetIceAgent* a, uint8_t* buf, int size, int* length, uint64_t* arrival_ms) {
    // No arrival time is simulated: the output is 0 even when a datagram is returned.
    if (arrival_ms) *arrival_ms = 0;
    return dnet_ice_agent_recv(a, buf, size, length);
}

uint32_t dnet_ice_agent_recv_drops(DNetIceAgent*) { return 0; }
const char* dnet_ice_state_name(int state) {
    static const char* const names[] = {"idle", "gathering", "connecting", "connected", "completed", "failed"};
    // The state indexes the table directly, so the names must stay in the order of the state
    // values.
    return state >= 0 && state <= 5 ? names[state] : "unknown";
}
int dnet_ice_agent_state(DNetIceAgent* a) { return a ? a->state : 0; }

void dnet_ice_agent_selected_info(DNetIceAgent* a, char* type, int type_size, char* local, int local_size,
                                  char* remote, int remote_size) {
    // Terminating the buffers before the null check gives a caller empty strings, not stale text,
    // when there is no agent. A null or zero-sized buffer is skipped.
    if (type && type_size > 0) type[0] = 0;
    if (local && local_size > 0) local[0] = 0;
    if (remote && remote_size > 0) remote[0] = 0;
    if (!a) return;
    // Without a selected path the type reads "unknown" and both candidates stay empty. With
    // "relay" selected, the local candidate ends in "typ relay" while the remote one stays "typ
    // host".
    if (type && type_size > 0) std::snprintf(type, static_cast<size_t>(type_size), "%s", a->selected.empty() ? "unknown" : a->selected.c_str());
    if (local && local_size > 0 && !a->selected.empty()) std::snprintf(local, static_cast<size_t>(local_size), "a=candidate:1 1 udp 1 10.0.0.1 5000 typ %s", a->selected.c_str());
    if (remote && remote_size > 0 && !a->selected.empty()) std::snprintf(remote, static_cast<size_t>(remote_size), "a=candidate:2 1 udp 1 10.0.0.2 5000 typ host");
}

int dnet_ice_agent_has_turn(DNetIceAgent* a) { return a && a->turn; }
int dnet_ice_agent_is_force_relay(DNetIceAgent* a) { return a && a->force_relay; }
int dnet_ice_agent_relay_fallback_done(DNetIceAgent* a) { return a && a->fallback_done; }

int dnet_ice_agent_restart_force_relay(DNetIceAgent* a) {
    // The restart works once per agent: a second call, or one after the fallback was marked done,
    // returns -1 and is not counted.
    if (!a || a->fallback_done) return -1;
    ++a->restarts;
    a->force_relay = a->fallback_done = true;
    // Leaving the connected state makes sends fail until the test connects the agent again.
    a->state = DNET_ICE_GATHERING;
    return 0;
}

void dnet_ice_agent_mark_relay_fallback_done(DNetIceAgent* a) {
    if (a) a->fallback_done = true;
}
int dnet_ice_agent_is_frozen(DNetIceAgent* a) { return a && a->frozen; }

int dnet_ice_agent_remote_only_private(DNetIceAgent* a) { return a && a->only_private; }
void dnet_ice_agent_freeze(DNetIceAgent* a) {
    if (a) a->frozen = true;
}
// Polling reads the callback at delivery time, so signals already queued go to the new one.
void dnet_ice_agent_set_emit(DNetIceAgent* a, DNetIceEmitFn emit, void* user) {
    if (!a) return;
    a->emit = emit;
    a->user = user;
}

}  // extern "C"
