// The lobby URL's parts.
#include "netplay/lobby/lobby_url.h"

#include "netplay/lobby/lobby_state.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultPort = 8765;

}  // namespace

extern "C" {

int psx_lobby_parse_url(const char* url, char* host, size_t host_size, int* port, char* path,
                        size_t path_size, int* tls) {
    if (!url) return -1;
    int use_tls = 1;
    if (std::strncmp(url, "wss://", 6) == 0) {
        url += 6;
    } else if (std::strncmp(url, "ws://", 5) == 0) {
        url += 5;
        use_tls = 0;
    }
    const char* slash = std::strchr(url, '/');
    size_t host_len = slash ? static_cast<size_t>(slash - url) : std::strlen(url);
    if (host_len > 191) host_len = 191;
    char part[192];
    std::memcpy(part, url, host_len);
    part[host_len] = 0;
    int p = kDefaultPort;
    char* colon = std::strrchr(part, ':');
    if (colon && !std::strchr(part, ']')) {
        // For "host:9000/ws" this reads 9000. Text that is not a number gives 0, which the range
        // check below refuses.
        p = std::atoi(colon + 1);
        *colon = 0;
    }
    if (!part[0] || p <= 0 || p > 65535) return -1;
    // The outputs are written only after the checks, so a refused URL leaves the caller's buffers
    // as they were. The path keeps its leading slash.
    lobby_copy(host, host_size, part);
    if (port) *port = p;
    lobby_copy(path, path_size, slash ? slash : "/");
    if (tls) *tls = use_tls;
    return 0;
}

}  // extern "C"
