// Frame trace ring and its exports.
#include "runtime/frame/frame_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Index i names stages_us[i], and the JSON keys, CSV columns and Chrome event names all come from
// this order. A new stage needs its name at the matching position and a larger kFrameTraceStages.
constexpr const char* kStageNames[kFrameTraceStages] = {
    "guest_sim",   "pair_total",  "eye_begin_l", "eye_guest_l", "eye_end_l",    "eye_restore_l", "eye_begin_r",
    "eye_guest_r", "eye_end_r",   "eye_restore_r", "xr_wait_frame", "xr_begin_frame", "xr_acquire", "xr_wait_image",
    "xr_copy",     "xr_release",  "xr_end_frame", "pose_age",    "hud_capture",  "hud_draw",      "hud_readback",
    "game_env",    "game_world",  "game_text",   "game_traverse", "game_icon",   "game_submit",   "game_laser",
    "game_select"};
// Entry i names the flag with value 1 << i, so the order must follow the kTrace values: kTraceShed
// is 0x4, bit 2, and entry 2 is "shed".
constexpr const char* kFlagNames[] = {"published", "stale", "shed",  "failed",          "xr_empty",
                                      "scene",     "io",    "no_telemetry", "baseline_reused", "xr_repeat"};
constexpr uint32_t kDefaultCapacity = 2048;

FrameTraceClock s_clock = nullptr;
uint32_t s_target_period_us = 0;
char s_runtime[128] = {};
uint64_t s_last_publish_ms = 0;
// Until this is set s_last_publish_ms holds no real time, so commit leaves pair_age_ms at 0.
int32_t s_have_published = 0;
int32_t s_open = 0;
// The record being filled. The recording calls change it only while s_open is set; open starts it
// afresh and commit copies it into the ring.
FrameTraceRecord s_rec{};
// Largest clock value seen since the last reset. Records are stamped with it, so open_ms does not
// run backwards even if the clock does.
uint64_t s_high_water = 0;
// Only one record can be open at a time, so at commit its seq (taken from s_opened) is s_committed
// + 1. for_newest relies on this to find records by number.
uint64_t s_missing = 0, s_committed = 0, s_opened = 0;
int32_t s_enabled = 0, s_configured = 0;
// A power of two from 64 to kFrameTraceRing, because slot_of uses capacity - 1 as a mask. It may
// be smaller than the array, whose tail then stays unused.
uint32_t s_capacity = kDefaultCapacity;
FrameTraceRecord s_ring[kFrameTraceRing];

// Reads the environment at the first call that needs the settings, and not again after that.
void configure_once() {
    if (!s_configured) psx_frame_trace_configure_from_env();
}

// strncpy writes no terminator when the text fills the buffer, hence the explicit last byte. A
// null text gives an empty string; size must be at least 1.
void copy_text(char* dst, size_t size, const char* text) {
    std::strncpy(dst, text ? text : "", size - 1);
    dst[size - 1] = '\0';
}

// The sum is formed in 64 bits and stops at 0xFFFFFFFF, so an overlong total reads as the maximum
// and not as a small wrapped number.
uint32_t saturating_add(uint32_t a, uint64_t b) {
    const uint64_t sum = static_cast<uint64_t>(a) + b;
    return sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
}

// Rounds up to a power of two within the ring: 100 gives 128 and 5000 gives 4096. Values below 64,
// including negative numbers and text that parses as 0, keep the current capacity.
uint32_t capacity_for(long long value, uint32_t current) {
    if (value < 64) return current;
    uint32_t cap = 64;
    while (cap < value && cap < kFrameTraceRing) cap <<= 1;
    return cap;
}

// Text appended with a length-returning formatter: what does not fit is
// cut, the length counts it all.
struct Sink {
    char* out;
    size_t size;
    size_t len = 0;

    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        // Once len has reached size there is no room left, so vsnprintf gets a null buffer of size
        // 0 and only counts. The test also keeps size - len from wrapping below zero.
        char* at = out && len < size ? out + len : nullptr;
        const size_t room = at ? size - len : 0;
        const int n = std::vsnprintf(at, room, format, args);
        va_end(args);
        // n is the full formatted length even when the text was cut, which is what makes a
        // measuring pass and a writing pass return the same number.
        if (n > 0) len += static_cast<size_t>(n);
    }
    int32_t result() const { return len > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(len); }
};

