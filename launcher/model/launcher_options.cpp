// Display, video, audio and general options of the launcher model.
#include "launcher/model/launcher_options.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/model/launcher_model_core.h"

namespace {

// Steps, validates and labels the launcher options kept in m->settings. Cycle functions derive the
// next value from the stored one, largely through next_in for fixed value tables and list_step for
// counted lists, so a stale stored value is generally led back to a known one. Lists supplied by
// the model or its profile take precedence over the built-in names. Label functions apply their
// own fallbacks while reading and leave the stored value as it is. The two apply functions bring
// the stored renderer and internal resolution in line with what is offered. Functions that do not
// test m for null need a valid model.
constexpr int32_t kInterpFpsTable[6] = {0, 90, 120, 144, 165, 240};
constexpr int32_t kRewindDepths[4] = {50, 100, 150, 200};
constexpr int32_t kRewindIntervals[6] = {1, 4, 8, 12, 15, 30};
const char* const kViewNames[8] = {"Dashboard", "Settings", "Controller", "Netplay",
                                   "Mods",      "Assist Tools", "Credits", "Lobby"};
const char* const kAspectNames[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char* const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};

int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The index of v in table, or -1.
template <size_t N>
int32_t index_in(const int32_t (&table)[N], int32_t v) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == v) return static_cast<int32_t>(i);
    return -1;
}

// The value after v in the cyclic table; `other` for a value not listed.
template <size_t N>
int32_t next_in(const int32_t (&table)[N], int32_t v, int32_t other) {
    const int32_t i = index_in(table, v);
    // The modulo wraps the last entry to the first: in kInterpFpsTable 240 is at index 5, (5 + 1)
    // % 6 is 0, so 0 follows.
    return i < 0 ? other : table[(static_cast<size_t>(i) + 1) % N];
}

void copy_text(char* out, size_t size, const char* text) {
    // snprintf cuts text that is too long and still terminates it, so the fixed-size setting
    // fields stay valid strings; a null text empties the field.
    std::snprintf(out, size, "%s", text ? text : "");
}

const char* or_empty(const char* text) {
    return text ? text : "";
}

bool is_psx(const LauncherModel* m) {
    return m->profile == &kSystemProfilePsx;
}

// A cyclic step for a list of n entries: c is the value clamped into the
// list, a negative value stepping as if it were 0.
int32_t list_step(int32_t value, int32_t n) {
    // n must be at least 1, or the modulo divides by zero. With n = 3, a stored -5 gives 1, 2
    // gives 0, and 9 is clamped to 2 and also gives 0.
    return (clamp(value, 0, n - 1) + 1) % n;
}

bool adaptive_on(const LauncherModel* m) {
    // A stored AdaptiveView flag counts as on only while the view is offered, so a leftover flag
    // from other settings has no effect here.
    return m->offers_adaptive_view && m->settings.AdaptiveView;
}

// ---- View mode ----

void cycle_view_listed(LauncherModel* m) {
    // Steps through the listed aspects, then Adaptive if offered, then back to entry 0. With n = 3
    // the order is 0, 1, 2, Adaptive, 0.
    DorvikLauncherCSettings& s = m->settings;
    const int32_t n = m->aspect_label_count;
    if (adaptive_on(m)) {
        s.AdaptiveView = 0;
        s.DisplayAspect = 0;
        return;
    }
    const int32_t c = s.DisplayAspect + 1;
    // Adaptive was ruled out above, so a flag still set here belongs to a view that is not
    // offered. The flag is left alone and the aspect cycles within the list.
    if (s.AdaptiveView) {
        s.DisplayAspect = c >= n || c < 0 ? 0 : c;
    } else if (c >= 0 && c < n) {
        s.DisplayAspect = c;
    } else if (m->offers_adaptive_view) {
        // DisplayAspect keeps its last value while Adaptive is on; the next step resets both
        // fields together.
        s.AdaptiveView = 1;
    } else {
        s.DisplayAspect = 0;
    }
}

void cycle_view_masked(LauncherModel* m) {
    DorvikLauncherCSettings& s = m->settings;
    if (adaptive_on(m)) {
        s.AdaptiveView = 0;
        s.DisplayAspect = 0;
        return;
    }
    // Looks for the next higher offered kind. With aspect_offers = 4 and aspect 0, kind 1 fails
    // the test and kind 2 is taken. A negative value starts the search at 0, which is offered
    // without regard to the mask.
    for (int32_t k = s.DisplayAspect < 0 ? 0 : s.DisplayAspect + 1; k <= 2; ++k) {
        if (launcher_model_aspect_offered(m, k)) {
            s.DisplayAspect = k;
            return;
        }
    }
    // No higher kind is left, so the cycle goes on to Adaptive or starts over at 0.
    if (m->offers_adaptive_view) s.AdaptiveView = 1;
    else s.DisplayAspect = 0;
}

