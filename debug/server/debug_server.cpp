#include "debug/server/debug_server.h"

#include "runtime/machine/fatal.h"
#include "debug/server/debug_cycle_profile.h"
#include "debug/server/debug_json.h"
#include "debug/server/debug_phase_sampler.h"
#include "debug/server/debug_server_neighbours.h"
#include "debug/server/debug_session_cmds.h"
#include "platform/plat_crypto.h"
#include "platform/plat_file.h"
#include "platform/plat_socket.h"
#include "platform/plat_thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" CPUState* debug_cpu_ptr;

namespace {

constexpr size_t kReplyInitial = 65536;
constexpr size_t kReplyMax = 67108864;
constexpr int kWaitStepMs = 200;
// Set from another thread in tests, read by the I/O thread.
std::atomic<int> s_busy_wait_ms{30000};
std::atomic<int64_t> s_send_limit_ms{15000};
constexpr size_t kSendChunk = 1048576;
constexpr const char* kBusyReply = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
constexpr const char* kPongReply = "{\"id\":%d,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
constexpr const char* kTooLongReply = "{\"id\":0,\"ok\":false,\"error\":\"request line longer than 8191 bytes\"}\n";
constexpr const char* kLateReply = "{\"id\":0,\"ok\":false,\"error\":\"request not complete within the read deadline\"}\n";
constexpr const char* kTooManyReply = "{\"id\":0,\"ok\":false,\"error\":\"too many connections\"}\n";
constexpr const char* kIdleReply =
    "{\"id\":0,\"ok\":false,\"error\":\"nothing received within the idle deadline\"}\n";
constexpr int kMaxConnections = 8;
// How long a connection may take to send its whole request line.
std::atomic<int> s_read_deadline_ms{5000};
// How long a connection may send nothing at all (from its start or its last
// byte): an idle client gives its slot back soon, so a few of them cannot
// lock the others out.
std::atomic<int> s_idle_deadline_ms{1000};

int s_listen_fd = -1;
int s_port = kDebugServerDefaultPort;
int s_last_error = 0;
std::atomic<int> s_io_running{0};
std::thread* s_io_thread = nullptr;  // never destroyed: joined at shutdown
std::mutex* s_mutex = nullptr;  // null until started: polls return at once
std::condition_variable s_request_cv;
std::condition_variable s_reply_cv;
char s_request[kDebugServerRequestMax + 1];
int s_state = 0;  // 0 idle, 1 request pending, 2 reply ready
bool s_slot_taken = false;  // a connection waits for the request it placed, or sends its reply
std::mutex s_connections_mutex;
std::condition_variable s_connections_cv;
int s_connections = 0;  // connection threads still running
uint64_t s_request_seq = 0;  // tag of the request in the slot
uint64_t s_reply_seq = 0;    // tag of the request the ready reply answers
int s_in_command = 0;
std::vector<char> s_reply;
size_t s_reply_len = 0;
std::atomic<uint64_t> s_tcp_stall_ms{0};
CPUState* s_cpu = nullptr;
char s_token[65] = {};
std::string s_token_path;

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void append_raw(const char* text, size_t len) {
    const size_t need = s_reply_len + len + 2;
    if (need > s_reply.size()) {
        size_t cap = s_reply.empty() ? kReplyInitial : s_reply.size();
        while (cap < need) cap *= 2;
        if (cap > kReplyMax + 1) return;  // this line only is lost
        try {
            s_reply.resize(cap);
        } catch (...) {
            return;
        }
    }
    std::memcpy(s_reply.data() + s_reply_len, text, len);
    s_reply[s_reply_len + len] = '\n';
    s_reply[s_reply_len + len + 1] = 0;
    s_reply_len += len + 1;
}

// Blocking send with a 2 s per-call time-out, abandoned after 15 s in all.
void send_all(int fd, const char* data, size_t len) {
    if (len == 0) return;
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const int64_t start = now_ms();
    size_t sent = 0;
    while (sent < len && now_ms() - start < s_send_limit_ms) {
        const size_t chunk = len - sent < kSendChunk ? len - sent : kSendChunk;
        const ssize_t n = ::send(fd, data + sent, chunk, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            break;
        }
        sent += static_cast<size_t>(n);
        starvation_watchdog_heartbeat();
    }
    fcntl(fd, F_SETFL, flags);
    s_tcp_stall_ms.fetch_add(static_cast<uint64_t>(now_ms() - start));
}

bool token_matches(const char* line) {
    char given[80];
    if (!json_get_str(line, "token", given, sizeof given)) return false;
    if (std::strlen(given) != 64) return false;
    unsigned diff = 0;
    for (int i = 0; i < 64; ++i) diff |= static_cast<unsigned>(given[i] ^ s_token[i]);
    return diff == 0;
}

enum ReadResult { kReadLine, kReadClosed, kReadTooLong, kReadLate, kReadIdle };

// One request line, within the read deadline counted from the connection's
// start (a client that sends a byte now and then is let go) and the idle
// deadline counted from its last byte (one that sends nothing goes sooner).
// A line that does not end within kDebugServerRequestMax bytes is too long:
// none of it is run. A server's connection gives up at its shutdown.
ReadResult read_request(int fd, char* line, bool served = true) {
    const int64_t deadline = now_ms() + s_read_deadline_ms.load();
    int64_t idle_until = now_ms() + s_idle_deadline_ms.load();
    size_t n = 0;
    for (;;) {
        const int64_t now = now_ms();
        const int64_t left = deadline - now;
        if (left <= 0) return kReadLate;
        if (idle_until <= now) return kReadIdle;
        pollfd p{fd, POLLIN, 0};
        const int r =
            ::poll(&p, 1, static_cast<int>(std::min<int64_t>(std::min(left, idle_until - now), kWaitStepMs)));
        if (served && s_io_running.load() == 0) return kReadClosed;
        if (r == 0 || (r < 0 && errno == EINTR)) continue;
        if (r < 0) return kReadClosed;
        // One byte of room past the limit tells a full line from a longer one.
        const ssize_t got = ::recv(fd, line + n, kDebugServerRequestMax + 1 - n, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return kReadClosed;
        idle_until = now_ms() + s_idle_deadline_ms.load();
        n += static_cast<size_t>(got);
        line[n] = 0;
        if (char* lf = static_cast<char*>(std::memchr(line, '\n', n))) {
            if (static_cast<size_t>(lf - line) > kDebugServerRequestMax) return kReadTooLong;
            *lf = 0;
            if (lf > line && lf[-1] == '\r') lf[-1] = 0;
            return kReadLine;
        }
        if (n > kDebugServerRequestMax) return kReadTooLong;
    }
}

void send_text(int fd, const char* text) {
    send_all(fd, text, std::strlen(text));
}

// After a refusal the client may still be sending: what it sends is read and
// dropped for a moment, so the close does not reset the connection before
// the client has read the refusal. An idle client sends nothing: what it has
// sent is dropped without waiting.
void refuse(int fd, const char* text, int64_t drain_ms = 1000) {
    send_text(fd, text);
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    const int64_t until = now_ms() + drain_ms;
    for (int64_t left = drain_ms; left >= 0; left = until - now_ms()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
    }
}

// Hands the line to the emulation thread and sends its reply. One request
// at a time is out: a connection waits while another one's is, all within
// the busy wait, and then gets the busy reply.
void hand_off(int fd, const char* line) {
    std::unique_lock<std::mutex> lock(*s_mutex);
    int waited = 0;
    const auto wait_step = [&] {
        if (s_reply_cv.wait_for(lock, std::chrono::milliseconds(1000)) == std::cv_status::timeout) waited += 1000;
    };
    while (s_slot_taken && s_io_running.load() == 1 && waited < s_busy_wait_ms) wait_step();
    if (s_slot_taken) {
        lock.unlock();
        send_text(fd, kBusyReply);
        return;
    }
    s_slot_taken = true;
    std::memcpy(s_request, line, sizeof s_request);
    const uint64_t seq = ++s_request_seq;
    s_state = 1;
    s_request_cv.notify_all();
    while (!(s_state == 2 && s_reply_seq == seq) && s_io_running.load() == 1 && waited < s_busy_wait_ms) wait_step();
    const bool answered = s_state == 2 && s_reply_seq == seq;
    lock.unlock();
    // The emulation thread leaves the reply alone while it is ready (state
    // 2), so it goes out without the lock: neither the emulation thread nor
    // another client waits on a slow reader.
    if (answered) {
        send_all(fd, s_reply.data(), s_reply_len);
    } else {
        send_text(fd, kBusyReply);
    }
    lock.lock();
    if (answered) s_state = 0;
    s_slot_taken = false;
    s_request_cv.notify_all();  // a quit waits for its reply to leave
    s_reply_cv.notify_all();    // the next connection's turn
}

void serve(int fd) {
    char line[kDebugServerRequestMax + 2];
    const ReadResult read = read_request(fd, line);
    if (read == kReadTooLong) {
        refuse(fd, kTooLongReply);
        return;
    }
    if (read == kReadLate) {
        refuse(fd, kLateReply);
        return;
    }
    if (read == kReadIdle) {
        refuse(fd, kIdleReply, 0);
        return;
    }
    if (read != kReadLine) return;
    if (!line[0]) return;  // an empty line: no data, the connection closes
    if (!token_matches(line)) {
        char reply[96];
        const int n = std::snprintf(reply, sizeof reply, "{\"id\":%d,\"ok\":false,\"error\":\"bad token\"}\n",
                                    json_get_int(line, "id", 0));
        send_all(fd, reply, static_cast<size_t>(n));
        return;
    }
    if (std::strstr(line, "\"ping\"")) {
        char reply[96];
        const int n = std::snprintf(reply, sizeof reply, kPongReply, json_get_int(line, "id", 0));
        send_all(fd, reply, static_cast<size_t>(n));
        return;
    }
    hand_off(fd, line);
}

void connection_main(int fd) {
    plat_thread_set_name("psx-dbg-conn");
    serve(fd);
    ::close(fd);
    std::lock_guard<std::mutex> lock(s_connections_mutex);
    --s_connections;
    s_connections_cv.notify_all();
}

// Every connection has a thread of its own, so a client that is slow to
// send or to read holds up nobody else; past kMaxConnections at once a new
// one is told so and closed.
void start_connection(int fd) {
    {
        std::lock_guard<std::mutex> lock(s_connections_mutex);
        if (s_connections < kMaxConnections) {
            ++s_connections;
            try {
                std::thread(connection_main, fd).detach();
                return;
            } catch (...) {
                --s_connections;
            }
        }
    }
    send_text(fd, kTooManyReply);
    ::close(fd);
}

void io_thread_main() {
    plat_thread_set_name("psx-dbg-io");
    while (s_io_running.load() == 1) {
        pollfd p{s_listen_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, kWaitStepMs);
        if (r <= 0) {
            if (r < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const int fd = ::accept4(s_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        start_connection(fd);
    }
}

// The command a line names: its "cmd" value, else its first 63 characters
// without trailing blanks (a bare word such as "frame" works).
void command_name(const char* line, char* name, size_t size) {
    if (json_get_str(line, "cmd", name, size)) return;
    std::snprintf(name, size, "%s", line);
    size_t n = std::strlen(name);
    while (n > 0 && (name[n - 1] == '\r' || name[n - 1] == ' ')) name[--n] = 0;
}

// One line executed on the calling thread, its reply in the reply buffer.
void run_line(const char* line) {
    s_reply_len = 0;
    if (!s_reply.empty()) s_reply[0] = 0;
    s_in_command = 1;
    if (line[0]) {
        const int id = json_get_int(line, "id", 0);
        const DebugCommand* row = debug_server_command_for(line);
        if (row && row->handler) {
            ls_suppress_begin();
            row->handler(id, line);
            ls_suppress_end();
        } else {
            debug_server_send_error(id, "unknown command");
        }
    }
    s_in_command = 0;
}

// A fatal halt waits for queries while the listener is open.
int listening_port(int* port) {
    if (port) *port = s_port;
    return s_listen_fd >= 0 ? 1 : 0;
}

void remove_token_file() {
    if (s_token_path.empty()) return;
    ::unlink(s_token_path.c_str());
    s_token_path.clear();
}

// 32 random bytes as 64 hex digits in a 0600 file of the private runtime
// folder; never printed.
bool write_token(int port) {
    std::string dir;
    if (!plat_runtime_dir(&dir)) {
        std::printf("quelvaron: debug server token folder unsafe; not started\n");
        return false;
    }
    uint8_t raw[32];
    if (!plat_random_bytes(raw, sizeof raw)) return false;
    const std::string hex = plat_hex(raw, sizeof raw);
    std::memcpy(s_token, hex.data(), 64);
    s_token[64] = 0;
    const std::string path = dir + "/debug-" + std::to_string(port) + ".token";
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::printf("quelvaron: debug server token file could not be written; not started\n");
        return false;
    }
    const bool ok = ::write(fd, s_token, 64) == 64;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        return false;
    }
    s_token_path = path;
    std::atexit(remove_token_file);
    return true;
}

// `quit`: the process ends only once the I/O thread has sent the reply (or
// has given up on it).
void quit_after_reply(std::unique_lock<std::mutex>& lock, uint64_t seq) {
    s_request_cv.wait_for(lock, std::chrono::milliseconds(s_send_limit_ms.load() + 1000),
                          [&] { return !(s_state == 2 && s_reply_seq == seq); });
    lock.unlock();
    psx_crash_trace_set_exit_origin("tcp_quit");
    // The session's orderly shutdown (the server's own among it): renderers
    // and workers stop before the exit-time handlers run.
    if (shutdown_runtime) {
        shutdown_runtime();
    } else {
        debug_server_shutdown();
    }
    std::fflush(nullptr);
    std::exit(0);
}

}  // namespace

extern "C" {

void debug_server_init(int port) {
    if (s_mutex) return;  // not restarted within a run
    if (port > 0) s_port = port;
    debug_server_read_start_env();
    const char* stage = "";
    s_listen_fd = plat_tcp_listen_loopback(static_cast<uint16_t>(s_port), &s_last_error, &stage);
    if (s_listen_fd < 0) {
        if (std::strcmp(stage, "socket") == 0) std::printf("quelvaron: debug server socket() FAILED\n");
        if (std::strcmp(stage, "bind") == 0) std::printf("quelvaron: debug server bind(%d) FAILED\n", s_port);
        std::fflush(stdout);
        return;
    }
    if (!write_token(s_port)) {
        ::close(s_listen_fd);
        s_listen_fd = -1;
        s_last_error = EACCES;
        std::fflush(stdout);
        return;
    }
    std::printf("quelvaron: debug server LISTENING on 127.0.0.1:%d\n", s_port);
    std::fflush(stdout);
    try {
        std::thread(phase_sampler_main).detach();  // runs until the process ends
    } catch (...) {
    }
    s_reply.assign(kReplyInitial, 0);
    s_reply_len = 0;
    s_mutex = new std::mutex;
    s_io_running.store(1);
    try {
        s_io_thread = new std::thread(io_thread_main);
    } catch (...) {
        s_io_running.store(0);
    }
    debug_server_setup_rings();
    static const PsxFatalHold hold{listening_port, debug_server_poll};
    psx_fatal_set_hold(&hold);
}

void debug_server_shutdown(void) {
    s_io_running.store(0);
    if (s_io_thread) {
        {
            std::lock_guard<std::mutex> lock(*s_mutex);
            s_reply_cv.notify_all();
        }
        s_io_thread->join();
        delete s_io_thread;
        s_io_thread = nullptr;
    }
    // Connection threads notice within one wait step, or when their send
    // ends (bounded by the send limit).
    {
        std::unique_lock<std::mutex> lock(s_connections_mutex);
        s_connections_cv.wait_for(lock, std::chrono::milliseconds(s_send_limit_ms.load() + 2000),
                                  [] { return s_connections == 0; });
    }
    if (s_listen_fd >= 0) {
        ::close(s_listen_fd);
        s_listen_fd = -1;
    }
    remove_token_file();
}

void debug_server_poll(void) {
    starvation_watchdog_heartbeat();
    if (!s_mutex || s_in_command) return;
    static char line[kDebugServerRequestMax + 1];
    uint64_t seq = 0;
    {
        std::lock_guard<std::mutex> lock(*s_mutex);
        if (s_state != 1) return;
        std::memcpy(line, s_request, sizeof line);
        seq = s_request_seq;
    }
    run_line(line);
    std::unique_lock<std::mutex> lock(*s_mutex);
    // Only the request still in the slot is answered; a newer one waits for
    // its own execution, so a late reply never reaches it.
    if (s_state == 1 && s_request_seq == seq) {
        s_state = 2;
        s_reply_seq = seq;
        s_reply_cv.notify_all();
    }
    if (debug_server_quit_requested()) quit_after_reply(lock, seq);
}

void debug_server_set_wait_limits(int busy_wait_ms, int send_limit_ms) {
    s_busy_wait_ms.store(busy_wait_ms);
    s_send_limit_ms.store(send_limit_ms);
}

void debug_server_set_read_deadline(int read_deadline_ms) {
    s_read_deadline_ms.store(read_deadline_ms);
}

void debug_server_set_idle_deadline(int idle_deadline_ms) {
    s_idle_deadline_ms.store(idle_deadline_ms);
}

int debug_server_wait_connections_closed(int wait_ms) {
    std::unique_lock<std::mutex> lock(s_connections_mutex);
    return s_connections_cv.wait_for(lock, std::chrono::milliseconds(wait_ms), [] { return s_connections == 0; }) ? 1
                                                                                                                 : 0;
}

const DebugCommand* debug_server_command_for(const char* line) {
    char name[64];
    command_name(line, name, sizeof name);
    const DebugCommand* row = s_commands;
    while (row->name && std::strcmp(row->name, name) != 0) ++row;
    return row->name ? row : nullptr;
}

int debug_server_read_line(int fd, char* line) {
    return static_cast<int>(read_request(fd, line, false));
}

int debug_server_token_ok(const char* line) {
    return token_matches(line) ? 1 : 0;
}

int debug_server_run_line(const char* line) {
    char name[64];
    command_name(line, name, sizeof name);
    if (std::strcmp(name, "quit") == 0) return 0;
    if (s_reply.empty()) s_reply.assign(kReplyInitial, 0);
    run_line(line);
    return 1;
}

void debug_server_set_cpu(CPUState* cpu) {
    s_cpu = cpu;
    debug_cpu_ptr = cpu;
    guest_cycle_profile_install();
}

CPUState* debug_server_cpu(void) {
    return s_cpu;
}

void debug_server_get_status(PsxDebugServerStatus* out) {
    if (!out) return;
    out->running = s_listen_fd >= 0 ? 1 : 0;
    out->port = s_port;
}

int debug_server_last_error(void) {
    return s_last_error;
}

int debug_server_is_connected(void) {
    return 0;
}

uint64_t debug_server_get_tcp_stall_ms(void) {
    return s_tcp_stall_ms.load();
}

uint64_t debug_server_get_tcp_drops(void) {
    return 0;
}

const char* debug_server_token_path(void) {
    return s_token_path.c_str();
}

void debug_server_send_line(const char* text) {
    if (!s_in_command || !text) return;
    append_raw(text, std::strlen(text));
}

void debug_server_send_fmt(const char* format, ...) {
    if (!s_in_command) return;
    char local[65536];
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(local, sizeof local, format, ap);
    va_end(ap);
    if (n < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<size_t>(n) < sizeof local) {
        append_raw(local, static_cast<size_t>(n));
    } else {
        char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
        if (big) {
            std::vsnprintf(big, static_cast<size_t>(n) + 1, format, copy);
            append_raw(big, static_cast<size_t>(n));
            std::free(big);
        }
    }
    va_end(copy);
}

void debug_server_send_error(int id, const char* text) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, text);
}

void debug_server_log_probe(void) {}

// The guest function executing now and the PC of the last guest store,
// written by translated code, the interpreter and the devices.
uint32_t g_debug_current_func_addr = 0;
uint32_t g_debug_last_store_pc = 0;

}  // extern "C"
