// The debug server: a loopback listener whose I/O thread "psx-dbg-io" gives
// every connection (up to eight at once) a thread of its own that reads one
// request line within a read deadline, hands it to the emulation thread at
// the next debug_server_poll (one request at a time) and sends the reply
// back. A line longer than kDebugServerRequestMax bytes is refused whole.
// Every request carries the token the server writes to a private file at
// start-up.
#pragma once

#include <cstdint>

struct CPUState;

extern "C" {

inline constexpr int kDebugServerDefaultPort = 4370;
inline constexpr int kDebugServerRequestMax = 8191;

// Command handler: answers only by appending reply lines.
typedef void (*DebugCommandHandler)(int id, const char* line);
struct DebugCommand {
    const char* name;
    DebugCommandHandler handler;  // null: the family is not built yet
};
// The command table, ended by a row whose name is null.
extern const DebugCommand s_commands[];

void debug_server_init(int port);
void debug_server_shutdown(void);
void debug_server_poll(void);
void debug_server_set_cpu(CPUState* cpu);
// How long the I/O thread waits for the emulation thread (30,000 ms) and
// for one reply to leave (15,000 ms); tests shorten them.
void debug_server_set_wait_limits(int busy_wait_ms, int send_limit_ms);
// How long a connection may take to send its whole request line (5,000 ms);
// tests shorten it.
void debug_server_set_read_deadline(int read_deadline_ms);
// How long a connection may send nothing, from its start or its last byte,
// before it is closed with a reply saying so (1,000 ms); tests change it.
void debug_server_set_idle_deadline(int idle_deadline_ms);
// Waits up to `wait_ms` until no connection thread runs; 1 when none does
// (tests that count slots start from none).
int debug_server_wait_connections_closed(int wait_ms);
CPUState* debug_server_cpu(void);
// The server's state: running flag and port.
typedef struct PsxDebugServerStatus {
    int running;
    int port;
} PsxDebugServerStatus;
void debug_server_get_status(PsxDebugServerStatus* out);
int debug_server_last_error(void);
int debug_server_is_connected(void);
uint64_t debug_server_get_tcp_stall_ms(void);
uint64_t debug_server_get_tcp_drops(void);
// The file holding this run's token ("" when the server is not started).
const char* debug_server_token_path(void);

void debug_server_send_line(const char* text);
void debug_server_send_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// {"id":N,"ok":false,"error":"<text>"}
void debug_server_send_error(int id, const char* text);

// The transport's steps one by one, for the request-line fuzz target:
// reading one request line from a connection into `line` (room for
// kDebugServerRequestMax + 2 bytes; 0 a line, 1 closed, 2 too long, 3 not
// complete within the read deadline), the token check (1 when it matches),
// and running a line on the calling thread as the emulation thread's poll
// does, its reply dropped (0 without running it for `quit`, which would end
// the process).
int debug_server_read_line(int fd, char* line);
int debug_server_token_ok(const char* line);
int debug_server_run_line(const char* line);
// The command table's row a line names (null for an unknown name).
const DebugCommand* debug_server_command_for(const char* line);

// Hooks the running system calls; they do nothing.
void debug_server_log_probe(void);

}  // extern "C"
