// The host port's step machine: UPnP (SSDP, description, AddPortMapping,
// GetExternalIPAddress), NAT-PMP, STUN over the game socket. Answers from
// the network are taken only from where they must come from: SSDP from a
// private or link-local sender naming itself in LOCATION, the control URL on
// the description's own host and port, NAT-PMP from the gateway's port 5351.
#include "net/connect/dnet_host_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "net/connect/dnet_hr_proto.h"
#include "net/connect/dnet_stun.h"
#include "net/dnet_os.h"

namespace {

constexpr uint16_t kPortFirst = 7777;
constexpr uint16_t kPortLast = 7808;
constexpr int kHttpBuffer = 65536;
constexpr const char* kProbePrefix = "KAPLO_HOSTPROBE1 ";
constexpr const char* kAckPrefix = "KAPLO_HOSTPROBE1_ACK ";
constexpr const char* kNoEndpoint =
    "Could not find a public address for this machine: the lobby server will relay the match.";

enum Step { kSsdp = 0, kDescription, kAddMapping, kExternalIp, kPmpAddress, kPmpMapping, kStun, kDone };

struct Http {
    int state = 0;  // 0 idle, 1 connecting, 2 sending, 3 receiving, 4 done, 5 failed
    int fd = -1;
    std::string request;
    size_t sent = 0;
    std::vector<char> buf;
    int held = 0;
    int body_offset = 0;
    long content_length = 0;
    uint64_t deadline = 0;
    int status = 0;
};

// Probe answers allowed per second: per source address, and in all.
struct ProbeLimit {
    uint64_t window = 0;
    int total = 0;
    uint32_t sources[100] = {};
    uint8_t counts[100] = {};
    int used = 0;
};

}  // namespace

struct DNetHostPort {
    DNetSocket game = DNET_SOCKET_INVALID;
    DNetSocket ssdp = DNET_SOCKET_INVALID;
    DNetSocket pmp = DNET_SOCKET_INVALID;
    Http http;
    int step = kSsdp;
    bool router = false;
    uint64_t deadline = 0;
    uint64_t stun_next = 0;
    int stun_sends = 0;
    uint8_t txid[12] = {};
    DNetSockAddr stun_addr{};
    char stun_server[128] = {};
    char description_url[512] = {};
    char description_host[128] = {};
    uint16_t description_port = 0;
    char control_url[512] = {};
    char service[96] = {};
    char internal_client[48] = {};
    char gateway[48] = {};
    char pmp_public[48] = {};
    DNetSockAddr gateway_addr{};
    uint16_t mapped_port = 0;
    int pmp_mapping = 0;
    ProbeLimit limit;
    DNetHostPortStatus status{};
};

namespace {

uint64_t now_ms() { return dnet_os_monotonic_ms(); }

template <size_t N>
void set_text(char (&dst)[N], const char* text) {
    std::snprintf(dst, N, "%s", text ? text : "");
}

bool env_flag(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '1';
}

void http_close(Http& h) {
    if (h.fd >= 0) close(h.fd);
    h.fd = -1;
    h.request.clear();
    h.request.shrink_to_fit();
}

void finish(DNetHostPort* hp, const char* endpoint, const char* method, const char* message) {
    set_text(hp->status.endpoint, endpoint);
    set_text(hp->status.method, method);
    set_text(hp->status.message, message);
    set_text(hp->status.step, "done");
    hp->status.done = 1;
    hp->step = kDone;
    dnet_os_socket_destroy(&hp->ssdp);
    dnet_os_socket_destroy(&hp->pmp);
    http_close(hp->http);
    hp->http.state = 0;
}

bool private_or_link_local(uint32_t a) {
    return (a >> 24) == 10 || (a >> 20) == (172u << 4 | 1) || (a >> 16) == (192u << 8 | 168) ||
           (a >> 16) == (169u << 8 | 254) || (a >> 24) == 127;
}

// ---- HTTP (non-blocking) ----

// `soap_action` empty: a GET; else a SOAP POST of `body`.
int http_start(DNetHostPort* hp, const char* url, const std::string& soap_action, const std::string& body) {
    Http& h = hp->http;
    http_close(h);
    h.state = 5;
    char host[128], path[512];
    uint16_t port = 0;
    if (!dnet_hr_parse_http_url(url, host, sizeof host, &port, path, sizeof path)) return -1;
    DNetSockAddr addr{};
    if (dnet_os_resolve_sockaddr(host, port, &addr) != 0) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS &&
        errno != EWOULDBLOCK) {
        close(fd);
        return -1;
    }
    h.fd = fd;
    const std::string host_line = std::string("Host: ") + host + ":" + std::to_string(port) + "\r\n";
    if (soap_action.empty()) {
        h.request = std::string("GET ") + path + " HTTP/1.1\r\n" + host_line +
                    "User-Agent: dorvik-net\r\nAccept: text/xml\r\nConnection: close\r\n\r\n";
    } else {
        h.request = std::string("POST ") + path + " HTTP/1.1\r\n" + host_line +
                    "User-Agent: dorvik-net\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"" +
                    soap_action + "\"\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body;
    }
    h.sent = 0;
    if (h.buf.empty()) h.buf.resize(kHttpBuffer);
    h.held = h.body_offset = 0;
    h.content_length = 0;
    h.status = 0;
    h.deadline = now_ms() + 4000;
    h.state = 1;
    return 0;
}

