/*
 * Prints what the pads, the Start button and the CD-ROM are doing as single lines on standard
 * error, mostly by comparing a new sample with the last one seen at the same point. The np_trace_
 * functions keep the previous pad words in s_pad, pass changes to np_pad_log_edge and let presses
 * and releases of Start reach the gesture verdicts. s_consumer and s_cd hold the Start timeline
 * and the CD-ROM window. np_trace_cold_reset belongs wherever ticks start over, or new samples
 * would be compared with those of the old run.
 */
#include "netplay/session/netplay_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/dnet_session.h"
#include "netplay/rollback/netplay_state_digest.h"
#include "netplay/session/netplay_diag.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_session_state.h"
#include "platform/plat_env.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/vblank.h"

namespace {

// Pad words are active low, so all bits set means no button is down. Trackers start from this
// word, which makes a button held in the very first sample show up as a press.
constexpr uint16_t kReleased = 0xFFFF;
constexpr uint16_t kStart = 0x0008;  // active low

// have tells "no sample yet" from "the last sample was idle"; prev alone cannot, because both read
// as kReleased.
struct Tracker {
    uint16_t prev = kReleased;
    int32_t have = 0;
};

struct PadTraces {
    Tracker local, live, dev, tip;
    Tracker sio[3];
    // These four count how often the same word was applied to a slot within one tick; a new tick
    // or a new word starts the count again at 1.
    uint32_t sio_apply_sim[3] = {};
    uint16_t sio_apply_btn[3] = {kReleased, kReleased, kReleased};
    uint8_t sio_apply_n[3] = {};
    int32_t sio_apply_have[3] = {};
    Tracker invented[2];
    // The last release of Start, kept until the next press consumes it in np_pad_trace_start_down.
    int32_t up_valid = 0;
    uint32_t up_sim = 0;
    int64_t last_stage_down_sim = -1;
};
PadTraces s_pad;

// Lives for the run: never reset by a session.
struct StartConsumer {
    uint32_t offline_frame = 0;
    uint32_t line = 0;
    uint32_t bisect_line = 0;
    int32_t have[3] = {};
    uint32_t tick[3] = {};
    int32_t start[3] = {};
};
StartConsumer s_consumer;

struct CdBisect {
    // lo and hi are both inside the window, while arm_until is the first tick after the armed
    // span, with 0 for not armed.
    uint32_t lo = 150, hi = 250, arm_span = 48;
    uint32_t arm_until = 0;
    // No tick logged yet; 0 would not do, because tick 0 can itself be logged.
    uint32_t last_tick = 0xFFFFFFFFu;
    int32_t enabled = 0, inited = 0;
};
CdBisect s_cd;

bool held(uint16_t word) {
    return (word & kStart) == 0;
}

bool online() {
    return g_np.active && g_np.session;
}

uint32_t session_tick() {
    return online() ? dnet_session_sim_tick(g_np.session) : 0;
}

uint32_t wall_ms() {
    return static_cast<uint32_t>(psx_host_mono_ms());
}

int32_t tip_holding() {
    // The rollback module is asked only in a rollback session; otherwise the answer is 0.
    return g_np.rollback && psx_netplay_rb_tip_holding() ? 1 : 0;
}

int32_t resimulating() {
    return online() && g_np.rollback && psx_netplay_rb_is_resimulating() ? 1 : 0;
}

// "tip_hold=%d resim=%d episode=%d D=%d", rebuilt before each line.
struct Context {
    char text[96];
};
Context context() {
    Context c{};
    const bool rb = g_np.rollback != 0;
    std::snprintf(c.text, sizeof c.text, "tip_hold=%d resim=%d episode=%d D=%d",
                  rb && psx_netplay_rb_tip_holding() ? 1 : 0, rb && psx_netplay_rb_is_resimulating() ? 1 : 0,
                  rb && psx_netplay_rb_active() ? 1 : 0, g_np.input_delay);
    return c;
}

const char* down_text(uint16_t prev, uint16_t now) {
    return held(now) && !held(prev) ? " START↓" : "";
}
const char* up_text(uint16_t prev, uint16_t now) {
    return held(prev) && !held(now) ? " START↑" : "";
}

void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

// Start presses and releases of the local slot feed the gesture verdicts.
void start_gesture(const char* probe_source, uint32_t tick, uint16_t prev, uint16_t now) {
    // A release prints nothing here and only leaves its tick behind; any verdict waits for the
    // next press. A word in which Start did not change has no effect, whatever the other buttons
    // did.
    if (held(now) && !held(prev)) {
        np_pad_trace_start_down(probe_source, tick);
    } else if (held(prev) && !held(now)) {
        s_pad.up_sim = tick;
        s_pad.up_valid = 1;
    }
}

bool local_source(const char* source) {
    // Keeps "sio" and "invent" edges out of the gesture state, although np_pad_log_edge prints
    // their lines.
    return !std::strcmp(source, "local") || !std::strcmp(source, "stage") || !std::strcmp(source, "dev");
}

bool in_window(uint32_t tick) {
    // Only the end of the armed span is stored, so ticks before the arming tick pass as well.
    // Armed at 300 for 48 ticks, arm_until is 348 and 347 is the last tick inside.
    return (tick >= s_cd.lo && tick <= s_cd.hi) || tick < s_cd.arm_until;
}

// A whole decimal number 1..4095, else 0.
uint32_t arm_span_value(const char* text) {
    if (!text || !text[0]) return 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    // The whole text must be consumed, so "48x" gives 0, as does "5000". The minus sign needs its
    // own test because strtoul accepts one and returns the negated value as unsigned. On 0 the
    // caller keeps its default.
    return *end == 0 && text[0] != '-' && v >= 1 && v <= 4095 ? static_cast<uint32_t>(v) : 0;
}

}  // namespace

