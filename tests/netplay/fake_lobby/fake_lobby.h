// A lobby server on 127.0.0.1 for the lobby client's tests: WebSocket over
// plain TCP or TLS (a test CA made at start-up), strict about what clients
// send (the upgrade request, masked frames, valid JSON), and a small reactive
// lobby (welcome, list, TURN credentials, rooms of 2..8 seats with up to 4
// spectators, chat, kicks, moves, seat moves and swaps, ready flags, match
// capabilities, signals, the host endpoint, the start with its launch
// messages, join errors) and an automatch script (rulesets, queue, found,
// accept or decline, the room). Fault modes bend the upgrade answer and the
// first frames for the client's error paths.
#pragma once

#include "net/lobby/fake_tls.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

enum class FakeLobbyFault {
    None,
    SplitWrites,      // the upgrade answer and each frame a byte or few at a time
    CoalescedFrames,  // the welcome and a ping sent in one write
    AnswerWithFrame,  // the 101 answer and the welcome in one write
    Non101,           // "HTTP/1.1 200 OK"
    NoUpgradeHeader,  // 101 without Upgrade/Connection
    BadAccept,        // 101 with a wrong Sec-WebSocket-Accept
    HugeHeaders,      // 4,096 bytes of headers without the blank line
    DelayedAnswer,    // no answer until release_answer()
    NoWelcome,        // the upgrade, then silence until the test sends
    StallReads,       // the welcome, then nothing read until resume_reads()
};

struct FakeLobbyMessage {
    int client;
    std::string op;
    std::string text;
};

// How the automatch script answers.
struct FakeAutomatchScript {
    std::string probe_endpoint;  // "host:port" of the latency probe; "" sends none
    uint32_t probe_magic = 0x4B4D4150;
    int rulesets = 1;            // "duel", "duel2", ...
    int accept_secs = 15;
    int cooldown_secs = 30;      // given to a player who declines
};

class FakeLobby {
  public:
    // tls null serves plain ws://; the CA file goes into `dir`.
    explicit FakeLobby(const FakeHttpTls* tls = nullptr, const std::string& dir = "/tmp");
    ~FakeLobby();
    FakeLobby(const FakeLobby&) = delete;
    FakeLobby& operator=(const FakeLobby&) = delete;

    bool ok() const { return listen_fd_ >= 0; }
    uint16_t port() const { return port_; }
    const std::string& ca_file() const { return ca_file_; }
    void set_fault(FakeLobbyFault f);
    void release_answer();
    void resume_reads();

    // Every client text received, in order.
    std::vector<FakeLobbyMessage> messages();
    // Waits until the n-th message with `op` has arrived; its text, or "".
    std::string wait_for_op(const std::string& op, int timeout_ms = 10000, int nth = 1);
    // Client texts that were not strictly valid JSON objects, or arrived unmasked.
    int protocol_errors();
    // Bytes of the client's upgrade requests ("" before).
    std::string upgrade_request(int client);

    // Texts the lobby sent to `client`, in order (the welcome included).
    std::vector<std::string> sent(int client);
    // Waits until the lobby has sent `op` to `client` n times; the text or "".
    std::string wait_for_sent(int client, const std::string& op, int timeout_ms = 10000, int nth = 1);
    // Members merged into the launch message each member of a started room
    // gets (-1: everyone), e.g. a transport, endpoints or another key.
    void set_launch_extra(int client, const nlohmann::json& members);
    void set_automatch(const FakeAutomatchScript& script);

    // Sends to client `client` (0-based, in accept order).
    void send_text(int client, const std::string& text);
    void send_raw(int client, const std::string& bytes);
    // An unmasked server frame (opcode, payload) as bytes.
    static std::string frame(uint8_t opcode, const std::string& payload, bool fin = true);
    void close_client(int client);
    // A room held by a host with no connection ("px"); its id.
    std::string host_room(const std::string& game_name, const std::string& password);
    int clients();
    // Every room as it stands: its name, the seated players' and the
    // spectators' names, whether it allows spectators and its sessions.
    nlohmann::json rooms_summary();

    struct Client;
    struct Room;

  private:
    void serve();
    void serve_client(Client* c);
    void on_text(Client* c, const std::string& text);
    // The room ops; the automatch ops. Both run under the lock.
    void on_room_op(Client* c, const std::string& op, const nlohmann::json& j);
    bool on_automatch_op(Client* c, const std::string& op, const nlohmann::json& j);
    nlohmann::json room_json(Room* r, const char* kind, Client* to);
    void update_all(Room* r);
    void leave(Client* who, const char* kind);
    void start(Room* r, const nlohmann::json& caps);
    void seat(Room* r, Client* c, bool spectator_ok);
    void deliver(Client* c, const std::string& text);
    Client* client_at(int index);
    Client* client_by_id(const std::string& player_id);

    int listen_fd_ = -1;
    uint16_t port_ = 0;
    void* ssl_ctx_ = nullptr;
    std::string ca_file_;
    bool stop_ = false;
    FakeLobbyFault fault_ = FakeLobbyFault::None;
    bool released_ = false;
    bool stalled_ = false;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<FakeLobbyMessage> messages_;
    int protocol_errors_ = 0;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<std::unique_ptr<Room>> rooms_;
    std::vector<std::unique_ptr<Client>> phantoms_;
    std::vector<std::pair<int, std::string>> sent_;
    std::vector<std::pair<int, nlohmann::json>> launch_extra_;
    FakeAutomatchScript automatch_;
    std::vector<Client*> queue_;
    int matches_ = 0;
    std::thread thread_;
};
