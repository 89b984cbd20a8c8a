/*
 * Answers start-up and port questions with plain POSIX sockets and opens a loopback TCP listener.
 * The two socket functions work alone and close their descriptor on failure; only the listener
 * hands one to its caller, who must close it.
 */
#include "platform/plat_socket.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<bool> s_started{false};

}  // namespace

int32_t plat_net_startup(void) {
    // The exchange sets and reads the flag in one step, so of several threads calling at once
    // exactly one gets 0.
    return s_started.exchange(true) ? 1 : 0;
}

bool plat_udp_port_bindable(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

int plat_tcp_listen_loopback(uint16_t port, int* error, const char** stage) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        *stage = "socket";
        return -1;
    }
    const int one = 1;
    // Has to precede bind, which is where it lets a restarted program reuse a port with old
    // connections in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        *error = errno;
        *stage = "bind";
        close(fd);
        return -1;
    }
    if (listen(fd, 16) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        *error = errno;
        *stage = "listen";
        close(fd);
        return -1;
    }
    return fd;
}
