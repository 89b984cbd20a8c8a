// Reference timing models: switch evaluation, the clock tape and its draws, the reference
// seek rule, the drive-head model, the command pipeline under the clock and the drive reset.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_file.h"
#include "runtime/devices/cdrom/cdrom_source.h"
#include "runtime/devices/digest.h"

CdSourceState g_src;

namespace {

constexpr char kTapeMagic[16] = {'P', 'S', 'X', '-', 'C', 'D', '-', 'R', 'N', 'G', '1', 0, 0, 0, 0, 0};
// Ceiling for computed times, so that they fit the int32_t results.
constexpr int64_t kMaxCycles = 0x7FFFFFFF;
constexpr int64_t kSpinUp = 33868800;
constexpr int64_t kSeekFloor = 20000;
constexpr int64_t kLongSeekSectors = 2250;
constexpr int64_t kLongSeekExtra = 10160640;
constexpr int64_t kPausedSingle = 2475904;
constexpr int64_t kPausedDouble = 1237952;
constexpr int64_t kNearSingle = 1806336;
constexpr int64_t kNearDouble = 903168;
constexpr int32_t kLowestSector = -150;
constexpr uint64_t kCommandLatency = 12315;
constexpr uint64_t kArgumentStep = 1815;
constexpr uint64_t kExecuteStep = 8500;
constexpr uint64_t kReadyAfterAck = 2000;

bool unset_or_empty(const char* v) {
    return v == nullptr || v[0] == '\0';
}

bool is(const char* v, const char* text) {
    return v != nullptr && std::strcmp(v, text) == 0;
}

[[noreturn]] void refuse_value(const char* name, const char* value) {
    std::fprintf(stderr, "[CDROM] Unsupported %s=%s\n", name, value);
    std::fflush(stderr);
    std::exit(2);
}

// Unset, empty or "default" gives 0 and the one supported name gives 1. Other text ends the
// process, so a mistyped switch cannot silently select the default.
uint32_t plain_model(const char* name) {
    const char* v = std::getenv(name);
    if (unset_or_empty(v) || is(v, "default")) return 0;
    if (is(v, "octoshock-2.2.2")) return 1;
    refuse_value(name, v);
}

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// SHA-256 of a tape's header and first `count` words as the file holds them (little-endian).
void tape_digest(const uint8_t* header, const uint32_t* words, uint32_t count, uint8_t out[32]) {
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, header, kTapeHeaderBytes);
    // The chunk size is a multiple of four, so whole words fill it exactly. Going through put_u32
    // makes the digest independent of the host's byte order.
    uint8_t chunk[4096];
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        put_u32(chunk + used, words[i]);
        used += 4;
        if (used == sizeof chunk) {
            psx_sha256_update(&ctx, chunk, used);
            used = 0;
        }
    }
    psx_sha256_update(&ctx, chunk, used);
    psx_sha256_final(&ctx, out);
}

// Reads the whole tape into `words` (little-endian on disk); false on any
// fault. Only a regular file is opened (a FIFO is never waited on), and its
// size is checked against the header before anything is allocated: no byte
// short, none over.
bool read_tape_file(const char* path, uint8_t* header, uint32_t** words, uint32_t* count) {
    uint64_t size = 0;
    const int fd = plat_open_regular_file(path, &size, nullptr);
    if (fd < 0) return false;
    bool ok = size >= kTapeHeaderBytes && plat_read_exact(fd, 0, header, kTapeHeaderBytes) &&
              std::memcmp(header, kTapeMagic, 16) == 0;
    const uint32_t n = ok ? get_u32(header + 16) : 0;
    // The count is bounded before it sizes the allocation, and the file length must match it
    // exactly: 3 words need 20 + 12 = 32 bytes.
    ok = ok && n >= 1 && n <= kTapeMaxWords && size == kTapeHeaderBytes + uint64_t(n) * 4;
    uint32_t* buffer = ok ? static_cast<uint32_t*>(std::malloc(size_t(n) * 4)) : nullptr;
    ok = ok && buffer && plat_read_exact(fd, kTapeHeaderBytes, buffer, size_t(n) * 4);
    ::close(fd);
    if (!ok) {
        std::free(buffer);
        return false;
    }
    // Converts in place from file order to host order; each word is read in full before it is
    // overwritten.
    for (uint32_t i = 0; i < n; ++i) buffer[i] = get_u32(reinterpret_cast<const uint8_t*>(buffer + i));
    *words = buffer;
    *count = n;
    return true;
}

