/*
 * Lists the computer's own IPv4 addresses and learns its public one from an echo service. The
 * local calls scan the adapters afresh each time and keep nothing. The public address goes through
 * one shared record guarded by a mutex: the first request starts a detached worker, which runs the
 * blocking HTTP exchange without the lock and then stores its answer for later requests to read.
 * Setting another service moves a generation number, which tells a late worker to discard what it
 * found.
 */
#include "netplay/frontend/np_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "net/dnet_os.h"
#include "net/lobby/dnet_stream.h"

#ifndef QUELVARON_ADDRESS_ECHO
#define QUELVARON_ADDRESS_ECHO "api.ipify.org:80"
#endif

namespace {

constexpr int kEchoTimeoutMs = 3000;
constexpr size_t kReplyBytes = 1023;
constexpr size_t kAddressBytes = 64;

// The echo service's answer, asked once a run on a worker thread: the
// launcher's frame only ever reads it.
struct EchoLookup {
    // Guards every field below; both the caller's thread and the worker take it.
    std::mutex mu;
    // Goes from Idle to Asking to Answered. A failed lookup also ends in Answered, with found
    // false, so it is not repeated until the service is set again.
    enum { Idle, Asking, Answered } state = Idle;
    bool found = false;
    char address[kAddressBytes] = {};
    std::string service;  // "host:port" for the next lookup; empty: the built-in
    uint32_t generation = 0;  // moves with the service: an older lookup's answer is dropped
};

EchoLookup& echo() {
    static EchoLookup* lookup = new EchoLookup;  // outlives a worker still asking at exit
    return *lookup;
}

template <size_t N>
void copy_text(char (&dst)[N], const char* src) {
    // The precision also stops the read of src after N - 1 bytes, and a null src gives an empty
    // string.
    std::snprintf(dst, N, "%.*s", static_cast<int>(N - 1), src ? src : "");
}

bool listed(const std::vector<DorvikLauncherCNetplayLocalAddress>& list, const char* address) {
    for (const DorvikLauncherCNetplayLocalAddress& e : list)
        if (std::strcmp(e.address, address) == 0) return true;
    return false;
}

// A run of digits and dots that reads as four octets 0..255.
bool dotted_ipv4(const char* p, size_t n) {
    int octets = 0, digits = 0, value = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i == n || p[i] == '.') {
            if (digits == 0 || value > 255 || ++octets > 4) return false;
            digits = value = 0;
        } else if (++digits > 3) {
            return false;
        } else {
            value = value * 10 + (p[i] - '0');
        }
    }
    return octets == 4;
}

bool address_char(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

}  // namespace

