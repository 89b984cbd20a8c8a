// The peer session's ICE modes: one agent to a host, or a host's hub of one
// agent per guest; adopting agents the lobby already connected; and the
// fallback to a TURN relay when the direct path stalls.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/dnet_ice.h"
#include "net/dnet_os.h"
#include "net/dnet_session.h"
#include "net/dnet_session_internal.h"

namespace {

// Clamps to 0 when `then` is later than `now`. Unsigned subtraction would wrap instead: since(100,
// 130) would become a huge age and trip every timeout below.
uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

// Only the first character counts: "1" and "no" both forbid the fallback, while unset, "" and "0"
// leave it allowed.
bool fallback_forbidden() {
    const char* v = std::getenv("DNET_ICE_NO_RELAY_FALLBACK");
    return v && *v && *v != '0';
}

// Here `user` is the session itself and the signal passes through unchanged; with one agent there
// is no slot to tell apart.
void emit_single(const DNetIceSignal* signal, void* user) {
    auto* s = static_cast<DNetSession*>(user);
    if (s->cb.on_signal) s->cb.on_signal(signal, s->cb.user);
}

// Here `user` is the slot's bridge inside the session record, so the session must stay at its
// address while the agent can emit. The signal is const, so a copy carries the slot in `reserved`,
// which tells the lobby which guest it concerns.
void emit_hub(const DNetIceSignal* signal, void* user) {
    auto* b = static_cast<DNetIceBridge*>(user);
    DNetIceSignal copy = *signal;
    copy.reserved = b->slot;
    if (b->session->cb.on_signal) b->session->cb.on_signal(&copy, b->session->cb.user);
}

int agent_send(void* ctx, const uint8_t* data, int length) {
    return dnet_ice_agent_send(static_cast<DNetIceAgent*>(ctx), data, length);
}

int agent_recv(void* ctx, uint8_t* buf, int cap, int* length) {
    return dnet_ice_agent_recv(static_cast<DNetIceAgent*>(ctx), buf, cap, length);
}

// The session owns `agent` from here on, and dn_destroy_ice releases it. The old transport is shut
// down before the new callbacks go in. Even an already completed agent starts at CONNECTING; the
// next dn_pump_ice moves it on to the handshake.
void use_single_agent(DNetSession* s, DNetIceAgent* agent) {
    dnet_transport_shutdown(&s->transport);
    dn_prepare_transport(s);
    s->transport.mode = DNET_TRANSPORT_ICE;
    s->transport.cb_ctx = agent;
    s->transport.send_fn = agent_send;
    s->transport.recv_fn = agent_recv;
    s->ice_agent = agent;
    s->ice_start_ms = dn_now(s);
    s->ice_connect_ms = 0;
    s->state = DNET_SESSION_CONNECTING;
}

// Slot 0 is the host's own and holds no agent. Clearing the mask as well makes the pump, the state
// query and the stats leave hub mode.
void destroy_hub_agents(DNetSession* s) {
    for (int slot = 1; slot < 8; ++slot) {
        dnet_ice_agent_destroy(s->hub_agents[slot]);
        s->hub_agents[slot] = nullptr;
    }
    s->hub_mask = 0;
}

// Expects hub_agents to be filled already. On -1 the timers, state and agents are untouched,
// because the callers clean up differently: one destroys the agents, the other leaves them to
// their owner.
int use_hub(DNetSession* s) {
    void* agents[8] = {};
    for (int slot = 1; slot < 8; ++slot) agents[slot] = s->hub_agents[slot];
    if (dnet_transport_start_ice_hub(&s->transport, agent_send, agent_recv, agents) != 0) return -1;
    dn_prepare_transport(s);
    dn_open_watch_log(s);
    s->ice_start_ms = dn_now(s);
    s->ice_connect_ms = 0;
    s->state = DNET_SESSION_CONNECTING;
    return 0;
}

// Restarts the single agent in relay-only mode when the direct path takes too long, fails, or
// connects but delivers nothing. Hub agents never come through here.
void turn_fallback(DNetSession* s) {
    DNetIceAgent* a = s->ice_agent;
    if (dnet_ice_agent_relay_fallback_done(a) || dnet_ice_agent_is_force_relay(a) || !dnet_ice_agent_has_turn(a) ||
        fallback_forbidden())
        return;
    const uint64_t stall = dnet_os_env_decimal("DNET_ICE_RELAY_FALLBACK_MS", 2000, 60000, 5000);
    const uint64_t priv = dnet_os_env_decimal("DNET_ICE_RELAY_PRIVATE_MS", 1000, 30000, 2500);
    const uint64_t dead = dnet_os_env_decimal("DNET_ICE_RELAY_DEAD_MS", 2000, 30000, 6000);
    // Remotes with only private addresses get the shorter wait, but never a longer one than the
    // general limit: with stall 2000 and priv 2500, early is 2000.
    const uint64_t early = priv < stall ? priv : stall;
    const uint64_t now = dn_now(s);
    const uint64_t elapsed = s->ice_start_ms ? since(now, s->ice_start_ms) : 0;
    const int state = dnet_ice_agent_state(a);
    const bool only_private = dnet_ice_agent_remote_only_private(a) != 0;
    bool fall = false;
    if (state == DNET_ICE_FAILED) {
        fall = true;
    } else if (state == DNET_ICE_CONNECTED || state == DNET_ICE_COMPLETED) {
        // A connected path is dropped only if no datagram has ever arrived. The wait runs from
        // ice_connect_ms, which the pump sets on completion. A path already on a relay, or of
        // unknown type, is kept.
        if (s->last_rx_ms == 0 && s->ice_connect_ms && since(now, s->ice_connect_ms) >= dead) {
            char type[16];
            dnet_ice_agent_selected_info(a, type, sizeof type, nullptr, 0, nullptr, 0);
            fall = std::strcmp(type, "unknown") != 0 && std::strcmp(type, "relay") != 0;
        }
    } else {
        // With stall 5000 and early 2500, an agent still connecting after 3000 ms falls back if
        // its remotes are all private, and otherwise waits until 5000.
        fall = elapsed >= stall || (only_private && elapsed >= early);
    }
    if (!fall) return;
    if (only_private) {
        std::fprintf(stderr,
                     "dnet_ice: TURN fallback with RFC1918-only remotes so far \u2014 restarting force_relay so both "
                     "sides can gather typ relay (early=%llums stall=%llums)\n",
                     static_cast<unsigned long long>(early), static_cast<unsigned long long>(stall));
    } else {
        std::fprintf(stderr, "dnet_ice: TURN fallback after host/STUN stall (%llums) \u2014 restarting force_relay\n",
                     static_cast<unsigned long long>(stall));
    }
    // If the restart fails, timers and state stay as they were, so the next pump weighs the
    // fallback again.
    if (dnet_ice_agent_restart_force_relay(a) != 0) return;
    s->transport.cb_ctx = a;
    // Both clocks restart so the relay attempt is not charged for the time the direct path used
    // up.
    s->ice_start_ms = now;
    s->ice_connect_ms = 0;
    s->state = DNET_SESSION_CONNECTING;
}

}  // namespace

