/*
 * Draws the launcher's buttons, marks, rows, tabs and backdrop by placing plain ImGui items for
 * input and layout and painting their look over them on the draw lists. Several of these widgets
 * also report their label and rectangle to a layout check kept in this file's static lists. Within
 * a frame the widgets add to those lists, then launcher_fit_end_frame compares what was placed and
 * keeps the faults that last, and the count and at functions read them back until
 * launcher_fit_reset. Both checks read ImGui's last item, so they have to run before another item
 * is submitted.
 */
#include "launcher/shell/launcher_widgets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "launcher/platform/boot_timing.h"

// neon_cta, eyebrow_tracked and draw_crt_background dereference this without a check, so it has to
// be set before they draw; the other helpers take the theme as a parameter.
const LauncherTheme* g_th = nullptr;

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // "…"

// Cuts at size - 1 bytes and terminates the result. A null or zero-sized buffer is left alone.
void copy_cut(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s", text);
}

// Labels seen wider than the widget that draws them, and the other layout
// faults seen (widgets over each other, content past its window's edge),
// once each, since the last reset.
std::vector<std::string> s_clipped, s_layout;

// Keeps the order of first sighting, so an entry's index stays the same until the list is cleared.
void note_once(std::vector<std::string>& list, const std::string& text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

// The widgets drawn this frame that no other may cover: their window, their
// visible rectangle and their label.
struct Placed {
    // Overlap is judged within one window, since popups and child windows cover others on purpose.
    ImGuiID window;
    // Already clipped to the window, so a part scrolled out of view cannot count as covered.
    ImRect rect;
    std::string label;
};
std::vector<Placed> s_placed;
// This frame's faults and the last frame's: a fault counts once it lasts two
// frames (a table lays its columns out on the frame after its first).
std::vector<std::string> s_seen, s_seen_before;

// The last item, by its label without the hidden id part: noted when its
// window (or table column) cuts it at a side, placed for the overlap check
// with the part of it that shows.
void place(const char* label) {
    // The cut test has to come before the clipping below, which would bring the rectangle inside
    // the window and hide the fault. Just the left and right sides are tested: being cut at the
    // top or bottom is normal in a scrolling window.
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    if (w->SkipItems) return;  // nothing was drawn, and the last item is another's
    ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // FindRenderedTextEnd stops at "##", so "Play##main" is noted as "Play".
    const std::string name(label, ImGui::FindRenderedTextEnd(label));
    if (r.Min.x < w->ClipRect.Min.x - 0.5f || r.Max.x > w->ClipRect.Max.x + 0.5f)
        note_once(s_seen, "\"" + name + "\" cut at the side of " + w->Name);
    // ClipWith can leave an inverted rectangle when the item is wholly out of view. Its width or
    // height is then negative, and the size test drops it along with slivers under one unit.
    r.ClipWith(w->ClipRect);
    if (r.GetWidth() < 1.0f || r.GetHeight() < 1.0f) return;
    s_placed.push_back({w->ID, r, name});
}

// Notes the label when its visible part is more than half a unit wider than `room`; the half unit
// absorbs rounding in the layout.
void note_fit(const char* label, float room) {
    const float need = ImGui::CalcTextSize(label, nullptr, true).x;
    if (need <= room + 0.5f) return;
    note_once(s_clipped, std::string(label, ImGui::FindRenderedTextEnd(label)));
}

// Truncates to whole units so the glyphs are not drawn between pixels: a box from 10 to 110 with
// text 41 wide gives 39.5, drawn at 39. Text wider than the box starts to the left of `min`.
ImVec2 centred_text_pos(ImVec2 min, ImVec2 max, const char* text) {
    const ImVec2 ts = ImGui::CalcTextSize(text, nullptr, true);
    return ImVec2(static_cast<float>(static_cast<int>(min.x + (max.x - min.x - ts.x) * 0.5f)),
                  static_cast<float>(static_cast<int>(min.y + (max.y - min.y - ts.y) * 0.5f)));
}

}  // namespace

// ImGui starts a label that does not fit between the frame's paddings at
// the left padding and clips it at the frame's right edge.
void launcher_fit_check(const char* label) {
    // One padding is taken off, not two: a 120-unit button with a padding of 12 leaves 108 before
    // the text is cut. The width comes from the last item, so call this straight after drawing it.
    note_fit(label, ImGui::GetItemRectSize().x - ImGui::GetStyle().FramePadding.x);
}

