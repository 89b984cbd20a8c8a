// The host ICE hub and the held-signal store.
#include "net/connect/dnet_host_ice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "net/connect/dnet_ice_rtt.h"
#include "net/connect/dnet_stun.h"
#include "net/dnet_os.h"

namespace {

constexpr int kSlots = 8;
constexpr uint32_t kHeldMax = 24;
constexpr const char* kMagic = "DNETHP1";

struct Slot;

}  // namespace

struct DNetHostIce;

namespace {

struct Slot {
    DNetHostIce* hub = nullptr;
    bool active = false;
    char player_id[64] = {};
    int32_t seat = 0;
    uint32_t local_seat = 0;
    DNetIceAgent* agent = nullptr;
    uint32_t attempt = 0;
    uint64_t created_ms = 0;
    char path[8] = {};
    uint64_t next_report_ms = 0;
    uint64_t rebuild_ms = 0;
    int32_t rtt = -1;
    uint64_t next_ping_ms = 0;
};

}  // namespace

struct DNetHostIce {
    uint32_t mode = 0;
    Slot slots[kSlots];
    DNetSigHold hold{};
    void (*send_signal)(const char*, uint32_t, uint32_t, const char*, uint64_t) = nullptr;
    int (*send_json)(const char*, uint64_t) = nullptr;
    uint64_t user = 0;
    bool custom_stun = false;
    char stun_host[128] = {};
    uint16_t stun_port = 0;
    char bind[64] = {};
    char host_id[64] = {};
    uint32_t rejected = 0;
    uint32_t reports = 0;
    char last_path[8] = {};
};