extern "C" {

void np_pad_log_edge(const char* source, uint32_t slot, uint32_t tick, uint16_t prev, uint16_t now) {
    if (!np_pad_diag_enabled()) return;
    // With active-low words a press is a bit going from 1 to 0: FFFF to FFF7 gives press 0008 and
    // release 0000. The casts drop the high bits that ~ sets after promotion to int.
    const uint16_t press = static_cast<uint16_t>(prev & ~now);
    const uint16_t release = static_cast<uint16_t>(now & ~prev);
    line("quelvaron: rb pad-edge %s slot=%d sim=%u buttons=%04x→%04x press=%04x release=%04x%s%s\n", source,
         static_cast<int>(slot), tick, prev, now, press, release, (press & kStart) ? " START↓" : "",
         (release & kStart) ? " START↑" : "");
    if (np_pad_trace_enabled() && static_cast<int32_t>(slot) == g_np.local_slot && local_source(source))
        start_gesture(source, tick, prev, now);
}

void np_pad_trace_start_down(const char* source, uint32_t tick) {
    if (s_pad.up_valid) {
        // A release at tick 500 followed by a press at 502 has gap 2 and counts as a pulse; a
        // press at 530 is a multipress, and one at 561 gets no verdict. If the press carries an
        // earlier tick than the release, the unsigned gap is huge and nothing is printed.
        const uint32_t gap = tick - s_pad.up_sim;
        if (gap <= 2)
            line("quelvaron: rb pad-trace VERDICT pulse src=%s sim=%u gap_after_up=%u (bounce/debounce hole ≤2) %s\n",
                 source, tick, gap, context().text);
        else if (gap <= 60)
            line("quelvaron: rb pad-trace VERDICT multipress src=%s sim=%u gap_after_up=%u (capture saw multiple "
                 "Start periods) %s\n",
                 source, tick, gap, context().text);
    }
    // Cleared with or without a verdict, so one release is measured against one press at most.
    s_pad.up_valid = 0;
    if (!std::strcmp(source, "stage")) s_pad.last_stage_down_sim = tick;
}

void psx_netplay_pad_trace_dev(int32_t player, int32_t fallback, int32_t host_start_held, uint16_t buttons) {
    if (!np_pad_trace_enabled() || !online()) return;
    // Repeats are silent, but the first sample after a reset is printed even when it is idle.
    if (s_pad.dev.have && buttons == s_pad.dev.prev) return;
    const uint16_t prev = s_pad.dev.have ? s_pad.dev.prev : kReleased;
    const uint32_t tick = session_tick();
    line("quelvaron: rb pad-trace dev sim=%u ms=%u card=%d fallback=%d sdl_start=%d start_bit=%d "
         "buttons=%04x→%04x%s%s %s\n",
         tick, wall_ms(), player, fallback, host_start_held ? 1 : 0, held(buttons) ? 1 : 0, prev, buttons,
         down_text(prev, buttons), up_text(prev, buttons), context().text);
    start_gesture("dev", tick, prev, buttons);
    s_pad.dev.prev = buttons;
    s_pad.dev.have = 1;
}

void psx_start_bisect_log(const char* path, uint32_t tick, int32_t sdl, int32_t cap, int32_t deb, int32_t sio,
                          int32_t latch, int32_t tip_hold, int32_t resim) {
    if (!psx_start_bisect_enabled()) return;
    const auto v = [](int32_t x) { return x < 0 ? "na" : x ? "1" : "0"; };
    line("quelvaron: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
         "tip_hold=%d resim=%d\n",
         ++s_consumer.bisect_line, online() ? "online" : "offline", path ? path : "?", wall_ms(), tick, v(sdl),
         v(cap), v(deb), v(sio), latch ? 1 : 0, tip_hold ? 1 : 0, resim ? 1 : 0);
}

uint32_t psx_start_consumer_offline_frame(void) {
    // Counts from 1, which leaves 0 free to mean that the switch is off.
    return psx_start_consumer_enabled() ? ++s_consumer.offline_frame : 0;
}

void psx_start_consumer_note(uint32_t slot, uint32_t tick, uint16_t buttons) {
    if (!psx_start_consumer_enabled() || slot > 2) return;
    const int32_t start = held(buttons) ? 1 : 0;
    const char* edge = "-";
    if (s_consumer.have[slot]) {
        // A repeat is dropped only when both tick and Start state match. The same state on a later
        // tick still prints, with edge "-", and a change within one tick prints with its arrow.
        // The first note of a slot has edge "-" even if Start is held.
        if (s_consumer.tick[slot] == tick && s_consumer.start[slot] == start) return;
        edge = start == s_consumer.start[slot] ? "-" : start ? "↓" : "↑";
    }
    line("quelvaron: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
         "resim=%d\n",
         ++s_consumer.line, online() ? "online" : "offline", tick, static_cast<int>(slot), start, edge, buttons,
         wall_ms(), resimulating());
    s_consumer.have[slot] = 1;
    s_consumer.tick[slot] = tick;
    s_consumer.start[slot] = start;
}

void np_cd_bisect_init(void) {
    if (s_cd.inited) return;
    s_cd.inited = 1;
    const char* v = plat_env_cached("PSX_RB_CD_BISECT");
    s_cd.enabled = plat_env_text_is_on(v) ? 1 : 0;
    if (!s_cd.enabled) return;
    const char* dash = std::strchr(v, '-');
    unsigned lo = 0, hi = 0;
    // A text such as "400-450" replaces the default window. One without two numbers, or with the
    // end below the start, such as "450-400", leaves 150..250 in force.
    if (dash && dash != v && std::sscanf(v, "%u-%u", &lo, &hi) == 2 && hi >= lo) {
        s_cd.lo = lo;
        s_cd.hi = hi;
    }
    if (const uint32_t span = arm_span_value(plat_env_cached("PSX_RB_CD_BISECT_ARM"))) s_cd.arm_span = span;
    line("quelvaron: rb CD bisect ON sim=%u..%u +arm=%u after media flush_resume (per-tick crumbs + cd-cmd "
         "ISSUE/QUEUE/DONE; diff peer lines by cyc, ignore resim=1)\n",
         s_cd.lo, s_cd.hi, s_cd.arm_span);
}

void psx_netplay_cd_bisect_arm(uint32_t tick, uint32_t span) {
    np_cd_bisect_init();
    if (!s_cd.enabled) return;
    if (span == 0) span = s_cd.arm_span ? s_cd.arm_span : 48;
    const uint32_t until = tick + span;
    // Saturates instead of wrapping: tick 0xFFFFFFF0 plus 48 would come out as 0x20 and end the
    // span before it began.
    s_cd.arm_until = until < tick ? 0xFFFFFFFFu : until;
    line("quelvaron: rb CD bisect arm sim=%u..%u (media flush_resume)\n", tick, s_cd.arm_until - 1);
}

int psx_netplay_cd_bisect_active(void) {
    np_cd_bisect_init();
    if (!s_cd.enabled) return 0;
    if (online()) return in_window(session_tick()) ? 1 : 0;
    // Offline there is no session tick to test against the window. The log is then on throughout
    // if the window starts at 0, and otherwise from the first arming until a reset clears
    // arm_until.
    return s_cd.lo == 0 || s_cd.arm_until != 0 ? 1 : 0;
}

void np_cd_bisect_tick(uint32_t tick) {
    // Prints without checking the switch, the window or g_np.cpu; np_cd_bisect_frame_finish does
    // that beforehand. Recording the tick here keeps that function from logging it a second time
    // in a row.
    s_cd.last_tick = tick;
    CPUState view{};
    psx_netplay_rb_cpu_for_present_digest(&view, g_np.cpu);
    NetplayCoreDigest core{};
    netplay_core_digest_parts(&view, &core);
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    MdecDebugState mdec{};
    mdec_debug_get_state(&mdec);
    line("quelvaron: rb cd-bisect sim=%u cyc=%llu csv=%u pc=%08x i_stat=%08x clk=%08x cd=%08x rd=%d reading=%d "
         "present_d=%d pend=%d/%d pend_cmd=%02x div=%d lba=%d rMSF=%02d:%02d:%02d mode=%02x irq_f=%02x irq_e=%02x "
         "sec_av=%d sec_pos=%d mdec_age=%llu mdec_busy=%u in=%u out=%u/%u depth24=%d xa=%d fmv_pend=%d\n",
         tick, static_cast<unsigned long long>(psx_cycle_count), interrupts_get_cycles_since_vblank(), view.pc,
         cd.i_stat, core.clock_irq, netplay_cdrom_digest(), static_cast<int>(cd.read_delay),
         static_cast<int>(cd.reading), static_cast<int>(cd.irq_present_in), static_cast<int>(cd.pending_in),
         static_cast<int>(cd.pending_second), cd.pending_cmd, static_cast<int>(cd.speed_divisor),
         static_cast<int>(cd.last_block), static_cast<int>(cd.cur_min), static_cast<int>(cd.cur_sec),
         static_cast<int>(cd.cur_sect), cd.mode, cd.irq_flag, cd.irq_enable, static_cast<int>(cd.fifo_has_data),
         static_cast<int>(cd.fifo_pos), static_cast<unsigned long long>(mdec_color_age_cycles()), mdec.busy,
         mdec.input_count, mdec.output_pos, mdec.output_size, gpu_display_is_depth24(), cdrom_xa_stream_active(),
         cdrom_fmv_stream_pending());
}

}  // extern "C"

