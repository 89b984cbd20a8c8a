#include "host/harness/harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "debug/png_writer.h"
#include "debug/traces/fntrace.h"
#include "host/command_line.h"
#include "host/frame/vblank_routine.h"
#include "host/host_neighbours.h"
#include "host/host_paths.h"
#include "host/host_refusal.h"
#include "host/process_state/process_state.h"
#include "host/savestate/rewind_panel.h"
#include "host/session/game_session.h"
#include "host/startup_worker.h"
#include "host/video/host_look.h"
#include "mods/runtime/mod_session.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/overlay/overlay_autocompile.h"
#include "runtime/execution/overlay/overlay_capture.h"
#include "runtime/execution/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_poll.h"
#include "tools/disckit/disc_fixtures.h"
#include "platform/plat_file.h"

extern "C" uint64_t s_frame_count;

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMarkerWord = 0x801FFF00u;
constexpr uint32_t kResultWord = 0x801FF000u;

uint32_t s_frames = 0;
uint32_t s_want = 0;
uint32_t s_settle_seconds = 0;
bool s_settling = false;      // the frames asked for are done
bool s_settle_told = false;   // the settling line is printed
bool s_capture_on_way = false;  // a capture taken before the settling is not yet with the compiler
std::chrono::steady_clock::time_point s_settle_from;
std::vector<uint64_t>* s_hashes = nullptr;
std::vector<uint64_t>* s_frame_cycles = nullptr;
std::vector<uint64_t>* s_frame_epcs = nullptr;
std::vector<uint64_t>* s_frame_dispatches = nullptr;
uint64_t s_epc_digest = 0;   // FNV-1a 64 over the EPC of every delivery so far
uint64_t s_epc_seq = 0;      // the delivery records folded into it
uint64_t s_disp_digest = 0;  // FNV-1a 64 over the dispatch hook's addresses so far
uint64_t s_disp_seq = 0;     // the dispatch tail entries folded into it
HarnessResult* s_entry = nullptr;  // takes the game entry's frame and time
bool (*s_frame_end)(uint32_t, uint32_t) = nullptr;
const std::vector<HarnessPadStep>* s_pad = nullptr;
size_t s_pad_next = 0;
const std::vector<HarnessStateStep>* s_states = nullptr;
size_t s_states_next = 0;
std::chrono::steady_clock::time_point s_start;

// Past the frames asked for: the run ends once the background compiler is
// idle or the settling time is spent; with a settling time, one line says how
// long it waited and whether the compiler finished. A periodic capture taken
// before then and still on its way to the compiler (a slow disk can hold its
// write past the last frame) is the compiler's work too; captures taken while
// settling are not waited for.
void settle_vblank(void) {
    const auto now = std::chrono::steady_clock::now();
    if (!s_settling) {
        s_settling = true;
        s_settle_from = now;
        s_capture_on_way = overlay_autocapture_pending() != 0;
    }
    if (s_capture_on_way && overlay_autocapture_pending() == 0) s_capture_on_way = false;
    const double waited = std::chrono::duration<double>(now - s_settle_from).count();
    const bool busy = autocompile_busy() != 0 || s_capture_on_way;
    if (busy && waited < s_settle_seconds) return;
    if (s_settle_seconds != 0 && !s_settle_told) {
        s_settle_told = true;
        std::printf("quelvaron-harness: settled %.1f s; the background compiler %s\n", waited,
                    busy ? "was still at work" : "is idle");
    }
    psx_request_return_to_lobby();
}

// Pad 1 as the script has it after `frame` frames.
void apply_pad(uint32_t frame) {
    while (s_pad && s_pad_next < s_pad->size() && (*s_pad)[s_pad_next].frame <= frame) {
        sio_set_pad_state_slot(0, (*s_pad)[s_pad_next].buttons);
        ++s_pad_next;
    }
}