// Returns the clock to its off state and frees the previous tape, so the switches can be read
// again without leaking it. Phase -1 means no stage of a command has begun.
void reset_clock() {
    cd_tape_free(&g_src.s_source_clock_tape);
    g_src.s_source_clock = 0;
    g_src.s_source_command_due = g_src.s_source_ready_due = g_src.s_source_reset_due = 0;
    g_src.s_source_clock_calls = 0;
    g_src.s_source_command_phase = -1;
    g_src.s_source_args_remaining = 0;
}

void load_clock_tape() {
    const char* path = std::getenv("PSX_CD_SOURCE_CLOCK_TAPE");
    if (unset_or_empty(path)) return;
    // Relies on the seek switches having been read already. The tape is not opened unless both
    // seek models and the pipeline are selected.
    const bool models = g_src.s_source_explicit_seek_model && g_src.s_source_toc_seek_model &&
                        is(std::getenv("PSX_CD_READ_START_MODEL"), "octoshock-2.2.2-pipeline");
    if (!models || !cd_tape_load(&g_src.s_source_clock_tape, path))
        source_refuse("[CDROM] Source clock needs a valid tape, source seek models and source pipeline\n");
    g_src.s_source_clock = 1;
}

void load_tape_extension() {
    const char* path = std::getenv("PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION");
    if (unset_or_empty(path)) return;
    CdClockTape& loaded = g_src.s_source_clock_tape;
    // Must start zeroed, because cd_tape_load frees whatever `words` points to.
    CdClockTape ext{};
    // The extension must be strictly longer, and its first loaded.count words must hash to the
    // loaded tape's identity. Draws already made would therefore have been the same on the longer
    // tape.
    const bool ok = g_src.s_source_clock && cd_tape_load(&ext, path) && ext.count > loaded.count &&
                    cd_tape_identity_matches(&ext, loaded.identity, loaded.count, loaded.cursor);
    if (!ok) {
        cd_tape_free(&ext);
        source_refuse("[CDROM] Source clock extension must preserve the entire original tape prefix\n");
    }
    // Keeps the read position so that the next draw continues where the shorter tape stood. The
    // struct copy then hands the buffer to `loaded`, so `ext` must not be freed afterwards.
    ext.cursor = loaded.cursor;
    cd_tape_free(&loaded);
    loaded = ext;
}

void read_drive_model() {
    // Cleared before the variable is looked at, since an unset one returns early and must leave
    // the drive models off.
    g_src.s_nymashock_drive = 0;
    g_src.s_cd_reset_seek_draw_first = 0;
    s_cd_262_lid_status = s_cd_242_lid_model = s_cd_27_lid_model = 0;
    const char* v = std::getenv("PSX_CD_DRIVE_MODEL");
    if (unset_or_empty(v)) return;
    const bool octo = is(v, "octoshock-2.7") || is(v, "octoshock-2.4.2") || is(v, "octoshock-2.6.2");
    const bool nyma = is(v, "nymashock-1.29.0") || is(v, "nymashock-1.32.1");
    if (!octo && !nyma) refuse_value("PSX_CD_DRIVE_MODEL", v);
    if (!g_src.s_source_clock) source_refuse("[CDROM] PSX_CD_DRIVE_MODEL needs the source clock tape\n");
    g_src.s_nymashock_drive = 1;
    g_src.s_cd_reset_seek_draw_first = octo ? 1 : 0;
    s_cd_262_lid_status = is(v, "octoshock-2.6.2") ? 1 : 0;
    s_cd_242_lid_model = is(v, "octoshock-2.4.2") ? 1 : 0;
    s_cd_27_lid_model = is(v, "octoshock-2.7") ? 1 : 0;
}