// Cycles native, 16:9, Adaptive and back to native, leaving out what is not offered. It works on
// the Widescreen flag and does not touch DisplayAspect.
void cycle_view_fixed(LauncherModel* m) {
    DorvikLauncherCSettings& s = m->settings;
    if (s.AdaptiveView) {
        // Both flags are cleared so that leaving Adaptive lands on native, not on 16:9.
        if (m->offers_adaptive_view) s.AdaptiveView = s.Widescreen = 0;
        else s.Widescreen = m->offers_widescreen ? !s.Widescreen : 0;
        return;
    }
    if (m->offers_widescreen && !s.Widescreen) {
        s.Widescreen = 1;
        return;
    }
    // Widescreen is dropped before Adaptive is turned on, so the step ends in one mode; without
    // Adaptive this is the return to native.
    s.Widescreen = 0;
    if (m->offers_adaptive_view) s.AdaptiveView = 1;
}

// ---- Renderer ----

int32_t id_count(const LauncherModel* m) {
    // A null list or a count of zero or less reads as an empty list, so a positive result also
    // tells callers that renderer_ids may be indexed.
    return m->renderer_ids && m->renderer_id_count > 0 ? m->renderer_id_count : 0;
}

int32_t label_count(const LauncherModel* m) {
    return m->renderer_labels && m->renderer_label_count > 0 ? m->renderer_label_count : 0;
}

// Makes entry i of the id list the choice.
void choose_renderer(LauncherModel* m, int32_t i) {
    // Index and id text are written together so that they name the same entry. i must lie within
    // the id list; a null id is stored as empty text.
    m->settings.RendererIndex = i;
    copy_text(m->settings.Renderer, sizeof m->settings.Renderer, m->renderer_ids[i]);
}

// Looks for a name in the id list's labels, then in a label list without ids, then in the
// profile's pair, then in the built-in pair. clamp_labels matters just for the second case; with
// an id list an index outside it yields empty text.
const char* renderer_label_in(const LauncherModel* m, int32_t i, bool clamp_labels) {
    const int32_t ids = id_count(m);
    if (ids > 0) {
        if (i < 0 || i >= ids) return "";
        // The label list may be shorter than the id list, so entries without a label, or with an
        // empty one, show their id.
        const char* label = i < label_count(m) ? m->renderer_labels[i] : nullptr;
        return label && *label ? label : or_empty(m->renderer_ids[i]);
    }
    const int32_t labels = label_count(m);
    if (labels > 0) {
        if (clamp_labels) i = clamp(i, 0, labels - 1);
        return i >= 0 && i < labels ? or_empty(m->renderer_labels[i]) : "";
    }
    // This list is read as a pair: index 0 takes the first name and every other index the second.
    if (m->profile && m->profile->renderer_labels) return or_empty(m->profile->renderer_labels[i == 0 ? 0 : 1]);
    return i == 0 ? "Software" : "OpenGL";
}

int32_t screen_kind_count(const LauncherModel* m) {
    // The fallback of 4 matches kScreenKindNames. The result is at least 1, which list_step and
    // the clamp to count - 1 rely on.
    return m && m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0
               ? m->profile->screen_kind_count
               : 4;
}

bool texture_filter_listed(const LauncherModel* m) {
    return m && m->texture_filter_values && m->texture_filter_count > 0;
}

int32_t texture_filter_index(const LauncherModel* m, int32_t v) {
    for (int32_t i = 0; i < m->texture_filter_count; ++i)
        if (m->texture_filter_values[i] == v) return i;
    return -1;
}

bool ir_offered(const LauncherModel* m) {
    // Requires both arrays and a positive count, so once this holds ir_values[0] can be read.
    return m && m->offers_internal_resolution && m->ir_labels && m->ir_values && m->ir_count > 0;
}

}  // namespace

