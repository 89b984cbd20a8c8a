/*
 * Proves that a recorded pad route reached the emulated serial port unaltered, and writes the
 * evidence as new files in a capture folder. For one sample the caller declares the input, then
 * reports what the port delivered, then announces the boundary with the new delivery count; a full
 * audit also needs the source frame number before the delivery report. The state sits in one
 * file-level Observer, where a pending flag ties an input to its delivery and running hashes
 * collect both sides. Boundaries trigger RAM hashes, screenshots and JSON lines, and the last one
 * closes the run. A mismatch or a failed write ends the process with status 3 instead of returning
 * an error.
 */
#include "runtime/replay/input_route_observer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/devices/digest.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/include/gpu_backend.h"
#include "runtime/render_gl/gl_png.h"
#include "runtime/replay/replay_identity.h"

// The machine, the GPU, the renderers and the host's renderer choice belong to the program
// that links the replay library; the observer only runs inside it.
extern "C" {
// Declared weak below, so a program may link without them. An unresolved one has a null address,
// which is why callers test the name before using it.
uint8_t* memory_get_ram_ptr(void);
uint32_t memory_get_ram_bytes(void);
void gpu_get_display_info(GpuDisplayInfo* info);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b);
void gl_renderer_sync_cpu(void);
void vk_renderer_sync_cpu(void);
int psx_slice_diag_write(const char* folder);
int event_ring_dump_stream(std::FILE* file);
}
extern bool g_gl_active, g_vk_active;
#pragma weak memory_get_ram_ptr
#pragma weak memory_get_ram_bytes
#pragma weak gpu_get_display_info
#pragma weak gpu_display_pixel_rgb
#pragma weak gl_renderer_sync_cpu
#pragma weak vk_renderer_sync_cpu
#pragma weak psx_slice_diag_write
#pragma weak event_ring_dump_stream
#pragma weak g_gl_active
#pragma weak g_vk_active

namespace {

constexpr uint32_t kMaxPath = 4096;
constexpr uint32_t kCardBytes = 131072;
// Pad button words are active low: a pressed button is a 0 bit, so all ones means nothing is held.
constexpr uint16_t kNeutral = 0xFFFF;
// Domain tags of the full audit's digests (each hashed with its terminating zero).
constexpr char kSourceTag[] = "QUELVARON-ROUTE-APPLIED1";
constexpr char kTailTag[] = "QUELVARON-ROUTE-TAIL-1";
// The sizes count the terminating zero, which is hashed too. A changed length would change the
// digests built on the tag.
static_assert(sizeof kSourceTag == 25 && sizeof kTailTag == 23, "tag lengths");

using Sample = uint8_t[7];  // u16 buttons, four stick bytes, mode

// An open log is what marks an observation as running; most entry points return at once without
// it. The samples go through a one-deep hand-off, so a second input before the delivery is an
// error.
struct Observer {
    std::string dir;
    std::FILE* log = nullptr;
    // The route covers deliveries 0 to total - 1, followed by tail neutral ones; the observation
    // ends at boundary total + tail.
    uint32_t total = 0, tail = 0, every = 300, delivered = 0;
    bool pending = false;
    uint16_t pending_word = 0;
    bool dual = false;
    Sample pending_controller = {};
    bool port2_mode = false, port2_pending = false;
    uint16_t pending_port2 = 0;
    PsxSha256Context port2_input, port2_delivered;
    uint32_t resumed = 0;
    bool checkpoint_restored = false;  // observer checkpoints are not available: never set
    int32_t last_protocol_mode = 0;
    bool first_non_neutral_seen = false;
    bool defer_terminal = false;
    uint32_t terminal = 0;
    bool trace = false;  // PSX_INPUT_ROUTE_TRACE: the device events are exported at the end
    // In a DualShock run, input hashes the sticks as supplied and expected hashes them after
    // scaling, so delivered_hash should match expected and may differ from input.
    PsxSha256Context input, delivered_hash, expected;
    bool full_audit = false;
    std::FILE* audit = nullptr;
    PsxSha256Context applied, tail_hash, rows;
    // A source_frame of 0 means that no frame is waiting for its delivery, so frame numbers start
    // at 1.
    uint32_t source_frame = 0, audit_original = 0, audit_tail = 0, audit_written = 0;
    // Kept apart from audit_start because 0 is a possible runtime frame number for the start.
    bool audit_start_seen = false;
    uint64_t audit_start = 0, audit_first = 0, audit_last = 0;
    Sample last_p1 = {}, last_p2 = {};
};

Observer o;

// Does not return, so callers carry on as if the checked condition holds. Going through exit also
// flushes the streams still open, which keeps the log lines written so far.
[[noreturn]] void fail(const char* text) {
    std::fprintf(stderr, "input route observation failed: %s\n", text);
    std::fflush(stdout);
    std::exit(3);
}

bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

bool port2_neutral_declared() {
    return env_is("PSX_INPUT_ROUTE_PORT2", "dualshock-neutral");
}

std::FILE* open_output(const char* name) {
    const std::string path = o.dir + "/" + name;
    if (path.size() >= kMaxPath) fail("output path too long");
    // O_EXCL refuses a file that already exists, so a run cannot overwrite or mix with the
    // evidence of an earlier one; a second run needs another folder. The folder itself is not
    // created here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        std::fprintf(stderr, "output %s: %s\n", path.c_str(), std::strerror(errno));
        if (fd >= 0) ::close(fd);
        fail("cannot create new output");
    }
    return f;
}