// Hub and single agent exclude each other, since every start or adoption calls dn_destroy_ice
// first. A session with neither passes straight through.
void dn_pump_ice(DNetSession* s) {
    if (s->hub_mask) {
        bool all = true;
        for (int slot = 1; slot < 8; ++slot) {
            DNetIceAgent* a = s->hub_agents[slot];
            if (!a) continue;
            dnet_ice_agent_poll(a);
            if (dnet_ice_agent_state(a) == DNET_ICE_COMPLETED) {
                dnet_ice_agent_freeze(a);
            } else {
                all = false;
            }
        }
        // Every occupied slot must be completed, so one slow guest holds the whole hub in
        // CONNECTING. The state test keeps this from pulling back a session that has moved on.
        if (all && s->state == DNET_SESSION_CONNECTING) {
            s->state = DNET_SESSION_HANDSHAKE;
            if (!s->ice_connect_ms) s->ice_connect_ms = dn_now(s);
        }
    }
    DNetIceAgent* a = s->ice_agent;
    if (!a) return;
    // Once the match runs, the path is never switched to a relay.
    if (s->state != DNET_SESSION_RUNNING) turn_fallback(s);
    dnet_ice_agent_poll(a);
    const bool completed = dnet_ice_agent_state(a) == DNET_ICE_COMPLETED;
    // With a TURN server the freeze waits for the first datagram, because until then turn_fallback
    // may still restart this agent.
    if (completed && (!dnet_ice_agent_has_turn(a) || s->last_rx_ms)) dnet_ice_agent_freeze(a);
    if (completed && s->state == DNET_SESSION_CONNECTING) {
        s->state = DNET_SESSION_HANDSHAKE;
        if (!s->ice_connect_ms) s->ice_connect_ms = dn_now(s);
    }
}

