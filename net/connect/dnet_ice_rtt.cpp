// The ICE RTT probe and the ping texts.
#include "net/connect/dnet_ice_rtt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "net/dnet_os.h"

// State of one probe. The agent is owned and goes away with it; rtt is -1 until the first usable
// answer.
struct DNetIceRtt {
    DNetIceAgent* agent = nullptr;
    DNetIceEmitFn emit = nullptr;
    void* user = nullptr;
    bool controlling = false;
    int32_t rtt = -1;
    int samples = 0;
    // Zero makes the first ping due as soon as a pair is up.
    uint64_t next_ping = 0;
    uint64_t start = 0;
    bool relay_retry_done = false;
    char path[16] = "pending";
};

namespace {

constexpr const char* kMagic = "DNETIR2";

void set_path(DNetIceRtt* p, const char* text) { std::snprintf(p->path, sizeof p->path, "%s", text); }

// Keeps the lowest sample, since queueing only adds delay: 40, 32 and 55 leave rtt at 32 and
// samples at 3.
void take_sample(int32_t sample, void* user) {
    auto* p = static_cast<DNetIceRtt*>(user);
    if (p->rtt < 0 || sample < p->rtt) p->rtt = sample;
    ++p->samples;
}

}  // namespace

extern "C" {

// Magic "DNETIR2", kind 'P', ms 1500 and hold 0 give "DNETIR2P1500 0" and return 14.
int dnet_ice_ping_format(const char* magic, char kind, uint64_t ms, uint32_t hold_ms, char* out, int size) {
    if (!magic || !out || size <= 0) return 0;
    const int n = std::snprintf(out, static_cast<size_t>(size), "%s%c%llu %u", magic, kind,
                                static_cast<unsigned long long>(ms), hold_ms);
    // snprintf returns the length it wanted, so a cut text reports the size - 1 characters really
    // stored.
    return n < size ? n : size - 1;
}

int dnet_ice_ping_parse(const char* magic, const uint8_t* data, int length, DNetIcePing* out) {
    if (!magic || !data || !out || length <= 0) return 0;
    // The datagram has no terminator, so a bounded copy gets one before the string functions run.
    char text[64];
    const int n = length < 63 ? length : 63;
    std::memcpy(text, data, static_cast<size_t>(n));
    text[n] = 0;
    const size_t m = std::strlen(magic);
    if (std::strncmp(text, magic, m) != 0 || (text[m] != 'P' && text[m] != 'Q')) return 0;
    unsigned long long ms = 0;
    unsigned hold = 0;
    char tail = 0;
    // The extra %c catches trailing bytes: "1500 0" converts two fields and passes, "1500 0x"
    // converts three and is refused.
    if (std::sscanf(text + m + 1, "%llu %u%c", &ms, &hold, &tail) != 2) return 0;
    out->kind = text[m];
    out->ms = ms;
    out->hold_ms = hold;
    return 1;
}

void dnet_ice_ping_drain(DNetIceAgent* agent, const char* magic, void (*on_sample)(int32_t, void*), void* user) {
    const uint64_t now = dnet_os_monotonic_ms();
    // The bound keeps a steady stream of datagrams from holding the caller here; one call handles
    // at most 256.
    for (int i = 0; i < 256; ++i) {
        uint8_t buf[2048];
        int len = 0;
        uint64_t arrival = 0;
        if (dnet_ice_agent_recv_at(agent, buf, sizeof buf, &len, &arrival) != 0) break;
        DNetIcePing ping{};
        if (!dnet_ice_ping_parse(magic, buf, len, &ping)) continue;
        if (ping.kind == 'P') {
            char out[64];
            // A ping that arrived at 1000 and is drained at 1040 reports a hold of 40, which the
            // pinging side subtracts. An arrival after `now` was read counts as 0 instead of
            // wrapping.
            const uint32_t hold = now > arrival ? static_cast<uint32_t>(now - arrival) : 0;
            // The ms value goes back unchanged, so the pinging side compares two readings of its
            // own clock and the peers' clocks need not agree.
            const int n = dnet_ice_ping_format(magic, 'Q', ping.ms, hold, out, sizeof out);
            dnet_ice_agent_send(agent, reinterpret_cast<const uint8_t*>(out), n);
        } else {
            const int32_t sample = dnet_ice_rtt_sample(&ping, arrival);
            if (sample >= 0 && on_sample) on_sample(sample, user);
        }
    }
}

int32_t dnet_ice_rtt_sample(const DNetIcePing* answer, uint64_t arrival_ms) {
    // An echo later than the arrival must be refused before the unsigned subtraction, which would
    // wrap.
    if (!answer || answer->ms > arrival_ms || arrival_ms - answer->ms > 59999) return -1;
    const uint64_t diff = arrival_ms - answer->ms;
    // Sent at 1000, back at 1100 with a hold of 40 gives 60. A hold as long as the whole trip
    // gives 0, never a negative value, which would read as unusable.
    return diff > answer->hold_ms ? static_cast<int32_t>(diff - answer->hold_ms) : 0;
}

int dnet_ice_rtt_open(DNetIceRtt** out, const DNetIceConfig* config, DNetIceEmitFn emit, void* user) {
    if (!out || !config) return -1;
    *out = nullptr;
    auto* p = new (std::nothrow) DNetIceRtt;
    if (!p) return -1;
    p->emit = emit;
    p->user = user;
    p->controlling = config->controlling != 0;
    p->agent = dnet_ice_agent_create(config, emit, user);
    if (!p->agent || dnet_ice_agent_start_gathering(p->agent) != 0) {
        dnet_ice_agent_destroy(p->agent);
        delete p;
        return -1;
    }
    p->start = dnet_os_monotonic_ms();
    *out = p;
    return 0;
}

void dnet_ice_rtt_push_signal(DNetIceRtt* p, const DNetIceSignal* signal) {
    if (p) dnet_ice_agent_push_signal(p->agent, signal);
}

// Drives the whole probe, so it has to be called repeatedly: it polls the agent, decides on the
// relay restart, answers pings and sends new ones.
void dnet_ice_rtt_pump(DNetIceRtt* p) {
    if (!p || !p->agent) return;
    dnet_ice_agent_poll(p->agent);
    int state = dnet_ice_agent_state(p->agent);
    uint64_t now = dnet_os_monotonic_ms();
    const bool up = state == DNET_ICE_CONNECTED || state == DNET_ICE_COMPLETED;
    if (!p->relay_retry_done && !dnet_ice_agent_is_force_relay(p->agent) && dnet_ice_agent_has_turn(p->agent) &&
        !up) {
        if (state == DNET_ICE_FAILED) {
            set_path(p, "failed");
            return;
        }
        // With start at 10000, a pump at 13499 still leaves the direct path its chance and one at
        // 13500 goes on to the restart.
        if (now - p->start < 3500) return;
        // Set before the attempt, so a restart that fails is not tried again on the next pump.
        p->relay_retry_done = true;
        if (dnet_ice_agent_restart_force_relay(p->agent) == 0) {
            p->start = now;
            // The lowest sample wins, so one from before the restart could otherwise hide the
            // relay path's slower time.
            p->rtt = -1;
            p->samples = 0;
            set_path(p, "pending");
        }
        dnet_ice_agent_poll(p->agent);
        // The restart and the second poll can change the state, so the value read earlier, and
        // `up` with it, no longer counts.
        state = dnet_ice_agent_state(p->agent);
    }
    if (state == DNET_ICE_CONNECTED || state == DNET_ICE_COMPLETED) {
        char type[16];
        dnet_ice_agent_selected_info(p->agent, type, sizeof type, nullptr, 0, nullptr, 0);
        set_path(p, type);
        now = dnet_os_monotonic_ms();
        dnet_ice_ping_drain(p->agent, kMagic, take_sample, p);
        // Only the controlling side sends pings, at least 250 ms apart; the other side just
        // answers them in the drain.
        if (p->controlling && now >= p->next_ping) {
            char ping[64];
            const int n = dnet_ice_ping_format(kMagic, 'P', now, 0, ping, sizeof ping);
            dnet_ice_agent_send(p->agent, reinterpret_cast<const uint8_t*>(ping), n);
            p->next_ping = now + 250;
        }
    } else if (state == DNET_ICE_FAILED) {
        set_path(p, "failed");
    }
}

int dnet_ice_rtt_state(DNetIceRtt* p) { return p ? dnet_ice_agent_state(p->agent) : 0; }
int32_t dnet_ice_rtt_ms(DNetIceRtt* p) { return p ? p->rtt : -1; }
int dnet_ice_rtt_samples(DNetIceRtt* p) { return p ? p->samples : 0; }

void dnet_ice_rtt_selected_path(DNetIceRtt* p, char* out, int size) {
    if (!out || size <= 0) return;
    // A null probe reads "none", an empty path "pending".
    const char* text = !p ? "none" : (*p->path ? p->path : "pending");
    std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

// Clears the caller's pointer, so closing twice does nothing the second time.
void dnet_ice_rtt_close(DNetIceRtt** p) {
    if (!p || !*p) return;
    dnet_ice_agent_destroy((*p)->agent);
    delete *p;
    *p = nullptr;
}

}  // extern "C"