extern "C" {

// ---- General, audio and window ----

void launcher_model_set_run_ahead(LauncherModel* m, int32_t frames) {
    if (m && m->offers_run_ahead) m->settings.RunAhead = clamp(frames, 0, 4);
}

int32_t launcher_model_cycle_freq(LauncherModel* m) {
    static constexpr int32_t kRates[4] = {32000, 44100, 48000, 32040};
    // A rate that is not in the table becomes 32000; 48000 is followed by 32040, and that wraps to
    // 32000.
    return m->settings.AudioFreq = next_in(kRates, m->settings.AudioFreq, 32000);
}

const char* launcher_model_freq_label(const LauncherModel* m) {
    static char text[16];
    std::snprintf(text, sizeof text, "%d Hz", m->settings.AudioFreq);
    return text;
}

void launcher_model_volume_delta(LauncherModel* m, int32_t delta) {
    // The sum is clamped, so 95 with a delta of 10 ends at 100.
    m->settings.Volume = clamp(m->settings.Volume + delta, 0, 100);
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    copy_text(m->settings.AudioDevice, sizeof m->settings.AudioDevice, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
    return m->settings.AudioDevice[0] ? m->settings.AudioDevice : "(system default)";
}

int32_t launcher_model_cycle_window_size(LauncherModel* m) {
    static constexpr int32_t kWidths[4] = {960, 1280, 1600, 1920};
    // An unlisted width becomes 1280. That suits a stored 0, which the size label shows as 960:
    // the step goes to the entry after the one displayed.
    return m->settings.WindowWidth = next_in(kWidths, m->settings.WindowWidth, 1280);
}

const char* launcher_model_window_size_label(const LauncherModel* m) {
    static char text[32];
    if (!m) return "";
    const int32_t w = m->settings.WindowWidth <= 0 ? 960 : m->settings.WindowWidth;
    const int32_t aspect = m->settings.DisplayAspect;
    // Multiplying before dividing keeps integer precision. A width of 1280 gives 960 at 4:3, 720
    // for aspect 1 and 548 for aspect 2 or higher.
    const int32_t h = aspect == 1 ? w * 9 / 16 : aspect >= 2 ? w * 9 / 21 : w * 3 / 4;
    // The two escaped bytes are the UTF-8 form of the multiplication sign.
    std::snprintf(text, sizeof text, "%d \xC3\x97 %d", w, h);
    return text;
}

const char* launcher_model_scale_label(const LauncherModel* m) {
    static char text[16];
    std::snprintf(text, sizeof text, "%dx", m->settings.WindowScale <= 0 ? 1 : m->settings.WindowScale);
    return text;
}

int32_t launcher_model_cycle_fullscreen(LauncherModel* m) {
    const int32_t v = m->settings.Fullscreen;
    // Runs 0, 1, 2, 0. A negative value counts as off and goes to 1; a value above 2 goes to 0.
    return m->settings.Fullscreen = v <= 0 ? 1 : v == 1 ? 2 : 0;
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
    static const char* const kNames[3] = {"Off", "Borderless", "Exclusive"};
    return kNames[clamp(m->settings.Fullscreen, 0, 2)];
}

void launcher_model_set_fullscreen(LauncherModel* m, int32_t mode) {
    if (m) m->settings.Fullscreen = clamp(mode, 0, 2);
}

int32_t launcher_model_toggle_fullscreen(LauncherModel* m) {
    // Turns either fullscreen mode off, but on again as 1 (Borderless), so an earlier Exclusive
    // choice is not restored.
    return m->settings.Fullscreen = m->settings.Fullscreen == 0 ? 1 : 0;
}

void launcher_model_toggle_spu_hq(LauncherModel* m) {
    m->settings.SpuHighQuality = !m->settings.SpuHighQuality;
}

int32_t launcher_model_toggle_skip_fmv(LauncherModel* m) {
    return m->settings.SkipFmv = !m->settings.SkipFmv;
}

int32_t launcher_model_toggle_turbo_loads(LauncherModel* m) {
    return m->settings.TurboLoads = !m->settings.TurboLoads;
}

void launcher_model_cycle_language(LauncherModel* m) {
    const int32_t n = m->languages && m->language_count > 0 ? m->language_count : 0;
    // The count is tested first because a modulo by zero is undefined.
    if (n > 0) m->settings.Language = (m->settings.Language + 1) % n;
}

const char* launcher_model_language_label(const LauncherModel* m) {
    if (!m->languages || m->language_count <= 0) return "";
    return or_empty(m->languages[clamp(m->settings.Language, 0, m->language_count - 1)]);
}

int32_t launcher_model_cycle_deadzone_pct(LauncherModel* m) {
    // Integer division rounds down to a multiple of 5 before the step, so 12 becomes 10 and then
    // 15. From 50 the result is 55, which the next line wraps to 0.
    int32_t v = clamp(m->settings.Deadzone[0], 0, 50) / 5 * 5 + 5;
    if (v > 50) v = 0;
    // Both entries get the same value, so the label can read the first one alone.
    return m->settings.Deadzone[0] = m->settings.Deadzone[1] = v;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
    static char text[8];
    std::snprintf(text, sizeof text, "%d%%", clamp(m->settings.Deadzone[0], 0, 50));
    return text;
}

void launcher_model_request_skip_toggle(LauncherModel* m) {
    // Switching the option off takes effect at once. Switching it on just raises the confirm flag;
    // the setting changes in launcher_model_skip_confirm, while launcher_model_skip_cancel lowers
    // the flag and leaves the setting off.
    if (m->settings.SkipLauncher) m->settings.SkipLauncher = 0;
    else m->skip_launcher_confirm = 1;
}

void launcher_model_skip_confirm(LauncherModel* m) {
    m->settings.SkipLauncher = 1;
    m->skip_launcher_confirm = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
    m->skip_launcher_confirm = 0;
}

const char* launcher_view_name(int32_t view) {
    // The upper bound must follow the size of kViewNames.
    return view >= 0 && view <= 7 ? kViewNames[view] : "?";
}

// ---- View mode, aspect and layout ----

void launcher_model_toggle_widescreen(LauncherModel* m) {
    if (m->offers_widescreen) m->settings.Widescreen = !m->settings.Widescreen;
}

void launcher_model_toggle_adaptive_view(LauncherModel* m) {
    if (m->offers_adaptive_view) m->settings.AdaptiveView = !m->settings.AdaptiveView;
}

void launcher_model_cycle_view_mode(LauncherModel* m) {
    if (!m) return;
    // An aspect list wins over the offer mask, and the mask over the plain widescreen flag.
    // launcher_model_view_mode_label tests in the same order, so the text shown belongs to the
    // field being cycled; change both together.
    if (m->aspect_label_count > 0) cycle_view_listed(m);
    else if (m->aspect_offers != 0) cycle_view_masked(m);
    else cycle_view_fixed(m);
}

const char* launcher_model_view_mode_label(const LauncherModel* m) {
    if (!m) return "Native";
    if (adaptive_on(m)) return "Adaptive";
    if (m->aspect_label_count > 0)
        return or_empty(m->aspect_labels[clamp(m->settings.DisplayAspect, 0, m->aspect_label_count - 1)]);
    if (m->aspect_offers == 0) return m->settings.Widescreen ? "16:9 fixed" : "Native";
    return kAspectNames[clamp(m->settings.DisplayAspect, 0, 2)];
}

int32_t launcher_model_aspect_offered(const LauncherModel* m, int32_t kind) {
    if (kind == 0) return 1;
    // Kinds 1 and 2 are the bits of the same number: a mask of 6 offers both, a mask of 4 just
    // kind 2. Bit 0 is not consulted, since kind 0 is answered above.
    if (kind == 1 || kind == 2) return (m->aspect_offers >> kind) & 1;
    return 0;
}

void launcher_model_cycle_aspect(LauncherModel* m) {
    DorvikLauncherCSettings& s = m->settings;
    // The aspect is held fixed while Adaptive is active in fullscreen.
    if (adaptive_on(m) && s.Fullscreen) return;
    if (m->aspect_label_count > 0) {
        s.DisplayAspect = list_step(s.DisplayAspect, m->aspect_label_count);
        return;
    }
    if (m->aspect_offers == 0) return;
    const int32_t next = (clamp(s.DisplayAspect, 0, 2) + 1) % 3;
    const bool wide = launcher_model_aspect_offered(m, 1), ultra = launcher_model_aspect_offered(m, 2);
    // Kinds that are not offered are skipped. From aspect 0 with just kind 2 offered, next is 1
    // and the result is 2; from aspect 1 without kind 2 the result is 0.
    if (next == 1) s.DisplayAspect = wide ? 1 : ultra ? 2 : 0;
    else if (next == 2) s.DisplayAspect = ultra ? 2 : 0;
    else s.DisplayAspect = 0;
}

const char* launcher_model_aspect_label(const LauncherModel* m) {
    if (m->aspect_label_count > 0)
        return or_empty(m->aspect_labels[clamp(m->settings.DisplayAspect, 0, m->aspect_label_count - 1)]);
    // Names the stored aspect even while Adaptive is on, unlike launcher_model_view_mode_label.
    return kAspectNames[clamp(m->settings.DisplayAspect, 0, 2)];
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
    if (m && m->display_layout_count > 0)
        m->settings.DisplayLayout = list_step(m->settings.DisplayLayout, m->display_layout_count);
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
    if (!m || m->display_layout_count <= 0) return "Default";
    return or_empty(m->display_layouts[clamp(m->settings.DisplayLayout, 0, m->display_layout_count - 1)]);
}

int32_t launcher_model_ws_cells_delta(LauncherModel* m, int32_t delta) {
    if (!m->profile || !m->profile->ws_cells) return 0;
    // A stored 0 stands for 8 cells, as in the label, so a delta of 1 from 0 stores 9.
    const int32_t v = m->settings.WidescreenCells == 0 ? 8 : m->settings.WidescreenCells;
    return m->settings.WidescreenCells = clamp(v + delta, 1, 16);
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
    static char text[16];
    const int32_t v = m->settings.WidescreenCells;
    std::snprintf(text, sizeof text, "%d cells", v == 0 ? 8 : clamp(v, 1, 16));
    return text;
}

// ---- Renderer and video ----

void launcher_model_apply_renderer_settings(LauncherModel* m) {
    if (!m || !m->offers_renderer) return;
    DorvikLauncherCSettings& s = m->settings;
    const int32_t ids = id_count(m);
    if (ids > 0) {
        // The id text decides here, not the stored index. An empty id skips the loop, and an empty
        // or unknown id falls back to entry 0.
        int32_t found = 0;
        for (int32_t i = 0; i < ids && s.Renderer[0]; ++i) {
            if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], s.Renderer) == 0) {
                found = i;
                break;
            }
        }
        // Called even on a match, because the position of the id in the list may differ from the
        // stored index.
        choose_renderer(m, found);
        return;
    }
    const int32_t labels = label_count(m);
    if (labels > 0) {
        // Without ids an index that fits the label list is kept. Otherwise the first label
        // containing "OpenGL" is chosen, or entry 0 if none does.
        if (s.RendererIndex >= 0 && s.RendererIndex < labels) return;
        s.RendererIndex = 0;
        for (int32_t i = 0; i < labels; ++i) {
            if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
                s.RendererIndex = i;
                break;
            }
        }
        return;
    }
    s.RendererIndex = clamp(s.RendererIndex, 0, 1);
}