// Overrides the draw order that read_drive_model derived from the drive name, so it has to run
// after it. An unset variable keeps that default.
void read_draw_order() {
    const char* v = std::getenv("PSX_CD_INIT_DRAW_ORDER");
    if (unset_or_empty(v)) return;
    if (!g_src.s_nymashock_drive) source_refuse("[CDROM] PSX_CD_INIT_DRAW_ORDER needs PSX_CD_DRIVE_MODEL\n");
    if (is(v, "jitter-first")) {
        g_src.s_cd_reset_seek_draw_first = 1;
    } else if (is(v, "floor-first")) {
        g_src.s_cd_reset_seek_draw_first = 0;
    } else {
        refuse_value("PSX_CD_INIT_DRAW_ORDER", v);
    }
}

void reset_head_and_cdda() {
    g_src.source_drive_head_valid = 0;
    g_src.source_drive_head_lba = 0;
    g_src.source_drive_head_target = 0;
    g_src.source_drive_head_due = 0;
    g_src.source_drive_hold_logical = 0;
    g_src.source_reset_phase = 0;
    g_src.source_drive_subq_lba = -1;
    // This also clears `enabled`, so read_cdda_model must run later or its switch would be lost.
    std::memset(&g_src.source_cdda, 0, sizeof g_src.source_cdda);
}

void read_cdda_model() {
    const char* v = std::getenv("PSX_CD_CDDA_MODEL");
    if (unset_or_empty(v)) return;
    if (!is(v, "octoshock-2.3") || !g_src.s_source_clock)
        source_refuse("[CDROM] Invalid source CDDA model or missing clock\n");
    g_src.source_cdda.enabled = 1;
}

void read_fifo_model() {
    g_src.s_source_fifo_model = is(std::getenv("PSX_CD_DMA_MODEL"), "octoshock-2.2.2") ? 1 : 0;
    std::memset(g_src.s_source_fifo, 0, sizeof g_src.s_source_fifo);
    std::memset(g_src.s_source_sector, 0, sizeof g_src.s_source_sector);
    g_src.s_source_fifo_rd = g_src.s_source_fifo_end = g_src.s_source_sector_unloaded = 0;
}

int64_t clamp_cycles(int64_t v) {
    return std::min(v, kMaxCycles);
}

bool double_speed() {
    return (g_cd.mode_reg & kModeDoubleSpeed) != 0;
}

}  // namespace

// Common exit for unsupported setups and states: prints the line, flushes it and ends the process
// with status 2, so callers need no recovery path.
[[noreturn]] void source_refuse(const char* line) {
    std::fputs(line, stderr);
    std::fflush(stderr);
    std::exit(2);
}

// ---- Switches --------------------------------------------------------------------------

void cdrom_read_model_switches() {
    g_src.s_source_firmware_model = plain_model("PSX_CD_FIRMWARE_MODEL");
    g_src.s_source_xa_eof_model = plain_model("PSX_CD_XA_EOF_MODEL");
    g_src.s_source_cold_status_model = plain_model("PSX_CD_COLD_STATUS_MODEL");
    g_src.s_source_toc_seek_model = plain_model("PSX_CD_TOC_SEEK_MODEL");
    g_src.s_source_explicit_seek_model = plain_model("PSX_CD_EXPLICIT_SEEK_MODEL");
    g_src.s_source_read_pipeline = is(std::getenv("PSX_CD_READ_START_MODEL"), "octoshock-2.2.2-pipeline") ? 1 : 0;
    // The order from here on matters: the tape needs the seek switches, the extension needs the
    // tape, the drive model needs the clock, and the draw order needs the drive model.
    reset_clock();
    load_clock_tape();
    load_tape_extension();
    read_drive_model();
    read_draw_order();
    reset_head_and_cdda();
    read_cdda_model();
    read_fifo_model();
    g_src.s_source_lid_notice_pending = 0;
    g_src.s_source_lid_response = 0;
    // Takes effect only on top of the drive model that set s_cd_27_lid_model; otherwise the tray
    // setting is ignored.
    s_cd_210_lid_model = (s_cd_27_lid_model && is(std::getenv("PSX_CD_TRAY_MODEL"), "octoshock-2.10")) ? 1 : 0;
    g_src.s_source_read_start_lba = 0;
}

// Without a ready disc only the shell-open bit is set. With one, the motor bit is set, and the
// cold-status model adds shell-open to it.
uint8_t source_initial_status(bool disc_ready) {
    if (!disc_ready) return kStatShellOpen;
    return g_src.s_source_cold_status_model ? uint8_t(kStatShellOpen | kStatMotor) : kStatMotor;
}

