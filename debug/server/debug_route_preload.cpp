/*
 * Loads a recorded controller route before the first frame and hands it to the pad code to be
 * played from frame 0. The file's magic and the session's port count choose the reader, and the
 * steps are then copied into the pad code's own form. One of three paths follows: two digital
 * pads, a DualShock, or a single digital route, which alone may add input retiming set up from
 * environment variables. Each path starts the observer and the histogram before the pad route, so
 * a failure there leaves the pad route unstarted. Results are 1 for started and 0 for refused.
 */
#include "debug/server/debug_route_preload.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "debug/server/debug_fetch_histogram.h"
#include "debug/server/debug_memory_cmds.h"
#include "debug/server/debug_pad_input.h"
#include "debug/server/debug_out_path.h"
#include "debug/server/debug_update_replay.h"
#include "platform/plat_file.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/replay/input_route_observer.h"
#include "runtime/replay/input_route_session.h"
#include "runtime/replay/replay_bytes.h"

extern "C" uint64_t s_frame_count;

namespace {

// Length of each step array. The PSXRTI3 readers are given no capacity, so this must not drop
// below what they can write; the legacy reader is told its smaller limit.
constexpr uint32_t kTempSteps = 131072;
constexpr uint32_t kRouteFileSteps = 65536;  // PSXRTI1 and PSXRTI2
// Pad buttons are active low, so all bits set means nothing is pressed.
constexpr uint16_t kNeutral = 0xFFFF;
constexpr uint8_t kCentre = 128;
// Last word-aligned address in the 2 MiB of guest RAM, 0x200000 - 4. The refresh limit below is
// the last halfword, 0x200000 - 2.
constexpr uint32_t kGuestRamTop = 0x1FFFFC;
constexpr uint32_t kRefreshAddressTop = 0x1FFFFE;
constexpr uint32_t kUpdateLastFrameMax = 60000;
constexpr char kMagic2[8] = {'P', 'S', 'X', 'R', 'T', 'I', '2', 0};
constexpr char kMagic3[8] = {'P', 'S', 'X', 'R', 'T', 'I', '3', 0};
constexpr char kContextMagic[8] = {'P', 'S', 'X', 'C', 'T', 'X', '1', 0};

using replay_bytes::rd32;

int reject(const char* why) {
    // Returns 0 so that a path can print its reason and fail in one return statement.
    std::fprintf(stderr, "input route rejected: %s\n", why);
    return 0;
}

// ---- Numbers in C notation ----

int digit_in_base(char c, uint32_t base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d >= 0 && uint32_t(d) < base ? d : -1;
}

// Decimal, "0x" hexadecimal or octal with a leading 0 (decimal only when
// `c_notation` is false), at most 0xFFFFFFFF; it must begin with a digit.
// *p moves past it.
bool read_number(const char** p, uint32_t* out, bool c_notation = true) {
    // Works on a copy, so a failed read leaves *p and *out as they were.
    const char* s = *p;
    if (*s < '0' || *s > '9') return false;
    uint32_t base = 10;
    if (c_notation && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
        // "0x" with no digit after it is refused outright instead of being read as 0 followed by
        // an x.
        if (digit_in_base(*s, 16) < 0) return false;
    } else if (c_notation && s[0] == '0') {
        // In octal the digits stop at 7: "089" reads as 0 and leaves "89", which the caller then
        // refuses as unexpected text.
        base = 8;
    }
    uint64_t v = 0;
    for (int d; (d = digit_in_base(*s, base)) >= 0; ++s) {
        v = v * base + uint32_t(d);
        // Checked after each digit, so v is at most 32 bits wide before the next multiplication
        // and the 64-bit sum cannot wrap.
        if (v > 0xFFFFFFFFull) return false;
    }
    *p = s;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Exactly `count` numbers separated by single commas and nothing after.
bool read_c_list(const char* text, uint32_t* values, int count) {
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        // Spaces are not skipped, so "1, 2" fails. On failure the values before the bad one have
        // already been written.
        if (i > 0 && *p++ != ',') return false;
        if (!read_number(&p, &values[i])) return false;
    }
    return *p == 0;
}

bool even_address(uint32_t v, uint32_t top) {
    return v <= top && (v & 1) == 0;
}

bool clock_rules(const uint32_t* c) {
    // c[7] is the last frame of the retimed run, and c[8] must lie within 1..c[7]: with c[7] =
    // 600, 601 is refused. Twelve numbers are parsed but c[10] and c[11] have no rule here, so any
    // 32-bit value passes.
    return even_address(c[0], kGuestRamTop) && c[1] % 4 == 0 && c[2] % 4 == 0 && c[3] <= kGuestRamTop &&
           c[3] % 4 == 0 && even_address(c[4], kGuestRamTop) && even_address(c[5], kGuestRamTop) && c[6] <= 0xFFFF &&
           c[7] >= 1 && c[7] <= kUpdateLastFrameMax && c[8] >= 1 && c[8] <= c[7] && c[9] <= 31;
}

// ---- Route files ----

// The steps one preload reads, whichever the format: read as the records
// give them, then copied into the route's own step form.
struct Loaded {
    std::unique_ptr<InputRouteStep[]> read;
    std::unique_ptr<InputRouteDualStep[]> read_dual;
    std::unique_ptr<DebugFileStep[]> digital;
    std::unique_ptr<DebugFileDualStep[]> dual;
    uint32_t frames = 0, steps = 0;
    // At most one of the two is set. is_dual tells which pair of arrays holds the steps: read_dual
    // and dual when set, read and digital otherwise.
    bool is_dual = false, two_port = false;
};

const char* read_v3(std::FILE* f, Loaded& l) {
    uint8_t h[16];
    // The header is only peeked at; the file goes back to the start because the chosen reader
    // takes it from there.
    if (std::fread(h, 1, 16, f) != 16 || std::fseek(f, 0, SEEK_SET) != 0) return "";
    // The session's port count decides before the header does, so with two ports the header word
    // tested below is not considered.
    if (input_route_session_port_count() == 2) {
        l.two_port = true;
        return input_route_session_read_v3_two_digital(f, l.read.get(), &l.steps, &l.frames);
    }
    if (rd32(h + 12) == 12) {
        l.is_dual = true;
        return input_route_session_read_v3_dualshock(f, l.read_dual.get(), &l.steps, &l.frames);
    }
    return input_route_session_read_v3_digital(f, l.read.get(), &l.steps, &l.frames);
}

void copy_steps(Loaded& l) {
    // Needs a successful read with at most kTempSteps steps, which the caller checks first.
    for (uint32_t i = 0; i < l.steps; ++i) {
        if (l.is_dual) {
            const InputRouteDualStep& s = l.read_dual[i];
            l.dual[i] = DebugFileDualStep{static_cast<int32_t>(s.repeat), s.buttons, {}, s.mode};
            std::memcpy(l.dual[i].sticks, s.sticks, 4);
        } else {
            const InputRouteStep& s = l.read[i];
            l.digital[i] = DebugFileStep{static_cast<int32_t>(s.repeat), s.port1, s.port2};
        }
    }
}

bool allocate(Loaded& l) {
    // Both forms are allocated before the format is known. A failed allocation gives null instead
    // of throwing, and whatever was obtained is freed with the Loaded object.
    l.read.reset(new (std::nothrow) InputRouteStep[kTempSteps]);
    l.read_dual.reset(new (std::nothrow) InputRouteDualStep[kTempSteps]);
    l.digital.reset(new (std::nothrow) DebugFileStep[kTempSteps]);
    l.dual.reset(new (std::nothrow) DebugFileDualStep[kTempSteps]);
    return l.read && l.read_dual && l.digital && l.dual;
}

// ---- Accepted-update set-up ----

bool read_contexts(const char* path, uint32_t n, std::unique_ptr<uint8_t[]>& out) {
    std::FILE* f = plat_fopen_regular(path);
    if (!f) return false;
    uint8_t head[12];
    out.reset(new (std::nothrow) uint8_t[n]);
    // The layout is an 8-byte magic, a count that must equal the route's frame count, then one
    // byte for each frame.
    bool ok = out && std::fread(head, 1, 12, f) == 12 && std::memcmp(head, kContextMagic, 8) == 0 &&
              rd32(head + 8) == n && std::fread(out.get(), 1, n, f) == n;
    // Each byte is 0 or 1, and the first two frames must be 0.
    for (uint32_t i = 0; ok && i < n; ++i) ok = out[i] <= 1 && (i >= 2 || out[i] == 0);
    // The file must end right after the data. ferror is needed because fgetc returns EOF for a
    // read error as well.
    ok = ok && std::fgetc(f) == EOF && !std::ferror(f);
    // fclose stands first so that the file is closed even when ok is already false.
    return std::fclose(f) == 0 && ok;
}

bool refresh_pairs_ok(const DebugUpdateSetup& u) {
    // Values 2 and 3 are valid only as a pair on consecutive frames, and only with the refresh
    // guard on. Frame 10 with 2 and frame 11 with 3 pass; frames 10 and 12 do not. Both ends are
    // tested, so a 3 without its 2 fails too.
    for (uint32_t i = 0; i < u.decision_count; ++i) {
        const uint32_t open = u.decision_open[i];
        if (open < 2) continue;
        if (!u.refresh_guard) return false;
        if (open == 2 && !(i + 1 < u.decision_count && u.decision_open[i + 1] == 3 &&
                           u.decision_frames[i + 1] == u.decision_frames[i] + 1))
            return false;
        if (open == 3 &&
            !(i > 0 && u.decision_open[i - 1] == 2 && u.decision_frames[i - 1] + 1 == u.decision_frames[i]))
            return false;
    }
    return true;
}

bool read_decisions_file(const char* path, DebugUpdateSetup& u) {
    std::FILE* f = plat_fopen_regular(path);
    if (!f) return false;
    const bool ok = debug_route_read_decisions(f, u.cfg[7], u.decision_frames, u.decision_open, &u.decision_count);
    return std::fclose(f) == 0 && ok && refresh_pairs_ok(u);
}

// Steps 2 to 7 of the set-up after the clock was read; the words expanded
// from the steps are kept in `words`.
bool update_setup(const Loaded& l, DebugUpdateSetup& u, std::unique_ptr<uint16_t[]>& words,
                  std::unique_ptr<uint8_t[]>& contexts) {
    // Steps become one word per frame: 3 frames of A and 2 of B give A A A B B. The setup only
    // points into this array and into the contexts; the caller's pointers own them.
    words.reset(new (std::nothrow) uint16_t[l.frames]);
    if (!words) return false;
    uint32_t k = 0;
    for (uint32_t i = 0; i < l.steps; ++i)
        for (int32_t j = 0; j < l.digital[i].frames && k < l.frames; ++j) words[k++] = l.digital[i].buttons;
    // Retiming needs at least two frames, and the first two must have no button pressed.
    if (l.frames < 2 || words[0] != kNeutral || words[1] != kNeutral) return false;
    u.words = words.get();
    u.n = l.frames;
    if (const char* path = std::getenv("PSX_INPUT_UPDATE_CONTEXTS")) {
        if (!read_contexts(path, l.frames, contexts)) return false;
        u.contexts = contexts.get();
    }
    if (const char* mask = std::getenv("PSX_INPUT_UPDATE_PROTECTED_RAW_MASK")) {
        uint32_t v = 0;
        // The options build on each other: the mask needs the contexts, the guard needs the mask,
        // and decisions of 2 or 3 need the guard. This order of blocks must therefore stay.
        if (!u.contexts || !read_c_list(mask, &v, 1) || v < 1 || v > 0xFFFF) return false;
        u.raw_mask = static_cast<uint16_t>(v);
        u.raw_mask_set = 1;
    }
    if (const char* predictor = std::getenv("PSX_INPUT_UPDATE_PREDICTOR")) {
        if (std::strcmp(predictor, "previous-accept") != 0) return false;
        u.predictor = 1;
    }
    if (const char* guard = std::getenv("PSX_INPUT_UPDATE_REFRESH_GUARD")) {
        uint32_t g[4];
        if (!u.raw_mask_set || !read_c_list(guard, g, 4) || !even_address(g[0], kRefreshAddressTop) ||
            g[1] % 4 != 0 || !even_address(g[2], kRefreshAddressTop) || !even_address(g[3], kRefreshAddressTop))
            return false;
        u.refresh_guard = 1;
    }
    // Read last because the pair check looks at refresh_guard, which is set just above.
    if (const char* path = std::getenv("PSX_INPUT_UPDATE_DECISIONS")) return read_decisions_file(path, u);
    return true;
}

// ---- The three paths ----

void print_started(const Loaded& l, const char* tail) {
    std::printf("input_route_preloaded: start_frame=0 frames=%u steps=%u%s\n", l.frames, l.steps, tail);
    std::fflush(stdout);
}

int two_pad_path(const Loaded& l, const char* error) {
    if (error) return reject(error);
    if (std::getenv("PSX_INPUT_UPDATE_CLOCK")) return reject("two-pad routes do not admit input retiming");
    if (!input_route_observer_two_digital_init(l.frames) || !input_instruction_histogram_configure()) return 0;
    debug_pad_file_route_start(l.digital.get(), l.steps, 1);
    print_started(l, " format=PSXRTI3 ports=two-digital");
    return 1;
}

bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

// Also used for a disconnected port, so that its sticks and buttons hold neutral values as well.
void centre_port(int port, int connected) {
    sio_set_pad_connected(port, connected);
    sio_set_pad_config_capable(port, connected);
    sio_set_pad_analog(port, 0, kCentre, kCentre, kCentre, kCentre);
    sio_set_pad_state_slot(port, kNeutral);
}

int dualshock_path(const Loaded& l, const char* error) {
    if (env_is("PSX_INPUT_ROUTE_PAD_ACK_MODEL", "octoshock-2.2.2-digital"))
        return reject("digital Octoshock ACK profile cannot qualify a Nymashock DualShock");
    if (env_is("PSX_INPUT_ROUTE_PAD_ACK_MODEL", "nymashock-2.8-gamepad"))
        return reject("2.8 plain-gamepad ACK profile cannot qualify a DualShock route");
    if (std::getenv("PSX_INPUT_UPDATE_CLOCK")) return reject("DualShock does not admit input retiming");
    if (error) return reject(error);
    const bool mode_qualified =
        env_is("PSX_INPUT_ROUTE_MODE_MODEL", "octoshock-2.4.2") || env_is("PSX_INPUT_ROUTE_MODE_MODEL", "nymashock-1.29.0");
    // Unless one of the two mode models is named, a single step with a mode press refuses the
    // whole route. This runs before anything is started.
    for (uint32_t i = 0; i < l.steps && !mode_qualified; ++i)
        if (l.dual[i].mode) return reject("physical Analog press is not qualified");
    if (!input_route_observer_dualshock_init(l.frames) || !input_instruction_histogram_configure()) return 0;
    debug_pad_file_route_start_dualshock(l.dual.get(), l.steps);
    sio_set_multitap(0);
    centre_port(0, 1);
    centre_port(1, env_is("PSX_INPUT_ROUTE_PORT2", "dualshock-neutral") ? 1 : 0);
    print_started(l, " format=PSXRTI2 physical_analog=neutral_only");
    return 1;
}

int digital_path(const Loaded& l, const char* error) {
    if (error) return reject(error);
    DebugUpdateSetup u{};
    std::unique_ptr<uint16_t[]> words;
    std::unique_ptr<uint8_t[]> contexts;
    const char* clock = std::getenv("PSX_INPUT_UPDATE_CLOCK");
    // A bad clock or setup gives 0 without printing a reason; only a file error goes through
    // reject.
    if (clock && !(debug_route_parse_update_clock(clock, u.cfg) && update_setup(l, u, words, contexts))) return 0;
    // With a clock the observer runs to the clock's last frame instead of the route's own length.
    if (!input_route_observer_init(clock ? u.cfg[7] : l.frames) || !input_instruction_histogram_configure()) return 0;
    if (clock) {
        u.log = debug_route_output("update-clock.jsonl");
        u.open_output = debug_route_output;
        u.dump_watched = debug_server_dump_watched_writes;
        // Begun before the pad route, so a refusal here leaves no route playing.
        if (!debug_update_replay_begin(&u)) return 0;
    }
    debug_pad_file_route_start(l.digital.get(), l.steps, 0);
    print_started(l, "");
    return 1;
}

}  // namespace