bool launcher_button(const char* label, ImVec2 size) {
    const bool clicked = ImGui::Button(label, size);
    // A width of zero makes ImGui size the button to its label, so there is nothing to check.
    if (size.x > 0.0f) launcher_fit_check(label);
    place(label);
    return clicked;
}

void launcher_fit_place(const char* label) {
    place(label);
}

// Runs once per frame after the widgets are drawn. A fault goes from s_seen to s_layout when the
// previous frame had the same text, so one seen in frames 5 and 7 but not 6 is not reported.
void launcher_fit_end_frame() {
    for (size_t i = 0; i < s_placed.size(); ++i) {
        for (size_t j = i + 1; j < s_placed.size(); ++j) {
            const Placed &a = s_placed[i], &b = s_placed[j];
            // Widgets that merely touch, or share under two square units through rounding, are not
            // faults.
            if (a.window != b.window || !a.rect.Overlaps(b.rect)) continue;
            ImRect both = a.rect;
            both.ClipWith(b.rect);
            if (both.GetWidth() * both.GetHeight() < 2.0f) continue;
            // Placement follows drawing order, so the later entry b is the one on top.
            note_once(s_seen, "\"" + b.label + "\" drawn over \"" + a.label + "\"");
        }
    }
    s_placed.clear();
    // Content reaching past a window's content edge runs into its padding or
    // is cut (a dialog of a set width with text wrapped wider than it);
    // tooltips and windows that scroll sideways are left out.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* w : g.Windows) {
        if (!w->Active || w->Hidden ||
            (w->Flags & (ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_HorizontalScrollbar)))
            continue;
        // CursorMaxPos is the furthest point the window's items reached; WorkRect ends where its
        // padding begins.
        if (w->DC.CursorMaxPos.x > w->WorkRect.Max.x + 1.0f)
            note_once(s_seen, std::string("content past the right edge of ") + w->Name);
    }
    for (const std::string& fault : s_seen)
        if (std::find(s_seen_before.begin(), s_seen_before.end(), fault) != s_seen_before.end())
            note_once(s_layout, fault);
    // This frame's faults become the ones the next frame compares with; the clear then drops the
    // older set the swap brought in.
    s_seen_before.swap(s_seen);
    s_seen.clear();
}

// Clears the previous frame's faults too, so the first frame of a new run cannot confirm a fault
// from the last frame of the old one.
void launcher_fit_reset() {
    s_clipped.clear();
    s_layout.clear();
    s_placed.clear();
    s_seen.clear();
    s_seen_before.clear();
}

int32_t launcher_fit_layout_count() {
    return static_cast<int32_t>(s_layout.size());
}

// Null when `i` is out of range. The pointer belongs to the list: a reset or a newly added fault
// can invalidate it, so copy the text to keep it.
const char* launcher_fit_layout_at(int32_t i) {
    return i >= 0 && i < launcher_fit_layout_count() ? s_layout[static_cast<size_t>(i)].c_str() : nullptr;
}

int32_t launcher_fit_clipped_count() {
    return static_cast<int32_t>(s_clipped.size());
}

// Null when out of range, and valid just until the list of clipped labels changes.
const char* launcher_fit_clipped_at(int32_t i) {
    return i >= 0 && i < launcher_fit_clipped_count() ? s_clipped[static_cast<size_t>(i)].c_str() : nullptr;
}

ImVec4 ruv(const RuvColor& c) {
    return ImVec4(c.r, c.g, c.b, c.a);
}

// The opacity scales the colour's own alpha: an alpha of 0.5 at opacity 0.5 gives 0.25.
ImU32 ruv_u32(const RuvColor& c, float opacity) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * opacity));
}

