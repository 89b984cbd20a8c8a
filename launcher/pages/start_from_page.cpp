/*
 * Draws the choice of starting points for the game as clickable rows and prepares what those rows
 * show. start_list walks the model's entries, lets start_from_title and start_from_subtitle fill
 * stack buffers, gets a picture from start_from_thumbnail and passes it all to start_row; a click
 * goes back to the model as the new selection. The thumbnails sit in one cache without a lock,
 * which grows until start_from_thumbnails_clear empties it. The box art and serial helpers at the
 * end do not touch that cache.
 */
#include "launcher/pages/start_from_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/page_textures.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_widgets.h"
#include "platform/plat_file.h"

namespace {

struct ThumbEntry {
    std::string key;
    LauncherTexture texture;
};

// start_from_thumbnail hands out pointers into this vector, so a later push_back or a clear can
// leave them dangling. Use such a pointer for its own row and do not keep it.
std::vector<ThumbEntry> g_start_thumbs;

const char* tr(const char* text) {
    return launcher_i18n_text(text);
}

void wrapped(const RuvColor& colour, const char* text) {
    // A wrap position of 0 wraps at the right edge of the window's content. The "%s" below keeps a
    // percent sign in the text from being read as a format.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ruv(colour), "%s", text);
    ImGui::PopTextWrapPos();
}

void start_list(LauncherModel* m, const LauncherTheme& t, float width) {
    eyebrow_tracked(tr("START FROM"));
    // Read once per draw. A click further down changes the model, and the highlight follows on the
    // next draw. A negative value means power-on.
    const int32_t selected = launcher_model_start_selected(m);
    if (start_row("##power_on", selected < 0, false, nullptr, tr("Power on"), tr("The game starts as the console does."),
                  nullptr, t, width))
        launcher_model_select_start(m, -1);
    const int32_t count = launcher_model_start_count(m);
    const LauncherStartStats& stats = m->start_stats;
    for (int32_t kind = 1; kind <= 2; ++kind) {
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::TextColored(ruv(t.text_muted), "%s", tr(kind == 1 ? "Save states" : "Replays"));
        bool any = false;
        // Both passes walk the whole list, so i stays the entry's index in the model. The widget
        // id and the selection depend on that; a counter per heading would give two rows the same
        // id and select the wrong entry.
        for (int32_t i = 0; i < count; ++i) {
            const LauncherStartEntry* e = launcher_model_start_entry(m, i);
            if (!e || e->kind != kind) continue;
            any = true;
            ImGui::Dummy(ImVec2(0, 4));
            char id[24], title[192], subtitle[192];
            std::snprintf(id, sizeof id, "##start%d", i);
            start_from_title(*e, title, sizeof title);
            start_from_subtitle(*e, subtitle, sizeof subtitle);
            if (start_row(id, i == selected, true, start_from_thumbnail(*e), title, subtitle,
                          e->build_match == 2 ? tr("other build") : nullptr, t, width))
                launcher_model_select_start(m, i);
        }
        if (!any)
            wrapped(t.text_muted, tr(kind == 1 ? "No save state yet. In the game, the save-state menu (F7) makes one."
                                               : "No replay yet. Tick Record replay below, or record in the game (F12)."));
        char line[160];
        if (kind == 1 && stats.states_dropped > 0) {
            std::snprintf(line, sizeof line, "%d %s", stats.states_dropped, tr("older ones are not listed."));
            wrapped(t.text_muted, line);
        }
        if (kind == 1 && stats.hidden_states > 0) {
            std::snprintf(line, sizeof line, "%d %s", stats.hidden_states,
                          tr("of the other BIOS or of another program are not listed."));
            wrapped(t.text_muted, line);
        }
        if (kind == 2 && stats.replays_dropped > 0) {
            std::snprintf(line, sizeof line, "%d %s", stats.replays_dropped, tr("older ones are not listed."));
            wrapped(t.text_muted, line);
        }
    }
    const LauncherStartEntry* chosen = launcher_model_start_entry(m, selected);
    // The row tag marks each entry of another build, while this longer warning is for the chosen
    // one alone. With power-on selected there is no entry to warn about.
    if (chosen && chosen->build_match == 2) {
        ImGui::Dummy(ImVec2(0, 6));
        wrapped(t.warning, tr(chosen->kind == 1
                                  ? "Another build made this save state. This build refuses it and starts from power-on."
                                  : "Another build made this replay. It may go out of sync."));
    }
    // An empty list has no row this remark could apply to, so it is left out there.
    if (count > 0 && !stats.codegen_known) {
        ImGui::Dummy(ImVec2(0, 6));
        wrapped(t.text_muted,
                tr("Not checked: whether this build made them (no overlay_codegen_hash.h beside the game)."));
    }
}

}  // namespace

