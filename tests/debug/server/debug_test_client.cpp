/*
 * Runs one debug server per test process and talks to it over loopback. debug_test_start_server
 * picks a port, reads the token and starts a detached thread that alternates between queued jobs
 * and debug_server_poll. Requests then go through connect, send and read until the server closes
 * the connection, and debug_test_on_emu hands work to the polling thread through a single job slot
 * guarded by a mutex.
 */
#include "tests/debug/server/debug_test_client.h"

#include "debug/server/debug_server.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> s_hold{false};
std::string s_token;
std::mutex s_job_mutex;
std::function<void()> s_job;
// Points at a promise on the stack of the waiting debug_test_on_emu call, so it is valid only
// while a job is pending.
std::promise<void>* s_job_done = nullptr;

void emulation_thread() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(s_job_mutex);
            if (s_job) {
                // Runs with the mutex held, so a job must not call debug_test_on_emu itself: it
                // would wait for the lock its own thread holds.
                s_job();
                s_job = nullptr;
                s_job_done->set_value();
            }
        }
        // Holding stops only the polls; queued jobs still run.
        if (!s_hold.load()) debug_server_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

namespace {
int s_port = 0;
}  // namespace

// The port picked from the process id until a started server settles it.
int debug_test_port() {
    return s_port ? s_port : 20000 + static_cast<int>(getpid() % 12000);
}

void debug_test_start_server() {
    static bool started = false;
    if (started) return;
    started = true;
    // A writable array, because mkdtemp replaces the X's in place.
    static char dir[] = "/tmp/qv-dbgrun-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    // Ports below the kernel's ephemeral range, picked from the process id;
    // one another suite holds (they run side by side) moves us to the next.
    PsxDebugServerStatus st{};
    for (int attempt = 0; attempt < 64 && !st.running; ++attempt) {
        // Ports stay within 20000..31999. For process id 1000 the tries are 21000, 28919, 24838
        // and so on; 7919 shares no factor with 12000, so the 64 tries never repeat a port.
        s_port = 20000 + static_cast<int>((getpid() + attempt * 7919) % 12000);
        debug_server_init(s_port);
        debug_server_get_status(&st);
    }
    ASSERT_EQ(st.running, 1);
    ASSERT_EQ(st.port, debug_test_port());
    std::ifstream in(debug_server_token_path());
    std::getline(in, s_token);
    ASSERT_EQ(s_token.size(), 64u);
    // Started last, once the port and token are settled; until then no command is answered and a
    // job would wait forever.
    std::thread(emulation_thread).detach();
}

const std::string& debug_test_token() {
    return s_token;
}

int debug_test_connect() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(debug_test_port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    // A reply that never comes ends the exchange instead of the suite.
    timeval limit{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

std::string debug_test_read_reply(int fd) {
    std::string out;
    char buf[65536];
    for (int i = 0; i < 100000 && fd >= 0; ++i) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // Ends on the close, on an error and on the receive timeout alike, returning whatever has
        // arrived.
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    if (fd >= 0) close(fd);
    return out;
}

std::string debug_test_roundtrip(const std::string& payload) {
    const int fd = debug_test_connect();
    if (fd < 0) return "<connect failed>";
    // A long request the server refuses part-way may reset the rest: the
    // refusal read so far is the answer.
    send(fd, payload.data(), payload.size(), MSG_NOSIGNAL);
    return debug_test_read_reply(fd);
}

std::string debug_test_ask(const std::string& body) {
    // The token is appended after the body, so the body must be a non-empty list of fields without
    // outer braces.
    return debug_test_roundtrip("{" + body + ",\"token\":\"" + s_token + "\"}\n");
}

void debug_test_hold(bool hold) {
    s_hold.store(hold);
}

void debug_test_on_emu(const std::function<void()>& fn) {
    std::promise<void> done;
    std::future<void> f = done.get_future();
    {
        std::lock_guard<std::mutex> lock(s_job_mutex);
        // There is one slot, so callers must take turns: a second job would overwrite one still
        // waiting.
        s_job = fn;
        s_job_done = &done;
    }
    f.wait();
}

int debug_test_count(const std::string& text, const std::string& what) {
    int n = 0;
    // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string debug_test_cmd(int id, const std::string& cmd, const std::string& args) {
    return debug_test_ask("\"cmd\":\"" + cmd + "\",\"id\":" + std::to_string(id) + args);
}

std::string debug_test_exported(const std::function<void(FILE*)>& exporter) {
    char* text = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&text, &len);
    exporter(f);
    // The close flushes the stream, and only then are text and len final. The buffer belongs to
    // the caller and is freed after the copy.
    std::fclose(f);
    std::string out(text, len);
    std::free(text);
    return out;
}