void request_rewind_load(uint32_t frame, int32_t back) {
    if (psx_rewind_snap_count() <= back || !psx_rewind_toggle()) {
        std::printf("quelvaron-harness: no rewind snapshot %d back at frame %u\n", back, frame);
        return;
    }
    psx_rewind_move(-back);
    const int32_t tick = psx_rewind_ticks()[psx_rewind_panel_link()->sel];
    psx_rewind_accept();
    std::printf("quelvaron-harness: rewind load of frame %d requested at frame %u\n", tick, frame);
}

// The state requests the script makes at the end of `frame`.
void apply_states(uint32_t frame) {
    for (; s_states && s_states_next < s_states->size() && (*s_states)[s_states_next].frame <= frame;
         ++s_states_next) {
        const HarnessStateStep& step = (*s_states)[s_states_next];
        bool queued = true;
        if (step.kind == HarnessStateStep::kSave)
            queued = savestate_request_save(step.value) != 0;
        else if (step.kind == HarnessStateStep::kLoad)
            queued = savestate_request_load(step.value) != 0;
        else
            request_rewind_load(frame, step.value);
        if (!queued) std::printf("quelvaron-harness: the save-state request at frame %u was refused\n", frame);
    }
}

uint64_t fnv_word(uint64_t digest, uint32_t word) {
    for (int i = 0; i < 4; ++i) digest = (digest ^ ((word >> (8 * i)) & 0xFFu)) * 0x100000001b3ull;
    return digest;
}

// The deliveries since the last frame, from the interrupt check's record
// ring (it holds more records than a frame ever delivers).
uint64_t fold_epcs(void) {
    for (; s_epc_seq < g_irqctx_seq; ++s_epc_seq)
        s_epc_digest = fnv_word(s_epc_digest, g_irqctx_ring[s_epc_seq % kIrqCtxRingSize].epc);
    return s_epc_digest;
}

// The addresses the dispatch hook saw since the last frame, in their order,
// from its dispatch tail; more than the tail holds count as their number.
uint64_t fold_dispatches(void) {
    if (g_disp_tail_seq - s_disp_seq > kDispTailEntries) {
        s_disp_digest = fnv_word(s_disp_digest, (uint32_t)(g_disp_tail_seq - kDispTailEntries - s_disp_seq));
        s_disp_seq = g_disp_tail_seq - kDispTailEntries;
    }
    for (; s_disp_seq < g_disp_tail_seq; ++s_disp_seq)
        s_disp_digest = fnv_word(s_disp_digest, g_disp_tail[s_disp_seq % kDispTailEntries].target);
    return s_disp_digest;
}

void count_vblank(void) {
    ++s_frame_count;
    overlay_frame_work();
    psx_rewind_note_frame();  // the product's frame takes it too
    widescreen_engagement_step();  // the title's widescreen from its entry, as the product's frame does
    if (s_frames >= s_want) {
        settle_vblank();
        return;
    }
    if (s_hashes) {
        s_hashes->push_back(harness_display_hash());
        s_frame_cycles->push_back(psx_get_cycle_count());
        s_frame_dispatches->push_back(fold_dispatches());
        s_frame_epcs->push_back(fold_epcs());
    }
    ++s_frames;
    if (s_entry && s_entry->game_entry_frame == 0 && fntrace_is_game_started()) {
        s_entry->game_entry_frame = s_frames;
        s_entry->game_entry_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s_start).count();
    }
    if (s_frame_end && s_frame_end(s_frames, s_entry ? s_entry->game_entry_frame : 0)) s_want = s_frames;
    apply_pad(s_frames);
    apply_states(s_frames);
    if (s_frames < s_want) return;
    // The history as the last frame leaves it (the session's end frees it).
    if (s_entry && psx_rewind_enabled()) s_entry->rewind_snapshots = psx_rewind_snap_count();
    settle_vblank();
}

uint32_t ram_word(uint32_t address) {
    return psx_le_load(memory_get_ram_ptr() + (address & 0x1FFFFFu), 4);
}

