// Reference models in snapshots ("SCD2" block after the controller's own sections) and the
// per-command comparison line.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_source.h"
#include "runtime/devices/disc/disc_reader.h"
#include "runtime/devices/pst_cursor.h"

namespace {

// Saves and restores the state of the reference models as one block, and prints a log line per
// command for comparing runs. Emitting goes from the live globals through capture into s_block and
// out through fields; parsing runs the same fields list in the other direction, checks the result
// with in_range and only then lets apply touch the globals. The flags word names the active models
// and decides which optional sections exist, so a block loads only where the same models are
// switched on.
constexpr uint8_t kMagic[4] = {'S', 'C', 'D', '2'};
constexpr uint32_t kExplicitSeekBit = 1u << 3;
constexpr uint32_t kClockBit = 1u << 5;
constexpr uint32_t kDriveBit = 1u << 6;
constexpr uint32_t kCddaBit = 1u << 7;
constexpr uint32_t kFifoBit = 1u << 10;
constexpr uint32_t kTrayBit = 1u << 14;
constexpr int32_t kMaxLba = 450000;

// One field list for writing and reading: the writer or the reader is set, never both.
struct Io {
    PstWriter* w = nullptr;
    PstReader* r = nullptr;
    // Once a transfer fails this stays false and later calls do nothing, so the field list needs
    // no check after each line.
    bool ok = true;

