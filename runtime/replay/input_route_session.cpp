/*
 * Admits a recorded input route, plays its samples into the emulated pads and compares the machine
 * with the route's recorded markers. Admission gathers a route in a local object and commits it to
 * the file-wide session state once the checks pass. After that the boundary call advances the
 * route frame, running console events and then markers, while the override call hands out the next
 * pad word. With a capture folder set, each supplied sample is read back from the serial port on
 * the following override call and reported to the observer. Disc roster, event executor and
 * external-player flag have to be set before admission, which reads them. The state is static and
 * unlocked, so all calls belong on one thread.
 */
#include "runtime/replay/input_route_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "runtime/devices/digest.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/include/psx_memory.h"
#include "runtime/replay/input_route_observer.h"
#include "runtime/replay/replay_identity.h"
#include "runtime/replay/replay_bytes.h"
#include "platform/plat_file.h"

// The machine, the host's frame count and its exit origin belong to whoever links the
// replay library into a program; library users without them (the setup checks, tests of
// other modules) never reach a marker, an observed frame or the exit handler.
extern "C" {
// These symbols are made weak below and are null when the program does not define them, so each
// use tests the symbol itself first.
uint64_t psx_get_cycle_count(void);
void psx_crash_trace_set_exit_origin(const char* origin);
extern uint64_t s_frame_count;
}
#pragma weak psx_get_cycle_count
#pragma weak psx_crash_trace_set_exit_origin
#pragma weak memory_get_ram_ptr
#pragma weak s_frame_count

namespace {

constexpr uint8_t kMagic1[8] = {'P', 'S', 'X', 'R', 'T', 'I', '1', 0};
constexpr uint8_t kMagic2[8] = {'P', 'S', 'X', 'R', 'T', 'I', '2', 0};
constexpr uint8_t kMagic3[8] = {'P', 'S', 'X', 'R', 'T', 'I', '3', 0};
constexpr uint32_t kMaxPath = 4095;
// 2 MiB of main RAM is exactly 512 pages of 4096 bytes; the three constants have to change
// together.
constexpr uint32_t kRamBytes = 2u << 20;
constexpr uint32_t kPages = 512;
constexpr uint32_t kPageBytes = 4096;
// Pad words are active low, so all bits set means that no button is held.
constexpr uint16_t kNeutral = 0xFFFF;
constexpr uint8_t kCentre = 128;

enum class Kind { Digital, Dual, TwoDigital };

// What a version 3 admission keeps of the route.
struct Meta {
    InputRouteBlock block;
    uint32_t step_count;
};

// Two digests are equal only when both kind and bytes agree, because a cue image and a file image
// are hashed as different forms.
struct Digest {
    int32_t kind = 0;
    uint8_t bytes[32] = {};
    bool valid = false;
};

struct Session {
    uint32_t route_armed = 0, owns_ports = 0, active = 0, frame = 0;
    uint32_t next_event = 0, next_marker = 0, exit_after_markers = 0, all_matched = 1;
    uint32_t release_loaded = 0, release_dual = 0, release_two_digital = 0;
    // The playback cursor: step_remaining counts the samples left in step step_index, and
    // step_index equal to step_count means the route is used up.
    uint32_t step_index = 0, step_count = 0, step_remaining = 0;
    // release_in_observer is 1 only while control is inside the observer; the exit handler uses it
    // to tell an exit made there from any other.
    uint32_t release_capture = 0, release_consumed = 0, release_in_observer = 0;
    uint32_t consumed = 0;  // records played, observed or not
    char complete_path[kMaxPath + 1] = {};
    std::FILE* receipts = nullptr;
    uint8_t dual_axes[4] = {kCentre, kCentre, kCentre, kCentre};
    uint8_t dual_mode = 0;
    uint16_t port2 = kNeutral;
    uint32_t external_player = 0;  // another player (the debug server) plays admitted routes
};

struct Product {
    std::string serial, disc, bios;
    // Both belong to the disc path above and are cleared with it. The exact one is taken with the
    // cache off, the other with it allowed.
    Digest exact, cached;
};

Session s;
Product s_product;
Meta s_meta{};
// The version 3 block reader fills this table directly, before the route is accepted; only the
// marker count in s_meta makes its entries count.
ReplayMarker s_markers[kReplayMaxMarkers];
std::unique_ptr<ReplayCheckpoint[]> s_checkpoints;  // allocated by the first version 3 admission
std::unique_ptr<InputRouteStep[]> s_digital;
std::unique_ptr<InputRouteDualStep[]> s_dual;
std::unique_ptr<InputRouteStep[]> s_two_digital;
// Discs are numbered from 1 in events, so disc 1 is entry 0 here.
std::string s_roster[kInputRouteRosterDiscs];
uint32_t s_roster_count = 0;
InputRouteEventExecutor s_executor = nullptr;

bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

// The exact (or cached) digest of an image, stored as the route records it.
const char* digest_of(const std::string& path, Digest& out, int use_cache) {
    int32_t kind = 0;
    uint8_t bytes[32];
    // A failure returns before out is touched, so a digest that was not valid stays that way and
    // is tried again on the next request.
    if (const char* e = disc_digest_file(path.c_str(), &kind, bytes, use_cache)) return e;
    out.kind = kind;
    std::memcpy(out.bytes, bytes, 32);
    out.valid = true;
    return nullptr;
}

bool is_two_digital(const InputRouteBlock& b) {
    return b.port_count == 2;
}

// ---- Admission ----

// Everything one admission builds; committed to the session only when the route is armed.
struct Admission {
    const char* path = nullptr;
    std::FILE* file = nullptr;
    int format = 0;  // 1, 2 or 3
    Kind kind = Kind::Digital;
    uint32_t frames = 0, steps = 0;
    std::unique_ptr<InputRouteStep[]> digital, two_digital;
    std::unique_ptr<InputRouteDualStep[]> dual;
    std::unique_ptr<Meta> meta;
    // Set once the shared marker table may be overwritten, and taken back when the route is
    // accepted.
    bool clear_markers = false;