void start_from_title(const LauncherStartEntry& e, char* out, size_t size) {
    // The label is capped at 159 bytes so that the disc part still fits behind it in the 192-byte
    // buffer start_list passes.
    if (e.kind == 1 && e.disc >= 1) std::snprintf(out, size, "%.159s · %s %d", e.label, tr("Disc"), e.disc);
    else std::snprintf(out, size, "%.159s", e.label);
}

void start_from_subtitle(const LauncherStartEntry& e, char* out, size_t size) {
    // Stays empty when the time cannot be converted, so the subtitle then has no date but is still
    // a valid string.
    char when[32] = "";
    const std::time_t time = static_cast<std::time_t>(e.mtime);
    std::tm local{};
    if (localtime_r(&time, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    if (e.kind != 2) {
        std::snprintf(out, size, "%s", when);
        return;
    }
    // Counts 60 frames to the second and shows hours and minutes: 223200 frames are 3720 seconds,
    // 3720 / 3600 is 1 and 62 % 60 is 2, giving "1:02". Leftover seconds are dropped.
    const unsigned seconds = e.frames / 60u;
    std::snprintf(out, size, "%s · %u:%02u · %s%s", when, seconds / 3600u, (seconds / 60u) % 60u,
                  tr(e.from_power_on ? "from power-on" : "from a save state"), e.partial ? tr(" · not finished") : "");
}

bool start_from_read_thumbnail(const char* path, uint32_t offset, int32_t width, int32_t height,
                               std::vector<uint8_t>* rgba) {
    if (!path || !*path || width <= 0 || height <= 0) return false;
    // Each side is widened before the multiplication, because the product of two large int32_t
    // values would overflow.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4u;
    FILE* f = plat_fopen_regular(path);
    if (!f) return false;
    rgba->assign(bytes, 0);
    // A file that ends early counts as a failure. The vector may then hold zeros or part of a
    // picture, so callers must look at the result before using it.
    const bool ok = fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(rgba->data(), 1, bytes, f) == bytes;
    std::fclose(f);
    if (!ok) return false;
    for (size_t i = 0; i < bytes; i += 4) {
        // Swaps blue and red in place; green already sits in the right spot. The fourth byte is
        // overwritten because the file's value carries no alpha.
        std::swap((*rgba)[i], (*rgba)[i + 2]);
        (*rgba)[i + 3] = 255;
    }
    return true;
}

const LauncherTexture* start_from_thumbnail(const LauncherStartEntry& e) {
    if (!e.thumb_path[0] || e.thumb_width <= 0 || e.thumb_height <= 0) return nullptr;
    // One file can hold several pictures, so the offset is part of the key. Size and file time are
    // not: a picture rewritten at the same place shows its old pixels until the cache is cleared.
    const std::string key = std::string(e.thumb_path) + "@" + std::to_string(static_cast<uint32_t>(e.thumb_offset));
    for (const ThumbEntry& t : g_start_thumbs)
        if (t.key == key) return t.texture.id ? &t.texture : nullptr;
    std::vector<uint8_t> rgba;
    LauncherTexture tex{};
    if (start_from_read_thumbnail(e.thumb_path, static_cast<uint32_t>(e.thumb_offset), e.thumb_width, e.thumb_height,
                                  &rgba))
        tex = launcher_pages_texture_from_rgba(rgba.data(), e.thumb_width, e.thumb_height);
    // Stored even when reading failed. The list is redrawn constantly, and without this entry a
    // missing file would be opened again on each draw.
    g_start_thumbs.push_back({key, tex});
    return g_start_thumbs.back().texture.id ? &g_start_thumbs.back().texture : nullptr;
}

void start_from_thumbnails_clear(void) {
    // The textures are released before the entries go, since the entries hold the ids needed for
    // that. Pointers from start_from_thumbnail are invalid afterwards.
    for (ThumbEntry& t : g_start_thumbs) launcher_pages_texture_free(&t.texture);
    g_start_thumbs.clear();
}

bool start_row(const char* id, bool selected, bool with_thumbnail, const LauncherTexture* thumb, const char* title,
               const char* subtitle, const char* tag, const LauncherTheme& t, float width) {
    const float line = ImGui::GetTextLineHeight();
    // 58 is the 42-pixel picture with 8 pixels above and below. Without a picture the height
    // follows the font: a 16-pixel line gives 50.
    const float h = with_thumbnail ? 58.0f : 2.0f * line + 18.0f;
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // The button reserves the row's space and takes the clicks, and the rest is painted over that
    // rectangle through the draw list. It comes before IsItemHovered, which asks about the last
    // item. The width is kept at 1 or more because ImGui does not accept a button of zero size.
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(1.0f, width), h));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 b(a.x + width, a.y + h);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = t.rounding;
    const ImVec2 dot(a.x + 15.0f, a.y + h * 0.5f);
    if (selected) {
        dl->AddRectFilled(a, b, ruv_u32(t.surface_raised), r);
        dl->AddRect(a, b, ruv_u32(t.accent), r, 0, 1.5f);
        dl->AddCircle(dot, 6.5f, ruv_u32(t.accent), 0, 1.5f);
        dl->AddCircleFilled(dot, 3.5f, ruv_u32(t.accent));
    } else {
        dl->AddRectFilled(a, b, ruv_u32(hovered ? t.control_hover : t.control), r);
        dl->AddCircle(dot, 6.5f, ruv_u32(t.text_muted), 0, 1.5f);
    }
    float text_x = a.x + 30.0f;
    if (with_thumbnail) {
        // The picture box is 56 by 42 pixels, a 4:3 shape, and the image is stretched to it. The
        // 64 added to text_x below is that width plus a gap of 8.
        const ImVec2 ta(text_x, a.y + 8.0f), tb(text_x + 56.0f, a.y + 50.0f);
        if (thumb && thumb->id) dl->AddImageRounded(ImTextureRef(static_cast<ImTextureID>(thumb->id)), ta, tb,
                                                    ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 3.0f);
        else dl->AddRectFilled(ta, tb, ruv_u32(t.surface), 3.0f);
        dl->AddRect(ta, tb, ruv_u32(t.border), 3.0f);
        text_x += 64.0f;
    }
    float text_end = b.x - 8.0f;
    if (tag && *tag) {
        const ImVec2 ts = ImGui::CalcTextSize(tag);
        // The tag's frame is built from its lower right corner: 6 pixels of padding at the sides
        // and 2 above and below keep it centred in the row. Title and subtitle then end 8 pixels
        // before it.
        const ImVec2 tb(b.x - 8.0f, a.y + h * 0.5f + ts.y * 0.5f + 2.0f);
        const ImVec2 ta(tb.x - ts.x - 12.0f, tb.y - ts.y - 4.0f);
        dl->AddRect(ta, tb, ruv_u32(t.warning), 4.0f);
        dl->AddText(ImVec2(ta.x + 6.0f, ta.y + 2.0f), ruv_u32(t.warning), tag);
        text_end = ta.x - 8.0f;
    }
    // In a very narrow row text_end can fall left of text_x; the max turns that into an empty clip
    // area instead of an inverted one.
    const ImVec4 clip(text_x, a.y, std::max(text_x, text_end), b.y);
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    dl->AddText(font, size, ImVec2(text_x, a.y + h * 0.5f - line), ruv_u32(t.text), title, nullptr, 0.0f, &clip);
    dl->AddText(font, size, ImVec2(text_x, a.y + h * 0.5f), ruv_u32(t.text_muted), subtitle, nullptr, 0.0f, &clip);
    return clicked;
}