bool wrap_exe(const fs::path& exe, const fs::path& disc) {
    namespace df = disc_fixtures;
    std::vector<uint8_t> bytes = df::file_bytes(exe);
    if (bytes.empty()) return false;
    df::IsoLayout layout;
    layout.volume_id = "QVHARNESS";
    const std::string cnf = "BOOT = cdrom:\\PROGRAM.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFFF0\r\n";
    layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
    layout.files.push_back({"", "PROGRAM.EXE", std::move(bytes)});
    try {
        df::write_file(disc, df::build_iso_user_data(layout));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The whole of `bytes` as the file's new content; false on any failure.
bool write_whole(const fs::path& path, const void* bytes, size_t size) {
    std::FILE* f = plat_fopen_regular_mode(path.string(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

bool write_hashes(const fs::path& out, const HarnessResult& r) {
    std::string text;
    char line[128];
    for (size_t i = 0; i < r.hashes.size(); ++i) {
        std::snprintf(line, sizeof line, "%zu %016llx %llu %016llx %016llx\n", i + 1, (unsigned long long)r.hashes[i],
                      (unsigned long long)r.frame_cycles[i], (unsigned long long)r.frame_dispatches[i],
                      (unsigned long long)r.frame_epcs[i]);
        text += line;
    }
    return write_whole(out / "frame_hashes.txt", text.data(), text.size());
}

bool dump(const fs::path& out) {
    if (!write_whole(out / "ram.raw", memory_get_ram_ptr(), 2 * 1024 * 1024)) return false;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const uint16_t* vram = gpu_get_vram();
    if (!vram) return false;
    {
        // Little-endian halfwords, written at once.
        std::vector<char> le(size_t(2) * 1024u * 512u);
        for (size_t i = 0; i < 1024u * 512u; ++i) {
            le[2 * i] = char(vram[i] & 0xFF);
            le[2 * i + 1] = char(vram[i] >> 8);
        }
        if (!write_whole(out / "vram.raw", le.data(), le.size())) return false;
    }
    const int w = info.width, h = info.picture_height;
    if (w <= 0 || h <= 0) return false;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t argb = gpu_display_pixel_argb(&info, x, y);
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(argb >> 16);
            p[1] = uint8_t(argb >> 8);
            p[2] = uint8_t(argb);
        }
    }
    return png_write_rgb((out / "screen.png").string(), w, h, rgb);
}

}  // namespace

bool harness_parse_state_step(const char* text, HarnessStateStep::Kind kind, HarnessStateStep* out) {
    char* end = nullptr;
    const unsigned long frame = std::strtoul(text, &end, 10);
    if (end == text || *end != ':') return false;
    const char* number = end + 1;
    const long value = std::strtol(number, &end, 10);
    const long most = kind == HarnessStateStep::kRewind ? 199 : 12;
    if (end == number || *end != 0 || value < 0 || value > most || frame > 0xFFFFFFFFul) return false;
    out->kind = kind;
    out->frame = uint32_t(frame);
    out->value = int32_t(value);
    return true;
}

bool harness_parse_pad_step(const char* text, HarnessPadStep* out) {
    char* end = nullptr;
    const unsigned long frame = std::strtoul(text, &end, 10);
    if (end == text || *end != ':') return false;
    const char* word = end + 1;
    const unsigned long buttons = std::strtoul(word, &end, 16);
    if (end == word || *end != 0 || buttons > 0xFFFF || frame > 0xFFFFFFFFul) return false;
    out->frame = uint32_t(frame);
    out->buttons = uint16_t(buttons);
    return true;
}

uint64_t harness_display_hash(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 0x100000001b3ull;
        }
    };
    mix((uint32_t)info.width);
    mix((uint32_t)info.picture_height);
    for (int y = 0; y < info.picture_height; ++y)
        for (int x = 0; x < info.width; ++x) mix(gpu_display_pixel_argb(&info, x, y));
    return h;
}

