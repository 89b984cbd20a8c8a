/*
 * Holds received datagrams in a fixed table of slots and hands them back once their simulated
 * delay has passed. Creation reads the settings from the environment, and a null result means the
 * simulator stays out of the path. The receive path offers a datagram to the hold call, which
 * drops it, stores it or declines it, and later collects stored ones through the due call. Both
 * work on the same slots and counters without locking, so calls on one instance must not overlap.
 */
#include "net/dnet_netsim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/dnet_os.h"
#include "net/dnet_proto.h"

namespace {

constexpr int kSlots = 256;
constexpr uint32_t kLatencyCeilingMs = 2000;
constexpr uint32_t kLossCeilingPct = 90;
constexpr uint32_t kDefaultSeed = 0x5EED1234u;
constexpr uint64_t kStatusEveryMs = 10000;

// One held datagram. The other fields mean something only while `used` is set; releasing a slot
// just clears that flag and leaves the old bytes behind.
struct HoldSlot {
    uint8_t data[DNET_PROTO_MAX_TAGGED];
    int length;
    uint64_t due_ms;
    DNetSockAddr sender;
    bool used;
};

// A non-empty decimal number, else `fallback`.
uint32_t env_number(const char* name, uint32_t fallback) {
    // The upper bound makes the narrowing cast lossless: a value above 32 bits yields the
    // fallback, not a truncated number.
    return static_cast<uint32_t>(dnet_os_env_decimal(name, 0, 0xFFFFFFFFull, fallback));
}

}  // namespace

struct DNetNetsim {
    HoldSlot slots[kSlots];
    uint32_t latency_ms, jitter_ms, loss_pct;
    uint32_t rng;
    uint64_t next_status_ms;
    uint64_t held, overflow, dropped;
    // `depth` equals the number of used slots, so hold and due must change it together with the
    // `used` flag; `peak` is its highest value so far.
    uint32_t depth, peak;
};

namespace {

// Xorshift step: a non-zero state never turns into zero, while a zero state would return zero
// forever. The same seed and the same sequence of calls repeat the same draws.
uint32_t draw(DNetNetsim* s) {
    uint32_t x = s->rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s->rng = x;
    return x;
}

void print_status(const DNetNetsim* s) {
    std::fprintf(stderr,
                 "dnet: *** LINK SIMULATOR ENGAGED *** +%ums recv delay, +/-%ums jitter, %u%% loss (this side only; "
                 "peer adds its own). held=%llu dropped=%llu overflow=%llu queue=%u/%u\n",
                 s->latency_ms, s->jitter_ms, s->loss_pct, static_cast<unsigned long long>(s->held),
                 static_cast<unsigned long long>(s->dropped), static_cast<unsigned long long>(s->overflow), s->peak,
                 kSlots);
}

}  // namespace