extern "C" {

// The heading sets the largest value allowed: 3 for the second form, 1 for the first. Then comes
// one "frame value" pair per line with frames strictly rising from 1 or later. Both arrays need
// room for kUpdateDecisionsMax entries; on failure they may be partly filled, but *count is
// untouched.
int debug_route_read_decisions(std::FILE* f, uint32_t last_frame, uint32_t* frames, uint32_t* open,
                               uint32_t* count) {
    char line[129];
    if (!std::fgets(line, sizeof line, f)) return 0;
    uint32_t max_open = 0;
    if (std::strcmp(line, "PSX-UPDATE-DECISIONS2\n") == 0)
        max_open = 3;
    else if (std::strcmp(line, "PSX-UPDATE-DECISIONS1\n") == 0)
        max_open = 1;
    else
        return 0;
    uint32_t n = 0, previous = 0;
    while (std::fgets(line, sizeof line, f)) {
        const size_t len = std::strlen(line);
        // The buffer takes 128 characters, so a full one without a newline is a line that was cut
        // off.
        if (len > 127 && line[len - 1] != '\n') return 0;
        const char* p = line;
        uint32_t frame = 0, value = 0;
        // Plain decimal here, so "010" is ten, not eight.
        bool ok = read_number(&p, &frame, false) && (*p == ' ' || *p == '\t');
        while (ok && (*p == ' ' || *p == '\t')) ++p;
        ok = ok && read_number(&p, &value, false) && (*p == 0 || (p[0] == '\n' && p[1] == 0));
        if (!ok || frame <= previous || frame > last_frame || value > max_open || n >= kUpdateDecisionsMax) return 0;
        frames[n] = frame;
        open[n] = value;
        previous = frame;
        ++n;
    }
    if (std::ferror(f)) return 0;
    *count = n;
    return 1;
}

int debug_route_parse_update_clock(const char* text, uint32_t cfg[12]) {
    return text && read_c_list(text, cfg, 12) && clock_rules(cfg) ? 1 : 0;
}

std::FILE* debug_route_output(const char* name) {
    const char* error = nullptr;
    std::FILE* f = debug_out_create_new(std::getenv("PSX_INPUT_ROUTE_CAPTURE_DIR"), name, &error);
    if (f) return f;
    std::fprintf(stderr, "output %s: %s\n", name, error ? error : "refused");
    std::fprintf(stderr, "input route observation failed: %s\n", "cannot create new output");
    // Ends the process, so callers may use the returned file without a null check.
    debug_route_exit(3);
}

int debug_server_preload_input_route(const char* path) {
    // Refused once a frame has run or while a pad route is in progress, because playback counts
    // from frame 0.
    if (s_frame_count != 0 || !debug_pad_route_idle() || !path) return 0;
    std::FILE* f = plat_fopen_regular(path);
    if (!f) return 0;
    char magic[8];
    if (std::fread(magic, 1, 8, f) != 8 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return 0;
    }
    Loaded l;
    if (!allocate(l)) {
        std::fclose(f);
        return 0;
    }
    const char* error = nullptr;
    if (std::memcmp(magic, kMagic3, 8) == 0) {
        error = read_v3(f, l);
        // An error without text returns 0 silently; other errors go on to a path, which prints
        // them.
        if (error && !*error) {
            std::fclose(f);
            return 0;
        }
    } else {
        // Anything that is not PSXRTI3 goes to the legacy reader, which gets a flag for PSXRTI2
        // and has to judge any other magic itself.
        l.is_dual = std::memcmp(magic, kMagic2, 8) == 0;
        error = input_route_read_legacy(f, l.is_dual ? 1 : 0, l.read.get(), l.read_dual.get(), kRouteFileSteps,
                                        &l.frames, &l.steps);
    }
    // A close failure is reported only if reading succeeded, so the first cause is kept.
    if (std::fclose(f) != 0 && !error) error = "close error";
    // A reader's success always carries steps that cover at least one frame.
    if (!error && (l.steps == 0 || l.steps > kTempSteps || l.frames == 0)) return 0;
    if (!error) copy_steps(l);
    if (l.two_port) return two_pad_path(l, error);
    if (l.is_dual) return dualshock_path(l, error);
    return digital_path(l, error);
}

}  // extern "C"