bool source_any_seek_model() {
    return g_src.s_source_read_pipeline || g_src.s_source_clock || g_src.s_source_explicit_seek_model ||
           g_src.s_source_toc_seek_model;
}

// ---- Clock tape ------------------------------------------------------------------------

void cd_tape_free(CdClockTape* tape) {
    // Zeroing the struct after the free makes a repeated call harmless and leaves a count of 0,
    // from which no draw succeeds.
    std::free(tape->words);
    *tape = CdClockTape{};
}

// Returns 1 on success and 0 on failure. The old tape is released only after the new one has been
// read and hashed, so a failed load leaves `tape` unchanged. Success rewinds the cursor.
int cd_tape_load(CdClockTape* tape, const char* path) {
    uint8_t header[kTapeHeaderBytes];
    uint32_t* words = nullptr;
    uint32_t count = 0;
    if (!path || !read_tape_file(path, header, &words, &count)) return 0;
    uint8_t identity[32];
    tape_digest(header, words, count, identity);
    std::free(tape->words);
    tape->words = words;
    tape->count = count;
    tape->cursor = 0;
    std::memcpy(tape->identity, identity, 32);
    return 1;
}

int cd_tape_identity_matches(const CdClockTape* tape, const uint8_t* identity, uint32_t count, uint32_t cursor) {
    // A cursor beyond `count` would mean draws from words the identity does not cover, so it is
    // rejected; a cursor equal to `count` is a fully used tape and is accepted.
    if (count == 0 || tape->count < count || cursor > count || !tape->words) return 0;
    if (count == tape->count) return std::memcmp(identity, tape->identity, 32) == 0 ? 1 : 0;
    uint8_t header[kTapeHeaderBytes];
    // Rebuilds the header a tape of just `count` words would have. Because the count is part of
    // the hash, the digest of this prefix equals the identity of that shorter tape.
    std::memcpy(header, kTapeMagic, 16);
    put_u32(header + 16, count);
    uint8_t digest[32];
    tape_digest(header, tape->words, count, digest);
    return std::memcmp(identity, digest, 32) == 0 ? 1 : 0;
}

// Draws by rejection. The shifts smear the highest set bit downwards, so a max of 3000 gives the
// mask 4095, and masked words above max are skipped. One call can therefore consume several words,
// and even max 0 consumes one. Adding, removing or reordering calls shifts the later draws of the
// run.
uint32_t source_clock_random(uint32_t max) {
    uint32_t mask = max;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    CdClockTape& t = g_src.s_source_clock_tape;
    while (t.cursor < t.count) {
        const uint32_t v = t.words[t.cursor++] & mask;
        if (v <= max) {
            g_src.s_source_clock_calls += 1;
            return v;
        }
    }
    std::fprintf(stderr, "[CDROM] Source clock random tape exhausted at word %u\n", t.cursor);
    std::fflush(stderr);
    std::exit(2);
}

// ---- Seek rule and head ----------------------------------------------------------------

int32_t source_seek_time(int64_t from, int64_t to, bool motor_on, bool paused, bool jitter) {
    // With the motor off the distance is counted from sector 0 and `from` is ignored.
    const int64_t d = motor_on ? std::llabs(to - from) : std::llabs(to);
    int64_t time = std::max(d * 1568 / 15, kSeekFloor);
    if (!motor_on) time += kSpinUp;
    // At most one surcharge applies, tested in this order: long seek, paused, then short hop. From
    // sector 1000 to 4000 with the motor on, d is 3000, so the time is 313600 + 10160640 =
    // 10474240 before jitter. A hop of 5 sectors is raised to the floor of 20000 before its
    // surcharge.
    if (d >= kLongSeekSectors) {
        time += kLongSeekExtra;
    } else if (paused) {
        time += double_speed() ? kPausedDouble : kPausedSingle;
    } else if (g_src.s_nymashock_drive && d >= 3 && d <= 11) {
        time += double_speed() ? kNearDouble : kNearSingle;
    }
    time = clamp_cycles(time);
    // Clamped again because the draw can lift a time near the ceiling above it. No word is
    // consumed when `jitter` is false.
    if (jitter && g_src.s_source_clock) time = clamp_cycles(time + source_clock_random(25000));
    return int32_t(time);
}

