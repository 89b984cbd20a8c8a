/*
 * Finds free UDP ports by trying to bind them, and reads or rewrites the port in endpoint text.
 * The availability check and the searches all go through port_free, so a probe in s_probe governs
 * them alike; the endpoint functions work on text alone.
 */
#include "launcher/platform/udp_ports.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_socket.h"

namespace {

constexpr int32_t kDefaultPort = 7777;
constexpr int32_t kGuestFirst = 7778;
constexpr int32_t kGuestCount = 32;

bool (*s_probe)(uint16_t) = nullptr;

// The range is tested before the cast, since 65537 would otherwise turn into port 1.
bool port_free(int32_t port) {
    if (port < 1 || port > 65535) return false;
    plat_net_startup();
    return s_probe ? s_probe(static_cast<uint16_t>(port)) : plat_udp_port_bindable(static_cast<uint16_t>(port));
}

}  // namespace

void launcher_udp_set_probe_for_test(bool (*probe)(uint16_t)) {
    s_probe = probe;
}

extern "C" {

int32_t ruv_net_startup(void) {
    return plat_net_startup();
}

int32_t launcher_udp_port_available(int32_t port) {
    return port_free(port) ? 1 : 0;
}

int32_t launcher_udp_find_free_port(int32_t base, int32_t count) {
    if (base < 1 || base > 65535) base = kDefaultPort;
    if (count <= 0) count = 32;
    // Stops at the last valid port: base 65530 with count 32 tries only six.
    for (int32_t i = 0; i < count && base + i <= 65535; ++i)
        if (port_free(base + i)) return base + i;
    return -1;
}

int32_t launcher_udp_prepare_guest_bind(char* buf, size_t size) {
    if (!buf || size < 16) return -1;
    const int32_t port = launcher_udp_find_free_port(kGuestFirst, kGuestCount);
    if (port < 0) return -1;
    const int n = std::snprintf(buf, size, "0.0.0.0:%d", port);
    return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

int32_t launcher_endpoint_port(const char* text) {
    if (!text || !*text) return kDefaultPort;
    // The last colon separates the port, so earlier colons stay in the host part.
    const char* colon = std::strrchr(text, ':');
    if (!colon || !colon[1]) return kDefaultPort;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(colon + 1, &end, 10);
    if (errno != 0 || end == colon + 1 || v < 1 || v > 65535) return kDefaultPort;
    return static_cast<int32_t>(v);
}

int32_t launcher_endpoint_set_port(char* text, size_t size, int32_t port) {
    if (!text || size < 4 || port < 1 || port > 65535) return -1;
    const char* colon = std::strrchr(text, ':');
    const size_t host_len = colon ? static_cast<size_t>(colon - text) : std::strlen(text);
    char host[64];
    std::snprintf(host, sizeof host, "%.*s", static_cast<int>(host_len < 63 ? host_len : 63), text);
    if (!host[0]) std::snprintf(host, sizeof host, "0.0.0.0");
    // The result is built here and copied only once it is known to fit, so text stays unchanged on
    // failure. The longest is 63 + 1 + 5 characters, within 80.
    char out[80];
    const int n = std::snprintf(out, sizeof out, "%s:%d", host, port);
    if (n < 0 || static_cast<size_t>(n) >= size) return -1;
    std::memcpy(text, out, static_cast<size_t>(n) + 1);
    return 0;
}

}  // extern "C"