// JSON string contents; stops at the first character whose escaped form
// would not fit within limit characters.
void json_escape(const char* text, char* dst, size_t limit) {
    size_t used = 0;
    for (const char* p = text; *p; ++p) {
        char piece[8];
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            piece[0] = '\\';
            piece[1] = static_cast<char>(c);
            piece[2] = '\0';
        } else if (c == '\n') {
            std::memcpy(piece, "\\n", 3);
        } else if (c < 0x20) {
            std::snprintf(piece, sizeof(piece), "\\u%04x", c);
        } else {
            piece[0] = static_cast<char>(c);
            piece[1] = '\0';
        }
        const size_t n = std::strlen(piece);
        // Breaking before the copy keeps an escape sequence whole. limit leaves out the
        // terminator, so dst needs limit + 1 bytes, as in the callers' 56-byte buffers with limit
        // 55.
        if (used + n > limit) break;
        std::memcpy(dst + used, piece, n);
        used += n;
    }
    dst[used] = '\0';
}

// A quoted CSV field: quotes doubled, control characters as spaces, so a
// note from a mod stays one field of one row.
void csv_quote(const char* text, char* dst, size_t size) {
    size_t used = 0;
    // Each round reserves two characters and the terminator, since a quote becomes two. A
    // 23-character note made only of quotes needs 46 + 1 bytes and still fits the 48-byte buffer
    // used by the CSV export.
    for (const char* p = text; *p && used + 2 < size; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            dst[used++] = '"';
            dst[used++] = '"';
        } else {
            dst[used++] = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
        }
    }
    dst[used] = '\0';
}

// Sequence numbers start at 1, so seq 1 is slot 0; with a capacity of 2048, seq 2049 is slot 0
// again and replaces it.
uint32_t slot_of(uint64_t seq) {
    return static_cast<uint32_t>((seq - 1) & (s_capacity - 1));
}

uint64_t available() {
    return s_committed < s_capacity ? s_committed : s_capacity;
}

// Calls visit for each kept record of the newest n, oldest first.
template <typename Visit>
void for_newest(uint32_t n, Visit visit) {
    const uint64_t avail = available();
    // With 3000 committed, a capacity of 2048 and n = 10, this visits seq 2991 to 3000; n = 0
    // visits 953 to 3000.
    const uint64_t want = n == 0 || n > avail ? avail : n;
    for (uint64_t seq = s_committed - want + 1; seq <= s_committed && want; ++seq) {
        const FrameTraceRecord& r = s_ring[slot_of(seq)];
        // A slot can hold another record than the one expected, for instance when the capacity was
        // changed after records were stored. Such slots are skipped, so fewer than want may be
        // visited.
        if (r.seq == seq) visit(r);
    }
}

// A null out gets size 0 and so only measures. Callers must have turned away negative sizes, which
// would become huge in the cast.
Sink make_sink(char* out, int32_t size) {
    return Sink{out, out ? static_cast<size_t>(size) : 0};
}

}  // namespace