namespace {

template <size_t N>
void set_text(char (&dst)[N], const char* text) {
    if (!text) text = "";
    size_t n = std::strlen(text);
    if (n >= N) n = N - 1;
    std::memcpy(dst, text, n);
    dst[n] = 0;
}

uint64_t now_ms() { return dnet_os_monotonic_ms(); }

DNetSigHoldEntry* hold_find(DNetSigHold* s, const char* id) {
    for (DNetSigHoldEntry& e : s->entries)
        if (e.items && std::strcmp(e.player_id, id) == 0) return &e;
    return nullptr;
}

void hold_free(DNetSigHoldEntry& e) {
    delete[] e.items;
    e = DNetSigHoldEntry{};
}

void clear_slot(Slot& s) {
    dnet_ice_agent_destroy(s.agent);
    DNetHostIce* hub = s.hub;
    s = Slot{};
    s.hub = hub;
}

void reset_all(DNetHostIce* h) {
    for (Slot& s : h->slots) clear_slot(s);
    dnet_sig_hold_clear(&h->hold);
}

void emit(const DNetIceSignal* sig, void* user) {
    auto* s = static_cast<Slot*>(user);
    DNetHostIce* h = s->hub;
    if (!h || !h->send_signal || s->attempt == 0) return;
    if (sig->type != 1 && sig->type != 3 && sig->type != 5) return;
    h->send_signal(s->player_id, sig->type + 130, s->attempt, sig->text, h->user);
}

int build_agent(Slot& s, bool controlling) {
    DNetHostIce* h = s.hub;
    dnet_ice_agent_destroy(s.agent);
    s.agent = nullptr;
    DNetIceConfig c{};
    DNetExternalIpv4Config defaults{};
    dnet_external_ipv4_config_init(&defaults);
    if (!h->custom_stun) {
        c.stun_host = defaults.host;
        c.stun_port = defaults.port;
    } else if (*h->stun_host) {
        c.stun_host = h->stun_host;
        c.stun_port = h->stun_port ? h->stun_port : 3478;
    }
    c.bind_address = *h->bind ? h->bind : nullptr;
    c.controlling = controlling ? 1 : 0;
    s.agent = dnet_ice_agent_create(&c, emit, &s);
    s.created_ms = now_ms();
    s.rtt = -1;
    s.path[0] = 0;
    s.next_report_ms = s.rebuild_ms = s.next_ping_ms = 0;
    if (!s.agent || dnet_ice_agent_start_gathering(s.agent) != 0) {
        dnet_ice_agent_destroy(s.agent);
        s.agent = nullptr;
        return -1;
    }
    return 0;
}

Slot* find_slot(DNetHostIce* h, const char* id) {
    for (Slot& s : h->slots)
        if (s.active && std::strcmp(s.player_id, id) == 0) return &s;
    return nullptr;
}

// Steps 4-6 of a push: the attempt rules, then the agent.
void deliver(DNetHostIce* h, Slot& s, const DNetIceSignal& sig) {
    if (h->mode == 1 && sig.type == 2) {
        if (sig.flag == 0 || sig.flag == s.attempt) return;
        if (s.attempt != 0 && build_agent(s, false) != 0) return;
        s.attempt = sig.flag;
    } else if (sig.flag != s.attempt) {
        return;
    }
    if (!s.agent || dnet_ice_agent_is_frozen(s.agent)) return;
    dnet_ice_agent_push_signal(s.agent, &sig);
}

void take_settings(DNetHostIce* h, const DNetHostIceInput* in) {
    h->send_signal = in->send_signal;
    h->send_json = in->send_json;
    h->user = in->user;
    h->custom_stun = in->stun_host != nullptr;
    set_text(h->stun_host, in->stun_host);
    h->stun_port = in->stun_port;
    const char* bind = in->bind_address && *in->bind_address ? in->bind_address : std::getenv("DNET_HOST_ICE_BIND");
    set_text(h->bind, bind);
    const char* no_stun = std::getenv("DNET_HOST_ICE_NO_STUN");
    if (no_stun && no_stun[0] == '1') {
        h->custom_stun = true;
        h->stun_host[0] = 0;
    }
    if (h->mode == 2 && in->peer_count > 0 && in->peers[0].player_id) set_text(h->host_id, in->peers[0].player_id);
}

void remove_stale(DNetHostIce* h, const DNetHostIceInput* in) {
    for (Slot& s : h->slots) {
        if (!s.active) continue;
        bool listed = false;
        for (uint32_t i = 0; i < in->peer_count && !listed; ++i)
            listed = in->peers[i].player_id && std::strcmp(in->peers[i].player_id, s.player_id) == 0 &&
                     in->peers[i].seat == s.seat;
        if (!listed || (h->mode == 2 && in->local_seat != s.local_seat)) clear_slot(s);
    }
}

void add_new(DNetHostIce* h, const DNetHostIceInput* in) {
    for (uint32_t i = 0; i < in->peer_count && i < kSlots; ++i) {
        const DNetHostIcePeer& p = in->peers[i];
        if (!p.player_id || !*p.player_id || p.seat < 0 || find_slot(h, p.player_id)) continue;
        Slot* free_slot = nullptr;
        for (Slot& s : h->slots)
            if (!s.active && !free_slot) free_slot = &s;
        if (!free_slot) return;
        Slot& s = *free_slot;
        s.active = true;
        set_text(s.player_id, p.player_id);
        s.seat = p.seat;
        s.local_seat = in->local_seat;
        s.attempt = h->mode == 2 ? 1 : 0;
        if (build_agent(s, h->mode == 2) != 0) {
            clear_slot(s);
            continue;
        }
        for (uint32_t k = 0; k < dnet_sig_hold_count(&h->hold, s.player_id); ++k) {
            const DNetSigHeld* held = dnet_sig_hold_get(&h->hold, s.player_id, k);
            if (held && held->seat == s.seat) deliver(h, s, held->signal);
        }
        dnet_sig_hold_drop(&h->hold, s.player_id);
    }
}

void send_ping(Slot& s, uint64_t now) {
    char ping[64];
    const int n = dnet_ice_ping_format(kMagic, 'P', now, 0, ping, sizeof ping);
    dnet_ice_agent_send(s.agent, reinterpret_cast<const uint8_t*>(ping), n);
    s.next_ping_ms = now + 1000;
}

void take_sample(int32_t sample, void* user) {
    auto* s = static_cast<Slot*>(user);
    s->rtt = s->rtt < 0 ? sample : (sample + 3 * s->rtt + 2) / 4;
}

void read_pings(Slot& s) {
    dnet_ice_ping_drain(s.agent, kMagic, take_sample, &s);
    const uint64_t now = now_ms();
    if (now >= s.next_ping_ms) send_ping(s, now);
}

bool report(DNetHostIce* h, Slot& s, const char* json, const char* path) {
    if (!h->send_json || h->send_json(json, h->user) != 0) return false;
    ++h->reports;
    set_text(h->last_path, path);
    set_text(s.path, path);
    return true;
}

void guest_paths(DNetHostIce* h, Slot& s, uint64_t now) {
    const int state = dnet_ice_agent_state(s.agent);
    if (state == DNET_ICE_COMPLETED) {
        if (std::strcmp(s.path, "direct") == 0 && now < s.next_report_ms) return;
        char type[16];
        dnet_ice_agent_selected_info(s.agent, type, sizeof type, nullptr, 0, nullptr, 0);
        char json[96];
        if (!std::strcmp(type, "host") || !std::strcmp(type, "srflx") || !std::strcmp(type, "prflx")) {
            std::snprintf(json, sizeof json, "{\"op\":\"path_report\",\"path\":\"%s\",\"ice\":\"%s\"}", "direct", type);
        } else {
            std::snprintf(json, sizeof json, "{\"op\":\"path_report\",\"path\":\"%s\"}", "direct");
        }
        if (report(h, s, json, "direct")) s.next_report_ms = now + 45000;
        return;
    }
    if (state != DNET_ICE_FAILED && now - s.created_ms < 25000) return;
    if (s.rebuild_ms) {
        if (now < s.rebuild_ms) return;
        // The new number goes out with the new agent's first description.
        const uint32_t previous = s.attempt;
        s.attempt = s.attempt >= 255 ? 1 : s.attempt + 1;
        if (build_agent(s, true) != 0) s.attempt = previous;
        return;
    }
    if (std::strcmp(s.path, "fail") != 0) report(h, s, "{\"op\":\"path_report\",\"path\":\"fail\"}", "fail");
    s.rebuild_ms = now + 20000;
}

}  // namespace

