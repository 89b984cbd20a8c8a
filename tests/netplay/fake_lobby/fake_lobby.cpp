/*
 * Runs the connection side of an in-process WebSocket lobby: one thread accepts, and a thread per
 * client does the TLS handshake, answers the upgrade, then alternates between writing queued
 * output and parsing incoming frames. send_raw and deliver touch no socket; they append to a
 * client's out buffer under mu_, and that client's thread writes it. Text frames go on to on_text,
 * while deliver also records the text in sent_ and wakes waiters on cv_. The threads notice stop_
 * through short poll timeouts, so the destructor can set it, join them and only then release
 * sockets and TLS objects.
 */
#include "netplay/fake_lobby/fake_lobby.h"
#include "netplay/fake_lobby/fake_lobby_internal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>

using nlohmann::json;

namespace {

// Follows the WebSocket handshake rule: SHA-1 over the client's key and a fixed GUID, then Base64.
// The 20-byte digest becomes 28 characters plus a terminating NUL, which fits in out.
std::string accept_for(const std::string& key) {
    const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    char out[64];
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), digest, SHA_DIGEST_LENGTH);
    return out;
}

// Names match case-sensitively, and the leading CRLF keeps the request line or the tail of a
// longer name from matching. A missing header gives "".
std::string header(const std::string& head, const std::string& name) {
    const size_t at = head.find("\r\n" + name + ":");
    if (at == std::string::npos) return "";
    // The 3 covers the CRLF and the colon: for Upgrade, 7 letters, the value starts 10 characters
    // after the match, before spaces are skipped.
    size_t start = at + name.size() + 3;
    while (start < head.size() && head[start] == ' ') ++start;
    return head.substr(start, head.find("\r\n", start) - start);
}

// Zero or less means the peer closed or the read failed; the callers treat both as the end of the
// connection.
int raw_read(FakeLobby::Client* c, char* buf, int n) {
    return c->ssl ? SSL_read(c->ssl, buf, n) : static_cast<int>(::recv(c->fd, buf, size_t(n), 0));
}

bool raw_write(FakeLobby::Client* c, const char* p, size_t n) {
    while (n > 0) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return instead of a SIGPIPE that would end the test process.
        const int w = c->ssl ? SSL_write(c->ssl, p, static_cast<int>(n))
                             : static_cast<int>(::send(c->fd, p, n, MSG_NOSIGNAL));
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool readable(FakeLobby::Client* c, int ms) {
    // Bytes that OpenSSL has already decrypted are invisible to poll, so without this check a
    // buffered frame could wait until more data arrives.
    if (c->ssl && SSL_pending(c->ssl) > 0) return true;
    pollfd p{c->fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}


}  // namespace

// Server frames carry no mask. Up to 125 bytes the length sits in the second byte; beyond that 126
// announces a 16-bit big-endian length, so 300 bytes give 126, 0x01, 0x2C. That form covers
// payloads up to 65,535 bytes.
std::string FakeLobby::frame(uint8_t opcode, const std::string& payload, bool fin) {
    std::string f;
    f.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
    if (payload.size() <= 125) {
        f.push_back(static_cast<char>(payload.size()));
    } else {
        f.push_back(126);
        f.push_back(static_cast<char>(payload.size() >> 8));
        f.push_back(static_cast<char>(payload.size() & 0xFF));
    }
    return f + payload;
}

FakeLobby::FakeLobby(const FakeHttpTls* tls, const std::string& dir) {
    if (tls) {
        ca_file_ = dir + "/fake_lobby_ws_ca.pem";
        ssl_ctx_ = fake_tls_server_ctx(*tls, ca_file_);
    }
    listen_fd_ = fake_listen_loopback(0, &port_);
    // Without a listening socket no thread is started and ok() reports false; the destructor copes
    // with both being absent.
    if (listen_fd_ < 0) return;
    thread_ = std::thread([this] { serve(); });
}

FakeLobby::~FakeLobby() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
        // A client thread held by DelayedAnswer waits on released_ alone and does not look at
        // stop_, so without this the join below would hang.
        released_ = true;
    }
    cv_.notify_all();
    // The accept thread is joined first, since it is the one that adds to clients_; after that the
    // list can be walked without the lock.
    if (thread_.joinable()) thread_.join();
    for (auto& c : clients_) {
        // The client's thread uses ssl and fd until it returns, so both are released only after
        // the join.
        if (c->thread.joinable()) c->thread.join();
        if (c->ssl) SSL_free(c->ssl);
        if (c->fd >= 0) ::close(c->fd);
    }
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

