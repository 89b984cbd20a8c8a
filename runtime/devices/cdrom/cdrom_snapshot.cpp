// The drive's snapshot: a fixed base block, the tagged extensions added over time ("CDF2" sector
// ring, "CDF3" Setloc pending, "CDF4" read-has-sector, "CDF5" volumes, "CDF6" reference flags)
// and the reference models' block. Deadlines are stored relative to the cycle of the write.
// A snapshot is parsed into a copy and checked whole before anything live changes.
#include <cstring>
#include <initializer_list>

#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/pst_cursor.h"

namespace {

// These sizes are part of the format: check hands parse_main exactly kLevelEnd[level] bytes, and
// parse_main refuses a block whose reads do not end on the last byte. Adding or widening a field
// in put_all and get_base therefore means changing them too, and snapshots of the former length
// stop loading.
constexpr uint32_t kBaseBytes = 4935;
constexpr uint32_t kRingExtBytes = 18804;
// The four extensions after the ring take 5, 5, 12 and 9 bytes with their 4-byte tags, 31 in all,
// so 4935 + 18804 + 31 = 23770. The level ends below count back from here: 26 bytes remain after
// "CDF3", 21 after "CDF4" and 9 after "CDF5".
constexpr uint32_t kFullBytes = 23770;
// Main-part length after each extension level (0 = base only, 5 = through "CDF6").
constexpr uint32_t kLevelEnd[6] = {kBaseBytes, kBaseBytes + kRingExtBytes, kFullBytes - 26, kFullBytes - 21,
                                   kFullBytes - 9, kFullBytes};
// Four plain characters with no terminating zero, so tags are compared with memcmp over 4 bytes
// and never as strings. The tag of level n sits at index n - 1.
constexpr char kTags[5][4] = {{'C', 'D', 'F', '2'}, {'C', 'D', 'F', '3'}, {'C', 'D', 'F', '4'},
                              {'C', 'D', 'F', '5'}, {'C', 'D', 'F', '6'}};
// Largest relative deadline written. restore_deadlines reads the field back as a signed 32-bit
// number, so anything above this would turn negative and count as no wait.
constexpr uint32_t kMaxRelative = 0x7FFFFFFF;
constexpr uint32_t kMaxDataReadyField = 0x80000000u;
// Highest data-ready field accepted on reading. The field is the distance plus one, so 501 allows
// a deadline at most 500 cycles ahead, and the clock variant below allows 2000.
constexpr uint32_t kDataReadyLimit = 501;
constexpr uint32_t kDataReadyLimitClock = 2001;
constexpr uint32_t kClockFlag = 1u << 5;
constexpr uint64_t kLidReopenCycles = 67737600;
// Given to both volume sets when the snapshot ends before "CDF5" and so carries none.
constexpr uint8_t kDefaultVolume[4] = {128, 0, 0, 128};

// Everything the snapshot carries, deadlines relative.
struct CdSnap {
    // Signed live values are held here as uint32_t and cast back on restore, which keeps their bit
    // pattern. The struct is never written as one block: put_all and get_base move it field by
    // field, so member order and padding here do not affect the format.
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag;
    uint32_t intc_request_latched, irq_generation, intc_latched_generation, present_in;
    uint8_t param_fifo[kCdFifoBytes];
    uint32_t param_count;
    uint8_t response_fifo[kCdFifoBytes];
    uint32_t response_read, response_count;
    CdSectorBuffer data_fifo;
    uint8_t last_sector_buffer[kCdSectorBytes];
    uint32_t last_sector_lba, last_sector_size;
    uint8_t last_valid_subq[12];
    uint32_t last_valid_subq_available, last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode, last_sector_xa_file,
        last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;
    uint8_t seek_min, seek_sec, seek_sect;
    uint32_t setloc_lba, setloc_seek_far, reading, read_min, read_sec, read_sect;
    uint8_t mode_reg, read_cmd;
    uint32_t read_delay;
    uint8_t filter_file, filter_channel, cd_muted;
    uint32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending, xa_data_end_pending;
    uint64_t cdda_sectors_played;
    uint32_t xa_hist[4];
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    uint32_t xa_stream_active, disc_speed_divisor, game_divisor, instant_max_per_frame;
    uint8_t pending_cmd;
    uint32_t pending_active, pending_due_in, pending_second;
    uint8_t queued_cmd;
    uint8_t queued_params[kCdFifoBytes];
    uint32_t queued_param_count, queued_active;
    uint8_t pending_dataready, pending_dataready_stat;
    // "CDF2"
    uint32_t ring_read, ring_write, dataready_slot, dataready_field;
    CdSectorBuffer ring[kCdRingSlots];
    // "CDF3" - "CDF6"
    uint8_t setloc_pending, read_has_sector;
    uint8_t pending_vol[4], decode_vol[4];
    uint32_t model_flags;
    uint8_t seek_paused;
};

// Main thread only: the copy is too large for every caller's stack.
CdSnap s_scratch;

// Cycles left until an absolute deadline. An unset deadline (0) and one already reached both give
// 0, and far ones are capped at kMaxRelative. With now at 1000, a due of 1500 gives 500 and a due
// of 900 gives 0.
uint32_t relative_to_now(uint64_t due) {
    const uint64_t now = cd_now();
    if (due <= now) return 0;
    const uint64_t d = due - now;
    return d > kMaxRelative ? kMaxRelative : uint32_t(d);
}

// 0 none, 1 due now, n due n - 1 cycles from now.
uint32_t dataready_field_now() {
    // The live field uses 0 for "nothing scheduled", so a due deadline needs a value of its own;
    // that is why the distance is shifted by one. A deadline 100 cycles ahead is stored as 101,
    // and restore_extensions turns it back with now + 101 - 1.
    const uint64_t due = g_cd.pending_present_due;
    if (!due) return 0;
    const uint64_t now = cd_now();
    if (due <= now) return 1;
    const uint64_t d = due - now;
    // The cap is tested before adding one, so a distance too large for 32 bits cannot wrap to a
    // small field when it is narrowed.
    return d >= kMaxDataReadyField - 1 ? kMaxDataReadyField : uint32_t(d + 1);
}

// Copies the live drive into the flat form that put_all writes. It changes nothing in g_cd. A new
// piece of state needs a line here, in put_all, in the matching parser and in the matching restore
// function.
void capture(CdSnap& s) {
    const CdromState& c = g_cd;
    s.index_reg = c.index_reg;
    s.stat_reg = c.stat_reg;
    s.request_reg = c.request_reg;
    s.irq_enable = c.irq_enable;
    s.irq_flag = c.irq_flag;
    s.intc_request_latched = uint32_t(c.cdrom_intc_request_latched);
    s.irq_generation = uint32_t(c.cdrom_irq_generation);
    s.intc_latched_generation = uint32_t(c.cdrom_intc_latched_generation);
    s.present_in = relative_to_now(c.cdrom_irq_present_due);
    std::memcpy(s.param_fifo, c.param_fifo, sizeof s.param_fifo);
    s.param_count = uint32_t(c.param_count);
    std::memcpy(s.response_fifo, c.response_fifo, sizeof s.response_fifo);
    s.response_read = uint32_t(c.response_read);
    s.response_count = uint32_t(c.response_count);
    s.data_fifo = c.s_data_fifo;
    std::memcpy(s.last_sector_buffer, c.last_sector_buffer, sizeof s.last_sector_buffer);
    s.last_sector_lba = uint32_t(c.last_sector_lba);
    s.last_sector_size = uint32_t(c.last_sector_size);
    std::memcpy(s.last_valid_subq, c.last_valid_subq, sizeof s.last_valid_subq);
    s.last_valid_subq_available = c.last_valid_subq_available;
    // Written as zero whatever the live value is. restore_base still loads the field from the
    // snapshot, so reading back a snapshot made here sets the live frame to 0.
    s.last_sector_frame = 0;
    s.last_sector_mode = c.last_sector_mode;
    s.last_sector_have_raw = c.last_sector_have_raw;
    s.last_sector_raw_mode = c.last_sector_raw_mode;
    s.last_sector_xa_file = c.last_sector_xa_file;
    s.last_sector_xa_channel = c.last_sector_xa_channel;
    s.last_sector_xa_submode = c.last_sector_xa_submode;
    s.last_sector_xa_coding = c.last_sector_xa_coding;
    s.seek_min = c.seek_min;
    s.seek_sec = c.seek_sec;
    s.seek_sect = c.seek_sect;
    s.setloc_lba = uint32_t(c.s_setloc_lba);
    s.setloc_seek_far = uint32_t(c.setloc_seek_far);
    s.reading = uint32_t(c.reading);
    s.read_min = uint32_t(c.read_min);
    s.read_sec = uint32_t(c.read_sec);
    s.read_sect = uint32_t(c.read_sect);
    s.mode_reg = c.mode_reg;
    s.read_cmd = c.read_cmd;
    s.read_delay = uint32_t(c.read_delay);
    s.filter_file = c.filter_file;
    s.filter_channel = c.filter_channel;
    s.cd_muted = c.cd_muted;
    s.cdda_playing = uint32_t(c.cdda_playing);
    s.cdda_track = uint32_t(c.cdda_track);
    s.cdda_lba = uint32_t(c.cdda_lba);
    s.cdda_delay = uint32_t(c.cdda_delay);
    s.cdda_data_end_pending = uint32_t(c.cdda_data_end_pending);
    s.xa_data_end_pending = uint32_t(c.xa_data_end_pending);
    s.cdda_sectors_played = c.cdda_sectors_played;
    s.xa_hist[0] = uint32_t(c.xa_hist_l[0]);
    s.xa_hist[1] = uint32_t(c.xa_hist_l[1]);
    s.xa_hist[2] = uint32_t(c.xa_hist_r[0]);
    s.xa_hist[3] = uint32_t(c.xa_hist_r[1]);
    s.xa_stream_file = c.xa_stream_file;
    s.xa_stream_channel = c.xa_stream_channel;
    s.xa_stream_coding = c.xa_stream_coding;
    s.xa_stream_active = uint32_t(c.xa_stream_active);
    // The three speed settings are globals outside g_cd, yet they travel in the base block and
    // restore_base overwrites them.
    s.disc_speed_divisor = uint32_t(g_disc_speed_divisor);
    s.game_divisor = uint32_t(g_game_divisor);
    s.instant_max_per_frame = uint32_t(g_instant_max_per_frame);
    s.pending_cmd = c.pending.cmd;
    s.pending_active = uint32_t(c.pending.active);
    // The due time counts only while a command is pending. Storing 0 otherwise keeps a leftover
    // deadline out of the snapshot.
    s.pending_due_in = c.pending.active ? relative_to_now(c.pending.due) : 0;
    s.pending_second = uint32_t(c.pending.second);
    s.queued_cmd = c.queued_cmd.cmd;
    std::memcpy(s.queued_params, c.queued_cmd.params, sizeof s.queued_params);
    s.queued_param_count = uint32_t(c.queued_cmd.param_count);
    s.queued_active = uint32_t(c.queued_cmd.active);
    s.pending_dataready = c.pending_dataready;
    s.pending_dataready_stat = c.pending_dataready_stat;
    s.ring_read = uint32_t(c.s_ring_read);
    s.ring_write = uint32_t(c.s_ring_write);
    s.dataready_slot = uint32_t(c.pending_dataready_slot);
    // Taken from pending_present_due, with the shifted encoding rather than the plain distance
    // that present_in and pending_due_in use.
    s.dataready_field = dataready_field_now();
    for (int i = 0; i < kCdRingSlots; i++) s.ring[i] = c.s_sector_ring[i];
    s.setloc_pending = uint8_t(c.setloc_pending);
    s.read_has_sector = c.read_has_sector;
    std::memcpy(s.pending_vol, c.cd_pending_vol, 4);
    std::memcpy(s.decode_vol, c.cd_decode_vol, 4);
    // Records which reference models are on at the time of writing. parse_main refuses a level 5
    // snapshot whose flags differ from the ones in force when it is read.
    s.model_flags = source_snapshot_flags();
    s.seek_paused = c.s_source_seek_paused;
}

// Data, position, an optional flag word, then size. The data FIFO in the base block has the flag
// word and the ring slots do not, so with_flag must match the one passed to get_buffer for the
// same buffer.
void put_buffer(PstOut& w, const CdSectorBuffer& b, bool with_flag) {
    w.bytes(b.data, kCdSectorBytes);
    w.u32(uint32_t(b.pos));
    // Tells whether unread bytes remain: size 2048 with pos 2048 gives 0, with pos 100 gives 1. It
    // follows from the other two fields, so get_buffer drops it.
    if (with_flag) w.u32(b.size > 0 && b.size > b.pos ? 1 : 0);
    w.u32(uint32_t(b.size));
}

// The order of these calls is the format. get_base and the extension parsers read the same fields
// in the same order and widths, so a swap here without one there would shift the meaning of the
// fields that follow.
void put_all(PstOut& w, const CdSnap& s) {
    // The brace lists are walked from left to right, so the order inside each list is part of the
    // layout as well.
    for (uint8_t v : {s.index_reg, s.stat_reg, s.request_reg, s.irq_enable, s.irq_flag}) w.u8(v);
    for (uint32_t v : {s.intc_request_latched, s.irq_generation, s.intc_latched_generation, s.present_in}) w.u32(v);
    w.bytes(s.param_fifo, kCdFifoBytes);
    w.u32(s.param_count);
    w.bytes(s.response_fifo, kCdFifoBytes);
    w.u32(s.response_read);
    w.u32(s.response_count);
    put_buffer(w, s.data_fifo, true);
    w.bytes(s.last_sector_buffer, kCdSectorBytes);
    w.u32(s.last_sector_lba);
    w.u32(s.last_sector_size);
    w.bytes(s.last_valid_subq, 12);
    w.u32(s.last_valid_subq_available);
    w.u32(s.last_sector_frame);
    for (uint8_t v : {s.last_sector_mode, s.last_sector_have_raw, s.last_sector_raw_mode, s.last_sector_xa_file,
                      s.last_sector_xa_channel, s.last_sector_xa_submode, s.last_sector_xa_coding, s.seek_min,
                      s.seek_sec, s.seek_sect})
        w.u8(v);
    for (uint32_t v : {s.setloc_lba, s.setloc_seek_far, s.reading, s.read_min, s.read_sec, s.read_sect}) w.u32(v);
    w.u8(s.mode_reg);
    w.u8(s.read_cmd);
    w.u32(s.read_delay);
    for (uint8_t v : {s.filter_file, s.filter_channel, s.cd_muted}) w.u8(v);
    for (uint32_t v : {s.cdda_playing, s.cdda_track, s.cdda_lba, s.cdda_delay, s.cdda_data_end_pending,
                       s.xa_data_end_pending})
        w.u32(v);
    w.u64(s.cdda_sectors_played);
    for (uint32_t v : s.xa_hist) w.u32(v);
    for (uint8_t v : {s.xa_stream_file, s.xa_stream_channel, s.xa_stream_coding}) w.u8(v);
    for (uint32_t v : {s.xa_stream_active, s.disc_speed_divisor, s.game_divisor, s.instant_max_per_frame}) w.u32(v);
    w.u8(s.pending_cmd);
    for (uint32_t v : {s.pending_active, s.pending_due_in, s.pending_second}) w.u32(v);
    w.u8(s.queued_cmd);
    w.bytes(s.queued_params, kCdFifoBytes);
    w.u32(s.queued_param_count);
    w.u32(s.queued_active);
    w.u8(s.pending_dataready);
    w.u8(s.pending_dataready_stat);

    // Writing has no level choice: all five extensions go out, so the main part made here is
    // kFullBytes long. The shorter levels are handled only when reading.
    w.bytes(kTags[0], 4);
    for (uint32_t v : {s.ring_read, s.ring_write, s.dataready_slot, s.dataready_field}) w.u32(v);
    for (const CdSectorBuffer& b : s.ring) put_buffer(w, b, false);
    w.bytes(kTags[1], 4);
    w.u8(s.setloc_pending);
    w.bytes(kTags[2], 4);
    w.u8(s.read_has_sector);
    w.bytes(kTags[3], 4);
    w.bytes(s.pending_vol, 4);
    w.bytes(s.decode_vol, 4);
    w.bytes(kTags[4], 4);
    w.u32(s.model_flags);
    w.u8(s.seek_paused);
}

// Reads pos and size without judging them. Ring slots are checked by get_ring_ext, which refuses
// the snapshot, while the base data FIFO is repaired later by restore_buffer.
void get_buffer(PstIn& r, CdSectorBuffer& b, bool with_flag) {
    r.bytes(b.data, kCdSectorBytes);
    b.pos = int32_t(r.u32());
    // The flag word is dropped but must still be read, or size would be taken from the wrong four
    // bytes.
    if (with_flag) r.u32();
    b.size = int32_t(r.u32());
}

// A full FIFO is valid, hence <=. The count is still unsigned here, so a stored -1 appears as
// 4294967295 and fails the same single test.
bool fifo_count_ok(uint32_t n) {
    return n <= uint32_t(kCdFifoBytes);
}

// The base block. Counts that index the 16-byte FIFOs and the index register are checked here
// so that no restored value can reach outside its array.
bool get_base(PstIn& r, CdSnap& s) {
    s.index_reg = r.u8();
    s.stat_reg = r.u8();
    s.request_reg = r.u8();
    s.irq_enable = r.u8();
    s.irq_flag = r.u8();
    s.intc_request_latched = r.u32();
    s.irq_generation = r.u32();
    s.intc_latched_generation = r.u32();
    s.present_in = r.u32();
    r.bytes(s.param_fifo, kCdFifoBytes);
    s.param_count = r.u32();
    r.bytes(s.response_fifo, kCdFifoBytes);
    s.response_read = r.u32();
    s.response_count = r.u32();
    get_buffer(r, s.data_fifo, true);
    r.bytes(s.last_sector_buffer, kCdSectorBytes);
    s.last_sector_lba = r.u32();
    s.last_sector_size = r.u32();
    r.bytes(s.last_valid_subq, 12);
    s.last_valid_subq_available = r.u32();
    s.last_sector_frame = r.u32();
    // The list holds pointers because the elements of an initializer list are constant copies;
    // assigning to plain values here would not reach the struct.
    for (uint8_t* v : {&s.last_sector_mode, &s.last_sector_have_raw, &s.last_sector_raw_mode,
                       &s.last_sector_xa_file, &s.last_sector_xa_channel, &s.last_sector_xa_submode,
                       &s.last_sector_xa_coding, &s.seek_min, &s.seek_sec, &s.seek_sect})
        *v = r.u8();
    for (uint32_t* v : {&s.setloc_lba, &s.setloc_seek_far, &s.reading, &s.read_min, &s.read_sec, &s.read_sect})
        *v = r.u32();
    s.mode_reg = r.u8();
    s.read_cmd = r.u8();
    s.read_delay = r.u32();
    for (uint8_t* v : {&s.filter_file, &s.filter_channel, &s.cd_muted}) *v = r.u8();
    for (uint32_t* v : {&s.cdda_playing, &s.cdda_track, &s.cdda_lba, &s.cdda_delay, &s.cdda_data_end_pending,
                        &s.xa_data_end_pending})
        *v = r.u32();
    s.cdda_sectors_played = r.u64();
    for (uint32_t& v : s.xa_hist) v = r.u32();
    for (uint8_t* v : {&s.xa_stream_file, &s.xa_stream_channel, &s.xa_stream_coding}) *v = r.u8();
    for (uint32_t* v : {&s.xa_stream_active, &s.disc_speed_divisor, &s.game_divisor, &s.instant_max_per_frame})
        *v = r.u32();
    s.pending_cmd = r.u8();
    for (uint32_t* v : {&s.pending_active, &s.pending_due_in, &s.pending_second}) *v = r.u32();
    s.queued_cmd = r.u8();
    r.bytes(s.queued_params, kCdFifoBytes);
    s.queued_param_count = r.u32();
    s.queued_active = r.u32();
    s.pending_dataready = r.u8();
    s.pending_dataready_stat = r.u8();
    // The cursor's state is tested once, after all the reads, so s may hold partial data when this
    // answers false. The caller must not use it then.
    return r.ok && s.index_reg <= 3 && fifo_count_ok(s.param_count) && fifo_count_ok(s.response_count) &&
           fifo_count_ok(s.response_read) && fifo_count_ok(s.queued_param_count);
}

// level counts from 1, as in kLevelEnd, so level 1 looks for kTags[0]. A read that failed is
// refused before its bytes are compared.
bool get_tag(PstIn& r, int level) {
    char tag[4] = {};
    r.bytes(tag, 4);
    return r.ok && std::memcmp(tag, kTags[level - 1], 4) == 0;
}

bool get_ring_ext(PstIn& r, CdSnap& s) {
    if (!get_tag(r, 1)) return false;
    s.ring_read = r.u32();
    s.ring_write = r.u32();
    s.dataready_slot = r.u32();
    s.dataready_field = r.u32();
    for (CdSectorBuffer& b : s.ring) {
        get_buffer(r, b, false);
        // pos equal to size is allowed and means the slot has been read to its end.
        // restore_extensions copies the slots without another check, so bad values have to be
        // stopped here.
        if (b.size < 0 || b.size > kCdSectorBytes || b.pos < 0 || b.pos > b.size) return false;
    }
    // The limit follows the models in force now, not the flags stored in the snapshot, which come
    // later in "CDF6". A field of 1500 passes only with kClockFlag set.
    const uint32_t limit = (source_snapshot_flags() & kClockFlag) ? kDataReadyLimitClock : kDataReadyLimit;
    return r.ok && s.ring_read < uint32_t(kCdRingSlots) && s.ring_write < uint32_t(kCdRingSlots) &&
           s.dataready_slot < uint32_t(kCdRingSlots) && s.dataready_field <= limit;
}

bool flag_byte(uint8_t v) {
    return v <= 1;
}

// Parses the main part (all but the reference block) at the given extension level.
bool parse_main(const uint8_t* data, uint32_t length, int level, CdSnap& s) {
    // Extensions are cumulative: level 3 means the base, the ring, "CDF3" and "CDF4", in that
    // order. The level comes from the length, and each tag then confirms it.
    PstIn r{pst_reader(data, length)};
    if (!get_base(r, s)) return false;
    if (level >= 1 && !get_ring_ext(r, s)) return false;
    if (level >= 2) {
        if (!get_tag(r, 2)) return false;
        s.setloc_pending = r.u8();
        if (!flag_byte(s.setloc_pending)) return false;
    }
    if (level >= 3) {
        if (!get_tag(r, 3)) return false;
        s.read_has_sector = r.u8();
        if (!flag_byte(s.read_has_sector)) return false;
    }
    if (level >= 4) {
        if (!get_tag(r, 4)) return false;
        r.bytes(s.pending_vol, 4);
        r.bytes(s.decode_vol, 4);
    }
    if (level >= 5) {
        if (!get_tag(r, 5)) return false;
        s.model_flags = r.u32();
        s.seek_paused = r.u8();
        // Flags that differ from the current ones refuse the whole snapshot, even if every other
        // field is in order.
        if (s.model_flags != source_snapshot_flags() || !flag_byte(s.seek_paused)) return false;
    }
    // Leftover bytes are an error too, so the reads must use up the level's length exactly.
    return r.ok && r.left() == 0;
}

// Sends the reference models' output to a writer that only counts, so the size comes from the same
// code that later writes the block. The answer is 0 when they emit nothing.
uint32_t reference_block_bytes() {
    PstWriter counter = pst_counter();
    source_snapshot_emit(&counter);
    return counter.count;
}

// Only exact lengths match: 4935 gives level 0, 23739 gives 1, 23770 gives 5, and 23740 gives -1.
int level_of(uint32_t main_length) {
    for (int level = 0; level < 6; level++)
        if (kLevelEnd[level] == main_length) return level;
    return -1;
}

// Checks the whole snapshot into `s`; answers the extension level, or -1 when refused.
int check(const uint8_t* data, uint32_t length, CdSnap& s) {
    if (!data) return -1;
    const uint32_t block = reference_block_bytes();
    int level;
    // When the current models emit a block, the snapshot must contain one of the same size, so
    // shorter levels are refused. The block is parsed here with a last argument of 0;
    // cdrom_snapshot_read passes 1 once the main part is restored.
    if (block > 0) {
        if (length != kFullBytes + block) return -1;
        if (!source_snapshot_parse(data + kFullBytes, block, 0)) return -1;
        level = 5;
    } else if (source_snapshot_flags() != 0) {
        // Without a block, flags that are set can only be confirmed by "CDF6", so the full length
        // is required. With no flags set, any of the six levels may load.
        if (length != kFullBytes) return -1;
        level = 5;
    } else {
        level = level_of(length);
        if (level < 0) return -1;
    }
    if (!parse_main(data, kLevelEnd[level], level, s)) return -1;
    // The seek-paused byte is carried twice with a block: both copies must agree.
    if (block > 0 && data[kFullBytes + 8] != s.seek_paused) return -1;
    return level;
}

// Forces a buffer into range instead of refusing it. Size is corrected first because pos is judged
// against it: size -1 with pos 10 becomes 0 and 0.
void restore_buffer(CdSectorBuffer& dst, const CdSectorBuffer& src) {
    dst = src;
    if (dst.size < 0 || dst.size > kCdSectorBytes) dst.size = 0;
    if (dst.pos < 0 || dst.pos > dst.size) dst.pos = 0;
}

// Puts the base fields into the live drive and sets what only extensions carry to starting values.
// The relative deadlines are left to restore_deadlines, which needs the reading, read_delay and
// pending.active values set here.
void restore_base(const CdSnap& s) {
    CdromState& c = g_cd;
    c.index_reg = s.index_reg;
    c.stat_reg = s.stat_reg;
    c.request_reg = s.request_reg;
    c.irq_enable = s.irq_enable;
    c.irq_flag = s.irq_flag;
    c.cdrom_intc_request_latched = int32_t(s.intc_request_latched);
    c.cdrom_irq_generation = int32_t(s.irq_generation);
    c.cdrom_intc_latched_generation = int32_t(s.intc_latched_generation);
    std::memcpy(c.param_fifo, s.param_fifo, sizeof c.param_fifo);
    c.param_count = int32_t(s.param_count);
    std::memcpy(c.response_fifo, s.response_fifo, sizeof c.response_fifo);
    c.response_read = int32_t(s.response_read);
    c.response_count = int32_t(s.response_count);
    // Goes through restore_buffer because get_base does not check this buffer's pos and size. Ring
    // slot 0 is later copied from the corrected result.
    restore_buffer(c.s_data_fifo, s.data_fifo);
    std::memcpy(c.last_sector_buffer, s.last_sector_buffer, sizeof c.last_sector_buffer);
    c.last_sector_lba = int32_t(s.last_sector_lba);
    c.last_sector_size = int32_t(s.last_sector_size);
    std::memcpy(c.last_valid_subq, s.last_valid_subq, sizeof c.last_valid_subq);
    c.last_valid_subq_available = uint8_t(s.last_valid_subq_available);
    c.last_sector_frame = s.last_sector_frame;
    c.last_sector_mode = s.last_sector_mode;
    c.last_sector_have_raw = s.last_sector_have_raw;
    c.last_sector_raw_mode = s.last_sector_raw_mode;
    c.last_sector_xa_file = s.last_sector_xa_file;
    c.last_sector_xa_channel = s.last_sector_xa_channel;
    c.last_sector_xa_submode = s.last_sector_xa_submode;
    c.last_sector_xa_coding = s.last_sector_xa_coding;
    c.seek_min = s.seek_min;
    c.seek_sec = s.seek_sec;
    c.seek_sect = s.seek_sect;
    c.s_setloc_lba = int32_t(s.setloc_lba);
    c.setloc_seek_far = int32_t(s.setloc_seek_far);
    c.reading = int32_t(s.reading);
    c.read_min = int32_t(s.read_min);
    c.read_sec = int32_t(s.read_sec);
    c.read_sect = int32_t(s.read_sect);
    c.mode_reg = s.mode_reg;
    c.read_cmd = s.read_cmd;
    c.read_delay = int32_t(s.read_delay);
    c.filter_file = s.filter_file;
    c.filter_channel = s.filter_channel;
    c.cd_muted = s.cd_muted;
    c.cdda_playing = int32_t(s.cdda_playing);
    c.cdda_track = int32_t(s.cdda_track);
    c.cdda_lba = int32_t(s.cdda_lba);
    c.cdda_delay = int32_t(s.cdda_delay);
    c.cdda_data_end_pending = int32_t(s.cdda_data_end_pending);
    c.xa_data_end_pending = int32_t(s.xa_data_end_pending);
    c.cdda_sectors_played = s.cdda_sectors_played;
    c.xa_hist_l[0] = int32_t(s.xa_hist[0]);
    c.xa_hist_l[1] = int32_t(s.xa_hist[1]);
    c.xa_hist_r[0] = int32_t(s.xa_hist[2]);
    c.xa_hist_r[1] = int32_t(s.xa_hist[3]);
    c.xa_stream_file = s.xa_stream_file;
    c.xa_stream_channel = s.xa_stream_channel;
    c.xa_stream_coding = s.xa_stream_coding;
    c.xa_stream_active = int32_t(s.xa_stream_active);
    g_disc_speed_divisor = int32_t(s.disc_speed_divisor);
    g_game_divisor = int32_t(s.game_divisor);
    g_instant_max_per_frame = int32_t(s.instant_max_per_frame);
    c.pending.cmd = s.pending_cmd;
    c.pending.active = int32_t(s.pending_active);
    c.pending.second = int32_t(s.pending_second);
    c.queued_cmd.cmd = s.queued_cmd;
    std::memcpy(c.queued_cmd.params, s.queued_params, sizeof c.queued_cmd.params);
    c.queued_cmd.param_count = int32_t(s.queued_param_count);
    c.queued_cmd.active = int32_t(s.queued_active);
    c.pending_dataready = s.pending_dataready;
    c.pending_dataready_stat = s.pending_dataready_stat;

    // The sector ring as the base block knew it: only the data FIFO, in slot 0.
    for (CdSectorBuffer& b : c.s_sector_ring) {
        b.size = 0;
        b.pos = 0;
    }
    c.s_sector_ring[0] = c.s_data_fifo;
    // These resets give a level 0 snapshot a defined state. restore_extensions overwrites them
    // when the level provides the real values, so it must run afterwards.
    c.s_ring_read = c.s_ring_write = 0;
    c.pending_dataready_slot = 0;
    c.pending_present_due = 0;
    c.setloc_pending = 0;
}

// Applies just the extensions the snapshot had. It relies on restore_base having run, both for the
// defaults it replaces and for the reading and stat_reg values used at the end.
void restore_extensions(const CdSnap& s, int level) {
    CdromState& c = g_cd;
    if (level >= 1) {
        c.s_ring_read = int32_t(s.ring_read);
        c.s_ring_write = int32_t(s.ring_write);
        c.pending_dataready_slot = int32_t(s.dataready_slot);
        // Undoes the shift by one: 0 means nothing scheduled, 1 means due now, and 101 means 100
        // cycles from now.
        c.pending_present_due = s.dataready_field ? cd_now() + s.dataready_field - 1 : 0;
        for (int i = 0; i < kCdRingSlots; i++) c.s_sector_ring[i] = s.ring[i];
    }
    if (level >= 2) c.setloc_pending = s.setloc_pending;
    if (level >= 3) c.read_has_sector = s.read_has_sector;
    if (level >= 4) {
        std::memcpy(c.cd_pending_vol, s.pending_vol, 4);
        std::memcpy(c.cd_decode_vol, s.decode_vol, 4);
    }
    if (level >= 5) {
        c.s_source_seek_paused = s.seek_paused;
    } else {
        // Below level 5 the state is worked out instead: a drive that is not reading but has its
        // motor on counts as paused, and a reading or stopped one does not.
        c.s_source_seek_paused = c.reading ? 0 : uint8_t((c.stat_reg & kStatMotor) ? 1 : 0);
    }
}

// Turns distances back into absolute cycles, based on one reading of the clock so that the
// deadlines keep their spacing. Runs after restore_base.
void restore_deadlines(const CdSnap& s) {
    CdromState& c = g_cd;
    const uint64_t now = cd_now();
    // As a signed number, a stored value above 0x7FFFFFFF becomes negative and is handled like 0,
    // so no deadline is set.
    const int32_t present_in = int32_t(s.present_in);
    c.cdrom_irq_present_due = present_in > 0 ? now + uint64_t(present_in) : 0;
    const int32_t due_in = int32_t(s.pending_due_in);
    // An active command with no time left becomes due now, while an inactive one gets 0.
    c.pending.due = c.pending.active ? now + uint64_t(due_in > 0 ? due_in : 0) : 0;
    if (!c.reading) {
        c.s_cd_timing_next_due = 0;
    } else if (c.read_delay > 0) {
        c.s_cd_timing_next_due = now + uint64_t(c.read_delay);
    }
}

// Runs only after check has accepted the snapshot, since it changes live state step by step and
// has no way back. Defaults come first, then the base, the extensions and the deadlines, and the
// lid last because it is derived from the restored stat_reg.
void restore(uint32_t length, const CdSnap& s, int level) {
    // Default for snapshots below level 3; restore_extensions replaces it when "CDF4" is present.
    g_cd.read_has_sector = 0;
    if (level < 4) {
        std::memcpy(g_cd.cd_pending_vol, kDefaultVolume, 4);
        std::memcpy(g_cd.cd_decode_vol, kDefaultVolume, 4);
    }
    restore_base(s);
    restore_extensions(s, level);
    restore_deadlines(s);
    g_cd.s_lid = CdLid{};
    g_cd.s_lid_irq_pending = 0;
    source_lid_notice_set(0);
    if (length > kFullBytes) return;  // the reference block restores the lid itself
    // With no disc image attached the lid keeps the cleared state set above, whatever stat_reg
    // says.
    if (!g_cd.iso_handle) return;
    // Saved in the middle of a disc change: the lid opens again and closes on its own.
    if ((g_cd.stat_reg & (kStatShellOpen | kStatError)) == (kStatShellOpen | kStatError)) {
        g_cd.s_lid.open = 1;
        g_cd.s_lid.clear_shell_on_getstat = 1;
        g_cd.s_lid.close_due = cd_now() + kLidReopenCycles;
    } else if (g_cd.stat_reg & kStatShellOpen) {
        g_cd.s_lid.clear_shell_on_getstat = 1;
    }
}

}  // namespace