void np_trace_stage(uint32_t tick, uint16_t staged) {
    if (np_pad_diag_enabled()) {
        // Both lines need the old word, so the trackers are overwritten only after them. An idle
        // first sample gives no edge line but does give a stage line.
        if (staged != s_pad.local.prev)
            np_pad_log_edge("local", static_cast<uint32_t>(g_np.local_slot), tick, s_pad.local.prev, staged);
        if (np_pad_trace_enabled() && (!s_pad.local.have || staged != s_pad.local.prev))
            line("quelvaron: rb pad-trace stage sim=%u buttons=%04x→%04x latch=new%s%s %s\n", tick, s_pad.local.prev,
                 staged, down_text(s_pad.local.prev, staged), up_text(s_pad.local.prev, staged), context().text);
        s_pad.local = Tracker{staged, 1};
        // The latched word becomes the baseline for np_trace_live_only, which then reports only
        // what changed after staging.
        s_pad.live = Tracker{staged, 1};
    }
    if (psx_start_bisect_enabled()) {
        const int32_t slot = g_np.local_slot;
        const int32_t port_held =
            (slot == 0 || slot == 1) && held(static_cast<uint16_t>(sio_get_pad_buttons_slot(slot))) ? 1 : 0;
        psx_start_bisect_log("stage", tick, -1, held(staged), held(staged), port_held, 1, tip_holding(),
                             resimulating());
    }
}