    void bytes(void* p, uint32_t n) {
        if (!ok) return;
        ok = w ? pst_w_bytes(w, p, n) : pst_r_bytes(r, p, n);
    }
    template <typename T>
    void num(T& v) {
        uint64_t x = uint64_t(v);
        if (!ok) return;
        if (w) {
            ok = pst_w_uint(w, x, sizeof(T));
        } else {
            ok = pst_r_uint(r, &x, sizeof(T));
            v = T(x);
        }
    }
};

// Everything the block carries, as plain values: filled from the models or from a block.
struct Block {
    uint32_t flags;
    uint8_t seek_paused;
    int32_t read_start;
    uint64_t held_due, pending_due, present_due, next_sector_due, close_due;
    uint8_t lid_open, clear_shell;
    int32_t lid_irq_pending;
    uint64_t command_due, ready_due, reset_due;
    uint8_t identity[32];
    uint32_t tape_count, tape_cursor, calls;
    int32_t phase, args;
    SourceCdda cdda;
    int32_t head_valid, head_lba, head_target;
    uint64_t head_due;
    int32_t hold, reset_phase, subq;
    uint8_t notice_pending, notice_response;
    uint8_t fifo[4096];
    uint32_t fifo_rd, fifo_end;
    uint8_t sector[kCdSectorBytes];
    uint32_t unloaded;
};

// One scratch block shared by emit and parse; each call overwrites it, so the two must not
// overlap.
Block s_block;

// The order of calls here is the layout of the block. Moving, adding or removing a line makes
// earlier blocks unreadable unless the magic changes with it.
void fields(Io& io, Block& b) {
    // A local copy, so a read can overwrite it and be compared with the constant; on writing the
    // comparison simply holds.
    uint8_t magic[4] = {kMagic[0], kMagic[1], kMagic[2], kMagic[3]};
    io.bytes(magic, 4);
    if (io.ok && std::memcmp(magic, kMagic, 4) != 0) io.ok = false;
    io.num(b.flags);
    // Must precede the optional sections: flags from a different set of models would select
    // sections of another layout. After a mismatch nothing more is read.
    if (io.ok && b.flags != source_snapshot_flags()) io.ok = false;
    io.num(b.seek_paused);
    io.num(b.read_start);
    io.num(b.held_due);
    io.num(b.pending_due);
    io.num(b.present_due);
    io.num(b.next_sector_due);
    io.num(b.close_due);
    io.num(b.lid_open);
    io.num(b.clear_shell);
    io.num(b.lid_irq_pending);
    if (b.flags & kClockBit) {
        io.num(b.command_due);
        io.num(b.ready_due);
        io.num(b.reset_due);
        io.bytes(b.identity, 32);
        io.num(b.tape_count);
        io.num(b.tape_cursor);
        io.num(b.calls);
        io.num(b.phase);
        io.num(b.args);
    }
    if (b.flags & kCddaBit) {
        // enabled and position are not part of the block; apply takes care of both when it
        // replaces the structure.
        SourceCdda& c = b.cdda;
        io.num(c.play_active);
        io.num(c.position_valid);
        io.num(c.end_track);
        io.num(c.sector_counter);
        io.num(c.fill);
        io.num(c.slot);
        io.num(c.last_tens);
        io.bytes(c.delay_line, sizeof c.delay_line);
        io.bytes(c.report, 8);
        io.num(c.report_type);
        io.num(c.report_count);
    }
    if (b.flags & kDriveBit) {
        io.num(b.head_valid);
        io.num(b.head_lba);
        io.num(b.head_target);
        io.num(b.head_due);
        io.num(b.hold);
        io.num(b.reset_phase);
        io.num(b.subq);
    }
    io.num(b.notice_pending);
    io.num(b.notice_response);
    if (b.flags & kFifoBit) {
        io.bytes(b.fifo, sizeof b.fifo);
        io.num(b.fifo_rd);
        io.num(b.fifo_end);
        io.bytes(b.sector, sizeof b.sector);
        io.num(b.unloaded);
    }
}

// Copies everything whatever the flags say; fields later leaves out the sections of inactive
// models.
void capture(Block& b) {
    b.flags = source_snapshot_flags();
    b.seek_paused = g_cd.s_source_seek_paused;
    b.read_start = g_src.s_source_read_start_lba;
    b.held_due = g_cd.pending_present_due;
    b.pending_due = g_cd.pending.due;
    b.present_due = g_cd.cdrom_irq_present_due;
    b.next_sector_due = g_cd.s_cd_timing_next_due;
    b.close_due = g_cd.s_lid.close_due;
    b.lid_open = g_cd.s_lid.open;
    b.clear_shell = g_cd.s_lid.clear_shell_on_getstat;
    b.lid_irq_pending = g_cd.s_lid_irq_pending;
    b.command_due = g_src.s_source_command_due;
    b.ready_due = g_src.s_source_ready_due;
    b.reset_due = g_src.s_source_reset_due;
    std::memcpy(b.identity, g_src.s_source_clock_tape.identity, 32);
    b.tape_count = g_src.s_source_clock_tape.count;
    b.tape_cursor = g_src.s_source_clock_tape.cursor;
    b.calls = g_src.s_source_clock_calls;
    b.phase = g_src.s_source_command_phase;
    b.args = g_src.s_source_args_remaining;
    b.cdda = g_src.source_cdda;
    b.head_valid = g_src.source_drive_head_valid;
    b.head_lba = g_src.source_drive_head_lba;
    b.head_target = g_src.source_drive_head_target;
    b.head_due = g_src.source_drive_head_due;
    b.hold = g_src.source_drive_hold_logical;
    b.reset_phase = g_src.source_reset_phase;
    b.subq = g_src.source_drive_subq_lba;
    b.notice_pending = g_src.s_source_lid_notice_pending;
    b.notice_response = g_src.s_source_lid_response;
    std::memcpy(b.fifo, g_src.s_source_fifo, sizeof b.fifo);
    b.fifo_rd = g_src.s_source_fifo_rd;
    b.fifo_end = g_src.s_source_fifo_end;
    std::memcpy(b.sector, g_src.s_source_sector, sizeof b.sector);
    b.unloaded = g_src.s_source_sector_unloaded;
}

// The lower limit is the sector number of 00:00:00, 150 sectors before sector 0.
bool lba_ok(int32_t v) {
    return v >= -150 && v <= kMaxLba;
}

// Checks values before any of them reach the globals, where several act as array indexes, copy
// lengths or state numbers.
bool in_range(const Block& b) {
    bool ok = b.seek_paused <= 1 && lba_ok(b.read_start) && b.lid_open <= 1 && b.clear_shell <= 1 &&
              (b.lid_irq_pending == 0 || b.lid_irq_pending == 1) && b.notice_pending <= 1;
    // Without the tray model no lid notice may be waiting, because the block would otherwise bring
    // one into a setup that does not use it.
    if (!(b.flags & kTrayBit)) ok = ok && b.notice_pending == 0 && b.notice_response == 0;
    if (b.flags & kClockBit) {
        // The cursor must lie between the number of calls made and the tape length, and the loaded
        // tape must match the recorded identity, since only the position in the tape is restored.
        ok = ok && b.phase >= -1 && b.phase <= 1 && b.args >= 0 && b.args <= 16 && b.tape_cursor <= b.tape_count &&
             b.tape_cursor >= b.calls &&
             cd_tape_identity_matches(&g_src.s_source_clock_tape, b.identity, b.tape_count, b.tape_cursor);
    }
    if (b.flags & kCddaBit) {
        const SourceCdda& c = b.cdda;
        // The unsigned casts reject negative numbers along with large ones: -1 becomes 4294967295,
        // which is above 1.
        ok = ok && uint32_t(c.play_active) <= 1 && uint32_t(c.position_valid) <= 1 && c.end_track >= -1 &&
             c.end_track <= 255 && c.fill >= 0 && c.fill <= 2 && uint32_t(c.slot) <= 1 &&
             (c.last_tens <= 15 || c.last_tens == 255) && c.report_type >= 0 && c.report_type <= 5 &&
             c.report_count >= 0 && c.report_count <= 8;
    }
    if (b.flags & kDriveBit) {
        ok = ok && uint32_t(b.head_valid) <= 1 && lba_ok(b.head_lba) && uint32_t(b.head_target) <= uint32_t(kMaxLba) &&
             (!b.head_valid || b.head_due != 0) && uint32_t(b.hold) <= 1 && b.reset_phase >= 0 &&
             b.reset_phase <= 3 && lba_ok(b.subq);
    }
    // These limits keep later FIFO reads and the copy of the staged sector inside their buffers.
    if (b.flags & kFifoBit) ok = ok && b.fifo_rd <= b.fifo_end && b.fifo_end <= 4096 && b.unloaded <= kCdSectorBytes;
    return ok;
}

// Expects a block that has passed in_range; it writes straight into the globals and cannot report
// failure.
void apply(const Block& b) {
    g_cd.s_source_seek_paused = b.seek_paused;
    g_src.s_source_read_start_lba = b.read_start;
    g_cd.pending_present_due = b.held_due;
    g_cd.pending.due = b.pending_due;
    g_cd.cdrom_irq_present_due = b.present_due;
    g_cd.s_cd_timing_next_due = b.next_sector_due;
    g_cd.s_lid.close_due = b.close_due;
    g_cd.s_lid.open = b.lid_open;
    g_cd.s_lid.clear_shell_on_getstat = b.clear_shell;
    g_cd.s_lid_irq_pending = b.lid_irq_pending;
    g_src.s_source_lid_notice_pending = b.notice_pending;
    g_src.s_source_lid_response = b.notice_response;
    if (b.flags & kFifoBit) {
        std::memcpy(g_src.s_source_fifo, b.fifo, sizeof b.fifo);
        g_src.s_source_fifo_rd = b.fifo_rd;
        g_src.s_source_fifo_end = b.fifo_end;
        std::memcpy(g_src.s_source_sector, b.sector, sizeof b.sector);
        g_src.s_source_sector_unloaded = b.unloaded;
    }
    if (b.flags & kClockBit) {
        // Only the cursor moves; the contents of the tape stay those already loaded.
        g_src.s_source_clock_tape.cursor = b.tape_cursor;
        g_src.s_source_clock_calls = b.calls;
        g_src.s_source_command_due = b.command_due;
        g_src.s_source_ready_due = b.ready_due;
        g_src.s_source_reset_due = b.reset_due;
        g_src.s_source_command_phase = b.phase;
        g_src.s_source_args_remaining = b.args;
    }
    if (b.flags & kCddaBit) {
        // The assignment below replaces the whole structure, including enabled and position, which
        // the block never filled, so both are saved first.
        const int32_t enabled = g_src.source_cdda.enabled;
        const bool had_position = g_src.source_cdda.position_valid;
        uint8_t position[10];
        std::memcpy(position, g_src.source_cdda.position, 10);
        g_src.source_cdda = b.cdda;
        g_src.source_cdda.enabled = enabled;
        // The position record itself rides in the controller's last valid subchannel record.
        if (b.cdda.position_valid && g_cd.last_valid_subq_available) {
            std::memcpy(g_src.source_cdda.position, g_cd.last_valid_subq, 10);
        } else if (had_position) {
            // With no usable record from the controller, the position held before the load is put
            // back instead of the zeros from the block.
            std::memcpy(g_src.source_cdda.position, position, 10);
        }
    }
    if (b.flags & kDriveBit) {
        g_src.source_drive_head_valid = b.head_valid;
        g_src.source_drive_head_lba = b.head_lba;
        g_src.source_drive_head_target = b.head_target;
        g_src.source_drive_head_due = b.head_due;
        g_src.source_drive_hold_logical = b.hold;
        g_src.source_reset_phase = b.reset_phase;
        g_src.source_drive_subq_lba = b.subq;
    }
}

// Writes pairs such as 01,0a and a dash for an empty list. An entry takes at most three characters
// and a terminator, and the loop stops when fewer than five remain; sixteen bytes need 47
// characters and fit the 64-byte buffers.
void hex_list(char* out, size_t size, const uint8_t* bytes, int32_t count) {
    if (count <= 0) {
        std::snprintf(out, size, "-");
        return;
    }
    size_t used = 0;
    out[0] = '\0';
    for (int32_t i = 0; i < count && used + 4 < size; ++i)
        used += size_t(std::snprintf(out + used, size - used, i ? ",%02x" : "%02x", bytes[i]));
}

// Start sector for the GetTD log field: -1 for other commands or a missing parameter, 0 without a
// disc. Track 0 and 0xAA give the sector count of the disc, and other values are read as BCD, so
// 0x12 is track 12.
int32_t gettd_lba(uint8_t cmd, const uint8_t* params, int32_t count) {
    if (cmd != 0x14 || count < 1 || !params) return -1;
    if (!g_cd.iso_handle) return 0;
    const uint8_t t = params[0];
    if (t == 0 || t == 0xAA) return int32_t(iso_cdda_sector_count(g_cd.iso_handle));
    return int32_t(iso_cdda_track_start_lba(g_cd.iso_handle, (t >> 4) * 10 + (t & 0x0F)));
}

}  // namespace