// Finalises a copy, so the running hash can take more data afterwards and be printed again at a
// later checkpoint.
void hex_of(const PsxSha256Context& running, char out[65]) {
    PsxSha256Context copy = running;
    uint8_t d[32];
    psx_sha256_final(&copy, d);
    replay_hex_text(d, 32, out);
}

// Packs the 7-byte form that is both hashed and compared, low button byte first: word 0xFFFE with
// centred sticks and mode 0 gives FE FF 80 80 80 80 00.
void sample_of(uint16_t word, const uint8_t sticks[4], uint8_t mode, Sample out) {
    out[0] = (uint8_t)word;
    out[1] = (uint8_t)(word >> 8);
    std::memcpy(out + 2, sticks, 4);
    out[6] = mode;
}

// Accepts plain digits only; null, empty text, signs and spaces are refused, and out keeps its old
// value on failure.
bool parse_decimal(const char* text, uint32_t lo, uint32_t hi, uint32_t* out) {
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        // Testing v against hi before the next digit keeps v at or below hi * 10 + 9, so a very
        // long number cannot wrap the 64-bit value and come back into range.
        if (*p < '0' || *p > '9' || v > hi) return false;
        v = v * 10 + (uint64_t)(*p - '0');
    }
    if (v < lo || v > hi) return false;
    *out = (uint32_t)v;
    return true;
}

// No expected digest means that the slot must be empty. Otherwise the text must be 64 lowercase
// hex digits and match the card bytes as loaded; digest_text is filled only after that match.
void check_card(int slot, const char* want, std::string& digest_text) {
    if (!want) {
        if (memcard_is_present(slot)) fail("initial card presence differs");
        return;
    }
    if (std::strlen(want) != 64 || std::strspn(want, "0123456789abcdef") != 64)
        fail("invalid initial card identity");
    if (!memcard_is_present(slot)) fail("initial card presence differs");
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    uint8_t piece[4096];
    // The card size is a multiple of the piece size: 131072 / 4096 gives 32 full reads, so no
    // short last piece arises and any short read is an error.
    for (uint32_t at = 0; at < kCardBytes; at += sizeof piece) {
        if (memcard_debug_read_buffer(slot, at, sizeof piece, piece) != sizeof piece)
            fail("short initial card buffer read");
        psx_sha256_update(&ctx, piece, sizeof piece);
    }
    char text[65];
    hex_of(ctx, text);
    if (std::strcmp(text, want) != 0) fail("loaded initial card bytes differ");
    digest_text = text;
}

void capture_initial_cards() {
    const char* card1 = std::getenv("PSX_INPUT_ROUTE_CARD1_SHA256");
    const char* card2 = std::getenv("PSX_INPUT_ROUTE_CARD2_SHA256");
    // A digital run that names no card skips the check. A DualShock run goes on, so there an unset
    // variable asserts an empty slot.
    if (!card1 && !card2 && !o.dual) return;
    std::string d1, d2;
    check_card(0, card1, d1);
    check_card(1, card2, d2);
    std::FILE* f = open_output("initial-cards.json");
    std::fprintf(f, "{\"card1_present\":%s,\"card2_present\":%s,\"card1_sha256\":", card1 ? "true" : "false",
                 card2 ? "true" : "false");
    // With no first card the format is a bare null without a conversion, and the extra argument is
    // ignored.
    std::fprintf(f, card1 ? "\"%s\"" : "null", d1.c_str());
    if (card2) std::fprintf(f, ",\"card2_sha256\":\"%s\"", d2.c_str());
    std::fprintf(f, ",\"bytes\":%u}\n", kCardBytes * ((card1 ? 1u : 0u) + (card2 ? 1u : 0u)));
    if (std::ferror(f) | std::fclose(f)) fail("initial card observation write");
}