void FakeLobby::set_fault(FakeLobbyFault f) {
    std::lock_guard<std::mutex> lock(mu_);
    fault_ = f;
}

void FakeLobby::resume_reads() {
    std::lock_guard<std::mutex> lock(mu_);
    // No notify is needed: client threads reread stalled_ about every 2 ms.
    stalled_ = false;
}

void FakeLobby::release_answer() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
}

std::vector<FakeLobbyMessage> FakeLobby::messages() {
    std::lock_guard<std::mutex> lock(mu_);
    return messages_;
}

int FakeLobby::protocol_errors() {
    std::lock_guard<std::mutex> lock(mu_);
    return protocol_errors_;
}

std::string FakeLobby::upgrade_request(int client) {
    std::lock_guard<std::mutex> lock(mu_);
    Client* c = client_at(client);
    return c ? c->request : "";
}

int FakeLobby::clients() {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(clients_.size());
}

// Takes no lock itself, so callers must hold mu_. An index out of range gives null. The records
// are held by unique_ptr, so a returned pointer stays good when the vector grows.
FakeLobby::Client* FakeLobby::client_at(int index) {
    return index >= 0 && index < static_cast<int>(clients_.size()) ? clients_[size_t(index)].get() : nullptr;
}

std::string FakeLobby::wait_for_op(const std::string& op, int timeout_ms, int nth) {
    std::unique_lock<std::mutex> lock(mu_);
    std::string found;
    // Each wake-up rescans from the first message, so one that arrived before the call counts too.
    // With ops join, chat, chat and nth 2, a wait for chat returns the third text.
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        int seen = 0;
        for (const auto& m : messages_) {
            if (m.op == op && ++seen == nth) {
                found = m.text;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Goes through send_raw, so the text is not added to sent_ and wait_for_sent does not see it.
void FakeLobby::send_text(int client, const std::string& text) { send_raw(client, frame(0x1, text)); }

void FakeLobby::send_raw(int client, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    // An unknown client is ignored. Bytes queued before the upgrade is finished go out after the
    // answer and any welcome.
    if (Client* c = client_at(client)) c->out += bytes;
}

void FakeLobby::close_client(int client) {
    std::lock_guard<std::mutex> lock(mu_);
    // The client loop tests this flag before it takes queued output, so text still waiting in out
    // is dropped.
    if (Client* c = client_at(client)) c->close_now = true;
}

// Must be called with mu_ held; it does not lock, and the mutex is not recursive. The text counts
// as sent once queued, which can be slightly before it reaches the socket.
void FakeLobby::deliver(Client* c, const std::string& text) {
    c->out += frame(0x1, text);
    sent_.emplace_back(c->index, text);
    cv_.notify_all();
}

std::vector<std::string> FakeLobby::sent(int client) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& [to, text] : sent_) {
        if (to == client) out.push_back(text);
    }
    return out;
}

std::string FakeLobby::wait_for_sent(int client, const std::string& op, int timeout_ms, int nth) {
    std::unique_lock<std::mutex> lock(mu_);
    std::string found;
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        int seen = 0;
        for (const auto& [to, text] : sent_) {
            if (to != client) continue;
            // Parsing without exceptions turns invalid text into a discarded value, which the
            // is_object test then skips.
            const json j = json::parse(text, nullptr, false);
            if (j.is_object() && j.value("op", "") == op && ++seen == nth) {
                found = text;
                return true;
            }
        }
        return false;
    });
    return found;
}

void FakeLobby::set_launch_extra(int client, const json& members) {
    std::lock_guard<std::mutex> lock(mu_);
    // Entries accumulate; a second call for the same client does not replace the first.
    launch_extra_.emplace_back(client, members);
}

void FakeLobby::set_automatch(const FakeAutomatchScript& script) {
    std::lock_guard<std::mutex> lock(mu_);
    automatch_ = script;
}

// Needs mu_ held. Clients whose connection has ended are skipped, so the result may be null even
// for an id that was once given out.
FakeLobby::Client* FakeLobby::client_by_id(const std::string& player_id) {
    for (auto& c : clients_) {
        if (c->player_id == player_id && !c->gone) return c.get();
    }
    return nullptr;
}