extern "C" {

// The size depends on the reference models in force, so it should be asked for again after they
// change rather than kept.
uint32_t cdrom_snapshot_bytes(void) {
    return kFullBytes + reference_block_bytes();
}

// The buffer must have room for cdrom_snapshot_bytes() at the time of the call; the caller's real
// capacity is not passed in. Returns the bytes written, or 0 for a null buffer or a writer that
// reported failure.
uint32_t cdrom_snapshot_write(uint8_t* buffer) {
    if (!buffer) return 0;
    const uint32_t size = cdrom_snapshot_bytes();
    capture(s_scratch);
    PstOut w{pst_writer(buffer, size)};
    put_all(w, s_scratch);
    // Uses the writer inside w, so the block continues right after the main part, at offset
    // kFullBytes where check expects it, and is included in the count.
    source_snapshot_emit(&w.w);
    return w.ok ? w.w.count : 0;
}

// Runs the same check as cdrom_snapshot_read but stops before restoring. It overwrites s_scratch,
// so no other use of that copy may be in progress.
int cdrom_snapshot_validate(const uint8_t* buffer, uint32_t length) {
    return check(buffer, length, s_scratch) >= 0 ? 1 : 0;
}

int cdrom_snapshot_read(const uint8_t* buffer, uint32_t length) {
    const int level = check(buffer, length, s_scratch);
    if (level < 0) return 0;
    restore(length, s_scratch, level);
    // check accepts a length above kFullBytes only when a block belongs there. It is applied last
    // so that its lid state replaces the one restore cleared, and its result becomes the answer.
    if (length > kFullBytes) return source_snapshot_parse(buffer + kFullBytes, length - kFullBytes, 1);
    return 1;
}

}  // extern "C"
