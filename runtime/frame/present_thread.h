// The present thread: the producer draws each frame into one of 2-4 images,
// submits it with a token and gets the next free image at once; the thread
// shows submitted images in order through the client's callbacks. Nothing
// here knows OpenGL (the renderer passes fence syncs as tokens and results).
#pragma once

#include <stdint.h>

extern "C" {

typedef struct PtConfig {
    int32_t images;  // 2..4
    int (*context)(void* user, int32_t attach);  // non-zero on success
    uint64_t (*present)(void* user, int32_t image, uint64_t token);
    void (*dispose)(void* user, uint64_t result);  // optional
    void* user;
} PtConfig;

typedef struct PtStats {
    uint64_t submits, presents, waits, wait_ns, present_ns_total, present_ns_max;
    int32_t images, max_queue;
} PtStats;

int pt_start(const PtConfig* config);
// 1 when it stopped a running thread (queued images presented first).
int pt_stop(void);
int pt_running(void);
int pt_current(void);
// Queues the current image; returns the new current image or -1. *result
// receives the new image's last present result (0 none); *wait_ns the time
// spent waiting for a free image.
int pt_submit(uint64_t token, uint64_t* result, uint64_t* wait_ns);
void pt_drain(void);
void pt_get_stats(PtStats* out);
}