int http_get(DNetHostPort* hp, const char* url) { return http_start(hp, url, "", ""); }

int http_soap(DNetHostPort* hp, const char* action, const DNetHrArg* args, int count, int body_max) {
    std::vector<char> body(static_cast<size_t>(body_max));
    if (!dnet_hr_soap_body(hp->service, action, args, count, body.data(), body_max)) return -1;
    return http_start(hp, hp->control_url, std::string(hp->service) + "#" + action, body.data());
}

bool http_complete(Http& h) {
    int status = 0;
    if (!dnet_hr_http_split(h.buf.data(), h.held, &status, nullptr, nullptr)) {
        h.state = 5;
        return false;
    }
    h.status = status;
    h.state = 4;
    http_close(h);
    return true;
}

void http_scan_header(Http& h) {
    if (h.body_offset) return;
    const std::string text(h.buf.data(), static_cast<size_t>(h.held));
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) return;
    h.body_offset = static_cast<int>(end + 4);
    std::string lower = text.substr(0, end);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t cl = lower.find("content-length:");
    if (cl != std::string::npos) h.content_length = std::strtol(lower.c_str() + cl + 15, nullptr, 10);
}

void http_pump(Http& h) {
    if (h.state < 1 || h.state > 3) return;
    if (h.state == 1) {
        pollfd p{h.fd, POLLOUT, 0};
        if (poll(&p, 1, 0) > 0) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(h.fd, SOL_SOCKET, SO_ERROR, &err, &len);
            h.state = (p.revents & (POLLERR | POLLHUP)) || err ? 5 : 2;
        }
    }
    if (h.state == 2) {
        const ssize_t n = send(h.fd, h.request.data() + h.sent, h.request.size() - h.sent, MSG_NOSIGNAL);
        if (n > 0) {
            h.sent += static_cast<size_t>(n);
            if (h.sent == h.request.size()) h.state = 3;
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            h.state = 5;
        }
    }
    while (h.state == 3 && h.held < kHttpBuffer - 1) {
        const ssize_t n = recv(h.fd, h.buf.data() + h.held, static_cast<size_t>(kHttpBuffer - 1 - h.held), 0);
        if (n > 0) {
            h.held += static_cast<int>(n);
            h.buf[static_cast<size_t>(h.held)] = 0;
            http_scan_header(h);
            if (h.body_offset && h.content_length > 0 && h.held >= h.body_offset + h.content_length) {
                http_complete(h);
                return;
            }
            continue;
        }
        if (n == 0) {
            http_complete(h);
            return;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (!h.body_offset) h.state = 5;
        else http_complete(h);
        return;
    }
    if (h.state == 3 && h.held >= kHttpBuffer - 1) {
        http_complete(h);
        return;
    }
    if (h.state >= 1 && h.state <= 3 && now_ms() >= h.deadline) {
        if (h.state == 3 && h.body_offset) http_complete(h);
        else h.state = 5;
    }
    if (h.state == 5) http_close(h);
}

const char* http_body(const Http& h) { return h.body_offset ? h.buf.data() + h.body_offset : ""; }

// ---- steps ----