HarnessResult harness_run(const HarnessOptions& options, bool dump_files) {
    HarnessResult r;
    const fs::path program = fs::absolute(options.program);
    const fs::path out = options.out_dir;
    if (out.empty()) {
        r.error = "no output folder given";
        return r;
    }
    if (!fs::exists(program.parent_path() / "bios/openbios.bin")) {
        r.error = "no BIOS at " + (program.parent_path() / "bios/openbios.bin").string();
        return r;
    }
    if (!options.game.empty() && !fs::is_regular_file(options.game)) {
        r.error = "cannot open game.toml " + options.game;
        return r;
    }
    std::error_code ec;
    fs::create_directories(out, ec);
    std::string disc = options.disc;
    if (!options.exe.empty()) {
        if (!fs::is_regular_file(options.exe)) {
            r.error = "cannot open EXE " + options.exe;
            return r;
        }
        disc = (out / "harness_disc.iso").string();
        if (!wrap_exe(options.exe, disc)) {
            r.error = "cannot wrap " + options.exe + " in a disc";
            return r;
        }
    } else if (disc.empty() || !fs::is_regular_file(disc)) {
        r.error = "cannot open disc " + (disc.empty() ? std::string("(none given)") : disc);
        return r;
    }

    if (options.report_lines) {
        bios_phase_report_install();
        native_share_report_install();
    }
    host_paths_set_executable(program);
    g_headless = 1;
    HostStartupOptions o;
    o.disc_path = disc.c_str();
    if (!options.game.empty()) {
        // The title's settings, loaded as the product's start-up loads them.
        o.game_config_path = options.game.c_str();
        if (host_game_config_load(&o) != -1) {
            r.error = "cannot use game.toml " + options.game;
            return r;
        }
    }
    o.config.exe_dir = program.parent_path();
    o.config.memcard_dir = out / "memcards";
    o.config.card1_enabled = options.cards[0];
    o.config.card2_enabled = options.cards[1];
    // The mod store beside the program, opened as the product's start-up
    // opens it; the session's start commits what it selects.
    std::string mods_error;
    if (!QuelvaronV4::mod_runtime_initialize(o.config.exe_dir / "mods", o.config.game_id, o.config.entry_pc,
                                             o.config.exe, mods_error))
        std::fprintf(stderr, "quelvaron-harness: mods unavailable: %s\n", mods_error.c_str());
    // A title that turns the overlay cache on gets its capture store and
    // background compiler, as the product's start-up sets them up.
    host_startup_worker(&o);
    if (host_session_prepare(&o) != -1) {
        r.error = "the session did not start";
        return r;
    }
    s_frames = 0;
    s_want = options.frames ? options.frames : 1;
    s_settle_seconds = options.settle_seconds;
    s_settling = false;
    s_settle_told = false;
    s_capture_on_way = false;
    s_hashes = options.frame_hashes ? &r.hashes : nullptr;
    s_frame_cycles = &r.frame_cycles;
    s_frame_epcs = &r.frame_epcs;
    s_frame_dispatches = &r.frame_dispatches;
    s_epc_digest = 0xcbf29ce484222325ull;
    s_epc_seq = g_irqctx_seq;
    s_disp_digest = 0xcbf29ce484222325ull;
    s_disp_seq = g_disp_tail_seq;
    s_entry = &r;
    s_frame_end = options.frame_end;
    // A digital pad in port 1, nothing pressed until the script says.
    sio_set_pad_connected(0, 1);
    sio_set_pad_state_slot(0, 0xFFFF);
    s_pad = &options.pad;
    s_pad_next = 0;
    apply_pad(0);
    s_states = &options.states;
    s_states_next = 0;
    gpu_set_vblank_callback(count_vblank);
    s_start = std::chrono::steady_clock::now();
    host_session_run();
    r.host_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s_start).count();
    s_entry = nullptr;
    s_frame_end = nullptr;
    s_pad = nullptr;
    s_states = nullptr;
    s_hashes = nullptr;
    s_frame_cycles = nullptr;
    s_frame_epcs = nullptr;
    s_frame_dispatches = nullptr;
    r.frames = s_frames;
    r.marker = ram_word(kMarkerWord);
    r.result = ram_word(kResultWord);
    if (dump_files && (!dump(out) || (options.frame_hashes && !write_hashes(out, r)))) {
        r.error = "cannot write the picture or VRAM into " + out.string();
        return r;
    }
    r.rc = 0;
    return r;
}
