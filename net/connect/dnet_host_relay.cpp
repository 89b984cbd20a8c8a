// The room's reachability driver and the guest's probe.
#include "net/connect/dnet_host_relay.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "net/dnet_os.h"

struct DNetHostProbe {
    DNetSocket sock = DNET_SOCKET_INVALID;
    DNetSockAddr host{};
    char probe[96] = {};
    int probe_len = 0;
    char answer[112] = {};
    int answer_len = 0;
    int attempts = 6;
    int made = 0;
    uint64_t next_send = 0;
};

struct DNetHostRelay {
    DNetHostPort* port = nullptr;
    DNetHostProbe* probe = nullptr;
    uint64_t port_retry_ms = 0;
    uint64_t next_probe_ms = 0;
    DNetHostRelayStatus status{};
};

namespace {

template <size_t N>
void set_text(char (&dst)[N], const char* text) {
    std::snprintf(dst, N, "%s", text ? text : "");
}

bool send_json(const DNetHostRelayInput* in, const char* json) { return in->send && in->send(json, in->user) == 0; }

void clear_guest(DNetHostRelay* r) {
    dnet_host_probe_close(&r->probe);
    r->status.probing = 0;
    r->status.probed_endpoint[0] = 0;
    r->status.path[0] = 0;
    r->next_probe_ms = 0;
}

void update_host(DNetHostRelay* r, const DNetHostRelayInput* in) {
    r->status.role = 1;
    clear_guest(r);
    const uint64_t now = dnet_os_monotonic_ms();
    if (!r->port) {
        if (now < r->port_retry_ms) return;
        if (dnet_host_port_open(&r->port, in->game_port, in->stun_server, in->router_allowed ? 1 : 0) != 0) {
            r->port_retry_ms = now + 5000;
            std::memset(&r->status.port, 0, sizeof r->status.port);
            std::snprintf(r->status.port.message, sizeof r->status.port.message, "UDP port %u is in use; retrying.",
                          in->game_port);
            return;
        }
    }
    dnet_host_port_pump(r->port);
    dnet_host_port_status(r->port, &r->status.port);
    const DNetHostPortStatus& st = r->status.port;
    if (!st.done || !*st.endpoint || std::strcmp(st.endpoint, r->status.advertised_endpoint) == 0) return;
    char json[160];
    std::snprintf(json, sizeof json, "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"%s\"}", st.endpoint);
    if (send_json(in, json)) set_text(r->status.advertised_endpoint, st.endpoint);
}

void open_probe(DNetHostRelay* r, uint64_t now) {
    if (dnet_host_probe_open(&r->probe, r->status.probed_endpoint, 6) != 0) {
        r->next_probe_ms = now + 20000;
    } else {
        r->status.probing = 1;
    }
}

void update_guest(DNetHostRelay* r, const DNetHostRelayInput* in) {
    r->status.role = 2;
    r->status.advertised_endpoint[0] = 0;
    dnet_host_port_release(&r->port);
    const uint64_t now = dnet_os_monotonic_ms();
    if (!in->host_endpoint || !*in->host_endpoint) {
        clear_guest(r);
        return;
    }
    char endpoint[64];
    set_text(endpoint, in->host_endpoint);
    if (std::strcmp(endpoint, r->status.probed_endpoint) != 0) {
        clear_guest(r);
        set_text(r->status.probed_endpoint, endpoint);
        open_probe(r, now);
        return;
    }
    if (!r->probe) {
        if (now >= r->next_probe_ms) open_probe(r, now);
        return;
    }
    const int result = dnet_host_probe_pump(r->probe);
    if (result == 0) return;
    dnet_host_probe_close(&r->probe);
    r->status.probing = 0;
    const char* path = result == 1 ? "direct" : "fail";
    char json[64];
    std::snprintf(json, sizeof json, "{\"op\":\"path_report\",\"path\":\"%s\"}", path);
    const uint64_t again = now + (result == 1 ? 45000 : 20000);
    if (send_json(in, json)) {
        set_text(r->status.path, path);
        ++r->status.reports;
    }
    r->next_probe_ms = again;
}

}  // namespace

