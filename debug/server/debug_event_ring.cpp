/*
 * Carries out the event ring commands: clearing it, returning its newest events in a reply, and
 * writing it to a file. The event ring itself formats the events; this code sizes the buffers,
 * applies the output path rules and reports the result.
 */
#include "debug/server/debug_event_ring.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_out_path.h"
#include "debug/server/debug_server.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kTailDefault = 64;
constexpr int kTailMax = 4000;
constexpr int kTailBytesPerEvent = 256;
constexpr size_t kPathMax = 255;

}  // namespace

extern "C" {

int event_ring_dump_file(const char* path) {
    const int fd = debug_out_open(path ? path : "event_ring.json", nullptr);
    if (fd < 0) return -1;
    // On success the stream owns the descriptor and fclose closes it; it needs its own close just
    // when fdopen fails.
    FILE* file = fdopen(fd, "w");
    if (file == nullptr) {
        close(fd);
        return -1;
    }
    const int written = event_ring_dump_stream(file);
    // Buffered data may first reach the file here, so a failed close counts as a failed dump.
    if (fclose(file) != 0) return -1;
    return written;
}

void handle_event_ring_clear(int id, const char*) {
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}", id);
}

void handle_event_ring_tail(int id, const char* line) {
    int n = json_get_int(line, "n", kTailDefault);
    // Out-of-range requests are clamped, not refused: 0 becomes 1 and 5000 becomes 4000.
    n = n <= 0 ? 1 : n > kTailMax ? kTailMax : n;
    // Allows 256 bytes an event plus two spare events: the default 64 gives 16896 bytes.
    const size_t ring_size = static_cast<size_t>(n + 2) * kTailBytesPerEvent;
    std::unique_ptr<char, decltype(&free)> ring(static_cast<char*>(malloc(ring_size)), &free);
    std::unique_ptr<char, decltype(&free)> reply(static_cast<char*>(malloc(ring_size + 64)), &free);
    if (!ring || !reply) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    event_ring_dump_json(ring.get(), static_cast<int>(ring_size), n);
    snprintf(reply.get(), ring_size + 64, "{\"id\":%d,\"ok\":true,\"ring\":%s}", id, ring.get());
    debug_server_send_line(reply.get());
}

void handle_event_ring_dump(int id, const char* line) {
    char path[kPathMax + 1];
    if (json_get_str(line, "path", path, sizeof(path)) == nullptr) snprintf(path, sizeof(path), "event_ring.json");
    // Tested here as well because event_ring_dump_file returns a bare -1, which could not tell a
    // refused path from a failed open.
    if (!debug_out_path_allowed(path)) {
        debug_server_send_error(id, kDebugPathRefused);
        return;
    }
    const int written = event_ring_dump_file(path);
    if (written < 0) {
        debug_server_send_error(id, "event_ring file open failed");
        return;
    }
    // Twice the longest path, for a path where each character is escaped to two.
    char escaped[2 * kPathMax + 8];
    json_escape_string(escaped, sizeof(escaped), path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, escaped, written);
}

}  // extern "C"