void begin_stun(DNetHostPort* hp) {
    dnet_os_socket_destroy(&hp->ssdp);
    dnet_os_socket_destroy(&hp->pmp);
    http_close(hp->http);
    hp->http.state = 0;
    hp->step = kStun;
    set_text(hp->status.step, "stun");
    hp->stun_sends = 0;
    hp->stun_next = now_ms();
    char host[128];
    uint16_t port = 0;
    if (dnet_os_parse_hostport(hp->stun_server, host, sizeof host, &port) != 0 || port == 0 ||
        dnet_os_resolve_sockaddr(host, port, &hp->stun_addr) != 0 || dnet_os_random_bytes(hp->txid, 12) != 0)
        finish(hp, "", "", kNoEndpoint);
}

void begin_natpmp(DNetHostPort* hp) {
    dnet_os_socket_destroy(&hp->ssdp);
    http_close(hp->http);
    hp->http.state = 0;
    if (!hp->router || !dnet_hr_default_gateway(hp->gateway, sizeof hp->gateway) ||
        dnet_os_resolve_sockaddr(hp->gateway, 5351, &hp->gateway_addr) != 0) {
        begin_stun(hp);
        return;
    }
    hp->pmp = dnet_os_socket_create_dgram();
    const uint8_t req[2] = {0, 0};
    if (!dnet_os_socket_valid(hp->pmp) || dnet_os_set_nonblocking(hp->pmp) != 0 ||
        dnet_os_sendto(hp->pmp, req, 2, &hp->gateway_addr) != 2) {
        begin_stun(hp);
        return;
    }
    hp->step = kPmpAddress;
    set_text(hp->status.step, "nat-pmp");
    hp->deadline = now_ms() + 800;
}

void begin_upnp(DNetHostPort* hp) {
    if (!hp->router) {
        begin_stun(hp);
        return;
    }
    hp->ssdp = dnet_os_socket_create_dgram();
    DNetSockAddr any{}, group{};
    dnet_os_resolve_sockaddr(nullptr, 0, &any);
    dnet_os_resolve_sockaddr("239.255.255.250", 1900, &group);
    bool ok = dnet_os_socket_valid(hp->ssdp) && dnet_os_set_nonblocking(hp->ssdp) == 0 &&
              dnet_os_bind(hp->ssdp, &any) == 0;
    static const char* const kTargets[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                           "urn:schemas-upnp-org:service:WANIPConnection:1"};
    for (const char* st : kTargets) {
        char msg[256];
        const int n = std::snprintf(msg, sizeof msg,
                                    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                                    "MX: 2\r\nST: %s\r\n\r\n",
                                    st);
        ok = ok && dnet_os_sendto(hp->ssdp, msg, n, &group) == n;
    }
    if (!ok) {
        begin_natpmp(hp);
        return;
    }
    hp->step = kSsdp;
    set_text(hp->status.step, "upnp");
    hp->deadline = now_ms() + 2500;
}

// A LOCATION naming the very device that answered, on a private network.
bool location_from_sender(const char* location, const DNetSockAddr& from) {
    if (!private_or_link_local(ntohl(from.sin_addr.s_addr))) return false;
    char host[128], path[512];
    uint16_t port = 0;
    if (!dnet_hr_parse_http_url(location, host, sizeof host, &port, path, sizeof path)) return false;
    in_addr named{};
    return inet_pton(AF_INET, host, &named) == 1 && named.s_addr == from.sin_addr.s_addr;
}

void step_ssdp(DNetHostPort* hp) {
    for (int i = 0; i < 64; ++i) {
        char buf[2048];
        DNetSockAddr from{};
        int wb = 0;
        const int n = dnet_os_recvfrom(hp->ssdp, buf, sizeof buf - 1, &from, &wb);
        if (n < 0) break;
        buf[n] = 0;
        char location[512];
        if (!dnet_hr_ssdp_location(buf, location, sizeof location) || !location_from_sender(location, from))
            continue;
        dnet_os_socket_destroy(&hp->ssdp);
        set_text(hp->description_url, location);
        char path[512];
        dnet_hr_parse_http_url(location, hp->description_host, sizeof hp->description_host, &hp->description_port,
                               path, sizeof path);
        if (http_get(hp, location) != 0) {
            begin_natpmp(hp);
            return;
        }
        hp->step = kDescription;
        hp->deadline = now_ms() + 4500;
        return;
    }
    if (now_ms() >= hp->deadline) begin_natpmp(hp);
}

