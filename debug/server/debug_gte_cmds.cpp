/*
 * Answers debug-client requests about the geometry coprocessor, each with a single JSON line. The
 * register request formats straight from the CPU record into a stack buffer. The four ring
 * requests share one path: clamp the window argument, size two heap buffers from it, let the GTE
 * module print its records into the first, then wrap that text in the reply envelope in the
 * second. A failed allocation ends the request with an error reply.
 */
#include "debug/server/debug_gte_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/gte/gte_hooks.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Shared by 64 register words and the fixed text, so a word has a little under 32 bytes.
constexpr size_t kStateRoom = 2048;

// The buffers come from malloc, so they have to be released with free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

// The fallback passes through the same clamp as a value sent by the client.
int clamped(const char* line, const char* key, int fallback, int lo, int hi) {
    return std::clamp(json_get_int(line, key, fallback), lo, hi);
}

// The dump buffer and the reply buffer `extra` bytes larger; false (both
// released, "oom" sent) when either cannot be had.
bool take_buffers(int id, size_t dump_size, size_t extra, Buffer* dump, Buffer* reply) {
    // The reply repeats the whole dump, so `extra` only has to cover the envelope around it.
    dump->reset(static_cast<char*>(std::malloc(dump_size)));
    reply->reset(static_cast<char*>(std::malloc(dump_size + extra)));
    if (*dump && *reply) {
        // An empty string up front keeps the later %s valid even if the dump writes nothing.
        dump->get()[0] = 0;
        return true;
    }
    dump->reset();
    reply->reset();
    debug_server_send_error(id, "oom");
    return false;
}

}  // namespace

extern "C" {

void handle_gte_state(int id, const char*) {
    const CPUState* cpu = debug_server_cpu();
    if (!cpu) return debug_server_send_error(id, "no cpu");
    char out[kStateRoom];
    size_t pos = 0;
    json_appendf(out, sizeof out, &pos, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":", id,
                 static_cast<unsigned long long>(gte_get_exec_count()));
    append_word_array(out, sizeof out, &pos, cpu->gte_ctrl, 32);
    json_appendf(out, sizeof out, &pos, ",\"gte_data\":");
    append_word_array(out, sizeof out, &pos, cpu->gte_data, 32);
    json_appendf(out, sizeof out, &pos, "}");
    debug_server_send_line(out);
}

// The GTE module's dumps take only the buffer: the window arguments are read
// and clamped here, size the buffer and are echoed where the reply names them.
void handle_gte_ring_dump(int id, const char* line) {
    const int count = clamped(line, "count", 64, 1, 4096);
    // Budgets 720 bytes a record: the default 64 gives a 46336-byte dump buffer and a 46592-byte
    // reply.
    const size_t size = static_cast<size_t>(count) * 720 + 256;
    Buffer dump, reply;
    if (!take_buffers(id, size, 256, &dump, &reply)) return;
    const int emitted = gte_rtp_ring_dump_json(dump.get(), static_cast<uint32_t>(size));
    size_t pos = 0;
    json_appendf(reply.get(), size + 256, &pos,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
                 static_cast<unsigned long long>(gte_rtp_ring_total()), emitted, dump.get());
    debug_server_send_line(reply.get());
}

void handle_gte_intpl_dump(int id, const char* line) {
    const int count = clamped(line, "count", 64, 1, 512);
    const int offset = std::max(0, json_get_int(line, "offset", 0));
    // Budgets 420 bytes a record, so the largest count, 512, needs 215296 bytes.
    const size_t size = static_cast<size_t>(count) * 420 + 256;
    Buffer dump, reply;
    if (!take_buffers(id, size, 256, &dump, &reply)) return;
    const int emitted = gte_intpl_ring_dump_json(dump.get(), static_cast<uint32_t>(size));
    size_t pos = 0;
    json_appendf(reply.get(), size + 256, &pos,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,\"entries\":[%s]}", id,
                 static_cast<unsigned long long>(gte_intpl_ring_total()), emitted, offset, dump.get());
    debug_server_send_line(reply.get());
}

void handle_gte_latch_dump(int id, const char* line) {
    const int count = clamped(line, "count", 64, 1, 256);
    const size_t size = static_cast<size_t>(count) * 720 + 256;
    Buffer dump, reply;
    // 128 extra bytes suffice: the fixed text is 56 characters, and two ints and a 64-bit total
    // add at most 42.
    if (!take_buffers(id, size, 128, &dump, &reply)) return;
    const int emitted = gte_latch_dump_json(dump.get(), static_cast<uint32_t>(size));
    size_t pos = 0;
    json_appendf(reply.get(), size + 128, &pos,
                 "{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
                 static_cast<unsigned long long>(gte_latch_total()), emitted, dump.get());
    debug_server_send_line(reply.get());
}

void handle_gte_frame_stats(int id, const char* line) {
    const int frames = clamped(line, "frames", 120, 1, 512);
    // One frame is budgeted at 96 bytes, so the default 120 frames take 11776.
    const size_t size = static_cast<size_t>(frames) * 96 + 256;
    Buffer dump, reply;
    if (!take_buffers(id, size, 128, &dump, &reply)) return;
    const int emitted = gte_fstat_dump_json(dump.get(), static_cast<uint32_t>(size));
    size_t pos = 0;
    // The array is keyed "frames" here, not "entries", and no running total is sent.
    json_appendf(reply.get(), size + 128, &pos, "{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id,
                 emitted, dump.get());
    debug_server_send_line(reply.get());
}

}  // extern "C"