extern "C" {

int dnet_host_ice_available(void) { return 1; }

DNetHostIce* dnet_host_ice_create(void) {
    auto* h = new (std::nothrow) DNetHostIce;
    if (!h) return nullptr;
    for (Slot& s : h->slots) s.hub = h;
    return h;
}

void dnet_host_ice_destroy(DNetHostIce** hub) {
    if (!hub || !*hub) return;
    reset_all(*hub);
    delete *hub;
    *hub = nullptr;
}

void dnet_host_ice_update(DNetHostIce* h, const DNetHostIceInput* in) {
    if (!h) return;
    if (!in || !in->active || !in->peers) {
        reset_all(h);
        h->mode = 0;
        return;
    }
    const uint32_t mode = in->is_host ? 1 : 2;
    if (mode != h->mode) {
        reset_all(h);
        h->last_path[0] = 0;
        h->mode = mode;
    }
    take_settings(h, in);
    remove_stale(h, in);
    add_new(h, in);
    const uint64_t now = now_ms();
    for (Slot& s : h->slots) {
        if (!s.agent) continue;
        dnet_ice_agent_poll(s.agent);
        if (dnet_ice_agent_state(s.agent) == DNET_ICE_COMPLETED) {
            dnet_ice_agent_freeze(s.agent);
            read_pings(s);
        }
        if (h->mode == 2) guest_paths(h, s, now);
    }
    dnet_sig_hold_expire(&h->hold, now, 30000);
}

int dnet_host_ice_sig_is_ours(uint32_t t) { return t >= 131 && t <= 136 ? 1 : 0; }

int dnet_host_ice_push_signal(DNetHostIce* h, const char* player_id, int32_t seat, uint32_t lobby_type,
                              uint32_t flag, const char* text) {
    if (!h) return -1;
    if (h->mode == 0 || !player_id || !*player_id || seat < 0 || lobby_type < 131 || lobby_type > 136 ||
        lobby_type % 2 == 0 || flag >= 256 || (h->mode == 2 && std::strcmp(player_id, h->host_id) != 0)) {
        ++h->rejected;
        return -1;
    }
    DNetIceSignal sig{};
    sig.type = lobby_type == 131 ? 2u : lobby_type == 133 ? 4u : 5u;
    sig.flag = static_cast<uint8_t>(flag);
    sig.reserved = 255;
    set_text(sig.text, text);
    Slot* s = find_slot(h, player_id);
    if (!s || !s->agent || s->seat != seat) return dnet_sig_hold_push(&h->hold, player_id, seat, &sig, now_ms());
    deliver(h, *s, sig);
    return 0;
}

void dnet_host_ice_status(DNetHostIce* h, DNetHostIceStatus* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    if (!h) return;
    out->mode = h->mode;
    for (Slot& s : h->slots) {
        if (!s.active) continue;
        DNetHostIceEntry& e = out->entries[out->count++];
        set_text(e.player_id, s.player_id);
        e.seat = s.seat;
        e.ice_state = s.agent ? static_cast<uint32_t>(dnet_ice_agent_state(s.agent)) : 0;
        e.rtt_ms = s.rtt;
        if (e.ice_state == DNET_ICE_COMPLETED) {
            ++out->completed;
            char type[16];
            dnet_ice_agent_selected_info(s.agent, type, sizeof type, nullptr, 0, nullptr, 0);
            set_text(e.path_type, type);
        }
    }
    out->held_overflow = h->hold.overflow;
    out->rejected = h->rejected;
    out->path_reports = h->reports;
    set_text(out->last_path, h->last_path);
}

int32_t dnet_host_ice_peer_rtt_ms(DNetHostIce* h, int32_t seat) {
    if (!h) return -1;
    for (Slot& s : h->slots)
        if (s.active && s.agent && s.seat == seat) return s.rtt;
    return -1;
}

int dnet_host_ice_peer_completed(DNetHostIce* h, const char* player_id) {
    Slot* s = h && player_id ? find_slot(h, player_id) : nullptr;
    return s && s->agent && dnet_ice_agent_state(s->agent) == DNET_ICE_COMPLETED ? 1 : 0;
}

uint32_t dnet_host_ice_held_count(DNetHostIce* h, const char* player_id) {
    return h ? dnet_sig_hold_count(&h->hold, player_id) : 0;
}

DNetIceAgent* dnet_host_ice_take_completed(DNetHostIce* h, const char* player_id) {
    Slot* s = h && player_id ? find_slot(h, player_id) : nullptr;
    if (!s || !s->agent || dnet_ice_agent_state(s->agent) != DNET_ICE_COMPLETED) return nullptr;
    DNetIceAgent* a = s->agent;
    dnet_ice_agent_set_emit(a, nullptr, nullptr);
    dnet_ice_agent_freeze(a);
    s->agent = nullptr;
    clear_slot(*s);
    return a;
}

void dnet_host_ice_destroy_agent(DNetIceAgent* agent) { dnet_ice_agent_destroy(agent); }

int dnet_sig_hold_push(DNetSigHold* s, const char* player_id, int32_t seat, const DNetIceSignal* signal,
                       uint64_t now) {
    if (!s || !player_id || !*player_id || !signal) return -1;
    DNetSigHoldEntry* e = hold_find(s, player_id);
    if (!e) {
        for (DNetSigHoldEntry& f : s->entries)
            if (!f.items && !e) e = &f;
        if (!e) {
            ++s->overflow;
            return -1;
        }
        e->items = new (std::nothrow) DNetSigHeld[kHeldMax];
        if (!e->items) return -1;
        set_text(e->player_id, player_id);
        e->count = 0;
        e->first_ms = now;
    }
    if (e->count >= kHeldMax) {
        ++s->overflow;
        return -1;
    }
    e->items[e->count].signal = *signal;
    e->items[e->count].seat = seat;
    ++e->count;
    return 0;
}

uint32_t dnet_sig_hold_count(DNetSigHold* s, const char* player_id) {
    const DNetSigHoldEntry* e = s && player_id ? hold_find(s, player_id) : nullptr;
    return e ? e->count : 0;
}

const DNetSigHeld* dnet_sig_hold_get(DNetSigHold* s, const char* player_id, uint32_t index) {
    const DNetSigHoldEntry* e = s && player_id ? hold_find(s, player_id) : nullptr;
    return e && index < e->count ? &e->items[index] : nullptr;
}

void dnet_sig_hold_drop(DNetSigHold* s, const char* player_id) {
    DNetSigHoldEntry* e = s && player_id ? hold_find(s, player_id) : nullptr;
    if (e) hold_free(*e);
}

void dnet_sig_hold_clear(DNetSigHold* s) {
    if (!s) return;
    for (DNetSigHoldEntry& e : s->entries)
        if (e.items) hold_free(e);
}

void dnet_sig_hold_expire(DNetSigHold* s, uint64_t now, uint64_t max_age) {
    if (!s) return;
    for (DNetSigHoldEntry& e : s->entries)
        if (e.items && now - e.first_ms > max_age) hold_free(e);
}

}  // extern "C"