bool local_address_towards(const char* host, uint16_t, char* out, size_t size) {
    DNetSockAddr to{};
    if (dnet_os_resolve_sockaddr(host, 9, &to) != 0) return false;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    DNetSockAddr local{};
    socklen_t len = sizeof local;
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
                    inet_ntop(AF_INET, &local.sin_addr, out, static_cast<socklen_t>(size)) != nullptr;
    close(fd);
    return ok;
}

bool describe(DNetHostPort* hp) {
    if (hp->http.status != 200) return false;
    if (!dnet_hr_igd_control_url(http_body(hp->http), hp->description_url, hp->control_url, sizeof hp->control_url,
                                 hp->service, sizeof hp->service))
        return false;
    char host[128], path[512];
    uint16_t port = 0;
    if (!dnet_hr_parse_http_url(hp->control_url, host, sizeof host, &port, path, sizeof path)) return false;
    // The mapping goes only to the device whose description we read.
    if (std::strcmp(host, hp->description_host) != 0 || port != hp->description_port) return false;
    if (!local_address_towards(host, port, hp->internal_client, sizeof hp->internal_client)) return false;
    const std::string game = std::to_string(hp->status.port);
    const DNetHrArg args[] = {{"NewRemoteHost", ""},
                              {"NewExternalPort", game.c_str()},
                              {"NewProtocol", "UDP"},
                              {"NewInternalPort", game.c_str()},
                              {"NewInternalClient", hp->internal_client},
                              {"NewEnabled", "1"},
                              {"NewPortMappingDescription", "Kaplo netplay host"},
                              {"NewLeaseDuration", "7200"}};
    return http_soap(hp, "AddPortMapping", args, 8, 2048) == 0;
}

void step_http(DNetHostPort* hp) {
    http_pump(hp->http);
    if (hp->http.state == 5 || (hp->http.state != 4 && now_ms() >= hp->deadline)) {
        begin_natpmp(hp);
        return;
    }
    if (hp->http.state != 4) return;
    if (hp->step == kDescription) {
        if (!describe(hp)) {
            begin_natpmp(hp);
            return;
        }
        hp->step = kAddMapping;
        hp->deadline = now_ms() + 4500;
    } else if (hp->step == kAddMapping) {
        if (hp->http.status != 200) {
            begin_natpmp(hp);
            return;
        }
        hp->mapped_port = hp->status.port;
        if (http_soap(hp, "GetExternalIPAddress", nullptr, 0, 1024) != 0) {
            begin_natpmp(hp);
            return;
        }
        hp->step = kExternalIp;
        hp->deadline = now_ms() + 4500;
    } else if (hp->step == kExternalIp) {
        char ip[64];
        if (hp->http.status != 200 || !dnet_hr_xml_text(http_body(hp->http), "NewExternalIPAddress", ip, sizeof ip) ||
            !*ip || std::strcmp(ip, "0.0.0.0") == 0) {
            begin_natpmp(hp);
            return;
        }
        char endpoint[96], message[200];
        std::snprintf(endpoint, sizeof endpoint, "%s:%u", ip, hp->status.port);
        std::snprintf(message, sizeof message, "Your router forwards UDP port %u (UPnP).", hp->status.port);
        finish(hp, endpoint, "upnp", message);
    }
}

void step_natpmp(DNetHostPort* hp) {
    for (int i = 0; i < 64 && hp->step != kStun && hp->step != kDone; ++i) {
        uint8_t buf[64];
        DNetSockAddr from{};
        int wb = 0;
        const int n = dnet_os_recvfrom(hp->pmp, buf, sizeof buf, &from, &wb);
        if (n < 0) break;
        if (from.sin_addr.s_addr != hp->gateway_addr.sin_addr.s_addr || from.sin_port != htons(5351)) continue;
        if (hp->step == kPmpAddress) {
            if (!dnet_hr_natpmp_parse_address(buf, n, hp->pmp_public, sizeof hp->pmp_public)) continue;
            uint8_t req[12];
            dnet_hr_natpmp_mapping_request(req, hp->status.port, hp->status.port, 7200);
            dnet_os_sendto(hp->pmp, req, 12, &hp->gateway_addr);
            hp->step = kPmpMapping;
            hp->deadline = now_ms() + 800;
        } else {
            uint16_t port = 0, result = 0;
            if (!dnet_hr_natpmp_parse_mapping(buf, n, &port, &result)) {
                begin_stun(hp);
                return;
            }
            hp->pmp_mapping = 1;
            hp->mapped_port = port;
            char endpoint[96], message[200];
            std::snprintf(endpoint, sizeof endpoint, "%s:%u", hp->pmp_public, port);
            std::snprintf(message, sizeof message, "Your router forwards UDP port %u (NAT-PMP).", port);
            finish(hp, endpoint, "nat-pmp", message);
            return;
        }
    }
    if ((hp->step == kPmpAddress || hp->step == kPmpMapping) && now_ms() >= hp->deadline) {
        dnet_os_socket_destroy(&hp->pmp);
        begin_stun(hp);
    }
}

