// What the LAN lobby's tests share: a folder of their own standing in for
// the executable's (the room file lives there), the LAN state reset between
// cases, and a UDP peer on a loopback address of its choice that plays a
// guest or a host by hand.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/host_defaults.h"
#include "host/host_paths.h"
#include "netplay/frontend/np_caps.h"
#include "netplay/frontend/np_lan.h"
#include "netplay/frontend/np_room.h"
#include "netplay/lan/lan_host.h"
#include "netplay/lan/lan_proto.h"
#include "netplay/lan/lan_state.h"
#include "netplay/lobby/lobby_room.h"

extern std::string g_lnch_netplay_game_name;

namespace lan_test {

inline std::filesystem::path make_folder() {
    char pattern[] = "/tmp/qv_lan_XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// Every LAN role forgotten and the per-seat records, chat and swap cleared.
inline void reset_lan() {
    ae_np_lan_drop();
    for (int i = 0; i < kLanSeats; ++i) ae_np_lan_clear_slot_bios(i);
    g_lnch_lan_chat_head = g_lnch_lan_chat_count = g_lnch_lan_chat_seq = g_lnch_lan_chat_seq_base = 0;
    g_lnch_lan_swap = AeLanSwap{};
    g_lnch_lan_discovered_n = 0;
    g_lnch_lan_session_id = 1;
    g_lnch_lan_start_plan_session = 0;
    g_lnch_lan_guest_memcard_active = 0;
    g_lnch_lan_join_pulse_ms = 0;
    // A case that launched leaves its launch record, which closes the next
    // case's LAN socket.
    g_lnch_pending_direct_launch = DorvikLauncherCNetplayLaunch{};
    ae_np_set_session_bios_token("", 0);
}

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A case with a folder of its own beside which the room file lives, the
// game called "Lan Game" and every LAN role forgotten before and after.
class LanFolderTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = make_folder();
        host_paths_set_executable(folder_ / "quelvaron");
        g_lnch_netplay_game_name = "Lan Game";
        reset_lan();
    }
    void TearDown() override {
        reset_lan();
        host_paths_set_executable({});
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    std::filesystem::path folder_;
};

// A free UDP port on every address right now.
inline int free_port() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

inline sockaddr_in addr(const char* ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// A UDP socket bound to `ip` (a system-chosen port, or `port`).
struct Peer {
    int fd = -1;
    sockaddr_in self{};
    explicit Peer(const char* ip, int port = 0) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        self = addr(ip, port);
        bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self);
        socklen_t len = sizeof self;
        getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len);
        timeval tv{0, 20000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Peer() { close(fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    int port() const { return ntohs(self.sin_port); }
    void send(const sockaddr_in& to, const std::string& text) const {
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // The next datagram starting with `magic`, others skipped; `pump` runs
    // between reads (the process under test serving its socket). Empty
    // after `ms`.
    template <typename Pump>
    std::string wait_for(const char* magic, Pump pump, int ms = 1500, sockaddr_in* from_out = nullptr) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buf[9000];
        while (std::chrono::steady_clock::now() < end) {
            pump();
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) continue;
            buf[n] = 0;
            if (std::strncmp(buf, magic, std::strlen(magic)) != 0) continue;
            if (from_out) *from_out = from;
            return std::string(buf, static_cast<size_t>(n));
        }
        return {};
    }
    // Everything that arrives within `ms` while pumping.
    template <typename Pump>
    std::string drain(Pump pump, int ms = 150) const {
        std::string all;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buf[9000];
        while (std::chrono::steady_clock::now() < end) {
            pump();
            const ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
            if (n > 0) all.append(buf, static_cast<size_t>(n)).append("|");
        }
        return all;
    }
};

// A current JOIN for `id` and `name` with this build's identity lines.
inline std::string join_text(const std::string& id, const std::string& name, const std::string& password,
                             const std::string& bios = "openbios", const std::string& card = "1\n1\n") {
    return "VELK3 JOIN\n" + id + "\n" + name + "\n" + password + "\n" + bios + "\n1\n0\n" + card + "\n" +
           psx_lobby_game_version() + "\n" + ae_np_lan_game_name() + "\n";
}

}  // namespace lan_test