extern "C" {

DNetNetsim* dnet_netsim_create(void) {
    const uint32_t latency = env_number("DNET_SIM_LATENCY_MS", 0);
    uint32_t loss = env_number("DNET_SIM_LOSS_PCT", 0);
    // Jitter alone does not engage the simulator, since it only spreads an existing latency.
    if (latency == 0 && loss == 0) return nullptr;
    if (loss > kLossCeilingPct) {
        std::fprintf(stderr,
                     "dnet: DNET_SIM_LOSS_PCT=%u clamped to 90 \u2014 above that the handshakes never complete and the "
                     "run measures nothing\n",
                     loss);
        loss = kLossCeilingPct;
    }
    if (latency > kLatencyCeilingMs) {
        std::fprintf(stderr,
                     "dnet: DNET_SIM_LATENCY_MS=%u exceeds the %u ms ceiling \u2014 refusing to engage (a hold that "
                     "long is indistinguishable from a hung link)\n",
                     latency, kLatencyCeilingMs);
        return nullptr;
    }
    uint32_t jitter = env_number("DNET_SIM_JITTER_MS", 0);
    // Keeps jitter <= latency, which the unsigned subtraction in the hold call relies on. With
    // loss only, latency is 0 and any jitter becomes 0.
    if (jitter > latency) {
        std::fprintf(stderr,
                     "dnet: DNET_SIM_JITTER_MS=%u clamped to the %u ms latency (a wider spread would need negative "
                     "delay)\n",
                     jitter, latency);
        jitter = latency;
    }
    // Zeroed memory is the valid empty state: all slots unused and all counters at 0.
    DNetNetsim* s = static_cast<DNetNetsim*>(std::calloc(1, sizeof(DNetNetsim)));
    if (!s) return nullptr;
    s->latency_ms = latency;
    s->jitter_ms = jitter;
    s->loss_pct = loss;
    const uint32_t seed = env_number("DNET_SIM_SEED", kDefaultSeed);
    // A configured seed of 0 is replaced because the generator cannot leave that state.
    s->rng = seed ? seed : kDefaultSeed;
    print_status(s);
    s->next_status_ms = dnet_os_monotonic_ms() + kStatusEveryMs;
    return s;
}

void dnet_netsim_destroy(DNetNetsim* s) {
    if (!s) return;
    std::fprintf(stderr, "dnet: link simulator released \u2014 held=%llu dropped=%llu overflow=%llu peak queue=%u\n",
                 static_cast<unsigned long long>(s->held), static_cast<unsigned long long>(s->dropped),
                 static_cast<unsigned long long>(s->overflow), s->peak);
    std::free(s);
}

void dnet_netsim_heartbeat(DNetNetsim* s) {
    if (!s) return;
    const uint64_t now = dnet_os_monotonic_ms();
    if (now < s->next_status_ms) return;
    print_status(s);
    s->next_status_ms = now + kStatusEveryMs;
}

int dnet_netsim_hold(DNetNetsim* s, const uint8_t* data, int length, const DNetSockAddr* sender) {
    // A 0 result leaves the datagram with the caller. The length check keeps the copy inside the
    // slot and keeps empty datagrams out, so a 0 from the due call cannot be a delivered one.
    if (!s || !data || length < 1 || length > DNET_PROTO_MAX_TAGGED) return 0;
    // The remainder is 0 to 99, so a loss of 25 drops on 0 to 24. With loss at 0 no number is
    // drawn, which leaves the sequence to jitter.
    if (s->loss_pct > 0 && draw(s) % 100u < s->loss_pct) {
        ++s->dropped;
        return 1;
    }
    int free_slot = -1;
    for (int i = 0; i < kSlots && free_slot < 0; ++i)
        if (!s->slots[i].used) free_slot = i;
    if (free_slot < 0) {
        ++s->overflow;
        std::fprintf(stderr,
                     "dnet: LINK SIMULATOR OVERFLOW \u2014 hold queue full at %u, delivering undelayed (total %llu). "
                     "Timings in this run are NOT the configured ones.\n",
                     kSlots, static_cast<unsigned long long>(s->overflow));
        return 0;
    }
    uint64_t delay = s->latency_ms;
    // Spreads the delay evenly around the latency: latency 100 and jitter 30 give 70 plus 0 to 60,
    // so 70 to 130 ms. Datagrams can therefore come out in a different order than they arrived.
    if (s->jitter_ms > 0) delay = s->latency_ms - s->jitter_ms + draw(s) % (2u * s->jitter_ms + 1u);
    HoldSlot& slot = s->slots[free_slot];
    std::memcpy(slot.data, data, static_cast<size_t>(length));
    slot.length = length;
    slot.due_ms = dnet_os_monotonic_ms() + delay;
    if (sender) {
        slot.sender = *sender;
    } else {
        std::memset(&slot.sender, 0, sizeof slot.sender);
    }
    slot.used = true;
    ++s->held;
    if (++s->depth > s->peak) s->peak = s->depth;
    return 1;
}

int dnet_netsim_due(DNetNetsim* s, uint8_t* buf, int cap, DNetSockAddr* sender) {
    if (!s || !buf) return 0;
    const uint64_t now = dnet_os_monotonic_ms();
    int best = -1;
    for (int i = 0; i < kSlots; ++i) {
        const HoldSlot& h = s->slots[i];
        if (h.used && h.due_ms <= now && (best < 0 || h.due_ms < s->slots[best].due_ms)) best = i;
    }
    if (best < 0) return 0;
    HoldSlot& h = s->slots[best];
    // Released before the size check, so a datagram too large for the buffer is discarded instead
    // of being picked again on the next call.
    h.used = false;
    --s->depth;
    if (h.length > cap) {
        std::fprintf(stderr,
                     "dnet: link simulator dropping a %u-byte datagram into a %u-byte buffer \u2014 this is a caller "
                     "bug, not simulated loss\n",
                     static_cast<unsigned>(h.length), static_cast<unsigned>(cap));
        return 0;
    }
    std::memcpy(buf, h.data, static_cast<size_t>(h.length));
    if (sender) *sender = h.sender;
    return h.length;
}

}  // extern "C"