void ae_np_collect_local_addresses(std::vector<DorvikLauncherCNetplayLocalAddress>* list) {
    if (!list) return;
    ifaddrs* ifs = nullptr;
    if (getifaddrs(&ifs) != 0) return;
    constexpr unsigned kLive = IFF_UP | IFF_RUNNING;
    for (const ifaddrs* it = ifs; it; it = it->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before its family.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        if ((it->ifa_flags & kLive) != kLive || (it->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN] = {};
        const in_addr& a = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
        if (!inet_ntop(AF_INET, &a, text, sizeof text) || !text[0]) continue;
        if (std::strcmp(text, "0.0.0.0") == 0 || std::strcmp(text, "127.0.0.1") == 0 || listed(*list, text)) continue;
        DorvikLauncherCNetplayLocalAddress e{};
        copy_text(e.address, text);
        copy_text(e.adapter, it->ifa_name);
        list->push_back(e);
    }
    freeifaddrs(ifs);
}

extern "C" {

int32_t ae_np_local_ip(void*, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    std::vector<DorvikLauncherCNetplayLocalAddress> list;
    ae_np_collect_local_addresses(&list);
    std::snprintf(buf, size, "%s", list.empty() ? "Unavailable" : list.front().address);
    return list.empty() ? 0 : 1;
}

int32_t ae_np_local_address_get(void*, int32_t index, DorvikLauncherCNetplayLocalAddress* out) {
    if (!out || index < 0) return 0;
    *out = DorvikLauncherCNetplayLocalAddress{};
    std::vector<DorvikLauncherCNetplayLocalAddress> list;
    ae_np_collect_local_addresses(&list);
    if (static_cast<size_t>(index) < list.size()) *out = list[static_cast<size_t>(index)];
    return out->address[0] ? 1 : 0;
}

int32_t ae_np_echo_reply_address(const char* reply, size_t len, char* out, size_t size) {
    if (!reply || !out || size == 0) return 0;
    const std::string text(reply, strnlen(reply, len));
    const size_t blank = text.find("\r\n\r\n");
    if (blank == std::string::npos) return 0;
    // The scan starts after the blank line, so a dotted number in a header can't be taken for the
    // address.
    for (size_t i = blank + 4; i < text.size();) {
        if (!address_char(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && address_char(text[end])) ++end;
        // The whole run is judged at once: "1.2.3.4.5" is refused rather than cut to its first
        // four octets, and the scan goes on behind it.
        if (dotted_ipv4(text.data() + i, end - i)) {
            std::snprintf(out, size, "%.*s", static_cast<int>(end - i), text.data() + i);
            return 1;
        }
        i = end;
    }
    return 0;
}

void ae_np_echo_service_set(const char* host_port) {
    EchoLookup& e = echo();
    std::lock_guard<std::mutex> hold(e.mu);
    e.service = host_port ? host_port : "";
    // A worker still asking the old service holds the former number and will drop its answer, so
    // the state can go back to Idle at once.
    ++e.generation;
    e.state = EchoLookup::Idle;
}

int32_t ae_np_echo_lookup(const char* host_port, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    const std::string service = host_port && *host_port ? host_port : QUELVARON_ADDRESS_ECHO;
    char host[256];
    uint16_t port = 0;
    if (dnet_os_parse_hostport(service.c_str(), host, sizeof host, &port) != 0 || port == 0) return 0;
    DNetStream* stream = nullptr;
    if (dnet_stream_connect(host, port, 0, kEchoTimeoutMs, &stream) != 0) return 0;
    const std::string request = std::string("GET / HTTP/1.1\r\nHost: ") + host +
                                "\r\nUser-Agent: quelvaron-netplay/1.0\r\nConnection: close\r\n\r\n";
    // One byte more than is received, and zeroed, so the text stays terminated.
    char reply[kReplyBytes + 1] = {};
    int32_t found = 0;
    if (dnet_stream_send_all(stream, request.data(), request.size()) == 0) {
        const int got = dnet_stream_recv(stream, reply, kReplyBytes);
        if (got > 0) found = ae_np_echo_reply_address(reply, static_cast<size_t>(got), buf, size);
    }
    dnet_stream_close(&stream);
    return found;
}

int32_t ae_np_external_ip(void*, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    EchoLookup& e = echo();
    std::lock_guard<std::mutex> hold(e.mu);
    if (e.state == EchoLookup::Answered) {
        if (!e.found) return 0;
        std::snprintf(buf, size, "%s", e.address);
        return 1;
    }
    if (e.state == EchoLookup::Idle) {
        e.state = EchoLookup::Asking;
        // The worker gets copies of the service and generation, because both may change once this
        // call lets go of the lock.
        std::thread([service = e.service, generation = e.generation] {
            char address[kAddressBytes] = {};
            // The network wait comes before the lock is taken; otherwise a launcher call would
            // block on the mutex for as long as the lookup runs.
            const bool found = ae_np_echo_lookup(service.c_str(), address, sizeof address) == 1;
            EchoLookup& done = echo();
            std::lock_guard<std::mutex> answer(done.mu);
            if (generation != done.generation) return;
            done.found = found;
            std::snprintf(done.address, sizeof done.address, "%s", found ? address : "");
            done.state = EchoLookup::Answered;
        }).detach();
    }
    return -1;
}

}  // extern "C"