int shared_start(uint32_t frames) {
    // Reads o.dual, so the DualShock init must set that flag before it comes here.
    capture_initial_cards();
    o.total = frames;
    // The per-boundary exports (CPU, video, serial-port trace, RAM watches) belong to the
    // diagnostic product; admission refuses their variables before the observer starts.
    if (std::getenv("PSX_INPUT_ROUTE_WATCH_U16")) return 0;
    o.every = 300;
    if (const char* v = std::getenv("PSX_INPUT_ROUTE_CAPTURE_EVERY"))
        if (!parse_decimal(v, 1, 10000, &o.every)) return 0;
    o.tail = 0;
    if (const char* v = std::getenv("PSX_INPUT_ROUTE_NEUTRAL_TAIL"))
        if (!parse_decimal(v, 0, 60000, &o.tail)) return 0;
    if (const char* v = std::getenv("PSX_SOURCE_TERMINAL_RETURN")) {
        if (std::strcmp(v, "1") != 0) return 0;
        o.defer_terminal = true;
    }
    psx_sha256_init(&o.input);
    psx_sha256_init(&o.delivered_hash);
    o.delivered = 0;
    o.pending = false;
    o.trace = env_is("PSX_INPUT_ROUTE_TRACE", "1");
    // Opened last, after the settings have been accepted, because a non-null log switches the
    // observation on for the other entry points.
    o.log = open_output("checkpoints.jsonl");
    return 1;
}

// Puts the tag and a fixed 8-byte header in front of the data, so equal samples under different
// tags give different digests. The header also records whether port 2 was declared neutral; a null
// tag leaves just the header.
void start_tagged(PsxSha256Context* ctx, const char* tag, size_t bytes) {
    psx_sha256_init(ctx);
    if (tag) psx_sha256_update(ctx, tag, bytes);
    const uint8_t header[8] = {2, 0, 0, 0, (uint8_t)(port2_neutral_declared() ? 2 : 0), 0, 0, 0};
    psx_sha256_update(ctx, header, 8);
}

// Tells whether the sample now in hand belongs to the route. It must be asked before delivered
// goes up: with a total of 3, counts 0, 1 and 2 are route samples and 3 is the first of the tail.
bool within_route() {
    return o.delivered < o.total;
}

// ---- Captures ----

void write_picture(uint32_t boundary, uint32_t* width, uint32_t* height, bool* disabled) {
    // Zeroed so that a program without the GPU query gets a size of 0, which becomes a 1 x 1
    // picture below.
    GpuDisplayInfo info{};
    if (gpu_get_display_info) gpu_get_display_info(&info);
    *disabled = info.display_disabled != 0;
    if (!info.depth24 && !info.display_disabled) {
        // The address test comes first because reading an unresolved weak variable would crash.
        // The sync runs before the pixels are read through gpu_display_pixel_rgb.
        if (&g_gl_active && g_gl_active && gl_renderer_sync_cpu) gl_renderer_sync_cpu();
        if (&g_vk_active && g_vk_active && vk_renderer_sync_cpu) vk_renderer_sync_cpu();
    }
    uint32_t w = 1, h = 1;
    if (!*disabled) {
        // A size outside 1 to 640 by 1 to 512 falls back to 1, which bounds the allocation. A
        // disabled display gives a single black pixel, so there is a picture for each checkpoint
        // either way.
        w = info.width >= 1 && info.width <= 640 ? (uint32_t)info.width : 1;
        h = info.picture_height >= 1 && info.picture_height <= 512 ? (uint32_t)info.picture_height : 1;
    }
    std::vector<uint8_t> rgb;
    try {
        rgb.assign((size_t)w * h * 3, 0);
    } catch (...) {
        fail("screenshot allocation");
    }
    if (!*disabled && gpu_display_pixel_rgb)
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = &rgb[((size_t)y * w + x) * 3];
                gpu_display_pixel_rgb(&info, (int)x, (int)y, p, p + 1, p + 2);
            }
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06u.png", boundary);
    std::FILE* f = open_output(name);
    const int ok = png_write_channels(f, rgb.data(), (int32_t)w, (int32_t)h, 3);
    // The single bar evaluates both sides, so the file is closed even when the encoder failed.
    if (!ok | (std::fclose(f) != 0)) fail("screenshot write");
    *width = w;
    *height = h;
}