void dn_destroy_ice(DNetSession* s) {
    dnet_ice_agent_destroy(s->ice_agent);
    s->ice_agent = nullptr;
    destroy_hub_agents(s);
}

void dn_ice_stats(DNetSession* s, DNetSessionStats* out) {
    out->ice_state = static_cast<uint32_t>(dnet_session_ice_state(s));
    if (s->hub_mask) {
        std::snprintf(out->path, sizeof out->path, "%s", out->ice_state == DNET_ICE_COMPLETED ? "hub" : "pending");
        // Sums the drops of all guests onto the value already in `out`, whereas the single-agent
        // branch overwrites it.
        for (DNetIceAgent* a : s->hub_agents) out->recv_drops += a ? dnet_ice_agent_recv_drops(a) : 0;
    } else if (s->ice_agent) {
        DNetIceAgent* a = s->ice_agent;
        char type[16];
        dnet_ice_agent_selected_info(a, type, sizeof type, out->selected_local, sizeof out->selected_local,
                                     out->selected_remote, sizeof out->selected_remote);
        const int st = dnet_ice_agent_state(a);
        const bool up = st == DNET_ICE_CONNECTED || st == DNET_ICE_COMPLETED;
        // An unknown type reads "pending" only until the agent is connected.
        std::snprintf(out->path, sizeof out->path, "%s",
                      std::strcmp(type, "unknown") == 0 && !up ? "pending" : type);
        out->recv_drops = dnet_ice_agent_recv_drops(a);
    } else {
        std::snprintf(out->path, sizeof out->path, "lan");
    }
    // Comes last so that a failure overrides whatever path was written above.
    if (out->ice_state == DNET_ICE_FAILED) std::snprintf(out->path, sizeof out->path, "failed");
}

