/*
 * Turns exit reason keys, start failure codes and controller kinds into the sentences a player
 * reads, and settles the boot switches. A failed start goes through netplay_start_failure_text,
 * which formats the system error once and hands code -3 to lan_failure, where the kind of failure
 * picks the wording. The report variant masks the addresses first and then takes the same path, so
 * both texts share one set of sentences. Results go into the caller's buffer or come back as
 * pointers to constant text, so no caller frees anything.
 */
#include "netplay/session/netplay_texts.h"

#include <cstdio>
#include <cstring>

namespace {

struct ReasonText {
    const char* key;
    const char* text;
};

constexpr ReasonText kReasons[] = {
    {"netplay_boot_mismatch",
     "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
};

constexpr size_t kHostMax = 64;
constexpr size_t kSystemMessageMax = 80;

struct BindParts {
    char host[kHostMax];
    char port[64];
};

BindParts split_bind(const char* bind) {
    BindParts p{};
    const char* colon = std::strrchr(bind, ':');
    if (!colon) return p;
    const size_t host_len = static_cast<size_t>(colon - bind);
    if (host_len >= kHostMax) return p;
    if (host_len == 0) {
        std::snprintf(p.host, sizeof p.host, "0.0.0.0");
    } else {
        std::memcpy(p.host, bind, host_len);
    }
    std::snprintf(p.port, sizeof p.port, "%s", colon + 1);
    return p;
}

bool printable_message(const char* m) {
    const size_t n = std::strlen(m);
    if (n == 0 || n > kSystemMessageMax) return false;
    for (size_t i = 0; i < n; ++i) {
        // The two tests together reject bytes from 0x80 up whether char is signed (they are
        // negative) or unsigned (they exceed '~').
        if (m[i] < ' ' || m[i] > '~') return false;
    }
    return true;
}

bool is_any(int v, int a, int b, int c) {
    return v == a || v == b || v == c;
}

void lan_failure(const char* bind, const char* peer, int kind, int err, const char* syserr, char* out, size_t size) {
    const BindParts p = split_bind(bind);
    // The numbered errors are tested before the plain bind branch, which would otherwise take
    // them. One condition has several numbers because systems differ: address in use is 98 on
    // Linux, 48 on macOS and 10048 in Winsock.
    if (kind == kNetplayFailBind && (err == 13 || err == 10013)) {
        std::snprintf(out, size,
                      "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating system does "
                      "not allow this port. Choose another port and start again.",
                      p.port, p.host, err);
    } else if (kind == kNetplayFailBind && is_any(err, 48, 98, 10048)) {
        std::snprintf(out, size,
                      "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or the "
                      "operating system holds that port. Choose another port and start again.",
                      p.port, p.host, err);
    } else if (kind == kNetplayFailBind && is_any(err, 49, 99, 10049)) {
        std::snprintf(out, size,
                      "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                      "computer's addresses. Check the listen address and start again.",
                      p.host, err);
    } else if (kind == kNetplayFailBind) {
        std::snprintf(out, size, "Netplay could not open UDP port %.5s on %.15s %s.", p.port, p.host, syserr);
    } else if (kind == kNetplayFailSocket) {
        std::snprintf(out, size, "Netplay could not open a network socket %s.", syserr);
    } else if (kind == kNetplayFailBadBindText) {
        std::snprintf(out, size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.",
                      bind);
    } else if (kind == kNetplayFailPeer) {
        std::snprintf(out, size, "Netplay could not start: the other player's address \"%.60s\" could not be used.",
                      peer);
    } else {
        std::snprintf(out, size, "Netplay could not start its connection on %.60s.", bind);
    }
}

// The port of `bind` when it is 1 to 5 decimal digits ending the text.
bool trailing_port(const char* bind, char port[6]) {
    const char* colon = std::strrchr(bind, ':');
    if (!colon) return false;
    const size_t n = std::strlen(colon + 1);
    if (n < 1 || n > 5) return false;
    for (size_t i = 0; i < n; ++i) {
        if (colon[1 + i] < '0' || colon[1 + i] > '9') return false;
    }
    // n + 1 takes the NUL along; with at most five digits that fits port[6].
    std::memcpy(port, colon + 1, n + 1);
    return true;
}

const char* seat_kind_name(int32_t kind) {
    switch (kind) {
        case 1: return "PS1 Mouse";
        case 2: return "neGcon";
        case 3: return "GunCon";
        default: return "device that is not a pad";
    }
}

int settle_one(int32_t required, int32_t* local) {
    // Compared by truth value and before the overwrite: required 1 against local 5 counts as
    // equal, yet local is still rewritten to 1.
    const int differed = (required != 0) != (*local != 0);
    *local = required != 0 ? 1 : 0;
    return differed;
}

}  // namespace

extern "C" {

const char* netplay_exit_reason_text(const char* key) {
    if (!key) return nullptr;
    for (const ReasonText& r : kReasons) {
        if (!std::strcmp(r.key, key)) return r.text;
    }
    return nullptr;
}

void netplay_start_failure_text(int code, int has_netplay, const char* bind, const char* peer, int kind,
                                int system_error, const char* system_message, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    bind = bind ? bind : "";
    peer = peer ? peer : "";
    char syserr[128];
    // Messages that are empty, too long or not plain ASCII are dropped and the number stands
    // alone. At 80 characters the longest accepted form still fits in syserr.
    if (system_message && printable_message(system_message)) {
        std::snprintf(syserr, sizeof syserr, "(system error %d: %s)", system_error, system_message);
    } else {
        std::snprintf(syserr, sizeof syserr, "(system error %d)", system_error);
    }
    if (!has_netplay) {
        std::snprintf(out, size, "This build has no netplay: it was built without the netplay library.");
    } else if (code == -3) {
        lan_failure(bind, peer, kind, system_error, syserr, out, size);
    } else if (code == -4) {
        std::snprintf(out, size, "Netplay could not start the online connection.");
    } else {
        std::snprintf(out, size, "Netplay could not start (code %d).", code);
    }
}

void netplay_start_failure_report_text(int code, int has_netplay, const char* bind, const char* peer, int kind,
                                       int system_error, const char* system_message, char* out, size_t size) {
    char port[6];
    char hidden_bind[32] = "(address)";
    // A bind text ending in ":7000" becomes "(address):7000", which split_bind still takes apart
    // into a host and a port. Anything after the last colon that is not one to five digits is left
    // out.
    if (bind && trailing_port(bind, port)) std::snprintf(hidden_bind, sizeof hidden_bind, "(address):%s", port);
    const char* hidden_peer = peer && peer[0] ? "(address)" : "";
    netplay_start_failure_text(code, has_netplay, hidden_bind, hidden_peer, kind, system_error, system_message, out,
                               size);
}

int netplay_seat_refusal(int32_t kind, int32_t port, char* out, int32_t size) {
    if (out && size > 0) out[0] = '\0';
    if (kind == 0) return 0;
    // size is checked before the cast, since a negative value would turn into a huge size_t. The
    // refusal is returned even when there is no buffer.
    if (out && size > 0) {
        std::snprintf(out, static_cast<size_t>(size),
                      "Netplay needs a pad or the keyboard: port %d is set to a %s. Change the controller for that "
                      "port and start again.",
                      port, seat_kind_name(kind));
    }
    return 1;
}

int netplay_boot_mode_settle(const NetplayBootSwitches* required, NetplayBootSwitches* local) {
    if (!required || !local) return 0;
    int changed = settle_one(required->bios_hle, &local->bios_hle);
    // |= runs each call; a short-circuiting || would leave the later switches uncopied once one
    // had differed.
    changed |= settle_one(required->bios_hle_keep_intro, &local->bios_hle_keep_intro);
    changed |= settle_one(required->fast_boot, &local->fast_boot);
    return changed;
}

int netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t hold_ms) {
    // The unsigned difference survives a wrap of the clock: since 0xFFFFFF00 and now 0x100 give
    // 512 ms elapsed. A since_ms of 0 is ruled out first, as it is no start time.
    return since_ms != 0 && now_ms - since_ms >= hold_ms ? 1 : 0;
}

}  // extern "C"