const char* applied_key() {
    return o.dual ? "applied_controller_sha256" : "applied_words_sha256";
}

// Finishes an object that the caller has begun and left open: the optional fields start with a
// comma and the closing brace comes last. The checkpoint, input-end and completion records share
// it, so they carry the same fields.
void close_json(std::FILE* f) {
    if (o.full_audit) {
        char a[65], t[65], r[65];
        hex_of(o.applied, a);
        hex_of(o.tail_hash, t);
        hex_of(o.rows, r);
        // The three zero counts are literals because a gap, repeat or reordering seen by the audit
        // ends the process before a record could report it.
        std::fprintf(
            f,
            ",\"full_applied_input_schema\":\"%s\",\"full_applied_input_sha256\":\"%s\","
            "\"full_applied_original_frames\":%u,\"tail_applied_input_sha256\":\"%s\","
            "\"tail_applied_frames\":%u,\"runtime_boundary_rows_sha256\":\"%s\",\"runtime_boundary_rows\":%u,"
            "\"first_delivery_end_runtime_frame\":%llu,\"last_delivery_end_runtime_frame\":%llu,"
            "\"missing_frames\":0,\"duplicate_frames\":0,\"out_of_order_frames\":0",
            kSourceTag, a, o.audit_original, t, o.audit_tail, r, o.audit_written,
            (unsigned long long)o.audit_first, (unsigned long long)o.audit_last);
    }
    if (o.dual) {
        if (port2_neutral_declared()) std::fputs(",\"port2_controller\":\"dualshock-neutral\"", f);
        // The first match wins: the mode model is looked at before the axis model, and the last
        // name stands for neither being set.
        const char* profile =
            env_is("PSX_INPUT_ROUTE_MODE_MODEL", "octoshock-2.4.2")    ? "octoshock-2.4.2-dualshock-mode"
            : env_is("PSX_INPUT_ROUTE_MODE_MODEL", "nymashock-1.29.0") ? "nymashock-1.29.0-dualshock-mode"
            : env_is("PSX_INPUT_ROUTE_AXIS_MODEL", "octoshock-byte")
                ? "octoshock-byte-dualshock-neutral-analog"
                : "nymashock-2.9.1-dualshock-neutral-analog";
        char e[65], s[65];
        hex_of(o.expected, e);
        hex_of(o.input, s);
        std::fprintf(f,
                     ",\"controller_profile\":\"%s\",\"expected_protocol_sha256\":\"%s\","
                     "\"original_controller_sha256\":\"%s\",\"guest_analog_mode\":%d",
                     profile, e, s, o.last_protocol_mode);
    }
    if (o.port2_mode) {
        char a[65], s[65];
        hex_of(o.port2_delivered, a);
        hex_of(o.port2_input, s);
        std::fprintf(f,
                     ",\"port_layout\":\"two-digital\",\"applied_port2_words_sha256\":\"%s\","
                     "\"supplied_port2_words_sha256\":\"%s\"",
                     a, s);
    }
    if (o.resumed) std::fprintf(f, ",\"resumed_inputs\":%u", o.resumed);
    if (std::fputs("}\n", f) < 0 || std::ferror(f)) fail("observation JSON write");
}