// Starts from a fresh ImGuiStyle, so applying a second theme leaves nothing of the first, and any
// other change made to the style before is lost as well.
void launcher_apply_theme_style(ImGuiStyle* style, const LauncherTheme& t) {
    *style = ImGuiStyle();
    // Has to come before the assignments below, as it writes the whole colour table. Entries not
    // set here keep ImGui's dark colours.
    ImGui::StyleColorsDark(style);
    style->WindowPadding = ImVec2(t.space_lg, t.space_lg);
    style->WindowRounding = t.panel_rounding;
    style->ChildRounding = t.panel_rounding;
    style->ChildBorderSize = 1.0f;
    style->FramePadding = ImVec2(t.gap, t.space_sm);
    style->ItemSpacing = ImVec2(t.gap, t.space_sm);
    style->FrameRounding = t.rounding;
    style->GrabRounding = t.rounding;
    style->FrameBorderSize = 1.0f;
    ImVec4* c = style->Colors;
    c[ImGuiCol_Text] = ruv(t.text);
    c[ImGuiCol_TextDisabled] = ruv(t.text_muted);
    c[ImGuiCol_WindowBg] = ruv(t.background);
    c[ImGuiCol_ChildBg] = ruv(t.surface);
    c[ImGuiCol_PopupBg] = ruv(t.surface);
    c[ImGuiCol_Border] = ruv(t.border);
    c[ImGuiCol_FrameBg] = ruv(t.control);
    c[ImGuiCol_FrameBgHovered] = ruv(t.control_hover);
    c[ImGuiCol_FrameBgActive] = ruv(t.control_hover);
    c[ImGuiCol_ScrollbarBg] = ruv(t.surface);
    c[ImGuiCol_ScrollbarGrab] = ruv(t.border);
    c[ImGuiCol_ScrollbarGrabHovered] = ruv(t.control_hover);
    c[ImGuiCol_CheckMark] = ruv(t.accent);
    c[ImGuiCol_Button] = ruv(t.control);
    c[ImGuiCol_ButtonHovered] = ruv(t.control_hover);
    c[ImGuiCol_ButtonActive] = ruv(t.accent);
    c[ImGuiCol_Header] = ruv(t.control_hover);
    c[ImGuiCol_HeaderHovered] = ruv(t.control_hover);
    c[ImGuiCol_HeaderActive] = ruv(t.accent);
    c[ImGuiCol_Separator] = ruv(t.border);
    c[ImGuiCol_TextLink] = ruv(t.accent_text);
    c[ImGuiCol_NavCursor] = ruv(t.focus);
}

// The input comes from an invisible button and the look is painted over its rectangle. The hidden
// label is the same for each segment, so `id` has to differ between segments in one ID scope.
bool segment_button(const char* id, const char* label, ImVec2 size, bool selected, bool enabled,
                    const LauncherTheme& t) {
    ImGui::PushID(id);
    // An invisible button has no label to size itself from, so `size` must be non-zero in both
    // directions.
    const bool clicked = ImGui::InvisibleButton("##segment", size);
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Selection wins over hover, and a disabled segment does not light up under the pointer.
    const RuvColor& fill = selected ? t.accent : (enabled && hovered ? t.control_hover : t.control);
    dl->AddRectFilled(min, max, ruv_u32(fill), t.rounding);
    dl->AddRect(min, max, ruv_u32(t.border), t.rounding, 0, 1.0f);
    // Translated first, so that the width check and the centring measure the text that is shown.
    const char* text = launcher_i18n_text(label);
    note_fit(text, max.x - min.x);
    const RuvColor& tc = selected ? t.text_on_accent : (enabled ? t.text : t.text_muted);
    dl->AddText(centred_text_pos(min, max, text), ruv_u32(tc), text);
    ImGui::PopID();
    // The item is not disabled in ImGui and still takes clicks, so this is where a disabled
    // segment drops them.
    return clicked && enabled;
}

// ImGui draws the frame under a hidden label and the glyph is painted over it, which centres it
// whatever the frame padding or text alignment of the style.
bool glyph_button(const char* id, const char* glyph, ImVec2 size) {
    ImGui::PushID(id);
    const bool clicked = ImGui::Button("##glyph", size);
    place(glyph);
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddText(centred_text_pos(min, max, glyph), ImGui::GetColorU32(ImGuiCol_Text), glyph);
    ImGui::PopID();
    return clicked;
}

// Like glyph_button, but for a text label: it is also checked against the full button width, since
// the text is centred over the frame and ignores the padding.
bool centered_button(const char* id, const char* label, ImVec2 size) {
    ImGui::PushID(id);
    const bool clicked = ImGui::Button("##centered", size);
    place(label);
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    note_fit(label, max.x - min.x);
    // Keeps a label that is too long from running over the neighbouring widgets; it is cut at both
    // ends instead.
    dl->PushClipRect(min, max, true);
    dl->AddText(centred_text_pos(min, max, label), ImGui::GetColorU32(ImGuiCol_Text), label);
    dl->PopClipRect();
    ImGui::PopID();
    return clicked;
}

bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool play_glyph) {
    const LauncherTheme& t = *g_th;
    if (!enabled) ImGui::BeginDisabled();
    // Without EnableNav an invisible button is skipped by keyboard and gamepad navigation.
    const bool clicked = ImGui::InvisibleButton(id, size, ImGuiButtonFlags_EnableNav);
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    if (!enabled) ImGui::EndDisabled();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (enabled) {
        const float v = hovered ? 0.16f : 0.1f;
        // Six stacked rectangles make the glow, from 12 units outside the button down to 2. Their
        // opacity rises inwards, from v / 6 to v, and the layers add up, so the glow is strongest
        // at the edge. It is painted first so that the body lies on top, and it takes no layout
        // space.
        for (int n = 6; n >= 1; --n) {
            const float g = 2.0f * static_cast<float>(n);
            dl->AddRectFilled(ImVec2(min.x - g, min.y - g), ImVec2(max.x + g, max.y + g),
                              ruv_u32(t.accent, static_cast<float>(7 - n) / 6.0f * v), t.rounding + g);
        }
    }
    const RuvColor& top = enabled ? t.accent : t.surface_raised;
    const RuvColor& bottom = enabled ? t.accent_dark : t.surface;
    dl->AddRectFilled(min, max, ruv_u32(bottom), t.rounding);
    dl->PushClipRect(min, max, true);
    dl->AddRectFilledMultiColor(min, max, ruv_u32(top), ruv_u32(top), ruv_u32(bottom), ruv_u32(bottom));
    dl->PopClipRect();
    const ImU32 outline = enabled ? ruv_u32(t.accent, hovered ? 0.9f : 0.5f) : ruv_u32(t.border);
    dl->AddRect(min, max, outline, t.rounding, 0, 1.0f);
    // The ring sits 2 units outside the button, and its rounding grows by the same 2 so the curves
    // stay parallel.
    if (focused)
        dl->AddRect(ImVec2(min.x - 2, min.y - 2), ImVec2(max.x + 2, max.y + 2), ruv_u32(t.focus), t.rounding + 2.0f, 0,
                    t.focus_width);
    const ImU32 tc = ruv_u32(enabled ? t.text_on_accent : t.text_muted);
    const ImVec2 ts = ImGui::CalcTextSize(label, nullptr, true);
    // The 21 units are the triangle's 11 and a gap of 10. On a 200-unit button a label 79 wide
    // makes 100 with the glyph, so the triangle starts at 50 and the text at 71.
    const float content = ts.x + (play_glyph ? 21.0f : 0.0f);
    note_fit(label, max.x - min.x - (play_glyph ? 21.0f : 0.0f));
    float x = min.x + (max.x - min.x - content) * 0.5f;
    const float cy = (min.y + max.y) * 0.5f;
    if (play_glyph) {
        dl->AddTriangleFilled(ImVec2(x, cy - 6.05f), ImVec2(x, cy + 6.05f), ImVec2(x + 11.0f, cy), tc);
        x += 21.0f;
    }
    dl->AddText(ImVec2(x, cy - ts.y * 0.5f), tc, label, ImGui::FindRenderedTextEnd(label));
    return clicked && enabled;
}

// The button is a fixed 30 by 30. A non-zero `kind` draws a square outline with a filled centre,
// and zero draws an arrow pointing down into an open tray.
bool corner_button(const char* id, bool enabled, int32_t kind, const LauncherTheme& t) {
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(30, 30), ImGuiButtonFlags_EnableNav);
    // ImGui reports a disabled item as not hovered, so the fill below needs no test of `enabled`.
    const bool hovered = ImGui::IsItemHovered();
    if (!enabled) ImGui::EndDisabled();
    // There is no text on the button, so layout faults name it by its kind.
    place(kind != 0 ? "icon button" : "cover button");
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, ruv_u32(hovered ? t.control_hover : t.control), t.rounding);
    dl->AddRect(min, max, ruv_u32(t.border), t.rounding, 0, 1.0f);
    const ImU32 g = !enabled ? ruv_u32(t.text_muted, 0.45f) : hovered ? ruv_u32(t.accent) : ruv_u32(t.text);
    // Half the fixed size of 30; a change of size has to be made here too, as the icons are laid
    // out around this point.
    const ImVec2 c(min.x + 15, min.y + 15);
    if (kind != 0) {
        dl->AddRect(ImVec2(c.x - 8, c.y - 8), ImVec2(c.x + 8, c.y + 8), g, 3.0f, 0, 2.0f);
        dl->AddRectFilled(ImVec2(c.x - 4, c.y - 4), ImVec2(c.x + 4, c.y + 4), g, 1.0f);
    } else {
        dl->AddLine(ImVec2(c.x, c.y - 8), ImVec2(c.x, c.y + 3), g, 2.0f);
        dl->AddLine(ImVec2(c.x - 5, c.y - 2), ImVec2(c.x, c.y + 3.5f), g, 2.0f);
        dl->AddLine(ImVec2(c.x + 5, c.y - 2), ImVec2(c.x, c.y + 3.5f), g, 2.0f);
        dl->AddLine(ImVec2(c.x - 8, c.y + 4), ImVec2(c.x - 8, c.y + 8), g, 2.0f);
        dl->AddLine(ImVec2(c.x - 8, c.y + 8), ImVec2(c.x + 8, c.y + 8), g, 2.0f);
        dl->AddLine(ImVec2(c.x + 8, c.y + 8), ImVec2(c.x + 8, c.y + 4), g, 2.0f);
    }
    return clicked && enabled;
}

