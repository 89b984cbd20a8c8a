/*
 * Turns a failed session start or the end of a match into player texts, a log line and an orderly
 * way out. netplay_start_failure probes the bind address when needed and fills two static buffers
 * from the same findings; netplay_start_failure_report hands out the second, so it has content
 * only after a failure was explained. netplay_soft_exit settles the reason while the session is
 * still up, shuts the session down and releases the overlay tier, then asks for the lobby or ends
 * the process.
 */
#include "host/session/netplay_exit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/crash_trace.h"
#include "host/frame/present_cadence.h"
#include "host/input/keybinds.h"
#include "net/dnet_os.h"
#include "host/session/netplay_admission.h"
#include "host/session/session_end.h"
#include "host/session/session_end_neighbours.h"
#include "netplay/session/netplay_texts.h"
#include "platform/plat_env.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/scheduler.h"

namespace {

constexpr size_t kSentenceChars = 192;
constexpr size_t kSystemMessageChars = 160;

// True while the hold taken by netplay_overlay_pin is outstanding, so that hold and release stay
// paired however often either function is called.
bool s_netplay_overlay_pinned = false;
char s_netplay_start_sentence[kSentenceChars];
char s_netplay_start_report[kSentenceChars];

// A kind of -1 means no probe ran; message and address are then empty strings, which the text
// builders still receive.
struct BindProbe {
    int kind = -1;
    int system_error = 0;
    char message[kSystemMessageChars + 1] = {};
    char address[80] = {};
};

void describe_error(BindProbe* p, int error) {
    p->system_error = error;
    std::snprintf(p->message, sizeof p->message, "%s", std::strerror(error));
    // Trims line ends, spaces and full stops from the tail, because the text is placed inside a
    // sentence or brackets: "Access denied.\r\n" becomes "Access denied".
    for (size_t n = std::strlen(p->message); n > 0; --n) {
        const char c = p->message[n - 1];
        if (c != '\n' && c != '\r' && c != ' ' && c != '.') break;
        p->message[n - 1] = 0;
    }
}

bool peer_has_port(const char* peer) {
    char host[64];
    uint16_t port = 0;
    DNetSockAddr addr{};
    return dnet_os_parse_hostport(peer, host, sizeof host, &port) == 0 && port != 0 &&
           dnet_os_resolve_sockaddr(host, port, &addr) == 0;
}

// Why the bind address could not be opened: 2 not an address, 3 no socket,
// 1 the bind failed, 4 the peer is not an address with a port, else 0.
BindProbe probe_bind(const PsxNetplayConfig& c) {
    BindProbe p;
    dnet_os_startup();
    char host[64];
    uint16_t port = 0;
    DNetSockAddr addr{};
    if (dnet_os_parse_hostport(c.bind, host, sizeof host, &port) != 0 ||
        dnet_os_resolve_sockaddr(host, port, &addr) != 0) {
        p.kind = 2;
        return p;
    }
    // Filled in once the address has resolved, so for kind 2 it stays empty and the caller falls
    // back to the configured text.
    std::snprintf(p.address, sizeof p.address, "%s:%u", host, static_cast<unsigned>(port));
    DNetSocket s = dnet_os_socket_create_dgram();
    if (!dnet_os_socket_valid(s)) {
        p.kind = 3;
        describe_error(&p, errno);
        return p;
    }
    if (dnet_os_bind(s, &addr) != 0) {
        p.kind = 1;
        describe_error(&p, errno);
    } else {
        // The peer is looked at after the bind has worked, so a bind error takes precedence; an
        // empty peer is accepted and gives 0.
        p.kind = c.peer[0] && !peer_has_port(c.peer) ? 4 : 0;
    }
    // The socket existed just to test the bind; it is closed on success too, so the probe does not
    // keep the port occupied.
    dnet_os_socket_destroy(&s);
    return p;
}

}  // namespace

extern "C" {

const char* netplay_start_failure(int code, const PsxNetplayConfig* config) {
    static const PsxNetplayConfig kNone{};
    const PsxNetplayConfig& c = config ? *config : kNone;
    BindProbe p;
    if (code == -3) p = probe_bind(c);
    const char* bind = p.address[0] ? p.address : c.bind;
    netplay_start_failure_text(code, 1, bind, c.peer, p.kind, p.system_error, p.message, s_netplay_start_sentence,
                               sizeof s_netplay_start_sentence);
    netplay_start_failure_report_text(code, 1, bind, c.peer, p.kind, p.system_error, p.message,
                                      s_netplay_start_report, sizeof s_netplay_start_report);
    // Without a system message the bracket parts of the line below become empty strings, leaving
    // the plain sentence.
    const bool has_message = p.message[0] != 0;
    std::fprintf(stderr, "quelvaron: netplay start failed (%d) — %s%s%s%s (slot=%d bind=%s peer=%s)\n", code,
                 s_netplay_start_sentence, has_message ? " [system: " : "", p.message, has_message ? "]" : "",
                 c.local_slot, c.bind, c.peer);
    return s_netplay_start_sentence;
}

const char* netplay_start_failure_report(void) {
    return s_netplay_start_report;
}

void netplay_overlay_pin(void) {
    if (s_netplay_overlay_pinned || plat_env_starts_with("PSX_NETPLAY_NO_OVERLAY_PIN", '1')) return;
    // A result other than 1 leaves the flag false: unpin then releases nothing, and a later pin
    // tries again.
    s_netplay_overlay_pinned = overlay_loader_tier_hold(kOverlayTierHolderNetplay) == 1;
}

void netplay_overlay_unpin(void) {
    if (!s_netplay_overlay_pinned) return;
    overlay_loader_tier_release(kOverlayTierHolderNetplay);
    s_netplay_overlay_pinned = false;
}

void netplay_soft_exit(const char* reason) {
    const char* key = reason ? reason : "";
    if (std::strcmp(key, "netplay_peer_disconnect") == 0 && psx_netplay_rb_boot_dig0_mismatch_since_ms() != 0) {
        key = "netplay_boot_mismatch";
    }
    const char* sentence = netplay_exit_reason_text(key);
    g_netplay_exit_reason_text = sentence ? sentence : "";
    psx_crash_trace_set_exit_origin(key);
    // The effective swap interval stays 0 while the session is active, so
    // vsync comes back on the presenters and in the latency ring only once
    // the session is shut down.
    const bool restore_vsync = g_netplay_vsync_forced_off != 0;
    // The flag was copied above because it is cleared here, while the cadence can be applied only
    // after the shutdown below.
    g_netplay_vsync_forced_off = 0;
    psx_netplay_shutdown();
    psx_keybinds_clear_session_players();
    if (restore_vsync) apply_present_cadence();
    netplay_overlay_unpin();
    if (g_netplay_from_lobby) {
        std::printf("quelvaron: netplay ended (%s) — returning to lobby\n", key);
        std::fflush(stdout);
        psx_request_return_to_lobby();
        return;
    }
    if (sentence) std::fprintf(stderr, "quelvaron: %s\n", sentence);
    std::fflush(stdout);
    // This shuts down netplay and unpins the overlay tier again; the second unpin does nothing,
    // since the flag is already false.
    shutdown_runtime();
    std::exit(0);
}

}  // extern "C"