void np_trace_live_only(uint32_t tick, uint16_t word) {
    if (!np_pad_trace_enabled()) return;
    Tracker& t = s_pad.live;
    if (t.have && word == t.prev) return;
    // An idle first sample just sets the baseline; a first sample with a button down goes on and
    // is printed as a change from kReleased.
    if (!t.have && word == kReleased) {
        t = Tracker{word, 1};
        return;
    }
    line("quelvaron: rb pad-trace live-only sim=%u (latched) buttons=%04x→%04x%s%s %s\n", tick, t.prev, word,
         down_text(t.prev, word), up_text(t.prev, word), context().text);
    start_gesture("live", tick, t.prev, word);
    t = Tracker{word, 1};
}

void np_trace_invent(int32_t seat, uint32_t tick, uint16_t word) {
    if (seat < 0 || seat > 1 || !np_pad_diag_enabled()) return;
    Tracker& t = s_pad.invented[seat];
    if (word != t.prev) np_pad_log_edge("invent", static_cast<uint32_t>(seat), tick, t.prev, word);
    t = Tracker{word, 1};
}

void np_trace_sio(int32_t slot, uint32_t tick, uint16_t word) {
    if (slot < 0 || slot > 2) return;
    // The consumer note and the bisect sample have switches of their own, so they come before the
    // pad log's check.
    psx_start_consumer_note(static_cast<uint32_t>(slot), tick, word);
    if (slot == g_np.local_slot)
        psx_start_bisect_log("sio", tick, -1, -1, -1, held(word), 0, tip_holding(), resimulating());
    if (!np_pad_diag_enabled()) return;
    const bool repeat =
        s_pad.sio_apply_have[slot] && s_pad.sio_apply_sim[slot] == tick && s_pad.sio_apply_btn[slot] == word;
    if (repeat) {
        // Stops at 255, since wrapping a uint8_t would make a repeat look like a first
        // application.
        if (s_pad.sio_apply_n[slot] < 255) ++s_pad.sio_apply_n[slot];
    } else {
        s_pad.sio_apply_sim[slot] = tick;
        s_pad.sio_apply_btn[slot] = word;
        s_pad.sio_apply_n[slot] = 1;
        s_pad.sio_apply_have[slot] = 1;
    }
    Tracker& t = s_pad.sio[slot];
    const bool changed = word != t.prev;
    if (changed) np_pad_log_edge("sio", static_cast<uint32_t>(slot), tick, t.prev, word);
    // Prints on a change or a repeat. FFF7 newly applied twice at tick 10 gives lines with apply_n
    // 1 and 2; the same word applied once at tick 11 gives none.
    if (np_pad_trace_enabled() && (s_pad.sio_apply_n[slot] != 1 || changed))
        line("quelvaron: rb pad-trace sio sim=%u slot=%d buttons=%04x→%04x apply_n=%u%s%s %s\n", tick, slot, t.prev,
             word, static_cast<unsigned>(s_pad.sio_apply_n[slot]), down_text(t.prev, word), up_text(t.prev, word),
             context().text);
    t = Tracker{word, 1};
}

