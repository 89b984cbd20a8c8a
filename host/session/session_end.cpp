/*
 * Ends a game session, either with the whole process or with the lobby kept for another match.
 * host_session_finish writes the exit trace and the completion lines, then runs shutdown_runtime
 * and lets go of the front end and SDL. teardown_game_session_keep_lobby closes the match, sound,
 * players and renderers, but leaves the debug server and the overlay capture running and clears
 * the switches a match has set. In both, threads stop before the things they draw with are
 * destroyed.
 */
#include "host/session/session_end.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>

#include "runtime/machine/fatal.h"
#include "debug/traces/fntrace.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/present_cadence.h"
#include "host/frame/renderer_calls.h"
#include "host/frame/software_present.h"
#include "host/ingame/ingame_menu.h"
#include "host/input/input_config.h"
#include "host/input/mouse/local_mouse.h"
#include "host/input/pad_mapping.h"
#include "host/session/netplay_exit.h"
#include "host/session/session_end_neighbours.h"
#include "host/session/video_setup.h"
#include "platform/plat_env.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/overlay/overlay_autocompile.h"
#include "runtime/execution/overlay/overlay_capture.h"
#include "runtime/execution/precise/precise_slice.h"
#include "runtime/execution/scheduler.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/include/cpu_state.h"
#include "platform/plat_file.h"

namespace {

constexpr const char* kExitTraceFile = "psx_cps_exit_trace.json";
constexpr uint64_t kTailMax = 128;
// Turns the growing sequence number into a slot of a ring of 4194304 entries: sequence 4194305 is
// read from slot 1.
constexpr uint32_t kRingMask = 0x3FFFFF;
constexpr uint32_t kStackWords = 40;

void put_hex(FILE* f, const char* key, uint32_t v, const char* tail) {
    std::fprintf(f, "\"%s\":\"0x%08X\"%s", key, v, tail);
}

void close_players() {
    close_player(&g_players[0]);
    close_player(&g_players[1]);
    dev_any_controllers_close();
    psx_local_mouse_clear();
}

void shutdown_renderers() {
    dorvik_overlay_teardown();
    if (g_gl_active) gl_renderer_shutdown();
    if (g_vk_active) vk_renderer_shutdown();
    // Clearing both flags keeps a later call from shutting the same renderer down twice.
    g_gl_active = g_vk_active = false;
}

}  // namespace

void write_exit_trace(const CPUState* cpu, FILE* f) {
    const uint64_t seq = psx_fntrace_seq();
    std::fprintf(f, "{\n");
    std::fprintf(f, "  \"final_pc\": \"0x%08X\",\n", cpu->pc);
    std::fprintf(f, "  \"final_ra\": \"0x%08X\",\n", cpu->gpr[31]);
    std::fprintf(f, "  \"final_sp\": \"0x%08X\",\n", cpu->gpr[29]);
    std::fprintf(f, "  \"fntrace_seq\": %llu,\n", static_cast<unsigned long long>(seq));
    std::fprintf(f, "  \"tail\": [\n");
    // The smaller of the two keeps the unsigned subtraction from wrapping: after 5 calls entries 0
    // to 4 are written, after 1000 calls entries 872 to 999.
    const uint64_t n = std::min(seq, kTailMax);
    for (uint64_t s = seq - n; s < seq; ++s) {
        PsxFnTraceEntry e{};
        psx_fntrace_entry(static_cast<uint32_t>(s & kRingMask), &e);
        std::fprintf(f, "    {\"seq\":%llu,\"frame\":%u,", static_cast<unsigned long long>(s), e.frame);
        put_hex(f, "target", e.target, ",");
        put_hex(f, "ra", e.ra, ",");
        put_hex(f, "sp", e.sp, ",");
        put_hex(f, "a0", e.a0, ",");
        put_hex(f, "a1", e.a1, "}");
        // JSON allows no comma after the last element, so the separator depends on whether another
        // entry follows.
        std::fprintf(f, "%s\n", s + 1 < seq ? "," : "");
    }
    std::fprintf(f, "  ],\n");
    std::fprintf(f, "  \"stack\": [\n");
    // Starts 64 bytes below the stack pointer, rounded down to a word. With sp 0x801FFF00 the 40
    // words run from 0x801FFEC0 to 0x801FFF5C, so they show both sides of the pointer.
    const uint32_t base = (cpu->gpr[29] - 64) & ~3u;
    for (uint32_t i = 0; i < kStackWords; ++i) {
        const uint32_t addr = base + 4 * i;
        // A CPU state without a read function still gives a complete list, with zeros as values.
        const uint32_t val = cpu->read_word ? cpu->read_word(addr) : 0;
        std::fprintf(f, "    {");
        put_hex(f, "addr", addr, ",");
        put_hex(f, "val", val, "}");
        std::fprintf(f, "%s\n", i + 1 < kStackWords ? "," : "");
    }
    std::fprintf(f, "  ]\n");
    std::fprintf(f, "}\n");
}