    // Runs on every way out of admission, so a refusal needs no cleanup of its own: the file is
    // closed, and a half-read marker table is left with a count of 0.
    ~Admission() {
        if (file) std::fclose(file);
        if (clear_markers) s_meta.block.identity.marker_count = 0;
    }
};

// Answers 0, the refusal value of admission, so that callers can return the result directly.
int reject(Admission& a, const char* why) {
    std::fprintf(stderr, "input route rejected: %s (%s)\n", why, a.path ? a.path : "");
    return 0;
}

const char* open_route(Admission& a) {
    a.file = plat_fopen_regular(a.path);
    if (!a.file) return "cannot open";
    uint8_t magic[8];
    // The seek back is needed because the legacy reader takes its 24-byte header again from the
    // first byte.
    if (std::fread(magic, 1, 8, a.file) != 8 || std::fseek(a.file, 0, SEEK_SET) != 0) return "short header";
    if (!std::memcmp(magic, kMagic1, 8)) a.format = 1;
    if (!std::memcmp(magic, kMagic2, 8)) a.format = 2;
    if (!std::memcmp(magic, kMagic3, 8)) a.format = 3;
    return a.format ? nullptr : "unsupported route format";
}

const char* allocate(Admission& a) {
    // All three arrays are made because the kind of a version 3 route is known only after its
    // block is read; load_steps keeps one and frees the others. Without nothrow, a lack of memory
    // would throw instead of becoming a refusal.
    a.digital.reset(new (std::nothrow) InputRouteStep[kInputRouteCapacitySteps]);
    a.dual.reset(new (std::nothrow) InputRouteDualStep[kInputRouteCapacitySteps]);
    a.two_digital.reset(new (std::nothrow) InputRouteStep[kInputRouteCapacitySteps]);
    if (!a.digital || !a.dual || !a.two_digital) return "out of memory";
    if (a.format == 3) {
        // Made once and kept for later admissions. read_v3_into also depends on it being there.
        if (!s_checkpoints) s_checkpoints.reset(new (std::nothrow) ReplayCheckpoint[kReplayMaxCheckpoints]);
        a.meta.reset(new (std::nothrow) Meta{});
        if (!s_checkpoints || !a.meta) return "out of memory";
    }
    a.clear_markers = true;
    return nullptr;
}

// PSXRTI1 and PSXRTI2: a 24-byte header, then the records.
const char* read_legacy(Admission& a) {
    const bool dual = a.format == 2;
    a.kind = dual ? Kind::Dual : Kind::Digital;
    return input_route_read_legacy(a.file, dual ? 1 : 0, a.digital.get(), a.dual.get(), kInputRouteSteps, &a.frames,
                                   &a.steps);
}

const char* read_v3_records(std::FILE* f, const InputRouteBlock& b, Admission& a) {
    // Without the block's own permission a version 3 route gets the same step limit as versions 1
    // and 2.
    const uint32_t capacity = b.capacity_admitted ? kInputRouteCapacitySteps : kInputRouteSteps;
    const char* e;
    // The port count has to be tested before the record size: two-pad and DualShock records are
    // both read as 12 bytes, so the size cannot tell them apart.
    if (is_two_digital(b)) {
        a.kind = Kind::TwoDigital;
        e = input_route_read_two_digital(f, a.frames, a.two_digital.get(), capacity, &a.steps);
    } else if (b.identity.record_size == 8) {
        a.kind = Kind::Digital;
        e = input_route_read_digital(f, a.frames, a.digital.get(), capacity, &a.steps);
    } else {
        a.kind = Kind::Dual;
        e = input_route_read_dualshock(f, a.frames, a.dual.get(), capacity, &a.steps);
    }
    return e ? e : input_route_read_end(f);
}

const char* check_events_and_discs(const InputRouteBlock& b) {
    if (b.event_count) {
        // An event could not be carried out without an executor, so the route is refused now
        // instead of stopping in the middle of the run.
        if (!s_executor) return "console event executor not configured";
        for (uint32_t i = 0; i < b.event_count; ++i)
            if (b.events[i].kind == 1) return "console reset event not supported";
    }
    if (!b.disc_set_count) return nullptr;
    // Roster and disc set are compared by position, so the same discs in another order are
    // refused.
    if (b.disc_set_count != s_roster_count) return "console event disc roster count";
    for (uint32_t i = 0; i < s_roster_count; ++i) {
        Digest d;
        // The cache is off here, as it is again when a disc event runs.
        if (digest_of(s_roster[i], d, 0)) return "console event disc roster unreadable";
        if (d.kind != b.disc_set[i].kind || std::memcmp(d.bytes, b.disc_set[i].digest, 32))
            return "console event disc roster digest";
    }
    return nullptr;
}

const char* read_v3(Admission& a) {
    InputRouteBlock& b = a.meta->block;
    // The block goes into the local admission, but markers and checkpoints go straight into the
    // shared tables.
    if (const char* e = input_route_v3_read_block(a.file, &b, s_markers, s_checkpoints.get())) return e;
    a.frames = b.identity.frame_count;
    if (const char* e = read_v3_records(a.file, b, a)) return e;
    if (const char* e = check_events_and_discs(b)) return e;
    return nullptr;
}

const char* close_route(Admission& a) {
    const int rc = std::fclose(a.file);
    // Cleared whatever fclose answered, since the stream is gone either way and the destructor
    // would otherwise close it twice.
    a.file = nullptr;
    return rc ? "close error" : nullptr;
}

const char* check_mode_button(const Admission& a) {
    if (a.kind != Kind::Dual) return nullptr;
    bool pressed = false;
    // Stops at the first step with the mode button down. A route that never presses it passes
    // without the model variable being set.
    for (uint32_t i = 0; i < a.steps && !pressed; ++i) pressed = a.dual[i].mode != 0;
    if (!pressed || env_is("PSX_INPUT_ROUTE_MODE_MODEL", "octoshock-2.4.2") ||
        env_is("PSX_INPUT_ROUTE_MODE_MODEL", "nymashock-1.29.0"))
        return nullptr;
    return "physical Analog press is not qualified";
}

struct DiagnosticVariable {
    const char* name;
    // True when the value "0" counts as switched off. PSX_INPUT_ROUTE_TRACE=0 is accepted, while
    // PSX_INPUT_ROUTE_CARD1_SHA256=0 is refused like any other value.
    bool zero_allowed;
};
constexpr DiagnosticVariable kDiagnosticOnly[] = {
    {"PSX_INPUT_ROUTE_WATCH_U16", false},   {"PSX_INPUT_ROUTE_CARD1_SHA256", false},
    {"PSX_INPUT_ROUTE_NEUTRAL_TAIL", true}, {"PSX_INPUT_ROUTE_CPU_STATE", true},
    {"PSX_INPUT_ROUTE_VIDEO_STATE", true},  {"PSX_INPUT_ROUTE_TRACE", true},
};

void release_capture_at_exit() {
    // Any exit outside the observer leaves the exit origin as it is.
    if (!s.release_in_observer) return;
    // The file is opened only to learn whether it exists: complete.json in the folder means that
    // the capture finished.
    std::FILE* f = s.complete_path[0] ? plat_fopen_regular(s.complete_path) : nullptr;
    if (psx_crash_trace_set_exit_origin)
        psx_crash_trace_set_exit_origin(f ? "input_route_capture_complete" : "input_route_capture_failed");
    if (f) std::fclose(f);
}

// Observation of the run, asked for with PSX_INPUT_ROUTE_CAPTURE_DIR. 1 to arm, 0 refused.
int start_capture(Admission& a, const char* dir) {
    for (const DiagnosticVariable& v : kDiagnosticOnly) {
        const char* value = std::getenv(v.name);
        if (!value || (v.zero_allowed && std::strcmp(value, "0") == 0)) continue;
        std::fprintf(stderr,
                     "input route rejected: %s needs the diagnostic product; a release product honours "
                     "PSX_INPUT_ROUTE_CAPTURE_DIR and PSX_INPUT_ROUTE_CAPTURE_EVERY only (%s)\n",
                     v.name, a.path);
        return 0;
    }
    char complete[kMaxPath + 2];
    const int n = std::snprintf(complete, sizeof complete, "%s/complete.json", dir);
    // A length of 4095 is the longest accepted, which with its terminator just fills the 4096
    // bytes of complete_path.
    if (n < 0 || (size_t)n > kMaxPath) return reject(a, "the capture directory name is too long");
    // With an empty name the test would look at /complete.json, so it is skipped and the decision
    // is left to the observer's init.
    if (*dir && ::access(complete, F_OK) == 0)
        return reject(a, "the capture directory already holds a finished capture");
    static bool registered = false;
    // Registered once per process, however many admissions follow; a failed registration is tried
    // again at the next one.
    if (!registered) registered = std::atexit(release_capture_at_exit) == 0;
    // The path and the flag must be in place before the observer starts, because the exit handler
    // needs both if the process ends inside init.
    std::memcpy(s.complete_path, complete, (size_t)n + 1);
    s.release_in_observer = 1;
    const int ok = a.kind == Kind::Dual ? input_route_observer_dualshock_init(a.frames)
                                        : input_route_observer_init(a.frames);
    s.release_in_observer = 0;
    if (!ok) {
        // A refused capture must not leave its path behind for the exit handler.
        s.complete_path[0] = 0;
        return reject(a, "the capture directory or interval is not valid");
    }
    s.release_capture = 1;
    s.release_consumed = 0;
    std::printf("input_route_capture: product=release frames=%u\n", a.frames);
    return 1;
}

// Puts a port in a known resting state, so that nothing the host's pad left there, buttons or
// sticks, mixes with the route's first sample.
void centre_port(int port, int connected, int capable) {
    sio_set_pad_connected(port, connected);
    sio_set_pad_config_capable(port, capable);
    sio_set_pad_analog(port, 0, kCentre, kCentre, kCentre, kCentre);
    sio_set_pad_state_slot(port, kNeutral);
}

// Keeps the matching step array and puts the playback cursor on its first step.
void load_steps(Admission& a) {
    s.release_dual = a.kind == Kind::Dual;
    s.release_two_digital = a.kind == Kind::TwoDigital;
    uint32_t first = 0;
    if (a.kind == Kind::Dual) {
        s_dual = std::move(a.dual);
        // Step 0 has to exist here, so a route needs at least one frame.
        first = s_dual[0].repeat;
    } else if (a.kind == Kind::TwoDigital) {
        s_two_digital = std::move(a.two_digital);
        first = s_two_digital[0].repeat;
    } else {
        s_digital = std::move(a.digital);
        first = s_digital[0].repeat;
    }
    // Frees the two unused arrays now; the one that was moved out is already null, and resetting
    // it does nothing.
    a.digital.reset();
    a.dual.reset();
    a.two_digital.reset();
    s.step_index = 0;
    s.step_count = a.steps;
    s.step_remaining = first;
    // Switches on the release calls. From here a second admission and the session checkpoints are
    // refused.
    s.release_loaded = 1;
}

void set_up_ports(const Admission& a) {
    const char* format = a.format == 1 ? "PSXRTI1" : a.format == 2 ? "PSXRTI2" : "PSXRTI3";
    if (a.format != 1 && a.kind == Kind::Dual) {
        sio_set_multitap(0);
        centre_port(0, 1, 1);
        // port2_check reads the same variable on each observed DualShock sample, so the port set
        // up here is the one it expects to find.
        const bool port2 = env_is("PSX_INPUT_ROUTE_PORT2", "dualshock-neutral");
        centre_port(1, port2 ? 1 : 0, port2 ? 1 : 0);
    }
    std::printf("input_route_preloaded: start_frame=0 frames=%u steps=%u format=%s product=release\n",
                a.frames, a.steps, format);
    // A digital version 3 route decides both ports: port 2 is a digital pad when the route has
    // two, and is unplugged otherwise.
    if (a.format == 3 && a.kind != Kind::Dual) {
        s.owns_ports = 1;
        sio_set_multitap(0);
        centre_port(0, 1, 0);
        centre_port(1, a.kind == Kind::TwoDigital ? 1 : 0, 0);
    } else if (a.format == 1) {
        // A version 1 route names one digital pad: port 1 is one, whatever pad the host made it
        // (a host's analog pad would carry its D-pad on the left stick); port 2 stays the host's.
        s.owns_ports = 1;
        centre_port(0, 1, 0);
    }
}

void arm_v3(Admission& a) {
    s_meta = *a.meta;
    s_meta.step_count = a.steps;
    const ReplayFileIdentity& id = s_meta.block.identity;
    s.next_marker = s.next_event = s.frame = 0;
    // With neither markers nor events there is nothing to do at a boundary; active stays 0 and the
    // boundary call returns at once without counting frames.
    s.active = id.marker_count || s_meta.block.event_count ? 1 : 0;
    // The exit depends on a last marker being checked, so it is not armed for a route without
    // markers.
    s.exit_after_markers = env_is("PSX_INPUT_ROUTE_EXIT_AFTER_MARKERS", "1") && id.marker_count ? 1 : 0;
    s.all_matched = 1;
    std::printf("input_route_extension: identity=%s markers=%u checkpoints=%u\n",
                id.id.present ? "present" : "absent", id.marker_count, id.checkpoint_count);
}

int admit(Admission& a) {
    if (s.release_loaded || s.active || s.route_armed) {
        // The count in s_meta belongs to the route already armed and must survive this refusal.
        a.clear_markers = false;
        return reject(a, "a route is already armed");
    }
    if (const char* e = open_route(a)) return reject(a, e);
    if (const char* e = allocate(a)) {
        a.clear_markers = false;
        return reject(a, e);
    }
    if (const char* e = a.format == 3 ? read_v3(a) : read_legacy(a)) return reject(a, e);
    // Up to here neither the ports nor the playback cursor have changed, so a refusal leaves the
    // running machine as it was.
    if (const char* e = close_route(a)) return reject(a, e);
    if (const char* e = check_mode_button(a)) return reject(a, e);
    if (s.external_player) {
        // Admitted and armed (markers, events, the version-3 readers), but
        // neither observed nor played here: the other player does both.
        a.clear_markers = false;
        // release_loaded stays 0 on this path, so the override call answers -1 and session
        // checkpoints remain possible.
        s.route_armed = 1;
        if (a.format == 3) arm_v3(a);
        std::fflush(stdout);
        return 1;
    }
    const char* dir = std::getenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    if (dir && a.kind == Kind::TwoDigital) return reject(a, "two-port release capture is not supported");
    // Comes before anything is armed, so a refused folder leaves no route behind. start_capture
    // has already printed the reason.
    if (dir && !start_capture(a, dir)) return 0;
    a.clear_markers = false;
    s.route_armed = 1;
    load_steps(a);
    set_up_ports(a);
    if (a.format == 3) arm_v3(a);
    std::fflush(stdout);
    return 1;
}

// ---- Identity ----

bool same_ci(const std::string& a, const char* b) {
    // Equal lengths let the loop index b without running past its end.
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

void refusal_line(const char* what, const char* route, const char* product) {
    std::fprintf(stderr, "  %-10s route=%s  product=%s\n", what, route, product);
}

void refuse_disc_hash(const ReplayIdentity& id) {
    // Keeps a digest computed here in s_product, so later callers do not hash the image again.
    const char* error = s_product.exact.valid ? nullptr : digest_of(s_product.disc, s_product.exact, 0);
    if (error) {
        refusal_line("disc hash", "(recorded)", error);
        return;
    }
    const Digest& d = s_product.exact;
    if (d.kind == id.digest_kind) {
        // Equal hashes print nothing; the refusal lists only what differs.
        if (!std::memcmp(d.bytes, id.disc_digest, 32)) return;
        char route[65], product[65];
        replay_hex_text(id.disc_digest, 32, route);
        replay_hex_text(d.bytes, 32, product);
        refusal_line("disc hash", route, product);
        return;
    }
    // Hashes of different kinds cannot be compared, so the forms are named in place of the digits.
    auto form = [](int32_t kind) { return kind == kReplayDigestCue ? "cue image" : "file image"; };
    refusal_line("disc hash", form(id.digest_kind), form(d.kind));
}

// ---- Markers ----

void check_marker(const ReplayMarker& m) {
    // Stays null when the route has no checkpoint for this marker's frame. The marker is then
    // printed as unrecorded and does not count as a mismatch.
    const ReplayCheckpoint* c = nullptr;
    for (uint32_t i = 0; i < s_meta.block.identity.checkpoint_count && !c; ++i)
        if (s_checkpoints[i].frame == m.frame) c = &s_checkpoints[i];
    uint8_t sha[32];
    // Static because of size, 4 KiB of page hashes and 2 MiB of RAM being much for a stack; pages
    // is filled again at each marker. The zeroed buffer is used only when no machine is linked in.
    static uint64_t pages[kPages];
    static uint8_t no_ram[kRamBytes];
    replay_ram_checkpoint(memory_get_ram_ptr ? memory_get_ram_ptr() : no_ram, sha, pages);
    const uint64_t cycle = psx_get_cycle_count ? psx_get_cycle_count() : 0;
    char text[65];
    replay_hex_text(sha, 32, text);
    // Both must agree: the same RAM reached at another cycle is a mismatch.
    const bool match = c && c->cycle == cycle && !std::memcmp(c->ram_sha256, sha, 32);
    std::printf("input_route_marker: frame=%u kind=%s cycle=%llu ram_sha256=%s checkpoint=%s\n", m.frame,
                m.kind == 1 ? "menu" : "gameplay", (unsigned long long)cycle, text,
                !c      ? "unrecorded"
                : match ? "match"
                        : "mismatch");
    if (c && !match) {
        s.all_matched = 0;
        replay_hex_text(c->ram_sha256, 32, text);
        std::printf("input_route_marker_expected: frame=%u cycle=%llu ram_sha256=%s differing_pages=",
                    c->frame, (unsigned long long)c->cycle, text);
        uint32_t differing = 0;
        for (uint32_t p = 0; p < kPages; ++p) {
            if (pages[p] == c->page_hashes[p]) continue;
            // At most 16 page addresses are printed, but all are counted. Page 3 shows as
            // 0x003000, and 20 differing pages end in ",... (20)". When only the cycle differs,
            // the list is empty and ends in "(0)".
            if (differing < 16) std::printf("%s0x%06X", differing ? "," : "", p * kPageBytes);
            ++differing;
        }
        std::printf("%s (%u)\n", differing > 16 ? ",..." : "", differing);
    }
    std::fflush(stdout);
}

// Stops markers and events and gives up the ports. The loaded steps and their cursor are not
// touched.
void disarm() {
    s.owns_ports = 0;
    s.route_armed = 0;
    s.active = 0;
}

// Runs the console events of route frame `f`; -1 to go on, 2 when one failed.
int32_t run_events(uint32_t f) {
    const InputRouteBlock& b = s_meta.block;
    // Several events on one frame run in list order. The list must be sorted by frame, because an
    // event whose frame has passed would hold back all those behind it.
    while (s.next_event < b.event_count && b.events[s.next_event].frame == f) {
        const InputRouteEvent& e = b.events[s.next_event];
        const char* path = nullptr;
        if (e.kind == 4) {
            // Admission matched the disc set to the roster; the image may have changed since.
            const bool listed = e.disc >= 1 && e.disc <= s_roster_count && e.disc <= b.disc_set_count;
            // An unlisted disc number falls back to entry 0 only to give the references something
            // to bind to; the test below refuses it before either is used.
            const std::string& image = s_roster[listed ? e.disc - 1 : 0];
            const InputRouteDisc& want = b.disc_set[listed ? e.disc - 1 : 0];
            Digest d;
            if (!listed || digest_of(image, d, 0) || d.kind != want.kind ||
                std::memcmp(d.bytes, want.digest, 32)) {
                std::fprintf(stderr,
                             "input route event failed: frame=%u kind=%u disc=%u reason=disc changed after "
                             "admission\n",
                             f, e.kind, e.disc);
                disarm();
                return 2;
            }
            path = image.c_str();
        }
        // Zeroed so that an executor which writes no reason leaves an empty string, and the
        // message then omits that part.
        char reason[160] = {};
        if (!s_executor || !s_executor(e.kind, e.disc, path, reason, sizeof reason)) {
            std::fprintf(stderr, "input route event failed: frame=%u kind=%u disc=%u%s%s\n", f, e.kind,
                         e.disc, reason[0] ? " reason=" : "", reason);
            disarm();
            return 2;
        }
        // Advanced only after success. While the executor runs, the index still names its event,
        // which input_route_session_event_position and the receipt writer rely on.
        ++s.next_event;
    }
    return -1;
}

// ---- Samples ----

uint16_t release_next_word() {
    uint16_t word;
    if (s.release_two_digital) {
        // Past the end both pads read as released, and such samples are not counted as consumed.
        if (s.step_index >= s.step_count) {
            s.port2 = kNeutral;
            return kNeutral;
        }
        word = s_two_digital[s.step_index].port1;
        // Kept for input_route_session_release_port2, which therefore has to be asked after the
        // override call of the same sample.
        s.port2 = s_two_digital[s.step_index].port2;
    } else if (s.release_dual) {
        // Reset before the end test, so that after the last step the sticks return to centre and
        // the mode button is up.
        std::memset(s.dual_axes, kCentre, 4);
        s.dual_mode = 0;
        if (s.step_index >= s.step_count) return kNeutral;
        const InputRouteDualStep& st = s_dual[s.step_index];
        std::memcpy(s.dual_axes, st.sticks, 4);
        s.dual_mode = st.mode;
        word = st.buttons;
    } else {
        if (s.step_index >= s.step_count) return kNeutral;
        word = s_digital[s.step_index].port1;
    }
    // With repeats 2 and 1, the first call leaves 1, the second reaches 0 and loads 1 from step 1,
    // and the third moves the index to 2, the end. Later calls return before this line, so the
    // counter does not wrap below 0.
    if (--s.step_remaining == 0 && ++s.step_index < s.step_count) {
        s.step_remaining = s.release_dual          ? s_dual[s.step_index].repeat
                           : s.release_two_digital ? s_two_digital[s.step_index].repeat
                                                   : s_digital[s.step_index].repeat;
    }
    ++s.consumed;
    return word;
}

// What the serial port shows of port 2 against what the route declared of it.
int port2_check() {
    // Port 1 has to be connected as well, whatever was declared for port 2.
    if (!sio_get_pad_connected(0)) return 0;
    // Unless a neutral DualShock was declared, port 2 must be empty; a pad the host plugged in
    // gives 0.
    if (!env_is("PSX_INPUT_ROUTE_PORT2", "dualshock-neutral")) return sio_get_pad_connected(1) ? 0 : 1;
    uint8_t sticks[4];
    sio_get_pad_sticks(1, sticks);
    for (uint8_t v : sticks)
        if (v != kCentre) return 0;
    return sio_get_pad_connected(1) && sio_get_pad_config_capable(1) &&
                   sio_get_pad_buttons_slot(1) == kNeutral && !sio_get_pad_mode_button(1)
               ? 1
               : 0;
}

void report_delivery() {
    // Read back from the serial port, not from the session, so that the observer sees what was
    // really delivered.
    const uint16_t word = (uint16_t)sio_get_pad_buttons_slot(0);
    if (s.release_dual) {
        uint8_t sticks[4];
        sio_get_pad_sticks(0, sticks);
        input_route_observer_dualshock_applied(word, sticks, port2_check(), sio_get_pad_config_capable(0),
                                               sio_get_pad_analog(0));
    } else {
        input_route_observer_applied(word, sio_get_pad_connected(0), sio_get_pad_analog(0));
    }
}

int32_t observed_override() {
    s.release_in_observer = 1;
    // Reports the sample handed out by the previous call, which has had time to reach the port.
    // The first call has none, and the delivery of sample 3 is reported by call 4.
    if (s.release_consumed) report_delivery();
    input_route_observer_boundary(s.release_consumed, &s_frame_count ? s_frame_count : 0);
    // Once the observation has ended no step is used up; the word already on the port is returned
    // unchanged.
    if (input_route_observer_terminal_frame()) {
        s.release_in_observer = 0;
        return (uint16_t)sio_get_pad_buttons_slot(0);
    }
    const uint16_t word = release_next_word();
    if (s.release_dual) {
        // Source frames count from 1, so the sample supplied at boundary 0 is frame 1.
        input_route_observer_source_frame(s.release_consumed + 1);
        input_route_observer_dualshock_input(word, s.dual_axes, s.dual_mode);
    } else {
        input_route_observer_input(word);
    }
    ++s.release_consumed;
    s.release_in_observer = 0;
    return word;
}

// ---- Debug-server readers ----

template <typename Step>
const char* read_v3_into(std::FILE* f, Step* steps, uint32_t* step_count, uint32_t* frame_count, Kind want,
                         const char* (*reader)(std::FILE*, uint32_t, Step*, uint32_t, uint32_t*)) {
    if (!s_checkpoints) return "PSXRTI3 route was not admitted";
    std::unique_ptr<InputRouteBlock> b(new (std::nothrow) InputRouteBlock());
    if (!b) return "out of memory";
    if (const char* e = input_route_v3_read_block(f, b.get(), s_markers, s_checkpoints.get())) return e;
    // Reading the block has just replaced the shared markers and checkpoints, so their counts must
    // follow.
    s_meta.block.identity.marker_count = b->identity.marker_count;
    s_meta.block.identity.checkpoint_count = b->identity.checkpoint_count;
    const uint32_t size = b->identity.record_size;
    // Two-pad routes are recognised by port count; the single-pad kinds below only by record size.
    if (want == Kind::TwoDigital && !is_two_digital(*b))
        return size == 8 ? "digital records not admitted" : "DualShock records not admitted";
    if (want == Kind::Digital && size != 8) return "DualShock records not admitted";
    if (want == Kind::Dual && size == 8) return "digital records not admitted";
    if (!steps) return want == Kind::Dual ? "DualShock records not admitted" : "digital records not admitted";
    const uint32_t capacity = b->capacity_admitted ? kInputRouteCapacitySteps : kInputRouteSteps;
    uint32_t n = 0;
    if (const char* e = reader(f, b->identity.frame_count, steps, capacity, &n)) return e;
    // The caller's counts are written only after this last check, so a refusal leaves them
    // unchanged.
    if (const char* e = input_route_read_end(f)) return e;
    *step_count = n;
    *frame_count = b->identity.frame_count;
    return nullptr;
}

// ---- Receipts ----

void put_json_string(std::FILE* f, const char* text) {
    std::fputc('"', f);
    for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p; ++p) {
        if (*p == '"' || *p == '\\')
            std::fprintf(f, "\\%c", *p);
        else if (*p < 32)
            std::fprintf(f, "\\u%04x", *p);
        else
            std::fputc(*p, f);
    }
    std::fputc('"', f);
}

std::FILE* create_receipts() {
    const char* dir = std::getenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    if (!dir || !*dir) return nullptr;
    char path[kMaxPath + 2];
    const int n = std::snprintf(path, sizeof path, "%s/disc-events.jsonl", dir);
    if (n < 0 || (size_t)n > kMaxPath) return nullptr;
    // O_EXCL refuses an existing file, so receipts of an earlier run are neither overwritten nor
    // extended.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    // fdopen takes over the descriptor only on success; otherwise it would stay open.
    if (!f) ::close(fd);
    return f;
}

bool checkpoint_fits(const InputRouteSessionCheckpoint& c) {
    // The checkpoint does not hold the step cursor, so a session that plays the steps itself
    // cannot be restored from one.
    if (s.release_loaded) return false;
    const ReplayFileIdentity& id = s_meta.block.identity;
    // Restore does not write owns_ports, route_armed or exit_after_markers, so these must already
    // be equal. The frame may be one past the frame count, and the sum is done in 64 bits so that
    // it cannot wrap.
    return c.active < 2 && c.all_matched < 2 && c.owns_ports == s.owns_ports &&
           c.route_armed == s.route_armed && (uint64_t)c.frame <= (uint64_t)id.frame_count + 1 &&
           c.next_marker <= id.marker_count && c.next_event <= s_meta.block.event_count &&
           c.exit_after_markers == s.exit_after_markers;
}

}  // namespace