void np_trace_tip_produce(uint32_t tick, uint32_t wire, uint16_t word, int32_t live_start, int32_t staged_start) {
    if (np_pad_trace_enabled() && (!s_pad.tip.have || word != s_pad.tip.prev)) {
        const uint16_t prev = s_pad.tip.prev;
        line("quelvaron: rb pad-trace tip-produce sim=%u wire=%u buttons=%04x→%04x%s%s path=replay/finish %s\n", tick,
             wire, prev, word, down_text(prev, word), up_text(prev, word), context().text);
        // The verdict means that Start goes down in the produced word while the last staged word
        // is absent or has Start up.
        if (held(word) && !held(prev) && (!s_pad.local.have || !held(s_pad.local.prev)))
            line("quelvaron: rb pad-trace VERDICT tip_without_stage sim=%u (produce Start↓ with no staged Start — "
                 "§58-class bypass) %s\n",
                 tick, context().text);
        s_pad.tip = Tracker{word, 1};
    }
    psx_start_bisect_log("tip", tick, -1, live_start, staged_start, -1, 0, tip_holding(), 1);
}

void np_cd_bisect_frame_finish(uint32_t tick) {
    np_cd_bisect_init();
    // Only the latest logged tick is remembered: finishing 200 twice in a row prints one crumb,
    // but 200, 201, 200 prints three.
    if (!s_cd.enabled || !g_np.cpu || !in_window(tick) || tick == s_cd.last_tick) return;
    np_cd_bisect_tick(tick);
}

void np_trace_cold_reset(void) {
    // The window, the switch and s_consumer are left alone, so the CD-ROM settings and the line
    // numbers carry on across sessions.
    s_pad = PadTraces{};
    s_cd.arm_until = 0;
    s_cd.last_tick = 0xFFFFFFFFu;
}

void np_trace_reset_for_tests(void) {
    np_trace_cold_reset();
    s_consumer = StartConsumer{};
    // Clearing inited as well makes the next np_cd_bisect_init look up its settings again.
    s_cd = CdBisect{};
}