extern "C" {

const char* psx_frame_trace_stage_name(uint32_t index) {
    return index < kFrameTraceStages ? kStageNames[index] : "?";
}

const char* psx_frame_trace_flag_names(uint32_t flags, char* out, int32_t size) {
    static char empty[1] = {0};
    // Callers can print the result without a check: with no usable buffer they get a shared empty
    // string and not null.
    if (!out || size <= 0) return empty;
    out[0] = '\0';
    size_t used = 0;
    for (uint32_t bit = 0; bit < sizeof(kFlagNames) / sizeof(kFlagNames[0]); ++bit) {
        // Bits without a name are left out. Flags 0x5 give "published|shed".
        if (!(flags & (1u << bit))) continue;
        const int n = std::snprintf(out + used, static_cast<size_t>(size) - used, "%s%s", used ? "|" : "",
                                    kFlagNames[bit]);
        if (n < 0) break;
        used += static_cast<size_t>(n);
        // After a cut, used is at or past size, and another round would wrap size - used to a huge
        // length.
        if (used >= static_cast<size_t>(size)) break;
    }
    return out;
}

void psx_frame_trace_configure_from_env(void) {
    s_configured = 1;
    const char* on = std::getenv("PSX_FRAME_TRACE");
    // Only the first character decides: unset, empty or starting with '0' is off, anything else is
    // on.
    s_enabled = on && on[0] && on[0] != '0' ? 1 : 0;
    const char* cap = std::getenv("PSX_FRAME_TRACE_CAP");
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so "0x400" asks for 1024
    // records.
    if (cap && cap[0]) s_capacity = capacity_for(std::strtoll(cap, nullptr, 0), s_capacity);
}

int32_t psx_frame_trace_enabled(void) {
    configure_once();
    return s_enabled;
}

int32_t psx_frame_trace_set_enabled(int32_t flag) {
    // The environment has to be read first; otherwise the next configure_once would overwrite the
    // flag chosen here. Turning tracing off does not close an open record, which can still be
    // filled and committed.
    configure_once();
    s_enabled = flag ? 1 : 0;
    return s_enabled;
}

void psx_frame_trace_set_clock(FrameTraceClock clock) {
    s_clock = clock;
}

// Drops the records, the counters, the session values and any open record. The clock, the enabled
// flag and the capacity are settings and survive.
void psx_frame_trace_reset(void) {
    std::memset(s_ring, 0, sizeof(s_ring));
    s_runtime[0] = '\0';
    s_high_water = 0;
    s_missing = s_committed = s_opened = 0;
    s_have_published = 0;
    s_last_publish_ms = 0;
    s_open = 0;
    s_target_period_us = 0;
}

int32_t psx_frame_trace_open(void) {
    configure_once();
    // A second open before commit is refused and leaves the running record untouched; a return of
    // 1 means that this call started the record.
    if (!s_enabled || s_open) return 0;
    ++s_opened;
    s_rec = FrameTraceRecord{};
    s_rec.seq = s_opened;
    // Zero would name the left eye, so "no eye failed" needs its own value.
    s_rec.eye_failed = -1;
    const uint64_t now = s_clock ? s_clock() : 0;
    s_high_water = now > s_high_water ? now : s_high_water;
    s_rec.open_ms = s_high_water;
    s_open = 1;
    return 1;
}

// Adds to the stage, so one measured in several pieces within a record ends up as their sum. Calls
// with no open record or an unknown stage are ignored.
void psx_frame_trace_add(uint32_t stage, uint32_t us) {
    if (s_open && stage < kFrameTraceStages) s_rec.stages_us[stage] = saturating_add(s_rec.stages_us[stage], us);
}

int32_t psx_frame_trace_ids(uint64_t frame, uint64_t cycle) {
    if (s_open) {
        s_rec.guest_frame = frame;
        s_rec.guest_cycle = cycle;
    }
    return s_open;
}

void psx_frame_trace_attempt(uint64_t attempt, uint32_t streak, uint32_t streak_ms) {
    if (!s_open) return;
    s_rec.attempt = attempt;
    s_rec.shed = streak;
    s_rec.shed_ms = streak_ms;
    // The shed flag also tells commit that missing stage times are expected for this record.
    if (streak) s_rec.flags |= kTraceShed;
}

int32_t psx_frame_trace_result(int32_t ok, uint64_t pair_id, int32_t eye, const char* reason) {
    if (!s_open) return 0;
    s_rec.pair_id = pair_id;
    // Any negative eye is stored as -1, the value open uses for none.
    s_rec.eye_failed = eye < 0 ? -1 : eye;
    if (ok) {
        s_rec.source = 1;
        s_rec.flags |= kTracePublished;
    } else {
        s_rec.flags |= kTraceStale;
        // A stale pair counts as failed only when a reason is given. Without one the record says
        // merely that no new pair was published.
        if (reason && reason[0]) {
            s_rec.flags |= kTraceFailed;
            copy_text(s_rec.failure, sizeof(s_rec.failure), reason);
        }
    }
    return 1;
}

int32_t psx_frame_trace_source(uint8_t value) {
    // The first non-zero source stays. A successful result overwrites it with 1 whatever was set
    // before, and a later call here cannot change that.
    if (s_open && !s_rec.source) s_rec.source = value;
    return s_open;
}

void psx_frame_trace_draw(int32_t eye, uint32_t prims, uint32_t tex_prims) {
    if (!s_open || eye < 0 || eye > 1) return;
    (eye ? s_rec.prims_r : s_rec.prims_l) = prims;
    (eye ? s_rec.tex_prims_r : s_rec.tex_prims_l) = tex_prims;
    // The unsuffixed counts hold the last eye drawn, not the sum of both: left 500 then right 520
    // leaves prims at 520.
    s_rec.prims = prims;
    s_rec.tex_prims = tex_prims;
}

void psx_frame_trace_eye_cycles(int32_t eye, uint32_t cycles) {
    if (!s_open || eye < 0 || eye > 1) return;
    (eye ? s_rec.cycles_r : s_rec.cycles_l) = cycles;
}

// Unlike the draw counts these accumulate over the record, because several calls may report
// uploads and leaks for one pair.
void psx_frame_trace_gpu(uint64_t bytes, uint32_t leaks) {
    if (!s_open) return;
    s_rec.tex_bytes += bytes;
    s_rec.vram_leaks = saturating_add(s_rec.vram_leaks, leaks);
}

int32_t psx_frame_trace_xr_cadence(uint32_t delta_us, int32_t fresh) {
    if (!s_open) return 0;
    s_rec.xr_display_delta_us = delta_us;
    if (fresh) {
        s_rec.xr_submit_fresh = 1;
    } else {
        // The flag makes a repeat visible in the flag lists too, while xr_submit_fresh holds the
        // outcome of the latest call.
        s_rec.flags |= kTraceXrRepeat;
        s_rec.xr_submit_fresh = 0;
    }
    return 1;
}

int32_t psx_frame_trace_flag(uint32_t bits) {
    if (s_open) s_rec.flags |= bits;
    return s_open;
}

// The latest text replaces the former one, and null clears it. The field keeps 23 characters.
void psx_frame_trace_note(const char* text) {
    if (s_open) copy_text(s_rec.note, sizeof(s_rec.note), text);
}

int32_t psx_frame_trace_io(const char* text) {
    if (!s_open) return 0;
    s_rec.flags |= kTraceIo;
    // Here null leaves an existing note in place, unlike psx_frame_trace_note, so the flag can be
    // raised without losing the text.
    if (text) copy_text(s_rec.note, sizeof(s_rec.note), text);
    return 1;
}

void psx_frame_trace_session(const char* runtime, uint32_t period_us) {
    if (!s_enabled) return;
    s_target_period_us = period_us;
    // Compares only the 127 characters that s_runtime can hold, so a longer name that was cut when
    // stored still counts as unchanged. A null name keeps the former one.
    if (runtime && std::strncmp(runtime, s_runtime, sizeof(s_runtime) - 1) != 0)
        copy_text(s_runtime, sizeof(s_runtime), runtime);
}

void psx_frame_trace_commit(void) {
    if (!s_open) return;
    bool timed = false;
    for (uint32_t us : s_rec.stages_us) timed = timed || us != 0;
    // A record without any stage time counts as missing telemetry unless its work was shed, where
    // empty times are normal.
    if (!timed && !(s_rec.flags & kTraceShed)) {
        s_rec.flags |= kTraceNoTelemetry;
        ++s_missing;
    }
    // The age runs between open times: a pair published in a record opened at 1000 ms gives a
    // stale record opened at 1033 ms an age of 33. A published record becomes the new reference.
    if (s_rec.flags & kTracePublished) {
        s_have_published = 1;
        s_rec.pair_age_ms = 0;
        s_last_publish_ms = s_rec.open_ms;
    } else if (s_have_published) {
        s_rec.pair_age_ms = s_rec.open_ms - s_last_publish_ms;
    }
    // The slot is filled before s_committed moves, since for_newest takes every number up to
    // s_committed as stored.
    s_ring[slot_of(s_rec.seq)] = s_rec;
    ++s_committed;
    s_open = 0;
}

uint32_t psx_frame_trace_capacity(void) {
    return s_capacity;
}
uint64_t psx_frame_trace_committed(void) {
    return s_committed;
}
uint64_t psx_frame_trace_missing(void) {
    return s_missing;
}
uint64_t psx_frame_trace_dropped(void) {
    // Counts records overwritten by newer ones: 3000 committed with a capacity of 2048 gives 952.
    return s_committed > s_capacity ? s_committed - s_capacity : 0;
}

uint32_t psx_frame_trace_read(FrameTraceRecord* out, uint32_t max) {
    // The check for max = 0 is needed because for_newest takes 0 as all records and would write
    // past an empty out.
    if (!out || !max || !s_committed) return 0;
    uint32_t count = 0;
    for_newest(max, [&](const FrameTraceRecord& r) { out[count++] = r; });
    return count;
}

// Returns the full length without the terminator, so a result of size or more means the text was
// cut. A size of 0 measures here even with a non-null out, where the other two exports return 0.
int32_t psx_frame_trace_to_json(char* out, int32_t size, uint32_t n) {
    if (size < 0) return 0;
    Sink s = make_sink(size ? out : nullptr, size);
    char runtime[256];
    json_escape(s_runtime, runtime, 255);
    s.add("{\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,\"runtime\":\"%s\","
          "\"target_period_us\":%u,\"records\":[",
          s_enabled, s_capacity, static_cast<unsigned long long>(s_committed),
          static_cast<unsigned long long>(psx_frame_trace_dropped()), static_cast<unsigned long long>(s_missing),
          runtime, s_target_period_us);
    bool first = true;
    for_newest(n, [&](const FrameTraceRecord& r) {
        // Escaping can lengthen a text up to six times, so one with many control characters may be
        // shortened here to 55 characters; ordinary text fits whole.
        char failure[56], note[56];
        json_escape(r.failure, failure, 55);
        json_escape(r.note, note, 55);
        s.add("%s{\"seq\":%llu,\"open_ms\":%llu,\"guest_frame\":%llu,\"guest_cycle\":%llu,\"attempt\":%llu,"
              "\"pair_id\":%llu,\"pair_age_ms\":%llu,\"source\":%u,\"eye_failed\":%d,\"shed\":%u,\"shed_ms\":%u,"
              "\"prims\":%u,\"tex_prims\":%u,\"prims_l\":%u,\"prims_r\":%u,\"tex_prims_l\":%u,\"tex_prims_r\":%u,"
              "\"cycles_l\":%u,\"cycles_r\":%u,\"vram_leaks\":%u,\"tex_bytes\":%llu,\"flags\":%u,"
              "\"xr_display_delta_us\":%u,\"xr_submit_fresh\":%u,\"failure\":\"%s\",\"note\":\"%s\","
              "\"stages_us\":{",
              first ? "" : ",", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.open_ms),
              static_cast<unsigned long long>(r.guest_frame), static_cast<unsigned long long>(r.guest_cycle),
              static_cast<unsigned long long>(r.attempt), static_cast<unsigned long long>(r.pair_id),
              static_cast<unsigned long long>(r.pair_age_ms), static_cast<unsigned>(r.source), r.eye_failed, r.shed,
              r.shed_ms, r.prims, r.tex_prims, r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r, r.cycles_l,
              r.cycles_r, r.vram_leaks, static_cast<unsigned long long>(r.tex_bytes), r.flags,
              r.xr_display_delta_us, static_cast<unsigned>(r.xr_submit_fresh), failure, note);
        for (uint32_t i = 0; i < kFrameTraceStages; ++i)
            s.add("%s\"%s\":%u", i ? "," : "", kStageNames[i], r.stages_us[i]);
        // Closes stages_us and then the record itself.
        s.add("}}");
        first = false;
    });
    s.add("]}");
    return s.result();
}