// The bit positions are stored in snapshots and compared for equality on loading, so an existing
// bit must keep its meaning.
uint32_t source_snapshot_flags() {
    uint32_t f = 0;
    f |= g_src.s_source_firmware_model ? 1u << 0 : 0;
    f |= g_src.s_source_cold_status_model ? 1u << 1 : 0;
    f |= g_src.s_source_toc_seek_model ? 1u << 2 : 0;
    f |= g_src.s_source_explicit_seek_model ? kExplicitSeekBit : 0;
    f |= g_src.s_source_read_pipeline ? 1u << 4 : 0;
    f |= g_src.s_source_clock ? kClockBit : 0;
    f |= g_src.s_nymashock_drive ? kDriveBit : 0;
    f |= g_src.source_cdda.enabled ? kCddaBit : 0;
    f |= g_src.s_cd_reset_seek_draw_first ? 1u << 8 : 0;
    f |= g_src.s_source_xa_eof_model ? 1u << 9 : 0;
    f |= g_src.s_source_fifo_model ? kFifoBit : 0;
    f |= s_cd_262_lid_status ? 1u << 11 : 0;
    f |= s_cd_242_lid_model ? 1u << 12 : 0;
    f |= s_cd_27_lid_model ? 1u << 13 : 0;
    f |= s_cd_210_lid_model ? kTrayBit : 0;
    return f;
}