int32_t launcher_model_renderer_count(const LauncherModel* m) {
    if (!m) return 0;
    // A list that is present but empty means no renderers, which launcher_model_renderer_offered
    // also reports as not offered. A null list means the label list, or else the built-in pair.
    if (m->renderer_ids) return m->renderer_id_count < 0 ? 0 : m->renderer_id_count;
    const int32_t labels = label_count(m);
    return labels > 0 ? labels : 2;
}

int32_t launcher_model_renderer_offered(const LauncherModel* m) {
    if (!m || !m->offers_renderer) return 0;
    return !m->renderer_ids || m->renderer_id_count > 0;
}

const char* launcher_model_renderer_id(const LauncherModel* m) {
    return m ? m->settings.Renderer : "";
}

void launcher_model_set_renderer_id(LauncherModel* m, const char* id) {
    if (!m || !m->offers_renderer || !id || !*id) return;
    // An id that is not listed leaves the current choice unchanged, as does a model without an id
    // list.
    for (int32_t i = 0; i < id_count(m); ++i) {
        if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], id) == 0) {
            choose_renderer(m, i);
            return;
        }
    }
}

void launcher_model_set_renderer(LauncherModel* m, int32_t n) {
    if (!m || !m->offers_renderer) return;
    const int32_t ids = id_count(m);
    if (ids > 0) {
        choose_renderer(m, n < 0 ? 0 : n < ids - 1 ? n : ids - 1);
        return;
    }
    const int32_t labels = label_count(m);
    // Without any list the built-in pair applies, so the last index is 1.
    const int32_t last = labels > 0 ? labels - 1 : 1;
    m->settings.RendererIndex = n < 0 ? 0 : n < last ? n : last;
    // Without an id list no id belongs to the index, so the text is cleared lest an old id
    // contradict it.
    m->settings.Renderer[0] = '\0';
}

