// Minimal defaults for the CD-ROM pieces that are not built yet. Each one keeps the final
// signature so that its real module replaces it here without touching the controller.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_internal.h"

// ---- Reference timing models ---------------------------------------------------------

// Replaced by the reference drive head: natively no head position is tracked.
void source_drive_head_settle() {}

// Replaced by the reference tray model's lid-open notice.
void source_lid_notice_set(int pending) {
    (void)pending;
}

// Replaced by the reference models' snapshot block: no model runs, so there is no block to
// write and any block a snapshot carries is refused.
uint32_t source_snapshot_flags() {
    return 0;
}

void source_snapshot_emit(PstWriter* writer) {
    (void)writer;
}

int source_snapshot_parse(const uint8_t* data, uint32_t length, int apply) {
    (void)data;
    (void)length;
    (void)apply;
    return 0;
}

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

// Replaced by the 65,536-record trace ring. Weak so that a test can record the trace.
__attribute__((weak)) void trace_cdrom(char kind, uint32_t a, uint32_t b, uint8_t c) {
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

// ---- Save states and rewind ----------------------------------------------------------

// Replaced by the save-state slots: slot names carry no disc suffix yet.
extern "C" __attribute__((weak)) void savestate_set_disc_scope(int number) {
    (void)number;
}

// Replaced by rewind: with no snapshot ring there is nothing to drop.
extern "C" __attribute__((weak)) int psx_rewind_discard_history(void) {
    return 0;
}

// Replaced by the save-state menu.
extern "C" __attribute__((weak)) void psx_savestate_menu_note_slots_changed(void) {}