uint32_t source_sector_time() {
    return double_speed() ? uint32_t(kDoubleSpeedPeriod) : uint32_t(kSingleSpeedPeriod);
}

void source_head_step() {
    if (!g_src.source_drive_head_valid) return;
    const uint64_t now = cd_now();
    if (now < g_src.source_drive_head_due) return;
    const uint64_t t = source_sector_time();
    // The highest sector the head reaches while waiting: one past the target when holding
    // logically, otherwise one before it.
    const int32_t hover = g_src.source_drive_head_target + (g_src.source_drive_hold_logical ? 1 : -1);
    // Replays the steps missed since the last call. The head climbs one sector per period up to
    // `hover`, then drops back 8 and climbs again. With target 100 and no hold it goes 99, 91, 92
    // and so on up to 99. The subchannel sector records where the head was before the move.
    while (g_src.source_drive_head_due <= now) {
        g_src.source_drive_subq_lba = g_src.source_drive_head_lba;
        if (g_src.source_drive_head_lba < hover) {
            g_src.source_drive_head_lba += 1;
        } else {
            g_src.source_drive_head_lba = std::max(g_src.source_drive_head_lba - 8, kLowestSector);
        }
        // Advancing from the old due time rather than from `now` keeps the rhythm even when calls
        // come late.
        g_src.source_drive_head_due += t;
    }
}

// ---- Command pipeline ------------------------------------------------------------------

void source_pipeline_command(uint8_t cmd) {
    if (g_cd.param_count > kCdFifoBytes) source_refuse("[CDROM] Invalid source clock argument count\n");
    if (g_src.source_cdda.enabled && (cmd == 0x04 || cmd == 0x05))
        source_refuse("[CDROM] Source CDDA scan commands unqualified\n");
    if (!g_src.source_cdda.enabled && cmd == 0x03)
        source_refuse("[CDROM] Source clock CDDA Play seek is not qualified\n");
    // Taken now because param_count is cleared below; the pipeline later spends time on each of
    // these arguments.
    const int32_t count = g_cd.param_count;
    queue_command(cmd);
    g_src.s_source_args_remaining = count;
    g_src.s_source_command_phase = -1;
    // The command first comes due 12315 to 15315 cycles from now. The draw happens once per
    // accepted command, after the refusals above.
    g_src.s_source_command_due = cd_now() + kCommandLatency + source_clock_random(3000);
    g_cd.pending.active = 0;
    g_cd.param_count = 0;
}

void source_pipeline_parameter() {
    // The argument count is captured when the command is written, so a parameter arriving while a
    // command is queued is refused.
    if (g_cd.queued_cmd.active) source_refuse("[CDROM] Source argument after command write is unqualified\n");
}

// Walks the queued command through its stages: one wait of 1815 cycles per argument, then 8500
// before execution. With two arguments that is 2 * 1815 + 8500 = 12130 cycles after the first due
// time, if the step is called promptly. Nothing advances while an interrupt flag is set.
void source_pipeline_step() {
    for (;;) {
        const uint64_t now = cd_now();
        if (!g_cd.queued_cmd.active || g_cd.irq_flag != 0) return;
        if (now < g_src.s_source_command_due || now < g_src.s_source_ready_due) return;
        if (g_src.s_source_command_phase == 1) {
            // Back to idle before executing, so this stage cannot be run twice for the same
            // command.
            g_src.s_source_command_phase = -1;
            execute_queued_command();
            return;
        }
        if (g_src.s_source_args_remaining > 0) {
            g_src.s_source_args_remaining -= 1;
            g_src.s_source_command_phase = 0;
            // Counted from `now`, not from the old due time, so a late call delays the remaining
            // stages. The loop then normally finds the new due time ahead and returns.
            g_src.s_source_command_due = now + kArgumentStep;
        } else {
            g_src.s_source_command_phase = 1;
            g_src.s_source_command_due = now + kExecuteStep;
        }
    }
}

void source_pipeline_acknowledged() {
    // Holds the pipeline, and the completion answer in source_reset_step, for 2000 cycles after an
    // acknowledge.
    g_src.s_source_ready_due = cd_now() + kReadyAfterAck;
}

// ---- Drive reset -----------------------------------------------------------------------