void launcher_model_toggle_renderer(LauncherModel* m) {
    DorvikLauncherCSettings& s = m->settings;
    const int32_t ids = id_count(m);
    if (ids > 0) {
        // The remainder of a negative number is negative in C++, so ids is added and the modulo
        // taken again. With 3 ids and index -5, -4 % 3 is -1, which becomes 2.
        choose_renderer(m, ((s.RendererIndex + 1) % ids + ids) % ids);
        return;
    }
    const int32_t labels = label_count(m);
    if (labels > 0) s.RendererIndex = ((s.RendererIndex + 1) % labels + labels) % labels;
    else s.RendererIndex = s.RendererIndex == 0 ? 1 : 0;
}

const char* launcher_model_renderer_note(const LauncherModel* m) {
    // The result can be null, so callers must test it before use.
    return m ? m->renderer_note : nullptr;
}

const char* launcher_model_renderer_label_at(const LauncherModel* m, int32_t i) {
    return m ? renderer_label_in(m, i, false) : "";
}

const char* launcher_model_renderer_label(const LauncherModel* m) {
    // With a label list and no ids, a stale index is clamped and shows the nearest entry, where
    // launcher_model_renderer_label_at would return empty text.
    return renderer_label_in(m, m->settings.RendererIndex, true);
}