void draw_start_from(LauncherModel* m, const LauncherTheme& t, float width, float height) {
    if (ImGui::BeginChild("start_from", ImVec2(width, height), ImGuiChildFlags_Borders))
        start_list(m, t, ImGui::GetContentRegionAvail().x);
    // ImGui wants EndChild after each BeginChild, even one that returned false, so this stays
    // outside the if.
    ImGui::EndChild();
}

extern "C" void launcher_start_from_draw(LauncherModel* m) {
    start_list(m, *g_th, ImGui::GetContentRegionAvail().x);
}

void hero_boxart_centered(const LauncherTexture& art, float max_height, float width) {
    const LauncherTheme& t = *g_th;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (art.id != 0 && art.width > 0 && art.height > 0) {
        // Fits the height first and shrinks further only if the width is then too large. Art of
        // 500 by 500 with max_height 300 and width 200 starts at 0.6, would be 300 wide, and ends
        // at 0.4 as 200 by 200.
        float k = max_height / static_cast<float>(art.height);
        if (static_cast<float>(art.width) * k > width) k = width / static_cast<float>(art.width);
        const float w = static_cast<float>(art.width) * k, h = static_cast<float>(art.height) * k;
        const ImVec2 a(p.x + (width - w) * 0.5f, p.y);
        dl->AddImageRounded(ImTextureRef(static_cast<ImTextureID>(art.id)), a, ImVec2(a.x + w, a.y + h), ImVec2(0, 0),
                            ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        dl->AddRect(a, ImVec2(a.x + w, a.y + h), ruv_u32(t.border), 4.0f);
        // Draw list calls do not move the layout cursor, so this reserves the space the picture
        // covers.
        ImGui::Dummy(ImVec2(width, h));
        return;
    }
    // Without art a plain case is drawn in proportions of its own size, so it scales with the
    // page: at max_height 300 it is at most 216 wide.
    const float w = std::min(width, 0.72f * max_height), h = max_height;
    const ImVec2 a(p.x + (width - w) * 0.5f, p.y), b(a.x + w, a.y + h);
    dl->AddRectFilled(a, b, ruv_u32(t.surface_raised), 6.0f);
    dl->AddRect(a, b, ruv_u32(t.border), 6.0f);
    const float lw = 0.52f * w, lx = a.x + (w - lw) * 0.5f;
    dl->AddRectFilled(ImVec2(lx, a.y + 0.30f * h), ImVec2(lx + lw, a.y + 0.62f * h), ruv_u32(t.text_muted, 0.5f), 4.0f);
    for (int i = 0; i < 3; ++i) {
        const float y = a.y + (0.36f + 0.07f * static_cast<float>(i)) * h;
        // The three bars start at the same x and get shorter, ending at 0.70, 0.55 and 0.40 of the
        // label's width.
        dl->AddRectFilled(ImVec2(lx + 0.1f * lw, y), ImVec2(lx + (0.7f - 0.15f * static_cast<float>(i)) * lw, y + 0.03f * h),
                          ruv_u32(t.accent));
    }
    dl->AddRectFilled(ImVec2(lx + 0.1f * lw, a.y + 0.56f * h), ImVec2(lx + 0.3f * lw, a.y + 0.58f * h),
                      ruv_u32(t.surface));
    ImGui::Dummy(ImVec2(width, h));
}

int32_t cover_serials(LauncherModel* m, char serials[2][16]) {
    int32_t n = 0;
    // n moves on only when a serial is written, so the filled slots are contiguous from 0 and the
    // result is their count. With no serial for the current disc, the first disc's lands in slot
    // 0.
    if (m->disc_serial[0]) std::snprintf(serials[n++], 16, "%.15s", m->disc_serial);
    // With a later disc of a set selected, the first disc's serial is added as a second choice.
    // This calls verify_disc on that disc each time.
    if (launcher_model_disc_count(m) > 1 && launcher_model_disc_selected(m) > 0 && m->verify_disc) {
        DorvikLauncherCDiscVerify r;
        std::memset(&r, 0, sizeof r);
        if (m->verify_disc(launcher_model_disc_path(m, 0), &r)) {
            r.serial[sizeof r.serial - 1] = '\0';
            if (r.serial[0]) std::snprintf(serials[n++], 16, "%.15s", r.serial);
        }
    }
    return n;
}
