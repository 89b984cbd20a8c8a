// View switching, restore defaults, the display toggles and the small
// helpers of the pages (scroll into view, card block mask, seat exchange,
// transfer-pak inspection).
#include <cstring>
#include <utility>

#include "launcher/model/launcher_model.h"

namespace {

// The lower bound is tested first, so the result stays within the range as long as lo is not above
// hi, which holds for the constant ranges passed in this namespace's callers below.
int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The flag is written before the callback runs, so a callback that reads the model already sees
// the new state. The callback is optional; the flag changes without it.
void tell_netplay_view(LauncherModel* m, int32_t entered) {
    m->netplay_view_active = entered != 0;
    if (m->netplay_view_changed) m->netplay_view_changed(entered);
}

bool is_netplay_view(uint32_t view) {
    return view == 3 || view == 7 || view == 8 || view == 9;
}

// Unlisted values go to a fixed fallback and not to the nearest listed one: a depth of 120 becomes
// 50 and an interval of 10 becomes 15.
void normalise_rewind(DorvikLauncherCSettings& s) {
    const int32_t d = s.RewindDepth;
    if (d != 50 && d != 100 && d != 150 && d != 200) s.RewindDepth = 50;
    const int32_t i = s.RewindInterval;
    if (i != 1 && i != 4 && i != 8 && i != 12 && i != 15 && i != 30) s.RewindInterval = 15;
}

}  // namespace