void launcher_model_set_vsync(LauncherModel* m, int32_t mode) {
    // Modes outside 1 to 3 are ignored, not clamped. Mode 4 is reached through
    // launcher_model_cycle_vsync on the PSX profile.
    if (m && m->offers_vsync && mode >= 1 && mode <= 3) m->settings.VSync = mode;
}

void launcher_model_cycle_vsync(LauncherModel* m) {
    if (!m || !m->offers_vsync) return;
    const int32_t v = m->settings.VSync >= 1 && m->settings.VSync <= 4 ? m->settings.VSync : 1;
    // The PSX profile runs 1, 2, 3, 4, 1 and others run 1, 2, 3, 1. A stored 4 on another profile
    // gives 4 % 3 + 1, which is 2.
    m->settings.VSync = v % (is_psx(m) ? 4 : 3) + 1;
}

void launcher_model_toggle_vsync(LauncherModel* m) {
    // Any mode other than 2 counts as on, so leaving Adaptive or VRR this way comes back as plain
    // On.
    if (m && m->offers_vsync) m->settings.VSync = m->settings.VSync == 2 ? 1 : 2;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
    switch (m ? m->settings.VSync : 1) {
        case 2: return "Off";
        case 3: return "Adaptive";
        case 4: return "VRR";
        default: return "On";
    }
}

const char* launcher_model_vsync_forced_off_by(const LauncherModel* m) {
    static char text[128];
    const DorvikLauncherCModProvider* p = m ? m->mods : nullptr;
    if (!p || !p->feature_count || !p->feature_get) return nullptr;
    const int32_t n = p->feature_count(p->user);
    // The record is large; keep it off the launcher thread's stack.
    std::unique_ptr<DorvikLauncherCModFeature> f(new DorvikLauncherCModFeature());
    for (int32_t i = 0; i < n; ++i) {
        // The record is reused for each feature, so it is cleared to keep fields of the previous
        // one from showing through.
        std::memset(f.get(), 0, sizeof *f);
        if (!p->feature_get(p->user, i, f.get()) || !f->enabled || !f->vsync_off) continue;
        // The callback fills these arrays, so a terminator is forced before they are read as
        // strings.
        f->name[sizeof f->name - 1] = f->id[sizeof f->id - 1] = '\0';
        // A feature without a name is shown by its id. The static buffer is needed because the
        // record is freed on return.
        copy_text(text, sizeof text, f->name[0] ? f->name : f->id);
        return text;
    }
    return nullptr;
}

int32_t launcher_model_cycle_supersampling(LauncherModel* m) {
    const int32_t v = m->settings.Supersampling;
    // Zero and below count as 1x, so the step gives 2. From 4 or more, 4 % 4 + 1 wraps to 1.
    return m->settings.Supersampling = v <= 0 ? 2 : (v < 4 ? v : 4) % 4 + 1;
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
    static const char* const kNames[3] = {"2x", "3x", "4x"};
    const int32_t v = m->settings.Supersampling;
    return v >= 2 ? kNames[(v < 4 ? v : 4) - 2] : "1x";
}

int32_t launcher_model_render_pipeline_offered(const LauncherModel* m) {
    // Tied to renderer index 1, whatever the renderer lists call that entry.
    return m && m->offers_render_pipeline && m->settings.RendererIndex == 1 ? 1 : 0;
}

int32_t launcher_model_render_pipeline_children_enabled(const LauncherModel* m) {
    // The first call also rules out a null model, so it has to stay on the left of the test.
    return launcher_model_render_pipeline_offered(m) && m->offers_render_pipeline_children ? 1 : 0;
}

int32_t launcher_model_internal_resolution_offered(const LauncherModel* m) {
    return ir_offered(m) ? 1 : 0;
}

int32_t launcher_model_internal_resolution_count(const LauncherModel* m) {
    return ir_offered(m) ? m->ir_count : 0;
}

const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int32_t i) {
    if (!ir_offered(m) || i < 0 || i >= m->ir_count) return "";
    return or_empty(m->ir_labels[i]);
}

int32_t launcher_model_internal_resolution_index(const LauncherModel* m) {
    if (!ir_offered(m)) return -1;
    for (int32_t i = 0; i < m->ir_count; ++i)
        if (m->ir_values[i] == m->settings.InternalResolution) return i;
    return -1;
}

const char* launcher_model_internal_resolution_label(const LauncherModel* m) {
    // A stored value that is not listed has index -1, for which the label is empty.
    return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}

void launcher_model_set_internal_resolution(LauncherModel* m, int32_t i) {
    // i is a position in the list, while the setting stores the value found there.
    if (ir_offered(m) && i >= 0 && i < m->ir_count) m->settings.InternalResolution = m->ir_values[i];
}

