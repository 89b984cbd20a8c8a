// Minimal defaults for the CD-ROM pieces that are not built yet. Each one keeps the final
// signature so that its real module replaces it here without touching the controller.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_internal.h"

// ---- XA-ADPCM and CD-DA streaming ----------------------------------------------------

// Replaced by the XA decoder: until then no sector is taken as audio, so every XA sector
// reaches the guest as data (or is dropped by the filter rule of the read stream).
int maybe_deliver_xa_audio(const uint8_t* raw, int32_t lba, const uint8_t* header) {
    (void)raw;
    (void)lba;
    (void)header;
    return 0;
}

// Replaced by CD-DA playback: until then Play sets the state but no audio sector moves.
void process_cdda_stream(uint32_t cycles) {
    (void)cycles;
}

// ---- Load acceleration: warm routes --------------------------------------------------

// Replaced by the warm-route registry: no route is ever registered, so none is active.
int warm_route_active() {
    return 0;
}

// Replaced by the warm-route registry: the step of an invalid route index (rate 32).
int32_t warm_route_step_cycles() {
    return kNtscFrameCycles / 32;
}

// Replaced by the warm-route registry: the rate of an invalid route index.
uint32_t warm_route_rate() {
    return uint32_t(g_instant_max_per_frame);
}

// Replaced by the warm-route registry: Setloc targets are matched against the routes.
void warm_route_on_setloc(int32_t lba) {
    (void)lba;
}

// Replaced by the warm-route registry: counts sectors delivered under a route.
void warm_route_note_sector() {}

// Replaced by the warm-route registry: counts the cycles a route waited for its consumer.
void warm_route_note_consumer_wait(uint32_t cycles) {
    (void)cycles;
}

// Replaced by the warm-route registry: empties the registry and its tracking.
void warm_route_clear() {}

// ---- Reference timing models ---------------------------------------------------------

// Replaced by the reference command executor: natively it declines every command.
int source_exec_command(uint8_t cmd) {
    (void)cmd;
    return 0;
}

namespace {

bool unset_or_empty(const char* v) {
    return v == nullptr || v[0] == '\0';
}

bool plain_model_native(const char* v) {
    return unset_or_empty(v) || std::strcmp(v, "default") == 0;
}

[[noreturn]] void refuse_switch(const char* name, const char* value) {
    std::fprintf(stderr, "[CDROM] Unsupported %s=%s\n", name, value);
    std::fflush(stderr);
    std::exit(2);
}

}  // namespace

// Replaced by the reference models' switch evaluation: until the models exist, any value
// that would turn one on is refused. Read on every call, as the models are chosen per init.
void cdrom_read_model_switches() {
    static const char* const kPlainModels[] = {"PSX_CD_FIRMWARE_MODEL", "PSX_CD_XA_EOF_MODEL",
                                               "PSX_CD_COLD_STATUS_MODEL", "PSX_CD_TOC_SEEK_MODEL",
                                               "PSX_CD_EXPLICIT_SEEK_MODEL"};
    for (const char* name : kPlainModels) {
        const char* v = std::getenv(name);
        if (!plain_model_native(v)) refuse_switch(name, v);
    }
    static const char* const kEmptyOnly[] = {"PSX_CD_SOURCE_CLOCK_TAPE", "PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION",
                                             "PSX_CD_DRIVE_MODEL", "PSX_CD_INIT_DRAW_ORDER",
                                             "PSX_CD_CDDA_MODEL"};
    for (const char* name : kEmptyOnly) {
        const char* v = std::getenv(name);
        if (!unset_or_empty(v)) refuse_switch(name, v);
    }
    const char* read_start = std::getenv("PSX_CD_READ_START_MODEL");
    if (read_start && std::strcmp(read_start, "octoshock-2.2.2-pipeline") == 0) {
        refuse_switch("PSX_CD_READ_START_MODEL", read_start);
    }
    const char* dma = std::getenv("PSX_CD_DMA_MODEL");
    if (dma && std::strcmp(dma, "octoshock-2.2.2") == 0) refuse_switch("PSX_CD_DMA_MODEL", dma);
    // PSX_CD_TRAY_MODEL only acts together with a drive model, which is refused above.
}

// Replaced by the CD bisect diagnostic's command log.
void cd_bisect_cmd_log(const char* kind, uint8_t cmd, const uint8_t* params, int32_t count) {
    (void)kind;
    (void)cmd;
    (void)params;
    (void)count;
}

// ---- Diagnostics: trace and histories ------------------------------------------------

// Replaced by the 65,536-record trace ring.
void trace_cdrom(char kind, uint32_t a, uint32_t b, uint8_t c) {
    (void)kind;
    (void)a;
    (void)b;
    (void)c;
}

// Replaced by the 8,192-record command history ring.
void record_command_history(uint8_t kind, uint8_t cmd, const uint8_t* params, int32_t count) {
    (void)kind;
    (void)cmd;
    (void)params;
    (void)count;
}

// Replaced by the 8,192-record sector history ring.
void record_sector_history(int32_t block, int32_t size, uint8_t mode, uint8_t raw_flag, const uint8_t* data,
                           const CdSectorHeaderRecord* header) {
    (void)block;
    (void)size;
    (void)mode;
    (void)raw_flag;
    (void)data;
    (void)header;
}

// Replaced by the diagnostics rings: each empties its ring and zeroes its counter.
extern "C" void cdrom_debug_clear_trace(void) {}
extern "C" void cdrom_debug_clear_command_history(void) {}
extern "C" void cdrom_debug_clear_sector_history(void) {}