int32_t psx_frame_trace_to_csv(char* out, int32_t size, uint32_t n) {
    if (size < 0 || (out && size == 0)) return 0;
    Sink s = make_sink(out, size);
    // The header, the row format and its arguments must keep one order. The streak_ms column
    // carries shed_ms.
    s.add("seq,open_ms,guest_frame,guest_cycle,attempt,pair_id,pair_age_ms,source,eye_failed,flags,shed,streak_ms,"
          "prims,tex_prims,prims_l,prims_r,tex_prims_l,tex_prims_r,cycles_l,cycles_r,vram_leaks,tex_bytes,"
          "xr_display_delta_us,xr_submit_fresh");
    for (const char* name : kStageNames) s.add(",%s", name);
    s.add(",failure,note\n");
    for_newest(n, [&](const FrameTraceRecord& r) {
        // All ten flag names with their separators take 84 characters, so 96 bytes hold every
        // combination. The names are joined by '|' and bring no comma into the row.
        char flags[96];
        psx_frame_trace_flag_names(r.flags, flags, sizeof(flags));
        s.add("%llu,%llu,%llu,%llu,%llu,%llu,%llu,%u,%d,\"%s\",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%llu,%u,%u",
              static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.open_ms),
              static_cast<unsigned long long>(r.guest_frame), static_cast<unsigned long long>(r.guest_cycle),
              static_cast<unsigned long long>(r.attempt), static_cast<unsigned long long>(r.pair_id),
              static_cast<unsigned long long>(r.pair_age_ms), static_cast<unsigned>(r.source), r.eye_failed, flags,
              r.shed, r.shed_ms, r.prims, r.tex_prims, r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r,
              r.cycles_l, r.cycles_r, r.vram_leaks, static_cast<unsigned long long>(r.tex_bytes),
              r.xr_display_delta_us, static_cast<unsigned>(r.xr_submit_fresh));
        for (uint32_t us : r.stages_us) s.add(",%u", us);
        char failure[48], note[48];
        csv_quote(r.failure, failure, sizeof(failure));
        csv_quote(r.note, note, sizeof(note));
        s.add(",\"%s\",\"%s\"\n", failure, note);
    });
    return s.result();
}

