// The render-command ring and its render thread. The main thread is the
// only producer: it writes variable-length records (16-byte header, payload
// rounded to 16) into a power-of-two byte ring; one render thread executes
// them in order through the client's callback. The graphics context is
// current on exactly one thread at a time and moves through the client's
// context callback (1 take, 0 release). Nothing here knows OpenGL.
#pragma once

#include <stdint.h>

extern "C" {

typedef struct RtConfig {
    uint64_t ring_bytes;  // power of two, at least 1 MiB
    int32_t max_frames_ahead;  // 0 or less: 1
    void (*execute)(void* user, const void* header, const void* payload);
    int (*context)(void* user, int32_t attach);
    void* user;
    uint64_t (*tick)(void* user, uint64_t now_ns);  // next deadline or 0; optional
} RtConfig;

// Header of every record (little-endian). Opcode 0 is internal: a skip
// record (flags 0) or a frame-end marker (flags bit 15).
typedef struct RtRecordHeader {
    uint32_t size;
    uint16_t opcode;
    uint16_t flags;
    uint32_t payload_bytes;
    uint32_t sequence;
} RtRecordHeader;

typedef struct RtStats {
    uint64_t commands, bytes, frames_submitted, frames_done, acquires, releases, oversize_rejections;
    uint64_t frame_waits, space_waits, frame_wait_ns, space_wait_ns, acquire_wait_ns;
    uint64_t render_busy_ns, render_idle_ns, max_occupancy_bytes;
    int32_t max_frames_ahead, running, held;
} RtStats;

typedef struct RtAcquireEvent {
    uint64_t frame, wait_ns;
    const char* reason;
} RtAcquireEvent;

int rt_start(const RtConfig* config);
void rt_stop(void);
int rt_running(void);
int rt_on_render_thread(void);
int rt_held(void);
void* rt_cmd_begin(uint16_t opcode, uint16_t flags, uint32_t payload_bytes);
void rt_cmd_commit(void);
void rt_frame_end(void);
int rt_frames_ahead(void);
void rt_drain(void);
void rt_acquire(const char* reason);
void rt_release(void);
void rt_get_stats(RtStats* out);
int rt_acquire_events(RtAcquireEvent* out, int max);
uint64_t rt_render_idle_ns(void);
uint64_t rt_backpressure_events(void);
uint64_t rt_now_ns(void);
void rt_tick_at(uint64_t deadline_ns);
// Times the producer took the lock (wakes and waits), for the cost checks.
uint64_t rt_lock_acquisitions(void);
// 1 while the render thread sleeps waiting for work.
int rt_consumer_asleep(void);
}

// Test seam: the nanosecond clock (null restores the performance counter).
void rt_set_clock(uint64_t (*now_ns)(void));
