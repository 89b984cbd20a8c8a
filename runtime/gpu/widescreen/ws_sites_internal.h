// Site records shared by the registry and the evaluators of the widescreen
// engine (files of runtime/gpu/widescreen only).
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_ws_sites.h"

struct WsMaskedRejectSite {
    uint32_t addr, word, mask;
};
struct WsPackedXSite {
    uint32_t addr, word;
};
struct WsKeepSite {
    uint32_t addr, word, forced;
};
struct WsScaleSite {
    uint32_t addr, word, operand;
    int32_t half_extent;
};
struct WsSxySite {
    uint32_t kind;
    uint32_t fold_addr[4], fold_word[4], reg[4];
    uint32_t consumer_addr, consumer_word;
};

struct WsSiteRecords {
    WsMaskedRejectSite masked[kWsSiteCap];
    int32_t masked_n;
    WsPackedXSite packed[kWsSiteCap];
    int32_t packed_n;
    WsKeepSite keep[kWsSiteCap];
    int32_t keep_n;
    WsScaleSite scale[kWsSiteCap];
    int32_t scale_n;
    WsSxySite sxy[64];
    int32_t margin_override = -1;
    int32_t guard_pixels, activation_guard_pixels;
};
extern WsSiteRecords g_ws_sites;

// Whether a file's site families that interpreted code asks by PC hold any
// site (the interpreter's gate, see psx_ws_interp_sites_any).
bool ws_cone_sites_any();
bool ws_cull_sites_any();
bool ws_backdrop_sites_any();
