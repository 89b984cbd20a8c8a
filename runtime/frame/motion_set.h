// Motion sets: the guest objects that carry a scene's motion (matrices,
// positions, angles, scalars), captured over two successive guest frames,
// paired, checked for plausibility, and blended at a fraction between the
// previous and the current frame, either written back into guest memory or
// handed to the caller. Rotations blend as quaternions, the rest linearly.
// Main thread only; no state besides the sets the caller creates.
#pragma once

#include <stdint.h>

extern "C" {

// Entry kinds (the guest object read and written back).
enum : uint8_t {
    kMotionMatrix = 1,          // rotation + translation, both blended
    kMotionTranslation = 2,     // a matrix whose translation alone is blended
    kMotionVector32 = 3,        // three int32
    kMotionVector16 = 4,        // three int16
    kMotionAngles = 5,          // three int16 angles, 4096 units per turn
    kMotionScalar = 6,          // one int32
    kMotionRotation = 7,        // nine int16 rotation elements
};

// The guest matrix layout: nine 4.12 rotation elements in rows, two bytes
// of padding, then the translation.
struct MotionMatrix {
    int16_t r[9];
    uint16_t pad;
    int32_t t[3];
};
static_assert(sizeof(MotionMatrix) == 32, "guest matrix layout");

struct MotionEntry {
    uint32_t address;
    uint32_t key;
    uint32_t sequence;
    uint8_t kind;
    int32_t v[12];
};

struct MotionSet;

struct MotionLimits {
    double max_move;   // guest units per frame; <= 0 unlimited
    double max_angle;  // radians; <= 0 the default
};

struct MotionPrepareStats {
    uint32_t entries;
    uint32_t matched;
    uint32_t rejected;
    uint32_t unmatched;
    uint32_t gap;
};

MotionSet* psx_motion_set_create(uint32_t capacity);
void psx_motion_set_destroy(MotionSet* set);
void psx_motion_invalidate(MotionSet* set);
void psx_motion_begin(MotionSet* set, uint32_t frame);
int psx_motion_track(MotionSet* set, uint8_t kind, uint32_t address, uint32_t key);
int psx_motion_prepare(MotionSet* set, const MotionLimits* limits, MotionPrepareStats* stats);
void psx_motion_apply(MotionSet* set, double t);
// out: a MotionMatrix for kinds 1, 2 and 7 (padding untouched), one int32
// for kind 6, three int32 otherwise.
int psx_motion_blend_at(MotionSet* set, uint8_t kind, uint32_t address, double t, void* out);
int psx_motion_blend_matrix(const MotionMatrix* a, const MotionMatrix* b, double t, double max_angle,
                            MotionMatrix* out);
void psx_motion_read_matrix(uint32_t address, MotionMatrix* out);
void psx_motion_write_matrix(uint32_t address, const MotionMatrix* matrix, int rotation_too);
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c);

}  // extern "C"
