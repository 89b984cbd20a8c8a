// Media keyframes: an episode whose ticks touch a movie does not trust each
// peer's own snapshot of its load tick. The host (seat 0) probes the peers
// with the size and checksum of its snapshot; a peer holding the same bytes
// answers "match" and installs its own copy, otherwise the host sends the
// state. Either way that state becomes the episode pin. A received state is
// taken only from seat 0 and only after it passed this run's integrity
// check.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/dnet_proto.h"
#include "net/dnet_session.h"
#include "net/dnet_state_xfer.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/snap_ring.h"

int32_t g_media_kf_episode = 0;
int32_t g_media_kf_ready = 0;
int32_t g_media_kf_host_armed = 0;
int32_t g_media_kf_sending = 0;
uint32_t g_media_crc_peer_match_through = 0;

namespace {

constexpr uint8_t kKeyframeXfer = 3;
constexpr size_t kReasonBytes = 256;

uint32_t s_no_snap_logged = 0;

// Both integrity words bound and set (0 means unset).
bool integrity_set() {
    return rb_has_integrity() && *g_b.integrity_bios && *g_b.integrity_entry;
}

bool kf_episode_active() {
    return g_media_kf_episode && g_rb && psx_netplay_rb_active();
}

// The integrity check of a state against this run: 0 with `reason` set when
// it is refused, also when the run's integrity words are unset.
int check_state(const uint8_t* blob, uint64_t size, char* reason) {
    reason[0] = 0;
    if (!integrity_set()) {
        std::snprintf(reason, kReasonBytes, "integrity words unset");
        return 0;
    }
    if (boot_state_check_buffer(blob, size, *g_b.integrity_bios, *g_b.integrity_entry, reason, kReasonBytes)) return 1;
    if (!reason[0]) std::snprintf(reason, kReasonBytes, "unknown");
    return 0;
}

void host_probe_or_send(DNetSession* s, uint32_t load, const uint8_t* blob, uint64_t size) {
    if (!g_media_kf_host_armed) {
        const uint32_t crc = dnet_checksum(blob, size);
        if (dnet_session_state_probe(s, kKeyframeXfer, 0, static_cast<uint32_t>(size), crc) != 0) return;
        g_media_kf_host_armed = 1;
        std::printf("quelvaron: rb MEDIA-KF probe load=%u bytes=%zu crc=%08x\n", load, static_cast<size_t>(size), crc);
        return;
    }
    int all = 0;
    if (g_media_kf_sending || !dnet_session_state_probe_take_reply(s, &all)) return;
    dnet_session_state_probe_finish(s);
    if (all) {
        if (rb_media_kf_seal_local(load)) {
            if (load > g_media_crc_peer_match_through) g_media_crc_peer_match_through = load;
            std::printf("quelvaron: rb MEDIA-KF hash match load=%u — local pin sealed\n", load);
        }
        return;
    }
    if (dnet_session_state_begin(s, kKeyframeXfer, 0, blob, static_cast<uint32_t>(size)) != 0) {
        std::printf("quelvaron: rb MEDIA-KF begin FAILED load=%u\n", load);
        g_media_kf_host_armed = 0;
        return;
    }
    g_media_kf_sending = 1;
    rb_media_kf_seal_local(load);
    std::printf("quelvaron: rb MEDIA-KF transfer start load=%u bytes=%zu\n", load, static_cast<size_t>(size));
}

}  // namespace

void rb_media_kf_mark_episode(void) {
    g_media_kf_episode = 1;
    g_media_kf_ready = g_media_kf_host_armed = g_media_kf_sending = 0;
}

void rb_media_kf_wire_reset(void) {
    g_media_kf_episode = g_media_kf_ready = g_media_kf_host_armed = g_media_kf_sending = 0;
}

void rb_media_kf_cold_reset(void) {
    rb_media_kf_wire_reset();
    g_media_crc_peer_match_through = 0;
    s_no_snap_logged = 0;
}

int rb_install_media_kf_bytes(uint32_t tick, const uint8_t* blob, uint64_t size) {
    rb_pin_free();
    if (!rb_pin_install_copy(tick, blob, size)) return 0;
    if (g_snaps) {
        uint64_t pinned = 0;
        const uint8_t* pin = rb_pin_blob(&pinned);
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(pinned));
        if (copy) {
            std::memcpy(copy, pin, pinned);
            if (!rbe_snap_ring_store(g_snaps, tick, copy, pinned)) std::free(copy);
        }
    }
    g_media_kf_ready = 1;
    return 1;
}

