/*
 * Holds the timing model's live records and turns them into fixed-size little-endian bytes and
 * back. Loads decode into locals, check the fields and only then store, so a refused record leaves
 * the live state as it was. The service record and the raster pair can be moved separately, or
 * together in a tagged snapshot that also checks them against each other. Loading or resetting
 * records also marks the quiet horizon as forgotten, which the model collects through the take
 * function.
 */
#include "runtime/state/source_gpu/source_gpu_records.h"

#include <string.h>

#include <initializer_list>

#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/state/source_gpu/source_gpu_model_internal.h"

#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"

namespace {

constexpr uint32_t kFifoWords = 32;
constexpr uint32_t kCommandWords = 12;
constexpr uint32_t kServiceAhead = 128;
constexpr uint32_t kMaxTransferWords = 0x40000;
constexpr int32_t kClipMax = 1023;
constexpr int32_t kOffsetMin = -1024;
constexpr int32_t kOffsetMax = 1023;

// The raster record's values before the model has run a step (16 and 256
// are the display range, the first line phase is 3,212 clocks long).
PsxRasterState initial_raster() {
    PsxRasterState r{};
    r.phase_left = 3212;
    r.lines_in_field = 263;
    r.vblank_end_line = 16;
    r.vblank_start_line = 256;
    r.in_vblank = 1;
    return r;
}

// Only the raster gets non-zero values. Both due cycles stay zero, while service_ok wants them
// above service_cycle, so a service record passes only once they have been set.
SourceGpuClock initial_clock() {
    SourceGpuClock c{};
    c.raster = initial_raster();
    return c;
}

// The model's records start in their initial values, so a state taken while
// the model has never run still carries raster records a loader accepts.
SourceGpuModelRecords initial_records() {
    SourceGpuModelRecords r{};
    r.clock = initial_clock();
    r.draw_raster = initial_raster();
    r.return_clock = initial_clock();
    return r;
}
SourceGpuModelRecords s = initial_records();
// Starts at 1 so that the first take answers 1 even if nothing has been loaded or reset.
int s_horizon_forgotten = 1;  // the model's quiet horizon must be worked out again

// A little-endian cursor over a record of known size.
struct Writer {
    // Moves past each value as it is stored. No length is kept here, so the caller provides room
    // for the whole record.
    uint8_t* p;
    void u32(uint32_t v) {
        psx_le_store(p, v, 4);
        p += 4;
    }
    void i32(int32_t v) { u32((uint32_t)v); }
    void u64(uint64_t v) {
        psx_le_store64(p, v);
        p += 8;
    }
};
struct Reader {
    const uint8_t* p;
    uint32_t u32() {
        const uint32_t v = psx_le_load(p, 4);
        p += 4;
        return v;
    }
    int32_t i32() { return (int32_t)u32(); }
    uint64_t u64() {
        const uint64_t v = psx_le_load64(p);
        p += 8;
        return v;
    }
};

// The order of these writes is the record format, and read_service must match it field for field.
// The clock's raster is left out because it travels in the raster pair. The fields before
// command_words take 144 bytes: 68 up to and including command_cycle, 24 for the six signed values
// and 52 for the thirteen unsigned ones.
void write_service(const SourceGpuClock& c, const SourceGpuCommandState& k, uint8_t* out) {
    Writer w{out};
    w.u64(c.service_cycle);
    w.u64(c.gpu_due);
    w.u64(c.dma_due);
    w.u64(c.frame_request);
    w.u32(c.frame_wrapped);
    w.u32(c.frame_pending);
    w.u32(c.frame_returns);
    w.i32(k.budget);
    w.u32(k.queued);
    w.u32(k.phase);
    w.u32(k.last_command);
    w.u64(k.command_cycle);
    for (int32_t v : {k.clip_x1, k.clip_y1, k.clip_x2, k.clip_y2, k.offset_x, k.offset_y}) w.i32(v);
    for (uint32_t v : {k.texpage, k.texture_window, k.mask, k.display_mode, k.dma_direction,
                       k.interlace_polygons_allowed, k.readout_parity, k.polygon_count, k.quad_count,
                       k.polyline_active, k.polyline_command, k.polyline_color, k.polyline_vertex})
        w.u32(v);
    for (uint32_t v : k.command_words) w.u32(v);
    w.u32(k.transfer_words);
    w.u32(k.dispatch_kind);
    w.u32(k.dispatch_count);
    for (uint32_t v : k.dispatch_words) w.u32(v);
    w.u32(k.error);
    // Every slot is written whatever the value of queued, which keeps the record's size constant.
    for (uint32_t v : k.fifo) w.u32(v);
}

// Leaves c->raster untouched, so the caller fills the clock beforehand with the raster it wants to
// keep.
void read_service(const uint8_t* in, SourceGpuClock* c, SourceGpuCommandState* k) {
    Reader r{in};
    c->service_cycle = r.u64();
    c->gpu_due = r.u64();
    c->dma_due = r.u64();
    c->frame_request = r.u64();
    c->frame_wrapped = r.u32();
    c->frame_pending = r.u32();
    c->frame_returns = r.u32();
    k->budget = r.i32();
    k->queued = r.u32();
    k->phase = r.u32();
    k->last_command = r.u32();
    k->command_cycle = r.u64();
    for (int32_t* v : {&k->clip_x1, &k->clip_y1, &k->clip_x2, &k->clip_y2, &k->offset_x, &k->offset_y})
        *v = r.i32();
    for (uint32_t* v : {&k->texpage, &k->texture_window, &k->mask, &k->display_mode, &k->dma_direction,
                        &k->interlace_polygons_allowed, &k->readout_parity, &k->polygon_count, &k->quad_count,
                        &k->polyline_active, &k->polyline_command, &k->polyline_color, &k->polyline_vertex})
        *v = r.u32();
    for (uint32_t& v : k->command_words) v = r.u32();
    k->transfer_words = r.u32();
    k->dispatch_kind = r.u32();
    k->dispatch_count = r.u32();
    for (uint32_t& v : k->dispatch_words) v = r.u32();
    k->error = r.u32();
    for (uint32_t& v : k->fifo) v = r.u32();
}

bool within(int32_t v, int32_t lo, int32_t hi) {
    return v >= lo && v <= hi;
}

// The rules a service record must keep, checked on its decoded fields.
bool service_ok(const SourceGpuClock& c, const SourceGpuCommandState& k) {
    const uint64_t t = c.service_cycle;
    if (k.queued > kFifoWords || c.frame_wrapped > 1 || c.frame_pending > 1) return false;
    // Each due cycle must lie 1 to 128 cycles ahead. With t = 1000, 1001 and 1128 pass while 1000
    // and 1129 fail. Testing t < due first keeps the unsigned subtraction from wrapping.
    if (!(t < c.gpu_due && c.gpu_due - t <= kServiceAhead && t < c.dma_due && c.dma_due - t <= kServiceAhead))
        return false;
    // Both are cycles already reached, so neither may be later than the service cycle.
    if (c.frame_request > t || k.command_cycle > t) return false;
    if (k.phase != 0 && k.phase != 2 && k.phase != 4 && k.phase != 8) return false;
    if (k.readout_parity > 1 || k.dma_direction > 3 || k.interlace_polygons_allowed > 1 || k.mask > 3 ||
        k.display_mode > 255 || k.texpage >= 0x4000 || k.texture_window >= 0x100000)
        return false;
    if (k.dispatch_kind > 4 || k.dispatch_count > kCommandWords || k.error != 0) return false;
    for (int32_t v : {k.clip_x1, k.clip_x2, k.clip_y1, k.clip_y2})
        if (!within(v, 0, kClipMax)) return false;
    if (!within(k.offset_x, kOffsetMin, kOffsetMax) || !within(k.offset_y, kOffsetMin, kOffsetMax))
        return false;
    if (k.polyline_active > 1 || k.last_command > 255 || k.polyline_command > 255) return false;
    const bool transfer_phase = k.phase == 4 || k.phase == 8;
    // Transfer words are non-zero exactly in phases 4 and 8: phase 4 with 0 words is refused, and
    // so is phase 2 with 1 word.
    if (k.transfer_words > kMaxTransferWords || (k.transfer_words != 0) != transfer_phase) return false;
    // Together these lines give the word count for each kind: at least 1 for kind 1, at least 4
    // for kind 2, at least 5 for kind 3 and exactly 1 for kind 4. Kind 0 has no minimum.
    if (k.dispatch_kind != 0 && k.dispatch_count == 0) return false;
    if (k.dispatch_kind == 4 && k.dispatch_count != 1) return false;
    if (k.dispatch_kind == 2 && k.dispatch_count < 4) return false;
    if (k.dispatch_kind == 3 && k.dispatch_count < 5) return false;
    return true;
}

// Decodes and checks one 80-byte raster record.
bool raster_ok(const uint8_t* in, PsxRasterState* out) {
    // Decoding comes before the check, so callers pass a local rather than a live raster.
    raster_state_decode(in, out);
    return raster_state_check(out) != 0;
}

}  // namespace