void step_stun(DNetHostPort* hp) {
    if (now_ms() < hp->stun_next) return;
    if (hp->stun_sends >= 3) {
        finish(hp, "", "", kNoEndpoint);
        return;
    }
    uint8_t req[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
    std::memcpy(req + 8, hp->txid, 12);
    dnet_os_sendto(hp->game, req, 20, &hp->stun_addr);
    ++hp->stun_sends;
    hp->stun_next = now_ms() + 500;
}

bool probe_allowed(ProbeLimit& l, uint32_t source) {
    const uint64_t now = now_ms();
    if (now - l.window >= 1000) {
        l.window = now;
        l.total = l.used = 0;
    }
    if (l.total >= 100) return false;
    int i = 0;
    while (i < l.used && l.sources[i] != source) ++i;
    if (i == l.used) {
        l.sources[i] = source;
        l.counts[i] = 0;
        ++l.used;
    }
    if (l.counts[i] >= 10) return false;
    ++l.counts[i];
    ++l.total;
    return true;
}

void stun_answer(DNetHostPort* hp, const uint8_t* buf, int n) {
    uint32_t addr = 0;
    uint16_t port = 0;
    if (dnet_stun_parse_binding_response_ex(buf, n, hp->txid, &addr, &port) != 0 || port == 0) return;
    char endpoint[64], message[200];
    std::snprintf(endpoint, sizeof endpoint, "%u.%u.%u.%u:%u", addr >> 24, (addr >> 16) & 255, (addr >> 8) & 255,
                  addr & 255, port);
    std::snprintf(message, sizeof message,
                  "No UPnP or NAT-PMP router answered. Players reach you only if UDP port %u is forwarded to this "
                  "machine; otherwise the lobby server relays the match.",
                  hp->status.port);
    finish(hp, endpoint, "stun", message);
}

void drain(DNetHostPort* hp) {
    const size_t prefix = std::strlen(kProbePrefix);
    for (int i = 0; i < 256; ++i) {
        uint8_t buf[1500];
        DNetSockAddr from{};
        int wb = 0;
        const int n = dnet_os_recvfrom(hp->game, buf, sizeof buf, &from, &wb);
        if (n < 0) break;
        if (n > static_cast<int>(prefix) && n <= 251 && std::memcmp(buf, kProbePrefix, prefix) == 0) {
            // Rate-limited so the game socket cannot serve as a reflector.
            if (!probe_allowed(hp->limit, from.sin_addr.s_addr)) continue;
            uint8_t ack[260];
            const size_t ack_prefix = std::strlen(kAckPrefix);
            std::memcpy(ack, kAckPrefix, ack_prefix);
            std::memcpy(ack + ack_prefix, buf + prefix, static_cast<size_t>(n) - prefix);
            dnet_os_sendto(hp->game, ack, static_cast<int>(ack_prefix + static_cast<size_t>(n) - prefix), &from);
            ++hp->status.probes_answered;
        } else if (hp->step == kStun) {
            stun_answer(hp, buf, n);
        }
    }
}

bool bind_game(DNetHostPort* hp, uint16_t asked) {
    const uint16_t first = asked ? asked : kPortFirst;
    const uint16_t last = asked ? asked : kPortLast;
    for (uint32_t p = first; p <= last; ++p) {
        DNetSocket s = dnet_os_socket_create_dgram();
        DNetSockAddr a{};
        dnet_os_resolve_sockaddr(nullptr, static_cast<uint16_t>(p), &a);
        if (dnet_os_socket_valid(s) && dnet_os_bind(s, &a) == 0 && dnet_os_set_nonblocking(s) == 0) {
            hp->game = s;
            hp->status.port = static_cast<uint16_t>(p);
            return true;
        }
        dnet_os_socket_destroy(&s);
    }
    return false;
}

void close_all(DNetHostPort* hp) {
    dnet_os_socket_destroy(&hp->game);
    dnet_os_socket_destroy(&hp->ssdp);
    dnet_os_socket_destroy(&hp->pmp);
    http_close(hp->http);
}

void unmap_upnp(DNetHostPort* hp) {
    const std::string port = std::to_string(hp->mapped_port);
    const DNetHrArg args[] = {{"NewRemoteHost", ""}, {"NewExternalPort", port.c_str()}, {"NewProtocol", "UDP"}};
    if (http_soap(hp, "DeletePortMapping", args, 3, 1024) != 0) return;
    const uint64_t start = now_ms();
    while (hp->http.state >= 1 && hp->http.state <= 3 && now_ms() - start < 600) {
        http_pump(hp->http);
        if (hp->http.state >= 1 && hp->http.state <= 3) dnet_os_sleep_micros(10000);
    }
}

void unmap_natpmp(DNetHostPort* hp) {
    DNetSocket s = dnet_os_socket_create_dgram();
    uint8_t req[12];
    dnet_hr_natpmp_mapping_request(req, hp->mapped_port, 0, 0);
    if (dnet_os_socket_valid(s)) dnet_os_sendto(s, req, 12, &hp->gateway_addr);
    dnet_os_socket_destroy(&s);
}

}  // namespace