// Paints a short bar and then the text one character at a time with 2.2 extra units between them,
// as ImGui has no letter spacing. It steps by bytes, so the text has to be plain ASCII.
void eyebrow_tracked(const char* text) {
    const ImU32 col = ruv_u32(g_th->accent_text);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * line), ImVec2(p.x + 3, p.y + 0.9f * line), col, 1.5f);
    float x = p.x + 10.0f;
    for (const char* c = text; *c; ++c) {
        dl->AddText(ImVec2(x, p.y), col, c, c + 1);
        x += ImGui::CalcTextSize(c, c + 1).x + 2.2f;
    }
    // Draw list calls do not move the cursor, so this reserves the space the bar and text took.
    ImGui::Dummy(ImVec2(x - p.x, line));
    ImGui::Spacing();
}

// The strokes are fractions of the line height, so the mark scales with the font. `colour`
// replaces the warning colour of the cross and has no effect on the tick; null keeps the theme's.
void state_mark(bool ok, const LauncherTheme& t, const RuvColor* colour) {
    const float l = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ok) {
        const ImU32 g = ruv_u32(t.good);
        dl->AddLine(ImVec2(p.x + 0.16f * l, p.y + 0.5f * l), ImVec2(p.x + 0.4f * l, p.y + 0.76f * l), g, 2.0f);
        dl->AddLine(ImVec2(p.x + 0.4f * l, p.y + 0.76f * l), ImVec2(p.x + 0.84f * l, p.y + 0.24f * l), g, 2.0f);
    } else {
        const ImU32 w = ruv_u32(colour ? *colour : t.warning);
        dl->AddLine(ImVec2(p.x + 0.22f * l, p.y + 0.26f * l), ImVec2(p.x + 0.78f * l, p.y + 0.74f * l), w, 2.0f);
        dl->AddLine(ImVec2(p.x + 0.22f * l, p.y + 0.74f * l), ImVec2(p.x + 0.78f * l, p.y + 0.26f * l), w, 2.0f);
    }
    // Turns the painted strokes into an item; place reads that item, so it has to follow.
    ImGui::Dummy(ImVec2(l, l));
    place(ok ? "tick" : "cross");
}

// Leaves the cursor on the same line, 8 units past the dot, for the text the caller draws next.
void draw_dot(bool filled, ImU32 fill, ImU32 outline) {
    const float l = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 c(p.x + 5.0f, p.y + l * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (filled) dl->AddCircleFilled(c, 5.0f, fill);
    else dl->AddCircle(c, 5.0f, outline, 0, 1.5f);
    ImGui::Dummy(ImVec2(10.0f, l));
    ImGui::SameLine(0.0f, 8.0f);
}

// Needs an open table of at least two columns, or three when `with_mark` is set. The label is
// translated, the value is shown as given, and a null value leaves its cell empty.
void kv_row(const char* label, const char* value, const LauncherTheme& t, bool with_mark, bool mark_ok,
            const RuvColor* mark_colour) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(ruv(t.text_muted), "%s", launcher_i18n_text(label));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value ? value : "");
    if (with_mark) {
        ImGui::TableSetColumnIndex(2);
        state_mark(mark_ok, t, mark_colour);
    }
}