extern "C" {

void launcher_model_set_view(LauncherModel* m, int32_t view) {
    if (!m) return;
    // The cast turns a negative view into a huge unsigned number, so one comparison with 9 refuses
    // both ends: -1 becomes 4294967295.
    const uint32_t v = static_cast<uint32_t>(view);
    if (v > 9) return;
    // Here netplay counts as entered until view 0 is chosen. Going from view 3 to view 5 and back
    // sends no callback, because netplay_view_active stays set in between.
    if (v == 0 && m->netplay_view_active) tell_netplay_view(m, 0);
    if (is_netplay_view(v) && m->netplay_available && !m->netplay_view_active) tell_netplay_view(m, 1);
    // Compares with the view being left, so it has to run before m->view is overwritten.
    if (m->view == LAUNCHER_VIEW_NETPLAY && view != LAUNCHER_VIEW_NETPLAY) m->lobby_list_shown = 0;
    m->view = view;
}

void launcher_model_open_config(LauncherModel* m, int32_t player) {
    if (!m) return;
    m->view = LAUNCHER_VIEW_CONTROLLER;
    m->config_player = clamp(player, 0, kLauncherPlayers - 1);
}

int32_t launcher_model_can_restore_defaults(const LauncherModel* m) {
    return m && m->has_defaults ? 1 : 0;
}

// Just raises the confirmation. launcher_model_restore_defaults does the copying and lowers it
// again; the cancel call lowers it without touching the settings.
void launcher_model_request_restore_defaults(LauncherModel* m) {
    if (m && m->has_defaults) m->restore_confirm_open = 1;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
    if (m) m->restore_confirm_open = 0;
}

void launcher_model_restore_defaults(LauncherModel* m) {
    if (!m || !m->has_defaults) return;
    // The next assignment replaces the whole settings struct, so the current RecordReplay choice
    // must be saved first and put back afterwards.
    const int32_t record_replay = m->settings.RecordReplay;
    m->settings = m->defaults;
    m->settings.RecordReplay = record_replay;
    // The defaults are copied unchecked, so the rewind and run-ahead values are brought into range
    // after the copy.
    normalise_rewind(m->settings);
    m->settings.RunAhead = clamp(m->settings.RunAhead, 0, 4);
    m->restore_confirm_open = 0;
}

void launcher_model_cycle_scale(LauncherModel* m) {
    if (!m || m->settings.Fullscreen) return;
    const int32_t next = m->settings.WindowScale + 1;
    // Scale 6 steps to 7 and wraps to 1. A stored negative value also restarts at 1.
    m->settings.WindowScale = next > 6 || next <= 0 ? 1 : next;
}

void launcher_model_set_scale(LauncherModel* m, int32_t scale) {
    if (!m || m->settings.Fullscreen) return;
    m->settings.WindowScale = clamp(scale, 1, 6);
}

void launcher_model_toggle_filter(LauncherModel* m) {
    if (!m) return;
    const bool was_on = m->settings.LinearFiltering != 0;
    m->settings.LinearFiltering = was_on ? 0 : 1;
    // The label function tests SharpFractional first, so leaving it set would hide the linear
    // filter just switched on.
    if (!was_on && m->offers_scaling_filter) m->settings.SharpFractional = 0;
}

// Steps Nearest, Linear, Sharp fractional and back to Nearest. Each step leaves at most one of the
// two flags set.
void launcher_model_cycle_scaling_filter(LauncherModel* m) {
    if (!m || !m->offers_scaling_filter) return;
    DorvikLauncherCSettings& s = m->settings;
    if (s.SharpFractional) {
        s.SharpFractional = 0;
        s.LinearFiltering = 0;
    } else if (s.LinearFiltering) {
        s.LinearFiltering = 0;
        s.SharpFractional = 1;
    } else {
        s.LinearFiltering = 1;
    }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
    if (!m) return "Nearest";
    if (m->settings.SharpFractional) return "Sharp fractional";
    return m->settings.LinearFiltering ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
    if (m && m->offers_affine_filter) m->settings.AffineFilter = !m->settings.AffineFilter;
}

void launcher_model_toggle_frame_blend(LauncherModel* m) {
    if (m && m->offers_frame_blend) m->settings.FrameBlend = !m->settings.FrameBlend;
}

void launcher_model_toggle_record_replay(LauncherModel* m) {
    if (!m || !m->offers_record_replay) return;
    m->settings.RecordReplay = !m->settings.RecordReplay;
    // A replay is recorded from power-on, never from a save state.
    if (m->settings.RecordReplay) m->start_selected = -1;
}

// Returns the distance to scroll, positive for down and negative for up. With an item at 90 to
// 130, a view of 0 to 100 and a margin of 10, the padded item ends at 140, so the result is 40.
float launcher_model_scroll_into_view(float item_top, float item_bottom, float view_top, float view_bottom,
                                      float margin) {
    const float low = item_top - margin;
    const float high = item_bottom + margin;
    if (high > view_bottom) {
        const float room = low - view_top;
        // The padded top is already at or above the view's top; scrolling down further would push
        // the start of the item out of sight.
        if (room <= 0.0f) return 0.0f;
        const float down = high - view_bottom;
        return down < room ? down : room;
    }
    return view_top > low ? low - view_top : 0.0f;
}

int32_t launcher_model_memcard_blocks_used(const LauncherModel* m, int32_t slot) {
    if (!m || (slot != 0 && slot != 1)) return 0;
    // An inspected card wins over one marked as created, which counts as empty. With an inspector
    // present but no result yet, the answer is 0 and not the preview value.
    if (m->memcard_inspected[slot]) return m->memcard_flags[slot];
    if (m->memcard_created[slot]) return 0;
    if (m->inspect_memcard) return 0;
    // No card inspection at all: a preview of a card in use.
    return slot == 0 ? 37 : 9;
}

// Exchanges the saved input settings together with the live pad id and name, so that both
// descriptions of a seat keep pointing at the same device.
void swap_seats_0_1(LauncherModel* m) {
    if (!m) return;
    DorvikLauncherCSettings& s = m->settings;
    std::swap(s.SourceP[0], s.SourceP[1]);
    std::swap(s.Deadzone[0], s.Deadzone[1]);
    std::swap(s.PadModeP[0], s.PadModeP[1]);
    std::swap(s.GuidP[0], s.GuidP[1]);
    std::swap(m->player[0].pad_device_id, m->player[1].pad_device_id);
    std::swap(m->player[0].pad_name, m->player[1].pad_name);
}

void lm_inspect_tpak(LauncherModel* m, int32_t port) {
    if (!m || port < 0 || port >= m->pak_port_count) return;
    // The old record is cleared before any early return, so an empty path or a failed inspection
    // cannot leave the previous cartridge showing.
    std::memset(m->tpak[port], 0, sizeof m->tpak[port]);
    m->tpak_valid[port] = 0;
    const DorvikLauncherCSettings& s = m->settings;
    if (!m->inspect_tpak || !s.TpakRom[port][0]) return;
    // The callback fills a local buffer, and the model receives it on success alone; a
    // half-written record is dropped.
    uint8_t record[kLauncherTpakRecordSize] = {};
    if (!m->inspect_tpak(s.TpakRom[port], s.TpakSave[port][0] ? s.TpakSave[port] : nullptr, record)) return;
    std::memcpy(m->tpak[port], record, sizeof record);
    m->tpak_valid[port] = 1;
}

}  // extern "C"
