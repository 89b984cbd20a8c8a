// The console state's shared layout: the section names, the layout cookie
// that ties a state to this build, and the VRAM mirror.
#include "runtime/state/boot_state_format.h"

#include <stdlib.h>
#include <string.h>

#include "runtime/include/psx_memory.h"
#include "runtime/machine/mod_memory.h"
#include "runtime/machine/models/raster_clock.h"
#include "runtime/state/boot_state_internal.h"
#include "runtime/state/state_neighbours.h"

using namespace boot_state_format;

namespace {

// The build identity the layout cookie starts from; its first eight hex
// digits are the starting value.
constexpr const char kBuildIdentity[] = "51564c5231370025976cef21000000130000001100000012424f4f5453544154";

// FNV-1a over the bytes up to the terminator: XOR with the byte first, then a multiply by the
// 32-bit prime, wrapping modulo 2^32. Reading through unsigned char keeps bytes above 127 from
// being sign-extended into the upper bits of the hash.
uint32_t fnv1a(const char* text) {
    uint32_t h = 2166136261u;
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) h = (h ^ *p) * 16777619u;
    return h;
}

}  // namespace

namespace boot_state_format {

// The VRAM mirror raw saves copy from (dirty rows only) and loads refresh.
uint16_t* s_vram_mirror = nullptr;
int s_vram_mirror_valid = 0;

uint16_t* vram_mirror() {
    // A failed allocation leaves the pointer null, so the next call tries again. A fresh buffer is
    // zeroed and does not mirror anything yet; s_vram_mirror_valid tells whether its contents
    // count.
    if (!s_vram_mirror) s_vram_mirror = (uint16_t*)calloc(1, kBootStateVramBytes);
    return s_vram_mirror;
}

bool raster_profile_active() {
    return interrupts_raster_comparison_active() || source_gpu_runtime_active();
}

const char* section_name(uint32_t id) {
    static const char* const names[BS_SEC_CHECKSUMS + 1] = {nullptr,        "CPU",          "RAM",
                                                            "SCRATCHPAD",   "IRQ",          "TIMERS",
                                                            "CYCLES",       "GPU",          "VRAM",
                                                            "SPU",          "SPU_RAM",      "CDROM",
                                                            "DMA",          "SIO",          "DIRTY_BITMAP",
                                                            "MDEC",         "ICACHE",       "MOD_MEMORY",
                                                            "GAME_STARTED", "CYCLE_SCALE",  nullptr,
                                                            "SPU_CD",       "MOD_SNAPSHOT", "CHECKPOINT",
                                                            "SCHEDULER",    nullptr,        "MEMORY_CONTROL",
                                                            "RASTER",       "SERVICE",      "TIMERS_SRC",
                                                            "DMA_SRC",      "IRQ_TIMING",   "CHECKSUMS"};
    // Ids 0, 20 and 25 have null entries and ids past BS_SEC_CHECKSUMS have none, so a caller can
    // pass an id straight from a damaged blob and still get a printable string.
    const char* name = id <= BS_SEC_CHECKSUMS ? names[id] : nullptr;
    return name ? name : "unassigned";
}

}  // namespace boot_state_format

extern "C" {

uint32_t boot_state_layout_cookie(void) {
    char first[9];
    memcpy(first, kBuildIdentity, 8);
    // Without the terminator strtoul would run on past the eight digits, which are exactly what 32
    // bits hold.
    first[8] = '\0';
    uint32_t cookie = (uint32_t)strtoul(first, nullptr, 16);
    // The parts are mixed with XOR so that one can be taken out again by XORing it a second time.
    // boot_state_check_buffer relies on this for the mod snapshot part and the RAM size part.
    cookie ^= psx_mod_memory_layout_cookie() ^ psx_mod_snapshot_layout_cookie();
    if (psx_ram_8mb_active()) cookie ^= kBootStateRam8MibCookie;
    const char* pad = getenv("PSX_INPUT_ROUTE_PAD_COMMAND_MODEL");
    // An unset and an empty variable give the same cookie; another value ties the state to that
    // value.
    if (pad && *pad) cookie ^= fnv1a(pad);
    return cookie;
}

const char* boot_state_section_name(uint32_t id) {
    return section_name(id);
}

int boot_state_raster_section_active(void) {
    return raster_profile_active() ? 1 : 0;
}

}  // extern "C"