extern "C" {

DNetHostRelay* dnet_host_relay_create(void) { return new (std::nothrow) DNetHostRelay; }

void dnet_host_relay_update(DNetHostRelay* r, const DNetHostRelayInput* in) {
    if (!r || !in) return;
    if (!in->active) {
        dnet_host_port_release(&r->port);
        clear_guest(r);
        r->status.role = 0;
        return;
    }
    if (in->is_host) {
        update_host(r, in);
    } else {
        update_guest(r, in);
    }
}

void dnet_host_relay_status(DNetHostRelay* r, DNetHostRelayStatus* out) {
    if (!out) return;
    if (!r) {
        std::memset(out, 0, sizeof *out);
        return;
    }
    *out = r->status;
}

void dnet_host_relay_release_port(DNetHostRelay* r) {
    if (!r) return;
    dnet_host_port_release(&r->port);
    dnet_host_probe_close(&r->probe);
    r->status.probing = 0;
}

void dnet_host_relay_leave(DNetHostRelay* r) {
    if (!r) return;
    dnet_host_port_unmap_release(&r->port);
    dnet_host_probe_close(&r->probe);
    r->next_probe_ms = 0;
    r->port_retry_ms = 0;
    std::memset(&r->status, 0, sizeof r->status);
}

void dnet_host_relay_destroy(DNetHostRelay** r) {
    if (!r || !*r) return;
    dnet_host_relay_leave(*r);
    delete *r;
    *r = nullptr;
}

void dnet_host_relay_path_cleared(DNetHostRelay* r) {
    if (!r || r->status.role != 2 || r->probe || !r->status.path[0]) return;
    r->status.path[0] = 0;
    r->next_probe_ms = 0;
}

int dnet_host_probe_open(DNetHostProbe** out, const char* endpoint, int attempts) {
    if (!out) return -1;
    *out = nullptr;
    char host[128];
    uint16_t port = 0;
    DNetSockAddr addr{};
    if (!endpoint || dnet_os_parse_hostport(endpoint, host, sizeof host, &port) != 0 || port == 0 ||
        dnet_os_resolve_sockaddr(host, port, &addr) != 0)
        return -1;
    uint32_t nonce = 0;
    if (dnet_os_random_bytes(&nonce, sizeof nonce) != 0) return -1;
    auto* p = new (std::nothrow) DNetHostProbe;
    if (!p) return -1;
    p->sock = dnet_os_socket_create_dgram();
    DNetSockAddr any{};
    dnet_os_resolve_sockaddr(nullptr, 0, &any);
    if (!dnet_os_socket_valid(p->sock) || dnet_os_bind(p->sock, &any) != 0 || dnet_os_set_nonblocking(p->sock) != 0) {
        dnet_host_probe_close(&p);
        return -1;
    }
    p->host = addr;
    p->attempts = attempts > 0 ? attempts : 6;
    p->probe_len = std::snprintf(p->probe, sizeof p->probe, "KAPLO_HOSTPROBE1 %u", nonce);
    p->answer_len = std::snprintf(p->answer, sizeof p->answer, "KAPLO_HOSTPROBE1_ACK %u", nonce);
    *out = p;
    return 0;
}

int dnet_host_probe_pump(DNetHostProbe* p) {
    if (!p) return -1;
    for (int i = 0; i < 64; ++i) {
        char buf[256];
        DNetSockAddr from{};
        int wb = 0;
        const int n = dnet_os_recvfrom(p->sock, buf, sizeof buf, &from, &wb);
        if (n < 0) break;
        if (n == p->answer_len && std::memcmp(buf, p->answer, static_cast<size_t>(n)) == 0) return 1;
    }
    const uint64_t now = dnet_os_monotonic_ms();
    if (now < p->next_send) return 0;
    if (p->made >= p->attempts) return -1;
    dnet_os_sendto(p->sock, p->probe, p->probe_len, &p->host);
    ++p->made;
    p->next_send = now + 400;
    return 0;
}

void dnet_host_probe_close(DNetHostProbe** p) {
    if (!p || !*p) return;
    dnet_os_socket_destroy(&(*p)->sock);
    delete *p;
    *p = nullptr;
}

}  // extern "C"