void row_label(const char* label, const LauncherTheme& t) {
    // Lowers the text to line up with the framed control that follows on the same line.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ruv(t.text_muted), "%s", launcher_i18n_text(label));
    ImGui::SameLine(0.0f, t.gap);
}

// Takes just the width from `size`; the height follows the content. The transparent background
// colour is still pushed on return, so the caller owes a PopStyleColor, and an EndChild whatever
// the result.
bool begin_container(const char* id, ImVec2 size) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    return ImGui::BeginChild(id, ImVec2(size.x, 0.0f), ImGuiChildFlags_AutoResizeY);
}

// Drops bytes from the front until the ellipsis and the rest fit, which keeps the end of the text.
// With room for the ellipsis and three letters, "abcdef" fails at k = 1 and 2 and becomes "…def"
// at k = 3. Null counts as empty text.
void elide_left(const char* text, float width, char* out, size_t size) {
    if (!out || size == 0) return;
    if (!text) text = "";
    if (ImGui::CalcTextSize(text).x <= width) return copy_cut(out, size, text);
    const size_t n = std::strlen(text);
    char candidate[320];
    for (size_t k = 1; k + 1 <= n; ++k) {
        if (k >= n) break;
        std::snprintf(candidate, sizeof candidate, "%s%s", kEllipsis, text + k);
        if (ImGui::CalcTextSize(candidate).x <= width) return copy_cut(out, size, candidate);
    }
    // Not even the last byte fits beside the ellipsis, so the ellipsis stands alone, even if it is
    // wider than `width`.
    copy_cut(out, size, kEllipsis);
}

void image_fit(const LauncherTexture& tex, float max_width, float max_height) {
    // With no usable texture the full box is reserved, so what follows keeps its place.
    if (tex.id == 0 || tex.width <= 0 || tex.height <= 0) {
        ImGui::Dummy(ImVec2(max_width, max_height));
        return;
    }
    // The smaller ratio keeps the proportions inside the box: 400 by 300 in 200 by 200 scales by
    // 0.5 to 200 by 150. Smaller images are enlarged.
    const float k = std::min(max_width / static_cast<float>(tex.width), max_height / static_cast<float>(tex.height));
    ImGui::Image(ImTextureRef(static_cast<ImTextureID>(tex.id)),
                 ImVec2(static_cast<float>(tex.width) * k, static_cast<float>(tex.height) * k));
}

void image_fit_centered(const LauncherTexture& tex, float max_width, float max_height, float row_width) {
    // Has to work out the same width as image_fit does. A 300 by 400 image in a 200 by 200 box is
    // 150 wide, so a row of 500 shifts it by 175; an image wider than the row is not shifted.
    float fitted = max_width;
    if (tex.id != 0 && tex.width > 0 && tex.height > 0)
        fitted = static_cast<float>(tex.width) *
                 std::min(max_width / static_cast<float>(tex.width), max_height / static_cast<float>(tex.height));
    const float shift = (row_width - fitted) * 0.5f;
    if (shift > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
    image_fit(tex, max_width, max_height);
}

// The gradient goes behind all windows and the scan lines in front of them, through ImGui's
// background and foreground lists. It runs from background to background_mid at 42% of the height
// and back again.
void draw_crt_background(ImVec2 pos, ImVec2 size) {
    const LauncherTheme& t = *g_th;
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    const ImU32 a = ruv_u32(t.background), m = ruv_u32(t.background_mid);
    const float split = pos.y + size.y * 0.42f;
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, split), a, a, m, m);
    bg->AddRectFilledMultiColor(ImVec2(pos.x, split), ImVec2(pos.x + size.x, pos.y + size.y), m, m, a, a);
    // The clear end is the accent at zero opacity, not black, so the glow fades without changing
    // hue.
    const ImU32 glow = ruv_u32(t.accent, 0.1f), none = ruv_u32(t.accent, 0.0f);
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, pos.y + std::min(90.0f, size.y)), glow, glow, none, none);
    if (!t.crt_scanlines) return;
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const ImU32 line = ruv_u32(t.scanline);
    for (float y = pos.y; y < pos.y + size.y; y += 3.0f) fg->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), line);
}

DuiPlayerTabsLook dash_tabs_look(const LauncherTheme& t) {
    // Filled by position: the nine colours share one type, so a swap of two would still compile.
    // Keep the order of DuiPlayerTabsLook.
    return DuiPlayerTabsLook{ruv_u32(t.control),    ruv_u32(t.control_hover), ruv_u32(t.surface),
                             ruv_u32(t.border),     ruv_u32(t.text_muted),    ruv_u32(t.text),
                             ruv_u32(t.accent),     ruv_u32(t.good),          ruv_u32(t.text_muted),
                             34.0f,                 4.0f,                     t.rounding};
}