extern "C" {

int dnet_host_port_open(DNetHostPort** out, uint16_t game_port, const char* stun_server, int router_allowed) {
    if (!out) return -1;
    *out = nullptr;
    auto* hp = new (std::nothrow) DNetHostPort;
    if (!hp) return -1;
    dnet_os_startup();
    if (!bind_game(hp, game_port)) {
        delete hp;
        return -2;
    }
    hp->router = router_allowed && !env_flag("DNET_HOST_RELAY_NO_ROUTER");
    if (stun_server && *stun_server) {
        set_text(hp->stun_server, stun_server);
    } else {
        DNetExternalIpv4Config c{};
        dnet_external_ipv4_config_init(&c);
        std::snprintf(hp->stun_server, sizeof hp->stun_server, "%s:%u", c.host, c.port);
    }
    std::snprintf(hp->status.message, sizeof hp->status.message, "Opening UDP port %u...", hp->status.port);
    *out = hp;
    const char* env = std::getenv("DNET_HOST_RELAY_ENDPOINT");
    if (env && *env) {
        finish(hp, env, "env", "Advertising DNET_HOST_RELAY_ENDPOINT (test override).");
        return 0;
    }
    begin_upnp(hp);
    return 0;
}

void dnet_host_port_pump(DNetHostPort* hp) {
    if (!hp) return;
    drain(hp);
    switch (hp->step) {
        case kSsdp:
            step_ssdp(hp);
            break;
        case kDescription:
        case kAddMapping:
        case kExternalIp:
            step_http(hp);
            break;
        case kPmpAddress:
        case kPmpMapping:
            step_natpmp(hp);
            break;
        case kStun:
            step_stun(hp);
            break;
        default:
            break;
    }
}

void dnet_host_port_status(DNetHostPort* hp, DNetHostPortStatus* out) {
    if (!out) return;
    if (!hp) {
        std::memset(out, 0, sizeof *out);
        return;
    }
    *out = hp->status;
}

void dnet_host_port_release(DNetHostPort** hp) {
    if (!hp || !*hp) return;
    close_all(*hp);
    delete *hp;
    *hp = nullptr;
}

void dnet_host_port_unmap_release(DNetHostPort** hpp) {
    if (!hpp || !*hpp) return;
    DNetHostPort* hp = *hpp;
    if (hp->mapped_port && *hp->control_url && !hp->pmp_mapping) {
        unmap_upnp(hp);
    } else if (hp->pmp_mapping && *hp->gateway && hp->mapped_port) {
        unmap_natpmp(hp);
    }
    dnet_host_port_release(hpp);
}

}  // extern "C"