namespace {

void reset_positions() {
    g_cd.seek_min = g_cd.read_min = 0;
    // Minute 0, second 2, sector 0 is logical sector 0, because disc time starts 150 sectors
    // earlier.
    g_cd.seek_sec = g_cd.read_sec = 2;
    g_cd.seek_sect = g_cd.read_sect = 0;
}

void finish_head_reset(uint64_t moment, int32_t head, uint64_t next) {
    g_cd.stat_reg &= uint8_t(~kStatSeek);
    reset_positions();
    g_cd.s_source_seek_paused = 1;
    g_src.source_reset_phase = 0;
    g_src.s_source_reset_due = 0;
    g_src.source_drive_head_valid = 1;
    g_src.source_drive_head_lba = head;
    // Based on the moment the reset was due, not on the current cycle, so the head schedule does
    // not depend on how late the step ran.
    g_src.source_drive_head_due = moment + next;
}

}  // namespace

void source_reset_step() {
    // A due time of 0 means no reset is in progress, so both branches must clear it when they
    // finish.
    if (!g_src.s_source_reset_due || cd_now() < g_src.s_source_reset_due) return;
    if (!g_src.s_nymashock_drive) {
        g_src.s_source_reset_due = 0;
        // The completion is presented only when no interrupt is pending and the hold-off after an
        // acknowledge is over. The state below is reset in either case.
        if (g_cd.irq_flag == 0 && cd_now() >= g_src.s_source_ready_due) {
            source_answer(kIntComplete, &g_cd.stat_reg, 1);
            fire_cdrom_irq();
        }
        g_cd.cd_muted = 0;
        xa_stream_reset();
        g_cd.mode_reg = 0x20;
        g_cd.s_source_seek_paused = 1;
        reset_positions();
        g_cd.s_setloc_lba = 0;
        return;
    }
    uint64_t moment = g_src.s_source_reset_due;
    if (!g_src.source_drive_hold_logical) {
        finish_head_reset(moment, -8, 903168);
    } else {
        // With a logical hold the head spends one single-speed sector period at sector 1 and
        // another at sector 2. Starting from phase 1 at cycle M, the reset finishes at M plus two
        // periods. Any other phase skips the loop.
        while (g_src.source_reset_phase == 1 || g_src.source_reset_phase == 2) {
            if (cd_now() < moment) {
                // Saves the next boundary so that a later call resumes in the same phase; the
                // phase itself persists in source_reset_phase.
                g_src.s_source_reset_due = moment;
                return;
            }
            g_src.source_drive_head_lba = g_src.source_reset_phase;
            moment += kSingleSpeedPeriod;
            g_src.source_reset_phase += 1;
        }
        if (cd_now() < moment) {
            g_src.s_source_reset_due = moment;
            return;
        }
        finish_head_reset(moment, -6, kSingleSpeedPeriod);
    }
    // Lets the head catch up at once if its first step after the reset is already due.
    source_head_step();
}

// Tells the caller how long it can run before the clock needs service: 0 when something is
// overdue, 0xFFFFFFFF when nothing is scheduled.
uint32_t source_cycles_to_event(uint64_t now) {
    uint64_t due = ~uint64_t(0);
    // A command needs both times to have passed, hence the later one; the reset then competes as
    // the earlier one. With command due 5000, ready 6000, reset 5500 and now 5200, the result is
    // 300. A raised interrupt flag takes the command out, as in source_pipeline_step.
    if (g_cd.queued_cmd.active && g_cd.irq_flag == 0)
        due = std::max(g_src.s_source_command_due, g_src.s_source_ready_due);
    if (g_src.s_source_reset_due) due = std::min(due, g_src.s_source_reset_due);
    if (due == ~uint64_t(0)) return 0xFFFFFFFF;
    return due <= now ? 0 : uint32_t(std::min<uint64_t>(due - now, uint64_t(kMaxCycles)));
}

void source_catch_up() {
    // The reset runs before the pipeline, so a queued command that is due in the same call
    // executes against the state after the reset.
    source_reset_step();
    source_pipeline_step();
    if (g_src.s_source_lid_notice_pending || g_src.s_source_lid_response) process_source_lid_notice();
    if (g_src.source_cdda.report_type) source_cdda_present();
}