int host_session_finish(const CPUState* cpu) {
    // If the trace file cannot be opened, the trace is skipped and the session ends as usual.
    if (FILE* f = plat_fopen_regular_mode(kExitTraceFile, "wb")) {
        write_exit_trace(cpu, f);
        std::fclose(f);
    }
    // Comes before any shutdown, so the halted program still has its state to inspect.
    if (plat_env_flag("PSX_EXIT_HALT")) {
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
    }
    std::printf("quelvaron runtime: execution completed, PC=0x%08X\n", cpu->pc);
    std::printf(
        "quelvaron runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu "
        "exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
        static_cast<unsigned long long>(g_slice_fired), static_cast<unsigned long long>(g_slice_irq_taken),
        static_cast<unsigned long long>(g_dirty_ram_insns_run), g_slice_exit_pc, g_slice_exit_reason,
        static_cast<unsigned>(g_slice_exit_iter), g_slice_exit_dispatchable, g_slice_exit_dirty,
        g_slice_exit_in_text, g_slice_exit_want);
    std::fflush(stdout);
    shutdown_runtime();
    // The front end and SDL go last, after shutdown_runtime has closed the sound device, the
    // controllers and the renderers.
    host_frontend_release();
    SDL_Quit();
    return 0;
}

extern "C" {

void shutdown_runtime(void) {
    // The counts are printed first, while the GL renderer is still up.
    if (g_gl_active) gl_renderer_print_path_counts();
    // The process ends after this: the render and present threads stop
    // before anything they draw with goes, and the renderers, the digest
    // worker and the sound device before the exit-time handlers and the
    // destructors of statics run.
    if (g_gl_active) gl_renderer_render_thread_stop();
    replay_session_shutdown_unpin();
    host_osd_set_rec(0);
    psx_local_mouse_clear();
    psx_netplay_shutdown();
    // Does nothing when netplay_soft_exit has already released the tier on its way here.
    netplay_overlay_unpin();
    psx_rewind_shutdown();
    memcard_flush_all();
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    // Pending captures are waited for before the JSON is written, so the file is not written while
    // they are still under way.
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    host_audio_close();
    close_players();
    debug_server_shutdown();
    replay_digest_join();
    shutdown_renderers();
}

void teardown_game_session_keep_lobby(void) {
    if (g_netplay_vsync_forced_off) {
        g_netplay_vsync_forced_off = 0;
        apply_present_cadence();
    }
    psx_netplay_shutdown();
    netplay_overlay_unpin();
    psx_rewind_shutdown();
    memcard_flush_all();
    host_audio_close();
    close_players();
    if (g_vk_active) vk_renderer_shutdown();
    // The GL render thread has to stop before the overlay and then the renderer are taken down
    // beneath it.
    if (g_gl_active) gl_renderer_render_thread_stop();
    dorvik_overlay_teardown();
    if (g_gl_active) gl_renderer_shutdown();
    g_gl_active = g_vk_active = false;
    host_frontend_release();
    // The process lives on, so the renderer switches of this match are cleared here; otherwise the
    // next session would start with them.
    s_netplay_sw_gpu_locked = s_netplay_gl_present = s_netplay_sim_native_scale = 0;
    gl_renderer_set_cpu_auth_dual(0);
    sw_set_faithful_authority(0);
    // A match launched from the in-game menu keeps its pending launch, since that launch is what
    // comes next; in other cases the lobby is told to forget it.
    if (!g_ovl_launch_to_start) lobby_forget_launch();
    // Drops the request that netplay_soft_exit raised, so it does not carry over into the next
    // session.
    psx_clear_return_to_lobby();
}

}  // extern "C"