// Writes one complete event (ph X) per non-zero stage, all on one track, with the record's
// identity in args so that events of one pair can be found together.
int32_t psx_frame_trace_to_chrome_json(char* out, int32_t size, uint32_t n) {
    if (size < 0 || (out && size == 0)) return 0;
    Sink s = make_sink(out, size);
    s.add("{\"traceEvents\":[");
    bool first = true;
    for_newest(n, [&](const FrameTraceRecord& r) {
        char flags[128];
        psx_frame_trace_flag_names(r.flags, flags, sizeof(flags));
        // Only durations are recorded, not start times, so stages are laid end to end from the
        // open time, in microseconds. A record opened at 50 ms with stages of 3000 and 500 us
        // gives events at 50000 and 53000; the positions are not measured.
        uint64_t ts = r.open_ms * 1000;
        for (uint32_t i = 0; i < kFrameTraceStages; ++i) {
            const uint64_t dur = r.stages_us[i];
            if (!dur) continue;
            s.add("%s{\"name\":\"%s\",\"ph\":\"X\",\"ts\":%llu,\"dur\":%llu,\"pid\":1,\"tid\":1,\"args\":{"
                  "\"seq\":%llu,\"attempt\":%llu,\"pair_id\":%llu,\"flags\":\"%s\"}}",
                  first ? "" : ",", kStageNames[i], static_cast<unsigned long long>(ts),
                  static_cast<unsigned long long>(dur), static_cast<unsigned long long>(r.seq),
                  static_cast<unsigned long long>(r.attempt), static_cast<unsigned long long>(r.pair_id), flags);
            ts += dur;
            // Cleared only once an event is written, since a record with no stage times adds
            // nothing and must not cause a leading comma.
            first = false;
        }
    });
    s.add("]}");
    return s.result();
}

}  // extern "C"