void checkpoint_line(uint32_t b, uint64_t r) {
    const uint8_t* ram = memory_get_ram_ptr ? memory_get_ram_ptr() : nullptr;
    const uint32_t ram_bytes = ram && memory_get_ram_bytes ? memory_get_ram_bytes() : 0;
    char ram_hex[65], applied[65], supplied[65];
    PsxSha256Context ram_ctx;
    psx_sha256_init(&ram_ctx);
    psx_sha256_update(&ram_ctx, ram, ram_bytes);
    hex_of(ram_ctx, ram_hex);
    hex_of(o.delivered_hash, applied);
    hex_of(o.input, supplied);
    uint32_t w = 1, h = 1;
    bool disabled = false;
    // The picture is written before its log line, and a failure there ends the run, so a line in
    // the log implies that its PNG was closed without error.
    write_picture(b, &w, &h, &disabled);
    std::fprintf(o.log,
                 "{\"frame\":%u,\"runtime_frame\":%llu,\"boundary\":\"before_next_input\",\"ram_bytes\":%u,"
                 "\"ram_sha256\":\"%s\",\"%s\":\"%s\",\"%s\":\"%s\",\"sio_samples\":%u,\"input_frames\":%u,"
                 "\"neutral_tail_ticks\":%u,\"width\":%u,\"height\":%u,\"display_disabled\":%s",
                 b, (unsigned long long)r, ram_bytes, ram_hex, applied_key(), applied,
                 o.dual ? "supplied_controller_sha256" : "supplied_words_sha256", supplied, o.delivered,
                 b < o.total ? b : o.total, b > o.total ? b - o.total : 0, w, h, disabled ? "true" : "false");
    if (std::ferror(o.log)) fail("checkpoint write");
    close_json(o.log);
    if (std::fflush(o.log) != 0) fail("checkpoint flush");
}

// Marks the end of the route proper. The applied hash is already final here, since tail deliveries
// are checked but not added to it.
void input_end(uint32_t b) {
    std::FILE* f = open_output("input-end.json");
    char applied[65];
    hex_of(o.delivered_hash, applied);
    std::fprintf(f, "{\"frame\":%u,\"%s\":\"%s\",\"neutral_tail_ticks_planned\":%u", b, applied_key(),
                 applied, o.tail);
    if (std::ferror(f)) fail("input end write");
    close_json(f);
    if (std::fclose(f) != 0) fail("input end close");
}

// The end of a traced run: the device event ring (the other histories of a
// trace are not exported by this observer).
void trace_histories() {
    std::FILE* f = open_output("device-events.json");
    const int written = event_ring_dump_stream ? event_ring_dump_stream(f) : -1;
    if ((std::fclose(f) != 0) | (written < 0)) fail("device event metadata write");
}

// Closes the trace, audit and log before it creates complete.json, so the presence of that file
// means that the earlier outputs were closed without error. Exits with 0 unless a deferred end was
// asked for; then it returns and leaves the last boundary for the caller to fetch.
void finish(uint32_t b) {
    if (o.trace) trace_histories();
    if (o.audit && std::fclose(o.audit) != 0) fail("full audit close");
    o.audit = nullptr;
    if (std::fclose(o.log) != 0) fail("checkpoint close");
    o.log = nullptr;
    std::FILE* f = open_output("complete.json");
    char applied[65];
    hex_of(o.delivered_hash, applied);
    std::fprintf(f,
                 "{\"frame\":%u,\"input_frames\":%u,\"neutral_tail_ticks\":%u,"
                 "\"stop_reason\":\"declared_observation_end_before_next_sample\",\"%s\":\"%s\","
                 "\"game_outcome\":\"unclassified\"",
                 b, o.total, o.tail, applied_key(), applied);
    if (std::ferror(f)) fail("completion write");
    close_json(f);
    if (std::fclose(f) != 0) fail("completion close");
    std::printf("input_route_complete: frames=%u words_sha256=%s\n", b, applied);
    if (psx_slice_diag_write) psx_slice_diag_write(o.dir.c_str());
    std::fflush(stdout);
    if (o.defer_terminal) {
        o.terminal = b;
        return;
    }
    std::exit(0);
}

void audit_row(uint32_t b, uint64_t r) {
    // The boundary must follow the last row and equal the number of audited deliveries, route and
    // tail together, so neither a skipped nor a repeated one passes.
    if (b != o.audit_written + 1 || b != o.audit_original + o.audit_tail)
        fail("full audit missing/duplicate/out-of-order boundary");
    // One delivery per runtime frame is required, counted from boundary 0: if that came at frame
    // 500, boundary 1 must come at 501 and boundary 60 at 560.
    if (r != o.audit_start + b) fail("full audit application is early or late from the boot boundary");
    if (o.audit_written && r != o.audit_last + 1) fail("full audit runtime boundary shifted");
    // Fixed 32-byte row, little-endian: boundary in bytes 0 to 3, runtime frame in 4 to 11, three
    // constant or flag bytes, then port 1 at 16 and port 2 at 23. Bytes not set stay 0, and so
    // does port 2 when it was not declared.
    uint8_t row[32] = {};
    for (int i = 0; i < 4; ++i) row[i] = (uint8_t)(b >> (8 * i));
    for (int i = 0; i < 8; ++i) row[4 + i] = (uint8_t)(r >> (8 * i));
    row[12] = 1;
    row[13] = 2;
    row[14] = port2_neutral_declared() ? 2 : 0;
    std::memcpy(row + 16, o.last_p1, 7);
    std::memcpy(row + 23, o.last_p2, 7);
    if (std::fwrite(row, 1, 32, o.audit) != 32) fail("full audit row write");
    psx_sha256_update(&o.rows, row, 32);
    if (!o.audit_written) o.audit_first = r;
    o.audit_last = r;
    o.audit_written = b;
    if ((b % 60 == 0 || b == o.total || b == o.total + o.tail) && std::fflush(o.audit) != 0)
        fail("full audit row flush");
}