const char* launcher_model_internal_resolution_note(const LauncherModel* m) {
    return ir_offered(m) ? m->ir_note : nullptr;
}

void launcher_model_apply_internal_resolution_settings(LauncherModel* m) {
    // Replaces a stored value that is no longer listed by the first one offered; a listed value
    // stays.
    if (ir_offered(m) && launcher_model_internal_resolution_index(m) < 0)
        m->settings.InternalResolution = m->ir_values[0];
}

int32_t launcher_model_cycle_aa(LauncherModel* m) {
    static constexpr int32_t kLevels[4] = {0, 2, 4, 8};
    return m->settings.AntiAliasing = next_in(kLevels, m->settings.AntiAliasing, 0);
}

const char* launcher_model_aa_label(const LauncherModel* m) {
    switch (m->settings.AntiAliasing) {
        case 0: return "Off";
        case 2: return "2x";
        case 4: return "4x";
        case 8: return "8x";
        // A level outside the table reads as "On", and the next cycle step sets it to 0.
        default: return "On";
    }
}

int32_t launcher_model_normalize_texture_filter(const LauncherModel* m, int32_t value) {
    // Without a value list the filter is a plain flag, so any nonzero value becomes 1. The result
    // is returned and not stored.
    if (!texture_filter_listed(m)) return value != 0;
    return texture_filter_index(m, value) >= 0 ? value : m->texture_filter_values[0];
}

int32_t launcher_model_toggle_texture_filter(LauncherModel* m) {
    // v refers to the setting itself, so the assignments in the return statements store the new
    // value.
    int32_t& v = m->settings.TextureFilter;
    if (!texture_filter_listed(m)) return v = !v;
    const int32_t i = texture_filter_index(m, v);
    // An unlisted value is labelled as the first entry, and the step then stores that entry.
    return v = m->texture_filter_values[i < 0 ? 0 : (i + 1) % m->texture_filter_count];
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
    if (texture_filter_listed(m) && m->texture_filter_labels) {
        const int32_t i = texture_filter_index(m, m->settings.TextureFilter);
        return or_empty(m->texture_filter_labels[i < 0 ? 0 : i]);
    }
    return m->settings.TextureFilter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
    if (!m || !m->offers_fmv_filter) return;
    const int32_t v = m->settings.FmvFilter;
    // Runs 1, 2, 3, 4, 1. Any other value goes to 1, in line with the label, which shows it as
    // Bicubic just like 4.
    m->settings.FmvFilter = v >= 1 && v <= 4 ? v % 4 + 1 : 1;
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
    switch (m ? m->settings.FmvFilter : 0) {
        case 1: return "Nearest";
        case 2: return "Bilinear";
        case 3: return "Sharp";
        default: return "Bicubic";
    }
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
    if (!m || !m->offers_shader) return;
    DorvikLauncherCSettings& s = m->settings;
    copy_text(s.Shader, sizeof s.Shader, path);
    // A null or empty path clears the preset and leaves output method and renderer as they are.
    if (!s.Shader[0]) return;
    s.OutputMethod = 2;
    // A preset runs on the second renderer; with a one-entry id list there
    // is none, and the index stays on the list's only entry so the host
    // never receives an index outside the list.
    const int32_t ids = id_count(m);
    if (ids > 1) {
        choose_renderer(m, 1);
    } else if (ids == 1) {
        choose_renderer(m, 0);
    } else {
        const int32_t labels = label_count(m);
        // A single label allows just index 0; several labels, or the built-in pair, have an index
        // 1.
        s.RendererIndex = labels == 1 ? 0 : 1;
        s.Renderer[0] = '\0';
    }
}

void launcher_model_clear_shader_path(LauncherModel* m) {
    // Just the path is cleared; the output method and renderer set along with a preset stay in
    // force.
    if (m && m->offers_shader) m->settings.Shader[0] = '\0';
}

int32_t launcher_model_screen_kind_count(const LauncherModel* m) {
    return screen_kind_count(m);
}

const char* launcher_model_screen_kind_name(const LauncherModel* m, int32_t i) {
    if (m && m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0)
        return or_empty(m->profile->screen_kinds[clamp(i, 0, m->profile->screen_kind_count - 1)]);
    return kScreenKindNames[clamp(i, 0, 3)];
}

void launcher_model_set_screen_kind(LauncherModel* m, int32_t i) {
    if (m && m->offers_screen_kind) m->settings.ScreenKind = clamp(i, 0, screen_kind_count(m) - 1);
}