extern "C" {

uint32_t source_gpu_service_wire_bytes(void) {
    return kSourceGpuServiceWireBytes;
}

uint32_t source_gpu_raster_wire_bytes(void) {
    return kSourceGpuRasterPairBytes;
}

// Returns the position just past the record so that writes can be chained, or null when given
// null.
uint8_t* source_gpu_service_wire_write(uint8_t* out) {
    if (!out) return nullptr;
    write_service(s.clock, s.command, out);
    return out + kSourceGpuServiceWireBytes;
}

// Checks a record without touching the live state. The clock passed in supplies the raster, which
// the record lacks; without one the live clock is the base. Outputs are written only on success,
// and either may be null.
int source_gpu_service_parse(const uint8_t* rec, int32_t size, SourceGpuClock* clock_io,
                             SourceGpuCommandState* command_out) {
    if (!rec || size != (int32_t)kSourceGpuServiceWireBytes) return 0;
    SourceGpuClock clock = clock_io ? *clock_io : s.clock;
    SourceGpuCommandState command{};
    read_service(rec, &clock, &command);
    if (!service_ok(clock, command)) return 0;
    if (clock_io) *clock_io = clock;
    if (command_out) *command_out = command;
    return 1;
}

int source_gpu_service_wire_read(const uint8_t* rec, int32_t size) {
    SourceGpuClock clock = s.clock;
    SourceGpuCommandState command{};
    if (!source_gpu_service_parse(rec, size, &clock, &command)) return 0;
    s.clock = clock;
    s.command = command;
    // The record has no frame-return copies, so they restart from the loaded state.
    s.return_clock = clock;
    s.return_command = command;
    source_gpu_horizon_forget();
    return 1;
}

uint8_t* source_gpu_raster_wire_write(uint8_t* out) {
    raster_state_encode(&s.clock.raster, out);
    raster_state_encode(&s.draw_raster, out + kRasterWireBytes);
    return out + kSourceGpuRasterPairBytes;
}

int source_gpu_raster_wire_read(const uint8_t* rec, int32_t size) {
    if (!rec || size != (int32_t)kSourceGpuRasterPairBytes) return 0;
    PsxRasterState clock_raster{}, draw_raster{};
    // Both rasters must pass before either is stored, so the pair never ends up half loaded.
    if (!raster_ok(rec, &clock_raster) || !raster_ok(rec + kRasterWireBytes, &draw_raster)) return 0;
    s.clock.raster = clock_raster;
    s.draw_raster = draw_raster;
    source_gpu_horizon_forget();
    return 1;
}

// Makes the frame-return copies equal to the live records. A raster load does not refresh
// return_clock, so call this after the last load when records are read separately.
void source_gpu_runtime_rederive_returns(void) {
    s.return_clock = s.clock;
    s.return_command = s.command;
}

// Copies the live records, not the frame-return ones. A non-null clock must have room for a whole
// SourceGpuClock.
void source_gpu_runtime_copy(void* clock, SourceGpuCommandState* command) {
    if (clock) memcpy(clock, &s.clock, sizeof s.clock);
    if (command) *command = s.command;
}

// Zero while the model is off, matching the empty snapshot that the reader accepts in that state.
uint32_t source_gpu_runtime_snapshot_bytes(void) {
    return source_gpu_runtime_active() ? kSourceGpuSnapshotBytes : 0;
}

void source_gpu_runtime_snapshot_write(uint8_t* out) {
    if (!out || !source_gpu_runtime_active()) return;
    psx_le_store(out, kSourceGpuSnapshotTag, 4);
    psx_le_store(out + 4, kSourceGpuSnapshotVersion, 4);
    write_service(s.clock, s.command, out + 8);
    source_gpu_raster_wire_write(out + 8 + kSourceGpuServiceWireBytes);
}

// Loads all or nothing. With the model off only an empty snapshot succeeds, so a state taken with
// the model on is refused.
int source_gpu_runtime_snapshot_read(const uint8_t* rec, int32_t size, int32_t apply) {
    if (!source_gpu_runtime_active()) return size == 0 ? 1 : 0;
    if (!rec || size != (int32_t)kSourceGpuSnapshotBytes) return 0;
    if (psx_le_load(rec, 4) != kSourceGpuSnapshotTag || psx_le_load(rec + 4, 4) != kSourceGpuSnapshotVersion)
        return 0;
    SourceGpuClock clock = s.clock;
    SourceGpuCommandState command{};
    if (!source_gpu_service_parse(rec + 8, kSourceGpuServiceWireBytes, &clock, &command)) return 0;
    const uint8_t* rasters = rec + 8 + kSourceGpuServiceWireBytes;
    PsxRasterState draw{};
    // The clock raster must stand exactly at the service cycle, whereas the draw raster may lag
    // behind it but not lead. At service cycle 5000, a draw raster at 4900 passes and one at 5001
    // fails.
    if (!raster_ok(rasters, &clock.raster) || clock.raster.cycle != clock.service_cycle) return 0;
    if (!raster_ok(rasters + kRasterWireBytes, &draw) || clock.service_cycle < draw.cycle) return 0;
    // With apply zero this is a dry run: every check has been made and nothing live has changed.
    if (!apply) return 1;
    s.clock = clock;
    s.command = command;
    s.draw_raster = draw;
    source_gpu_runtime_rederive_returns();
    source_gpu_horizon_forget();
    psx_service_at_next_charge();  // the catch-up reads the model's deadlines again
    return 1;
}

void source_gpu_horizon_forget(void) {
    s_horizon_forgotten = 1;
}

// Reading clears the mark, so a caller that gets 1 must work out the horizon itself; the next call
// answers 0 unless a new mark was set.
int source_gpu_horizon_take_forgotten(void) {
    const int forgotten = s_horizon_forgotten;
    s_horizon_forgotten = 0;
    return forgotten;
}

void source_gpu_records_reset(void) {
    s = initial_records();
    source_gpu_horizon_forget();
}

// The address stays valid across loads and resets, since both assign into the same object.
SourceGpuModelRecords* source_gpu_records_live(void) {
    return &s;
}

}  // extern "C"