void source_snapshot_emit(PstWriter* writer) {
    // The explicit seek model alone does not call for a block; one is written only if at least one
    // other model is on.
    if ((source_snapshot_flags() & ~kExplicitSeekBit) == 0) return;
    capture(s_block);
    Io io;
    io.w = writer;
    fields(io, s_block);
}

// Returns 0 for a rejected block, with the live state untouched. With apply_block zero it only
// validates and returns 1; otherwise it applies the block and returns apply_block.
int source_snapshot_parse(const uint8_t* data, uint32_t length, int apply_block) {
    // Eight bytes cover just the magic and the flags, the least needed to identify a block.
    if (!data || length < 8) return 0;
    PstReader reader = pst_reader(data, length);
    Io io;
    io.r = &reader;
    // Clearing first leaves the sections absent from this block at zero rather than at values from
    // an earlier call.
    s_block = Block{};
    fields(io, s_block);
    // The reader must end exactly at the end of the data, so trailing bytes are rejected as well
    // as a short block.
    if (!io.ok || reader.pos != reader.end || !in_range(s_block)) return 0;
    if (!apply_block) return 1;
    apply(s_block);
    return apply_block;
}

void cd_bisect_cmd_log(const char* kind, uint8_t cmd, const uint8_t* params, int32_t count) {
    const int32_t n = std::clamp(count, 0, 16);
    char param_text[64];
    // A null parameter pointer is logged as an empty list, whatever the count says.
    hex_list(param_text, sizeof param_text, params, params ? n : 0);
    const int32_t rn = std::clamp(g_cd.response_count, 0, 16);
    char resp_text[64];
    hex_list(resp_text, sizeof resp_text, g_cd.response_fifo, rn);
    const uint64_t now = cd_now();
    // Cycles left until the second response, limited to 31 bits. It is 0 both when nothing is
    // pending and when the response is already due; the first half of the pend field tells the two
    // apart.
    const int32_t pend_in = g_cd.pending.active && g_cd.pending.due > now
                                ? int32_t(std::min<uint64_t>(g_cd.pending.due - now, 0x7FFFFFFF))
                                : 0;
    const int32_t seek_lba = int32_t(g_cd.seek_min) * 4500 + int32_t(g_cd.seek_sec) * 75 + g_cd.seek_sect - 150;
    // The track count is looked up for command 0x13 only, so a 0 on other lines says nothing about
    // the disc.
    const int32_t tracks = cmd == 0x13 && g_cd.iso_handle ? iso_cdda_track_count(g_cd.iso_handle) : 0;
    std::fprintf(stderr,
                 "quelvaron: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 kind, psx_netplay_sim_tick(), (unsigned long long)now, interrupts_get_cycles_since_vblank(), cmd, n,
                 param_text, g_cd.stat_reg, rn, resp_text, g_cd.irq_flag, g_cd.mode_reg, g_cd.reading ? 1 : 0,
                 g_cd.pending.active ? 1 : 0, pend_in, g_cd.pending.active ? g_cd.pending.cmd : 0, g_cd.seek_min,
                 g_cd.seek_sec, g_cd.seek_sect, seek_lba, g_cd.read_min, g_cd.read_sec, g_cd.read_sect, tracks,
                 gettd_lba(cmd, params, n), psx_netplay_is_resimulating() ? 1 : 0);
    std::fflush(stderr);
}