int rb_media_kf_seal_local(uint32_t tick) {
    uint64_t size = 0;
    const uint8_t* blob = g_snaps ? rbe_snap_ring_peek(g_snaps, tick, &size) : nullptr;
    if (!blob || !size) return 0;
    return rb_install_media_kf_bytes(tick, blob, size);
}

// The host's side: probe the peers with its snapshot of the load tick, then
// send it to those that lack it.
static void host_transfer_step() {
    DNetSession* s = rb_session();
    if (!s || !kf_episode_active() || g_media_kf_ready || rb_local_slot() > 0) return;
    if (dnet_session_state_busy(s) && !g_media_kf_sending) return;
    const uint32_t load = dnet_rb_get_load_tick(g_rb);
    uint64_t size = 0;
    const uint8_t* blob = g_snaps ? rbe_snap_ring_peek(g_snaps, load, &size) : nullptr;
    if (!blob || !size) {
        if (s_no_snap_logged != load + 1) std::printf("quelvaron: rb MEDIA-KF host — no snap at load=%u\n", load);
        s_no_snap_logged = load + 1;
        return;
    }
    if (!integrity_set()) {
        std::printf("quelvaron: rb MEDIA-KF host — integrity unset (bios=%08x entry=%08x)\n",
                    g_b.integrity_bios ? *g_b.integrity_bios : 0u, g_b.integrity_entry ? *g_b.integrity_entry : 0u);
        rb_abort_episode("MEDIA-KF integrity unset");
        return;
    }
    char reason[kReasonBytes];
    if (!check_state(blob, size, reason)) {
        std::printf("quelvaron: rb MEDIA-KF host — snap reject load=%u — %s\n", load, reason);
        rb_abort_episode("MEDIA-KF snap integrity reject");
        return;
    }
    host_probe_or_send(s, load, blob, size);
}

// The pump's media steps: the host's keyframe transfer, then the keyframe
// stream of platform nondeterminism.
void rb_media_kf_pump(void) {
    host_transfer_step();
    rb_platform_kf_stream_step();
}

extern "C" {

int psx_netplay_rb_media_kf_probe_match(uint32_t size, uint32_t checksum) {
    if (!kf_episode_active() || !g_snaps) return 0;
    const uint32_t load = dnet_rb_get_load_tick(g_rb);
    uint64_t held = 0;
    const uint8_t* blob = rbe_snap_ring_peek(g_snaps, load, &held);
    if (!blob || held != size || dnet_checksum(blob, held) != checksum) return 0;
    if (load && size) rb_media_crc_note(load, size, checksum);
    const int ok = rb_install_media_kf_bytes(load, blob, held);
    if (ok && load > g_media_crc_peer_match_through) g_media_crc_peer_match_through = load;
    return ok;
}

int psx_netplay_rb_media_kf_on_ready(const uint8_t* blob, size_t bytes) {
    if (!kf_episode_active() || !rb_cpu()) return 0;
    if (g_media_kf_ready) return 1;
    const uint32_t load = dnet_rb_get_load_tick(g_rb);
    if (blob && bytes) {
        char reason[kReasonBytes];
        if (!check_state(blob, bytes, reason)) {
            std::printf("quelvaron: rb MEDIA-KF install reject load=%u bytes=%zu — %s\n", load, bytes, reason);
            g_media_kf_sending = 0;
            rb_abort_episode("MEDIA-KF install integrity reject");
            return 1;
        }
        if (!rb_install_media_kf_bytes(load, blob, bytes)) {
            std::printf("quelvaron: rb MEDIA-KF install FAILED load=%u bytes=%zu\n", load, bytes);
            return 1;
        }
        std::printf("quelvaron: rb MEDIA-KF installed load=%u bytes=%zu\n", load, bytes);
    } else {
        rb_media_kf_seal_local(load);
    }
    g_media_kf_sending = 0;
    return 1;
}

int psx_netplay_rb_media_kf_busy(void) {
    return kf_episode_active() && !g_media_kf_ready ? 1 : 0;
}

}  // extern "C"