int32_t launcher_model_cycle_screen_kind(LauncherModel* m) {
    m->settings.ScreenKind = list_step(m->settings.ScreenKind, screen_kind_count(m));
    // Returns 1 when the step has come back to the first kind, which tells the caller that a full
    // round is done.
    return m->settings.ScreenKind == 0 ? 1 : 0;
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
    return launcher_model_screen_kind_name(m, m->settings.ScreenKind);
}

void launcher_model_toggle_scanlines(LauncherModel* m) {
    if (!m || !m->offers_scanlines) return;
    DorvikLauncherCSettings& s = m->settings;
    s.Scanlines = !s.Scanlines;
    // Turning scanlines on with strength 0 would show nothing set, so it starts at 50; another
    // stored strength is kept.
    if (s.Scanlines && s.ScanlineStrength == 0) s.ScanlineStrength = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* m, int32_t percent) {
    // The minimum is 1, which leaves 0 to mean that no strength has been set.
    if (m && m->offers_scanlines) m->settings.ScanlineStrength = clamp(percent, 1, 100);
}

int32_t launcher_model_scanline_strength_pct(const LauncherModel* m) {
    const int32_t v = m ? m->settings.ScanlineStrength : 0;
    // Out-of-range values read as 50, the same default that launcher_model_toggle_scanlines
    // stores.
    return v >= 1 && v <= 100 ? v : 50;
}

int32_t launcher_model_toggle_frame_interp(LauncherModel* m) {
    return m->settings.FrameInterp = !m->settings.FrameInterp;
}

void launcher_model_cycle_interp_fps(LauncherModel* m) {
    // 0 is a regular entry, shown as "Display refresh", and comes after 240. An unlisted rate
    // becomes 90.
    m->settings.InterpFps = next_in(kInterpFpsTable, m->settings.InterpFps, 90);
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
    static char text[24];
    if (m->settings.InterpFps == 0) return "Display refresh";
    std::snprintf(text, sizeof text, "%d fps", m->settings.InterpFps);
    return text;
}

// ---- Rewind ----

void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
    if (m && m->offers_rewind) m->settings.RewindEnabled = !m->settings.RewindEnabled;
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
    // An unlisted depth becomes 100 because the label shows it as 50, so the step moves on from
    // what is displayed.
    if (m && m->offers_rewind) m->settings.RewindDepth = next_in(kRewindDepths, m->settings.RewindDepth, 100);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
    static char text[16];
    const int32_t v = m ? m->settings.RewindDepth : 0;
    std::snprintf(text, sizeof text, "%d", index_in(kRewindDepths, v) >= 0 ? v : 50);
    return text;
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    if (m && m->offers_rewind)
        m->settings.RewindInterval = next_in(kRewindIntervals, m->settings.RewindInterval, 30);
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
    static char text[16];
    const int32_t v = m ? m->settings.RewindInterval : 0;
    // An unlisted interval is shown as 15, and launcher_model_cycle_rewind_interval moves it to
    // 30, the entry after 15.
    std::snprintf(text, sizeof text, "%d", index_in(kRewindIntervals, v) >= 0 ? v : 15);
    return text;
}

// ---- Cycle labels ----

int32_t launcher_model_each_cycle_label(const LauncherModel* m, LauncherCycleFn cycle, LauncherLabelFn label,
                                        LauncherLabelSink sink, void* context) {
    // Static storage keeps the model copy and the 4096 bytes of text off the stack, but makes the
    // function non-reentrant: cycle, label and sink must not call it again.
    static LauncherModel s_cycle_probe;
    static char s_seen[64][64];
    if (!m || !cycle || !label || !sink) return 0;
    s_cycle_probe = *m;
    char next[64];
    // The text is copied because a label function may reuse its static buffer on the next call.
    // Labels are compared as cut to 63 characters.
    copy_text(next, sizeof next, label(&s_cycle_probe));
    int32_t count = 0;
    for (bool repeat = false; count < 64 && !repeat;) {
        std::memcpy(s_seen[count], next, sizeof next);
        // The sink gets a pointer into s_seen, which holds its text until the next call of this
        // function overwrites it.
        sink(s_seen[count], context, static_cast<int32_t>(std::strlen(s_seen[count])));
        ++count;
        cycle(&s_cycle_probe);
        copy_text(next, sizeof next, label(&s_cycle_probe));
        // Compares with all labels so far, so a cycle that returns to a later label than the first
        // also ends. With vsync offered at 3 on a profile other than PSX, the sink gets Adaptive,
        // On and Off, and the count is 3; if the step changes nothing, the count is 1.
        for (int32_t i = 0; i < count && !repeat; ++i) repeat = std::strcmp(s_seen[i], next) == 0;
    }
    return count;
}

}  // extern "C"