extern "C" {

void input_route_session_set_external_player(int on) {
    s.external_player = on ? 1 : 0;
}

int input_route_session_admit(const char* path) {
    Admission a;
    a.path = path;
    return admit(a);
}

int input_route_session_set_product(const char* serial, const char* disc_path, const char* bios_path) {
    input_route_session_set_disc(serial ? serial : "", disc_path ? disc_path : "");
    char stem[128];
    replay_bios_name(bios_path, stem, sizeof stem);
    s_product.bios = stem;
    return (int)s_product.bios.size();
}

int input_route_session_set_disc_roster(const char* const* paths, uint32_t count) {
    // The old roster is dropped first, so a refused call leaves it empty. A count of 0 is the way
    // to clear it.
    for (std::string& p : s_roster) p.clear();
    s_roster_count = 0;
    if (count == 0) return 1;
    if (!paths || count > kInputRouteRosterDiscs) return 0;
    // All paths are checked before the first is stored, so a bad one cannot leave half a roster.
    for (uint32_t i = 0; i < count; ++i)
        if (!paths[i] || !*paths[i] || std::strlen(paths[i]) > kMaxPath) return 0;
    for (uint32_t i = 0; i < count; ++i) s_roster[i] = paths[i];
    s_roster_count = count;
    return 1;
}

void input_route_session_set_event_executor(InputRouteEventExecutor executor) {
    s_executor = executor;
}

int input_route_session_verify_identity(int hle_calls, int hle_boot) {
    const ReplayIdentity& id = s_meta.block.identity.id;
    // 1 means there is nothing to refuse: no armed route, or one that recorded no identity.
    if (!s.route_armed || !id.present) return 1;
    // This product carries no source pin, so no recorded identity can be its own.
    std::fprintf(stderr, "quelvaron: input route refused: it was recorded on a different product\n");
    refusal_line("pin", id.build_pin, "(none: built outside a quelvaron git checkout)");
    // From here on each line is printed only when the recorded value differs from this product's;
    // the answer is 0 in any case.
    if (s_product.serial != id.disc_serial)
        refusal_line("disc", id.disc_serial, s_product.serial.empty() ? "(none)" : s_product.serial.c_str());
    if (!same_ci(s_product.bios, id.bios_name)) refusal_line("bios", id.bios_name, s_product.bios.c_str());
    const char* boot = replay_boot_mode_word(hle_calls, hle_boot);
    if (std::strcmp(boot, id.boot_mode)) refusal_line("boot", id.boot_mode, boot);
    refuse_disc_hash(id);
    return 0;
}

int input_route_session_identity(ReplayIdentity* out, int hle_calls, int hle_boot, char* message,
                                 size_t size) {
    // Answers 0 so that a refusal can return it directly. The message buffer is optional.
    auto say = [&](const char* text) {
        if (message && size) std::snprintf(message, size, "%s", text);
        return 0;
    };
    if (const char* missing =
            replay_identity_missing_text(!s_product.serial.empty(), !s_product.bios.empty()))
        return say(missing);
    const Digest* d = &s_product.exact;
    // An exact digest already taken is preferred; otherwise the cached one is used, and computed
    // at most once for a disc.
    if (!d->valid) {
        if (!s_product.cached.valid)
            if (const char* e = digest_of(s_product.disc, s_product.cached, 1)) return say(e);
        d = &s_product.cached;
    }
    ReplayIdentity id{};
    id.present = 1;
    std::memset(id.build_pin, '0', 40);
    std::snprintf(id.disc_serial, sizeof id.disc_serial, "%s", s_product.serial.c_str());
    std::snprintf(id.bios_name, sizeof id.bios_name, "%s", s_product.bios.c_str());
    std::snprintf(id.boot_mode, sizeof id.boot_mode, "%s", replay_boot_mode_word(hle_calls, hle_boot));
    id.digest_kind = d->kind;
    std::memcpy(id.disc_digest, d->bytes, 32);
    *out = id;
    return 1;
}

int32_t input_route_session_asset_digest(const char* path, int32_t* kind, char* digest_hex) {
    Digest d;
    if (!path || digest_of(path, d, 0)) return 0;
    if (kind) *kind = d.kind;
    // The caller's buffer needs 65 bytes: 64 hex digits and the terminator.
    if (digest_hex) replay_hex_text(d.bytes, 32, digest_hex);
    return 1;
}

int input_route_session_prefetch_disc_digest(void) {
    // Either digest will do, since input_route_session_identity accepts both; calling this early
    // spares that call the hashing.
    if (s_product.exact.valid || s_product.cached.valid) return 1;
    return digest_of(s_product.disc, s_product.cached, 1) ? 0 : 1;
}

int input_route_session_event_position(uint32_t* frame, uint32_t* event) {
    if (!s.active || s.frame < 1 || s.next_event >= s_meta.block.event_count) return 0;
    // The boundary call raises the counter before it runs events, so the event's own route frame
    // is one less. The first boundary runs the events of frame 0 with the counter at 1.
    if (frame) *frame = s.frame - 1;
    if (event) *event = s.next_event;
    return 1;
}

int input_route_session_event_receipt(uint8_t kind, uint8_t disc, int result, uint64_t runtime_frame,
                                      uint64_t cycle, int tray_open_before,
                                      const CdromRouteObservation* after, const char* bin_path,
                                      int bin_available, const char* reason) {
    // With the audit off there is nothing to write, and that counts as success.
    if (!env_is("PSX_INPUT_ROUTE_FULL_AUDIT", "1")) return 1;
    if (!s.receipts && !(s.receipts = create_receipts())) return 0;
    if (!s.active || s.frame < 1 || s.next_event >= s_meta.block.event_count) return 0;
    const CdromRouteObservation none{};
    const CdromRouteObservation& a = after ? *after : none;
    std::FILE* f = s.receipts;
    // An event of route frame 0 is written with source_input_frame 1 and route_boundary 0. Each
    // receipt is one line, which the checkpoint restore counts on.
    std::fprintf(
        f,
        "{\"source_input_frame\":%u,\"route_boundary\":%u,\"runtime_frame\":%llu,\"phase\":\"before_next_"
        "input\",\"ordinal\":%u,\"event\":%u,\"disc_index\":%u,\"cycle\":%llu,\"result\":%d,"
        "\"tray_open_before\":%u,\"tray_open_after\":%u,\"media_ready_after\":%u,\"actual_sectors\":%u,"
        "\"actual_tracks\":%u,\"actual_source_available\":%d,\"actual_bin_path\":",
        s.frame, s.frame - 1, (unsigned long long)runtime_frame, s.next_event, kind, disc,
        (unsigned long long)cycle, result, (unsigned)tray_open_before, (unsigned)a.lid_open,
        (unsigned)a.disc_readable, (unsigned)a.sector_count, (unsigned)a.track_count, bin_available);
    put_json_string(f, bin_path);
    std::fputs(",\"reason\":", f);
    put_json_string(f, reason);
    std::fputs("}\n", f);
    // Flushed line by line, so a write error shows up in the answer for the event that caused it.
    return std::fflush(f) == 0 && !std::ferror(f) ? 1 : 0;
}

int input_route_session_checkpoint_get(InputRouteSessionCheckpoint* out) {
    if (s.release_loaded || !out) return 0;
    *out = InputRouteSessionCheckpoint{s.active,      s.owns_ports, s.route_armed, s.frame,
                                       s.next_marker, s.next_event, s.all_matched, s.exit_after_markers};
    return 1;
}

int input_route_session_checkpoint_validate(const InputRouteSessionCheckpoint* checkpoint) {
    return checkpoint && checkpoint_fits(*checkpoint) ? 1 : 0;
}

int input_route_session_checkpoint_flush(void) {
    return !s.receipts || std::fflush(s.receipts) == 0 ? 1 : 0;
}

int input_route_session_checkpoint_restore(const InputRouteSessionCheckpoint* checkpoint,
                                           const char* receipts, size_t length) {
    // Receipts already open belong to the current run and cannot be replaced by the saved ones.
    if (!checkpoint || !checkpoint_fits(*checkpoint) || s.receipts) return 0;
    uint32_t lines = 0;
    for (size_t i = 0; i < length; ++i) lines += receipts[i] == '\n';
    // One receipt line stands for each event done: with next_event at 2 the text must hold exactly
    // two lines, the last one ended by a newline.
    if (lines != checkpoint->next_event || (length && receipts[length - 1] != '\n')) return 0;
    if (length) {
        // The file is written before any session field changes, so a failure here leaves the
        // session's position as it was.
        std::FILE* f = create_receipts();
        if (!f) return 0;
        if (std::fwrite(receipts, 1, length, f) != length || std::fflush(f) != 0) {
            std::fclose(f);
            return 0;
        }
        s.receipts = f;
    }
    s.active = checkpoint->active;
    s.frame = checkpoint->frame;
    s.next_marker = checkpoint->next_marker;
    s.next_event = checkpoint->next_event;
    s.all_matched = checkpoint->all_matched;
    return 1;
}

int32_t input_route_session_boundary(void) {
    if (!s.active) return -1;
    // f is the route frame, counted from 0; s.frame already holds the next one.
    const uint32_t f = s.frame++;
    // Events run before the markers of the same frame, so a marker sees the RAM they leave. A
    // failed event returns 2 and the markers are not checked.
    if (const int32_t rc = run_events(f); rc >= 0) return rc;
    const uint32_t markers = s_meta.block.identity.marker_count;
    bool checked = false;
    while (s.next_marker < markers && s_markers[s.next_marker].frame == f) {
        check_marker(s_markers[s.next_marker++]);
        checked = true;
    }
    // checked limits the closing line to the boundary at which the last marker was compared; later
    // boundaries do not repeat it.
    if (checked && s.next_marker >= markers) {
        std::printf("input_route_markers_complete: markers=%u result=%s\n", markers,
                    s.all_matched ? "match" : "mismatch");
        std::fflush(stdout);
        // 0 when every recorded checkpoint matched, 3 otherwise; -1 means go on.
        if (s.exit_after_markers) return s.all_matched ? 0 : 3;
    }
    return -1;
}

int32_t input_route_session_release_override(void) {
    // Pad words lie between 0 and 65535, so -1 cannot be mistaken for one.
    if (!s.release_loaded) return -1;
    if (!s.release_capture) return release_next_word();
    return observed_override();
}

int input_route_session_release_dualshock(uint16_t word) {
    if (!s.release_loaded || !s.release_dual) return 0;
    const bool raw = env_is("PSX_INPUT_ROUTE_AXIS_MODEL", "octoshock-byte");
    uint8_t out[4];
    for (int i = 0; i < 4; ++i) {
        // i ^ 1 swaps the bytes within each pair (0 with 1, 2 with 3), turning record order into
        // report order. The axes are those of the last override call.
        const uint32_t v = s.dual_axes[i ^ 1];
        // Scales by 65280/65535 with rounding unless raw bytes are asked for: 0 stays 0, 128 stays
        // 128 and 255 becomes 254. The largest product fits in 32 bits.
        out[i] = (uint8_t)(raw ? v : (v * 65280u + 32767u) / 65535u);
    }
    sio_set_pad_state_slot(0, word);
    sio_set_pad_sticks(0, out[0], out[1], out[2], out[3]);
    sio_set_pad_mode_button(0, s.dual_mode);
    return 1;
}

int input_route_session_release_port2(int32_t* word) {
    if (!s.release_loaded || !s.release_two_digital) return 0;
    if (word) *word = s.port2;
    return 1;
}

int input_route_session_owns_ports(void) {
    return (int)s.owns_ports;
}

int input_route_session_armed(void) {
    return s.route_armed || s.owns_ports ? 1 : 0;
}

int input_route_armed(void) {
    return input_route_session_armed();
}

int input_route_session_preserves_ports_on_refresh(void) {
    return input_route_session_armed();
}

uint32_t input_route_session_port_count(void) {
    return s.route_armed ? s_meta.block.port_count : 0;
}

uint32_t debug_server_input_route_consumed(void) {
    return s.consumed;
}

const char* input_route_session_read_v3_digital(std::FILE* file, InputRouteStep* steps, uint32_t* step_count,
                                                uint32_t* frame_count) {
    return read_v3_into<InputRouteStep>(file, steps, step_count, frame_count, Kind::Digital, input_route_read_digital);
}

const char* input_route_session_read_v3_dualshock(std::FILE* file, InputRouteDualStep* steps,
                                                  uint32_t* step_count, uint32_t* frame_count) {
    return read_v3_into<InputRouteDualStep>(file, steps, step_count, frame_count, Kind::Dual, input_route_read_dualshock);
}

const char* input_route_session_read_v3_two_digital(std::FILE* file, InputRouteStep* steps,
                                                    uint32_t* step_count, uint32_t* frame_count) {
    return read_v3_into<InputRouteStep>(file, steps, step_count, frame_count, Kind::TwoDigital,
                                        input_route_read_two_digital);
}

int input_route_session_recording(void) {
    return 0;
}

int input_route_session_record_begin(const char* file) {
    std::fprintf(stderr, "input route recording refused: recording needs the diagnostic product (%s)\n",
                 file ? file : "");
    return 0;
}

void input_route_session_record_input(void) {}

int input_route_session_request_marker(void) {
    return 0;
}

int input_route_session_record_status(char* buffer, size_t size) {
    // Writes a JSON member without braces, for the caller to place in an object. The answer is the
    // full length, 17, even when the buffer is shorter.
    return std::snprintf(buffer, size, "\"recording\":false");
}

void input_route_session_reset_for_tests(void) {
    // Closed first, because the assignment below drops the only pointer to the stream.
    if (s.receipts) std::fclose(s.receipts);
    // The external-player flag goes back to 0 with the rest, while product, roster and executor
    // stay set.
    s = Session{};
    s_meta = Meta{};
    s_digital.reset();
    s_dual.reset();
    s_two_digital.reset();
}

}  // extern "C"

void input_route_session_set_disc(const std::string& serial, const std::string& path) {
    s_product.serial = serial.substr(0, 127);
    s_product.disc = path.substr(0, kMaxPath);
    // Both digests describe the old image; keeping either would give the new disc the wrong
    // identity.
    s_product.exact = Digest{};
    s_product.cached = Digest{};
}