void audit_boundary(uint32_t b, uint64_t r) {
    // The delivery report clears source_frame, so a value still here belongs to a frame that was
    // announced but not delivered.
    if (o.source_frame) fail("full audit requested frame was never applied");
    // Boundary 0 comes before any delivery: it sets the reference frame and writes no row.
    if (b == 0) {
        if (o.audit_written || o.audit_start_seen) fail("full audit boundary rewound or duplicated");
        o.audit_start_seen = true;
        o.audit_start = r;
        return;
    }
    audit_row(b, r);
}

// With a total of 1000, every at 300 and a tail of 120, captures fall at 0, 300, 600, 900 and
// 1000, then at 1020, 1080 and 1120. The tail uses a step of at most 60, and both ends are
// captured whatever the step.
bool capture_due(uint32_t b) {
    if (b == o.total + o.tail) return true;
    if (b <= o.total) return b % o.every == 0 || b == o.total;
    return b % (o.every > 60 ? 60 : o.every) == 0;
}

void read_delivered(int port, Sample out);

}  // namespace

extern "C" {

// Returns 1 with no capture folder set: the observer stays off and that is not an error. An empty
// folder name, zero frames or a run already open gives 0.
int input_route_observer_init(uint32_t frames) {
    if (o.log || frames == 0) return 0;
    const char* dir = std::getenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    if (!dir) return 1;
    if (!*dir) return 0;
    o.dir = dir;
    return shared_start(frames);
}

int input_route_observer_dualshock_init(uint32_t frames) {
    if (o.log || o.dual || frames == 0) return 0;
    o.dual = true;
    psx_sha256_init(&o.expected);
    if (env_is("PSX_INPUT_ROUTE_FULL_AUDIT", "1")) {
        o.full_audit = true;
        start_tagged(&o.applied, kSourceTag, sizeof kSourceTag);
        start_tagged(&o.tail_hash, kTailTag, sizeof kTailTag);
        start_tagged(&o.rows, nullptr, 0);
    }
    const char* dir = std::getenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    if (!dir) return 1;
    if (!*dir) return 0;
    o.dir = dir;
    if (!shared_start(frames)) return 0;
    // Opened after shared_start because it needs an accepted run, and before the first boundary,
    // which writes to the audit only when this file is open.
    if (o.full_audit) o.audit = open_output("applied-input-boundaries.bin");
    return 1;
}

// Holds the word until the delivery report, and hashes it only inside the route. In the tail
// anything but neutral ends the run.
void input_route_observer_input(uint16_t word) {
    if (!o.log) return;
    if (o.dual) fail("digital input used for DualShock route");
    if (o.pending) fail("previous input was not delivered to SIO");
    o.pending = true;
    o.pending_word = word;
    if (within_route()) {
        const uint8_t le[2] = {(uint8_t)word, (uint8_t)(word >> 8)};
        psx_sha256_update(&o.input, le, 2);
    } else if (word != kNeutral) {
        fail("post-input sample was not neutral");
    }
}

void input_route_observer_applied(uint16_t word, int connected, int pad_type) {
    if (!o.log) return;
    if (o.dual) fail("digital observation used for DualShock route");
    // Compared in the tail as well, so the neutral samples must also arrive exactly.
    if (!o.pending || o.pending_word != word || !connected || pad_type != 0)
        fail("SIO delivery differs from digital route");
    if (within_route()) {
        const uint8_t le[2] = {(uint8_t)word, (uint8_t)(word >> 8)};
        psx_sha256_update(&o.delivered_hash, le, 2);
    }
    o.pending = false;
    ++o.delivered;
    if (word != kNeutral && !o.first_non_neutral_seen) {
        o.first_non_neutral_seen = true;
        std::printf("input_route_first_non_neutral: record=%u buttons=%04X connected=%d analog=%d\n",
                    o.delivered, word, connected, pad_type);
    }
}

void input_route_observer_dualshock_input(uint16_t word, const uint8_t sticks[4], uint8_t mode) {
    if (!o.log) return;
    if (!o.dual || o.pending) fail("invalid DualShock sample sequence");
    Sample supplied;
    sample_of(word, sticks, mode, supplied);
    if (within_route()) {
        psx_sha256_update(&o.input, supplied, 7);
    } else if (word != kNeutral || mode || sticks[0] != 128 || sticks[1] != 128 || sticks[2] != 128 ||
               sticks[3] != 128) {
        fail("post-input DualShock sample was not neutral");
    }
    const bool raw = env_is("PSX_INPUT_ROUTE_AXIS_MODEL", "octoshock-byte");
    uint8_t scaled[4];
    for (int i = 0; i < 4; ++i)
        scaled[i] = (uint8_t)(raw ? sticks[i] : (sticks[i] * 65280u + 32767u) / 65535u);
    sample_of(word, scaled, mode, o.pending_controller);
    if (within_route()) psx_sha256_update(&o.expected, o.pending_controller, 7);
    o.pending = true;
}

// Rebuilds the 7-byte sample from what the pad reports and requires it to equal the scaled one
// kept by the input call. The mode byte is read from the pad itself, not passed in.
void input_route_observer_dualshock_applied(uint16_t word, const uint8_t sticks[4], int port2_ok,
                                            int config_capable, int pad_type) {
    if (!o.log) return;
    Sample p2 = {};
    if (port2_neutral_declared()) {
        read_delivered(1, p2);
        const uint8_t neutral[7] = {0xFF, 0xFF, 128, 128, 128, 128, 0};
        if (!sio_get_pad_connected(0) || !sio_get_pad_connected(1) || !sio_get_pad_config_capable(1) ||
            std::memcmp(p2, neutral, 7) != 0)
            fail("declared neutral port 2 delivery differs");
    }
    // Sticks come back in the pad's report order; the samples hold them in record order.
    const uint8_t record_order[4] = {sticks[1], sticks[0], sticks[3], sticks[2]};
    Sample delivered;
    sample_of(word, record_order, (uint8_t)sio_get_pad_mode_button(0), delivered);
    if (!o.pending || std::memcmp(delivered, o.pending_controller, 7) != 0 || !port2_ok || !config_capable ||
        pad_type >= 2)
        fail("SIO delivery differs from complete DualShock route");
    const bool within = within_route();
    if (within) psx_sha256_update(&o.delivered_hash, delivered, 7);
    if (o.full_audit) {
        // The frame must have been announced before this report, and it is one above the count
        // because delivered has not gone up yet.
        if (o.source_frame != o.delivered + 1) fail("full audit input has no exact source frame");
        uint8_t head[5] = {(uint8_t)o.source_frame, (uint8_t)(o.source_frame >> 8),
                           (uint8_t)(o.source_frame >> 16), (uint8_t)(o.source_frame >> 24), 1};
        // Route and tail go into separate digests. A frame adds 12 bytes (4 of number, a constant
        // 1, 7 of sample), or 20 when the neutral port 2 is declared.
        PsxSha256Context* ctx = within ? &o.applied : &o.tail_hash;
        psx_sha256_update(ctx, head, 5);
        psx_sha256_update(ctx, delivered, 7);
        if (port2_neutral_declared()) {
            const uint8_t two = 2;
            psx_sha256_update(ctx, &two, 1);
            psx_sha256_update(ctx, p2, 7);
        }
        std::memcpy(o.last_p1, delivered, 7);
        std::memcpy(o.last_p2, p2, 7);
        ++(within ? o.audit_original : o.audit_tail);
        o.source_frame = 0;
    }
    o.pending = false;
    ++o.delivered;
    o.last_protocol_mode = pad_type;
}

void input_route_observer_source_frame(uint32_t frame) {
    if (!o.full_audit) return;
    if (o.source_frame || frame != o.delivered + 1)
        fail("full audit missing/duplicate/out-of-order source frame");
    o.source_frame = frame;
}

// Called after the delivery, with the number of deliveries so far. The audit row goes first so
// that the row hash in a checkpoint already covers its own boundary. With no tail, the checkpoint,
// input end and finish all happen in this one call.
void input_route_observer_boundary(uint32_t boundary, uint64_t runtime_frame) {
    if (o.log && (o.pending || o.port2_pending || boundary != o.delivered))
        fail("boundary does not follow exact SIO delivery count");
    if (o.full_audit && o.audit) audit_boundary(boundary, runtime_frame);
    if (!o.log || !capture_due(boundary)) return;
    checkpoint_line(boundary, runtime_frame);
    if (boundary == o.total) input_end(boundary);
    if (boundary == o.total + o.tail) finish(boundary);
}

// Sets up the port 2 hashes, then starts as a digital run; port 1 keeps using the plain input and
// applied calls.
int input_route_observer_two_digital_init(uint32_t frames) {
    if (o.log || frames == 0) return 0;
    o.port2_mode = true;
    psx_sha256_init(&o.port2_input);
    psx_sha256_init(&o.port2_delivered);
    return input_route_observer_init(frames);
}

void input_route_observer_port2_input(uint16_t word) {
    if (!o.log) return;
    if (!o.port2_mode) fail("P2 input used without a two-pad route");
    if (o.port2_pending) fail("previous P2 input was not delivered to SIO");
    o.port2_pending = true;
    o.pending_port2 = word;
    const uint8_t le[2] = {(uint8_t)word, (uint8_t)(word >> 8)};
    if (within_route())
        psx_sha256_update(&o.port2_input, le, 2);
    else if (word != kNeutral)
        fail("post-input P2 sample was not neutral");
}

// Does not advance the delivery count; the port 1 report does. It has to come before that report
// for the same sample, or the last route word would count as tail and miss the hash.
void input_route_observer_port2_applied(uint16_t word, int connected, int pad_type) {
    if (!o.log) return;
    if (!o.port2_mode) fail("P2 observation used without a two-pad route");
    if (!o.port2_pending || o.pending_port2 != word || !connected || pad_type != 0)
        fail("SIO delivery differs from P2 route");
    const uint8_t le[2] = {(uint8_t)word, (uint8_t)(word >> 8)};
    if (within_route()) psx_sha256_update(&o.port2_delivered, le, 2);
    o.port2_pending = false;
}

// Moves the count forward so that the next boundary matches, without adding the skipped inputs to
// the hashes; the records carry the resumed count for that reason.
void input_route_observer_resume(uint32_t deliveries) {
    if (!o.log) return;
    if (o.full_audit && !(o.checkpoint_restored && o.delivered == deliveries))
        fail("full audit resume requires its verified actual observer checkpoint");
    if (deliveries >= o.total + o.tail) fail("resume is past the observation interval");
    o.delivered = o.resumed = deliveries;
    o.pending = o.port2_pending = false;
}

// Ends the route at the present count, between a delivery and its boundary. If 1200 of 5000
// samples are delivered, the total becomes 1200, boundary 1200 writes the input end, and later
// samples must be neutral.
void input_route_observer_set_end(uint32_t deliveries) {
    if (!deliveries || deliveries != o.delivered || o.pending || o.port2_pending)
        fail("invalid dynamic input end");
    o.total = deliveries;
}

// Gives other code a new file in the capture folder under the same rules. The caller closes it; a
// name already in use ends the process.
std::FILE* input_route_observer_output(const char* name) {
    return open_output(name);
}

int input_route_observer_checkpoint_active(void) {
    return 0;
}
int input_route_observer_checkpoint_save(const char*) {
    return 0;
}
int input_route_observer_checkpoint_prepare(void) {
    return 0;
}

// Stays 0 until a run with a deferred end has finished; that boundary is at least 1, so 0 can
// serve as not finished.
int input_route_observer_terminal_frame(void) {
    return (int)o.terminal;
}

// The files are closed first, because the assignment drops the only pointers to them.
void input_route_observer_reset_for_tests(void) {
    if (o.log) std::fclose(o.log);
    if (o.audit) std::fclose(o.audit);
    o = Observer{};
}

}  // extern "C"

namespace {

// Reads the sample back from the port's own state, with the two bytes of each stick swapped as in
// the port 1 report, so both ports are stored in the same order.
void read_delivered(int port, Sample out) {
    uint8_t sticks[4];
    sio_get_pad_sticks(port, sticks);
    const uint8_t record_order[4] = {sticks[1], sticks[0], sticks[3], sticks[2]};
    sample_of((uint16_t)sio_get_pad_buttons_slot(port), record_order, (uint8_t)sio_get_pad_mode_button(port),
              out);
}

}  // namespace