extern "C" {

int dnet_session_start_ice(DNetSession* s, const DNetIceConfig* config) {
    if (!s || !config || !dn_auth_allows_start(s)) return -1;
    dn_destroy_ice(s);
    DNetIceAgent* a = dnet_ice_agent_create(config, emit_single, s);
    if (!a) return -1;
    // The transport is wired up before gathering begins.
    use_single_agent(s, a);
    return dnet_ice_agent_start_gathering(a) == 0 ? 0 : -1;
}

int dnet_session_start_ice_hub(DNetSession* s, const DNetIceConfig* config, uint32_t slot_mask) {
    // 0xFE keeps bits 1 to 7: a mask of 0x07 opens slots 1 and 2, and 0x01 alone is refused.
    if (!s || !config || !s->host || !(slot_mask & 0xFEu) || !dn_auth_allows_start(s)) return -1;
    dn_destroy_ice(s);
    bool ok = true;
    for (int slot = 1; slot < 8 && ok; ++slot) {
        if (!((slot_mask >> slot) & 1u)) continue;
        // Filled before the agent is created, because the agent receives the bridge's address as
        // its callback context.
        s->bridges[slot] = {s, static_cast<uint8_t>(slot)};
        s->hub_agents[slot] = dnet_ice_agent_create(config, emit_hub, &s->bridges[slot]);
        ok = s->hub_agents[slot] && dnet_ice_agent_start_gathering(s->hub_agents[slot]) == 0;
    }
    s->hub_mask = slot_mask & 0xFEu;
    if (ok && use_hub(s) == 0) return 0;
    // These agents were created here, so the session destroys them, including those made before
    // the slot that failed.
    destroy_hub_agents(s);
    dnet_transport_init(&s->transport);
    return -1;
}

// The whole list is checked before anything changes, so a rejected list leaves the session's
// current agents in place and the new ones with the caller.
int dnet_session_start_ice_hub_adopt(DNetSession* s, const DNetSessionHubAgent* list, int count) {
    if (!s || !list || !s->host || count < 1 || count > 7 || !dn_auth_allows_start(s)) return -1;
    uint32_t mask = 0;
    for (int i = 0; i < count; ++i) {
        const int slot = list[i].slot;
        // `mask` collects the slots seen so far: a second entry for slot 3 finds bit 3 set and is
        // refused.
        if (slot < 1 || slot > 7 || ((mask >> slot) & 1u) || !list[i].agent ||
            dnet_ice_agent_state(list[i].agent) != DNET_ICE_COMPLETED)
            return -1;
        mask |= 1u << slot;
    }
    dn_destroy_ice(s);
    for (int i = 0; i < count; ++i) {
        const int slot = list[i].slot;
        s->hub_agents[slot] = list[i].agent;
        s->bridges[slot] = {s, static_cast<uint8_t>(slot)};
        dnet_ice_agent_freeze(list[i].agent);
        // Later signals must go to this session with the guest's slot, not to the callback the
        // agent had before.
        dnet_ice_agent_set_emit(list[i].agent, emit_hub, &s->bridges[slot]);
    }
    s->hub_mask = mask;
    if (use_hub(s) == 0) return 0;
    // The caller still owns agents the session could not take over.
    std::memset(s->hub_agents, 0, sizeof s->hub_agents);
    s->hub_mask = 0;
    return -1;
}

// On 0 the session owns the agent; on -1 the caller keeps it and the session is unchanged.
int dnet_session_adopt_ice_agent(DNetSession* s, DNetIceAgent* agent) {
    if (!s || !agent || dnet_ice_agent_state(agent) != DNET_ICE_COMPLETED || !dn_auth_allows_start(s)) return -1;
    dn_destroy_ice(s);
    dnet_ice_agent_freeze(agent);
    dnet_ice_agent_set_emit(agent, emit_single, s);
    use_single_agent(s, agent);
    return 0;
}

// Does nothing in hub mode, where the signal needs a slot and goes through
// dnet_session_push_signal_from.
void dnet_session_push_signal(DNetSession* s, const DNetIceSignal* signal) {
    if (s && s->ice_agent) dnet_ice_agent_push_signal(s->ice_agent, signal);
}

int dnet_session_push_signal_from(DNetSession* s, int slot, const DNetIceSignal* signal) {
    if (!s || slot < 1 || slot > 7 || !s->hub_agents[slot]) return -1;
    dnet_ice_agent_push_signal(s->hub_agents[slot], signal);
    return 0;
}

// A hub reports its least advanced agent, so COMPLETED means all guests are connected, and one
// FAILED agent decides the result at once. This relies on the state values rising with progress.
// Without any agent the result is 0.
int dnet_session_ice_state(DNetSession* s) {
    if (!s) return 0;
    if (s->ice_agent) return dnet_ice_agent_state(s->ice_agent);
    if (!s->hub_mask) return 0;
    int lowest = DNET_ICE_COMPLETED;
    for (DNetIceAgent* a : s->hub_agents) {
        if (!a) continue;
        const int st = dnet_ice_agent_state(a);
        if (st == DNET_ICE_FAILED) return DNET_ICE_FAILED;
        if (st < lowest) lowest = st;
    }
    return lowest;
}

}  // extern "C"
