/*
 * One process-wide replay state is filled by debug_update_replay_begin and consulted at each poll
 * of port 0. A poll reads the gate word from guest RAM, lets a decision scheduled for the current
 * frame override it, logs the result and answers -1; until begin succeeds, the pad's word passes
 * through unchanged. The poll and the watchdog report trouble through update_fail, which leaves by
 * debug_route_exit with code 4. The state has no lock, so all callers must share one thread.
 */
#include "debug/server/debug_update_replay.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// The frame counter and guest RAM belong to the program; a device test that
// links the serial port without them never switches the replay on.
extern "C" {
extern uint64_t s_frame_count;
uint8_t* memory_get_ram_ptr(void);
}
#pragma weak s_frame_count
#pragma weak memory_get_ram_ptr

namespace {

// The 16-bit form of the -1 that the poll returns, used so the log shows the word as it is sent.
constexpr uint16_t kNeutral = 0xFFFF;

struct Replay {
    bool enabled = false;
    uint32_t cfg[12] = {};
    std::vector<uint16_t> words;  // W: the route's word per source frame
    uint32_t n = 0;
    uint32_t accepted = 0;  // A: nothing advances it in this system
    std::vector<uint8_t> contexts;
    bool raw_mask_set = false;
    uint16_t raw_mask = 0;
    bool predictor = false;
    bool refresh_guard = false;
    // Parallel arrays: entry i of both describes one decision, and only the first decision_count
    // entries are read.
    uint32_t decision_frames[kUpdateDecisionsMax] = {};
    uint32_t decision_open[kUpdateDecisionsMax] = {};
    uint32_t decision_count = 0;
    std::FILE* log = nullptr;
    std::FILE* (*open_output)(const char*) = nullptr;
    int (*dump_watched)(std::FILE*, const uint32_t*, unsigned) = nullptr;
};

Replay s_update;
// These two flags sit outside Replay, so the fresh state assigned by begin does not clear them.
bool s_exit_path = false;
bool s_failing = false;

// The counter is a weak symbol whose address is null when nobody defines it, so the address is
// tested before the value is read.
uint64_t frame_now() {
    return &s_frame_count ? s_frame_count : 0;
}

// Joins four bytes, lowest first: 01 02 00 00 gives 513. cfg[3] is an offset from the RAM base and
// must leave four readable bytes. Without RAM the result is 0, which the poll takes as open.
uint32_t gate_word() {
    const uint8_t* ram = memory_get_ram_ptr ? memory_get_ram_ptr() : nullptr;
    if (!ram) return 0;
    const uint8_t* p = ram + s_update.cfg[3];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The first decision scheduled for this frame: its open value, or -1.
int32_t decision_for(uint64_t frame) {
    for (uint32_t i = 0; i < s_update.decision_count; ++i)
        if (s_update.decision_frames[i] == frame) return static_cast<int32_t>(s_update.decision_open[i]);
    return -1;
}

// Without a dump callback the file is still created, but stays empty.
void write_failure_access() {
    if (!s_update.open_output) return;
    std::FILE* f = s_update.open_output("update-failure-access.jsonl");
    if (!f) return;
    const uint32_t addrs[4] = {s_update.cfg[0], s_update.cfg[3], s_update.cfg[4], s_update.cfg[5]};
    if (s_update.dump_watched) s_update.dump_watched(f, addrs, 4);
    std::fclose(f);
}

}  // namespace

extern "C" {

void debug_route_mark_exit_path(void) {
    s_exit_path = true;
}

// The flush comes first because _exit does not write out stdio buffers.
void debug_route_exit(int code) {
    std::fflush(nullptr);
    if (s_exit_path) _exit(code);
    std::exit(code);
}

// Every check precedes the first write, so a refused setup leaves the current state alone and the
// log with the caller.
int debug_update_replay_begin(const DebugUpdateSetup* setup) {
    if (!setup || !setup->words || setup->n == 0 || !setup->log || setup->decision_count > kUpdateDecisionsMax)
        return 0;
    Replay& r = s_update;
    r = Replay{};
    std::memcpy(r.cfg, setup->cfg, sizeof r.cfg);
    r.words.assign(setup->words, setup->words + setup->n);
    r.n = setup->n;
    if (setup->contexts) r.contexts.assign(setup->contexts, setup->contexts + setup->n);
    r.raw_mask_set = setup->raw_mask_set != 0;
    r.raw_mask = setup->raw_mask;
    r.predictor = setup->predictor != 0;
    r.refresh_guard = setup->refresh_guard != 0;
    r.decision_count = setup->decision_count;
    std::memcpy(r.decision_frames, setup->decision_frames, sizeof r.decision_frames);
    std::memcpy(r.decision_open, setup->decision_open, sizeof r.decision_open);
    r.log = setup->log;
    r.open_output = setup->open_output;
    r.dump_watched = setup->dump_watched;
    r.enabled = true;
    return 1;
}

int debug_update_replay_enabled(void) {
    return s_update.enabled ? 1 : 0;
}

// Both limits are inclusive: with cfg[7] at 100 and cfg[8] higher, frame 100 passes and frame 101
// fails.
void debug_update_replay_watchdog(void) {
    if (!s_update.enabled || s_update.accepted >= s_update.n) return;
    const uint64_t frame = frame_now();
    if (frame > s_update.cfg[7] || frame > s_update.cfg[8]) update_fail("accepted-update watchdog");
}

int debug_server_update_poll(int port, int word, int pad_type) {
    if (!s_update.enabled || port != 0) return word;
    if (pad_type != 0) update_fail("non-digital P1 poll");
    const uint32_t gate = gate_word();
    const uint64_t frame = frame_now();
    // The acceptance half is never armed here, so a set gate always reads as closed.
    int32_t open = gate == 0 ? 1 : 0;
    // A decision beats the gate: gate 5 alone gives 0, a scheduled 1 makes it 1, and a scheduled 2
    // ends the run. The value reaches only the log, not the returned word.
    const int32_t decided = decision_for(frame);
    if (decided >= 0) open = decided;
    if (open >= 2) update_fail("poll/acceptance phase mismatch");
    std::FILE* log = s_update.log;
    std::fprintf(log, "{\"kind\":\"poll\",\"frame\":%llu,\"accepted\":%u,\"gate\":%u,\"word\":%u}\n",
                 static_cast<unsigned long long>(frame), s_update.accepted, gate, unsigned{kNeutral});
    if (decided >= 0)
        std::fprintf(log, "{\"kind\":\"measured_decision\",\"frame\":%llu,\"open\":%d}\n",
                     static_cast<unsigned long long>(frame), open);
    // Flushing at each poll keeps the log complete up to the last poll if the process dies, and
    // reveals a write error at once.
    if (std::fflush(log) != 0 || std::ferror(log)) update_fail("log flush");
    return -1;
}

void update_fail(const char* reason) {
    // Set before any output, so a failure raised inside the callbacks skips straight to the
    // message and the exit instead of recursing.
    if (!s_failing) {
        s_failing = true;
        if (s_update.log) {
            std::fprintf(s_update.log, "{\"kind\":\"failure\",\"frame\":%llu,\"accepted\":%u,\"reason\":\"%s\"}\n",
                         static_cast<unsigned long long>(frame_now()), s_update.accepted, reason);
            std::fflush(s_update.log);
            write_failure_access();
        }
    }
    std::fprintf(stderr, "accepted-update replay failed: %s\n", reason);
    debug_route_exit(4);
}

void debug_update_replay_reset_for_tests(void) {
    // Closed before the assignment below, which drops the only pointer kept here.
    if (s_update.log) std::fclose(s_update.log);
    s_update = Replay{};
    s_exit_path = false;
    s_failing = false;
}

}  // extern "C"