// Tries the most tabs allowed, then two, then one, with nothing between. Four tabs in 400 units
// with a gap of 4 are 97 wide; if 120 is needed the answer is 2, at 198 each, although three would
// fit at about 130. If 250 is needed it is 1.
int32_t dui_tabs_per_row(int32_t count, int32_t most_per_row, float width, float gap, float needed) {
    int32_t p = std::max(1, std::min(count, most_per_row));
    auto tab_width = [&](int32_t per) { return (width - static_cast<float>(per - 1) * gap) / static_cast<float>(per); };
    if (p > 1 && needed > tab_width(p)) {
        p = 2;
        if (needed > tab_width(2)) p = 1;
    }
    return p;
}

// Draws at most 8 tabs and returns the chosen index: the clicked tab, or else `selected` clamped
// and moved by `step`. Null labels draw as empty text and null marks as hollow dots.
int32_t dui_tab_rows(const char* id, int32_t count, int32_t selected, const char* const* labels, const uint8_t* marks,
                     float width, const DuiPlayerTabsLook& look, int32_t most_per_row, int32_t step) {
    if (count <= 0) return 0;
    const int32_t n = std::min(count, 8);
    int32_t s = std::clamp(selected, 0, n - 1);
    // Wraps at both ends, even for a large negative step, where % alone would give a negative
    // index: with 4 tabs, 0 moved by -1 gives 3, and so does 0 moved by -9.
    if (step != 0) s = ((n + s + step) % n + n) % n;
    float widest = 0.0f;
    for (int32_t i = 0; i < n; ++i) widest = std::max(widest, ImGui::CalcTextSize(labels ? labels[i] : "").x);
    // The 32 covers the 10-unit dot, the 6-unit gap after it and 16 to spare.
    const int32_t p = dui_tabs_per_row(n, most_per_row, width, look.gap, widest + 32.0f);
    const float tw = p == 1 ? width : (width - static_cast<float>(p - 1) * look.gap) / static_cast<float>(p);
    int32_t result = s;
    ImGui::PushID(id);
    for (int32_t i = 0; i < n; ++i) {
        ImGui::PushID(i);
        if (i > 0) {
            // Within a row the tabs continue on the same line. A new row swaps the style's
            // vertical spacing for look.gap, so the gaps match in both directions.
            if (i % p != 0) ImGui::SameLine(0.0f, look.gap);
            else ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + look.gap);
        }
        // The drawing goes by s, so a click shows once the caller passes the result back as
        // `selected`.
        if (ImGui::InvisibleButton("##tab", ImVec2(tw, look.height), ImGuiButtonFlags_EnableNav)) result = i;
        // -1 means the item just submitted, so keyboard focus follows the step; this has to stay
        // right after the button.
        if (step != 0 && i == s) ImGui::SetKeyboardFocusHere(-1);
        const bool hovered = ImGui::IsItemHovered();
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (i == s) {
            dl->AddRectFilled(min, max, look.tab_selected, look.rounding);
            dl->AddRect(min, max, look.border, look.rounding, 0, 1.0f);
            dl->AddRectFilled(ImVec2(min.x + look.rounding, max.y - 3.0f), ImVec2(max.x - look.rounding, max.y),
                              look.accent, 1.5f);
        } else {
            dl->AddRectFilled(min, max, hovered ? look.tab_hover : look.tab, look.rounding);
        }
        const char* label = labels ? labels[i] : "";
        const ImVec2 ts = ImGui::CalcTextSize(label);
        const float content = 10.0f + 6.0f + ts.x;
        const float x = min.x + (max.x - min.x - content) * 0.5f;
        const float cy = (min.y + max.y) * 0.5f;
        if (marks && marks[i]) dl->AddCircleFilled(ImVec2(x + 5.0f, cy), 5.0f, look.mark_on);
        else dl->AddCircle(ImVec2(x + 5.0f, cy), 5.0f, look.mark_off, 0, 1.5f);
        dl->AddText(ImVec2(x + 16.0f, cy - ts.y * 0.5f), i == s ? look.label_selected : look.label, label);
        ImGui::PopID();
    }
    ImGui::PopID();
    return result;
}
