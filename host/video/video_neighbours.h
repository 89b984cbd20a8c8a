// What the picture services ask of their neighbours: the builtin
// enhancements' requests and appliers (mod runtime,
// mods/runtime/mod_host_enh.cpp), the in-game menu's comparison of two video
// settings records.
#pragma once

#include <cstdint>

struct PsxHostVideoSettings;

// The builtin enhancements' request record.
struct PsxHostEnhRequests {
    struct {
        int32_t requested;  // 0/1
        int32_t value;      // 0 "default", else an internal resolution value
    } resolution;
    struct {
        int32_t requested;
        int32_t screen;     // -1 keep; 1 crt, 2 composite, 3 trinitron
        int32_t scanlines;  // -1 keep, 0 off, 1 on
        int32_t strength;   // percent 1..100
    } crt;
    struct {
        int32_t requested;
        int32_t smoothing;  // -1 keep, 0 sharp, 1 smooth
        int32_t texfilter;  // -1 keep, 0 nearest, 1 bilinear, 3 xbr
        int32_t fmv_filter; // -1 keep, 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    } image;
    struct {
        int32_t requested;
    } audio;
    struct {
        int32_t requested;
        int32_t depth;
        int32_t interval;
    } rewind;
};

typedef int (*PsxHostEnhApplier)(void);

extern "C" {
void psx_host_enh_requests(PsxHostEnhRequests* out);
void psx_host_enh_set_live_applier(PsxHostEnhApplier fn);
void psx_host_enh_set_resolution_applier(PsxHostEnhApplier fn);
// Lines a mod asked for through psx_mod_set_internal_resolution; 0 none.
int32_t psx_mod_internal_resolution_request(void);

}