void FakeLobby::serve() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stop_) return;
        }
        pollfd p{listen_fd_, POLLIN, 0};
        // The 20 ms timeout bounds how long shutdown waits for this thread to see stop_.
        if (::poll(&p, 1, 20) != 1) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The lock is held until the record is listed and its thread stored. The index equals the
        // position in clients_, so client_at finds the same record; index 0 becomes player "p1".
        std::lock_guard<std::mutex> lock(mu_);
        auto c = std::make_unique<Client>();
        c->index = static_cast<int>(clients_.size());
        c->fd = fd;
        c->player_id = "p" + std::to_string(c->index + 1);
        Client* raw = c.get();
        clients_.push_back(std::move(c));
        raw->thread = std::thread([this, raw] { serve_client(raw); });
    }
}

void FakeLobby::serve_client(Client* c) {
    if (ssl_ctx_) {
        c->ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
        SSL_set_fd(c->ssl, c->fd);
        if (SSL_accept(c->ssl) != 1) {
            // Drops the failed handshake's entries from this thread's OpenSSL error queue.
            ERR_clear_error();
            std::lock_guard<std::mutex> lock(mu_);
            c->gone = true;
            return;
        }
    }
    // The upgrade request.
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stop_) return;
        }
        if (!readable(c, 20)) continue;
        const int n = raw_read(c, buf, sizeof buf);
        if (n <= 0) return;
        head.append(buf, size_t(n));
    }
    const size_t end = head.find("\r\n\r\n") + 4;
    // A read may run past the blank line; those bytes already belong to the first frames and are
    // kept for the frame parser.
    c->in = head.substr(end);
    head.resize(end);
    // This lobby has no accounts: its sign-in requests are answered as such
    // a lobby answers them, and the connection ends.
    if (head.rfind("POST /auth/", 0) == 0) {
        // The Content-Length of 29 must match the JSON body, and sizeof minus 1 leaves out the
        // terminating NUL.
        static const char kNoAccounts[] =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: 29\r\n"
            "Connection: close\r\n\r\n{\"error\":\"accounts disabled\"}";
        raw_write(c, kNoAccounts, sizeof kNoAccounts - 1);
        std::lock_guard<std::mutex> lock(mu_);
        c->request = head;
        c->gone = true;
        if (c->ssl) SSL_shutdown(c->ssl);
        ::shutdown(c->fd, SHUT_RDWR);
        return;
    }
    const std::string key = header(head, "Sec-WebSocket-Key");
    FakeLobbyFault fault;
    {
        std::lock_guard<std::mutex> lock(mu_);
        c->request = head;
        // The fault is copied once per connection, so a later set_fault affects only upgrades that
        // have not reached this point.
        fault = fault_;
        // However many checks fail, a request counts as one error and is still answered. A valid
        // key is 16 bytes in Base64, hence 24 characters.
        if (head.rfind("GET ", 0) != 0 || header(head, "Upgrade") != "websocket" ||
            header(head, "Sec-WebSocket-Version") != "13" || key.size() != 24)
            ++protocol_errors_;
    }
    if (fault == FakeLobbyFault::DelayedAnswer) {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return released_; });
    }
    std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: " +
                         (fault == FakeLobbyFault::BadAccept ? accept_for(key + "x") : accept_for(key)) + "\r\n\r\n";
    if (fault == FakeLobbyFault::Non101) answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    if (fault == FakeLobbyFault::NoUpgradeHeader)
        answer = "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: " + accept_for(key) + "\r\n\r\n";
    if (fault == FakeLobbyFault::HugeHeaders)
        answer = "HTTP/1.1 101 Switching Protocols\r\nX-Filler: " + std::string(4100, 'a');
    const std::string welcome_text = json{{"op", "welcome"}, {"player_id", c->player_id}}.dump();
    const std::string welcome = frame(0x1, welcome_text);
    {
        std::lock_guard<std::mutex> lock(mu_);
        sent_.emplace_back(c->index, welcome_text);
    }
    if (fault == FakeLobbyFault::AnswerWithFrame) {
        raw_write(c, (answer + welcome).data(), answer.size() + welcome.size());
    } else if (fault == FakeLobbyFault::SplitWrites) {
        // The normal answer is 129 bytes, so it goes out as 18 pieces of 7 and a last one of 3,
        // which splits header lines and the final blank line.
        for (size_t i = 0; i < answer.size(); i += 7) {
            raw_write(c, answer.data() + i, std::min<size_t>(7, answer.size() - i));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        raw_write(c, answer.data(), answer.size());
    }
    if (fault == FakeLobbyFault::CoalescedFrames) {
        const std::string two = welcome + frame(0x9, "hi");
        raw_write(c, two.data(), two.size());
    } else if (fault == FakeLobbyFault::SplitWrites) {
        for (size_t i = 0; i < welcome.size(); i += 3) {
            raw_write(c, welcome.data() + i, std::min<size_t>(3, welcome.size() - i));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else if (fault == FakeLobbyFault::None || fault == FakeLobbyFault::DelayedAnswer ||
               fault == FakeLobbyFault::StallReads) {
        raw_write(c, welcome.data(), welcome.size());
    }
    if (fault == FakeLobbyFault::StallReads) {
        std::lock_guard<std::mutex> lock(mu_);
        // The flag belongs to the lobby, not to this client, so reading stops for all connections;
        // output still flows.
        stalled_ = true;
    }
    for (;;) {
        std::string out;
        bool stalled;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stop_ || c->close_now) break;
            // Taking the whole buffer lets the socket write below run without the lock, so a slow
            // client does not block the others.
            out.swap(c->out);
            stalled = stalled_;
        }
        if (!out.empty() && !raw_write(c, out.data(), out.size())) break;
        if (stalled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // Frames already buffered first, then the socket.
        bool closed = false;
        for (;;) {
            if (c->in.size() < 2) break;
            const uint8_t b0 = uint8_t(c->in[0]), b1 = uint8_t(c->in[1]);
            size_t len = b1 & 0x7F, at = 2;
            if (len == 127) {
                std::lock_guard<std::mutex> lock(mu_);
                ++protocol_errors_;
                closed = true;
                break;
            }
            if (len == 126) {
                if (c->in.size() < 4) break;
                len = (size_t(uint8_t(c->in[2])) << 8) | uint8_t(c->in[3]);
                at = 4;
            }
            const bool masked = b1 & 0x80;
            // An incomplete frame stays untouched in c->in until more bytes arrive. A masked
            // 5-byte text needs 2 + 4 + 5 = 11 bytes; a masked 300-byte one needs 4 + 4 + 300 =
            // 308.
            if (c->in.size() < at + (masked ? 4 : 0) + len) break;
            std::string payload = c->in.substr(at + (masked ? 4 : 0), len);
            if (masked) {
                // The four mask bytes start at offset at and repeat, so payload byte 5 uses mask
                // byte 1.
                for (size_t i = 0; i < len; ++i) payload[i] = char(payload[i] ^ c->in[at + (i & 3)]);
            }
            c->in.erase(0, at + (masked ? 4 : 0) + len);
            if (!masked) {
                std::lock_guard<std::mutex> lock(mu_);
                // An unmasked frame is counted but still handled like any other.
                ++protocol_errors_;
            }
            if ((b0 & 0x0F) == 0x8) {
                closed = true;
                break;
            }
            // Frames other than text and close are consumed without a reply.
            if ((b0 & 0x0F) == 0x1) on_text(c, payload);
        }
        if (closed) break;
        // The short wait also limits how long newly queued output sits before the loop returns to
        // write it.
        if (!readable(c, 5)) continue;
        const int n = raw_read(c, buf, sizeof buf);
        if (n <= 0) break;
        c->in.append(buf, size_t(n));
    }
    std::lock_guard<std::mutex> lock(mu_);
    c->gone = true;
    if (c->ssl) SSL_shutdown(c->ssl);
    ::shutdown(c->fd, SHUT_RDWR);
    // The record outlives the connection, so pointers to it are taken out of the queue, seats and
    // spectators. A swap that loses either side is cancelled as a whole. The descriptor stays open
    // until the destructor closes it.
    std::erase(queue_, c);
    if (Room* r = c->room) {
        for (auto& s : r->seats) {
            if (s == c) s = nullptr;
        }
        std::erase(r->spectators, c);
        if (r->swap_asker == c || r->swap_target == c) r->swap_asker = r->swap_target = nullptr;
    }
}
