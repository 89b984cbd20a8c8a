/*
 * Draws memory card tiles for profiles whose card_tab_mode is 2, and one box with password and
 * battery-save rows for other profiles. panel_save_draw makes that choice; card profiles then get
 * either tabs showing one card or a grid of the slots, built from shared picture, name, block
 * strip and Browse/New pieces. Changes go through launcher_model_* calls, and file picks end in
 * callbacks that hold the model pointer. g_save_fill_h carries the tall layout from grid_layout to
 * draw_memcard_slot, and the password draft stays in file statics between frames.
 */
#include "launcher/pages/saves_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/pick_request.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_dashboard.h"
#include "launcher/shell/launcher_widgets.h"

LauncherTexture g_memcard{};

namespace {

// Width over height of the blank placeholder: at a height of 108 it takes about 97.5 units of
// width, so the text beside it still has a picture-sized column to its left.
constexpr float kBlankRatio = 37.0f / 41.0f;

// The edit mode and its draft persist across frames, since the row is rebuilt on each draw. They
// belong to the file, not to a model.
bool s_pw_editing = false;
char s_pw_buf[128] = "";

const char* tr(const char* text) {
    return launcher_i18n_text(text);
}

bool has_text(const char* s) {
    return s && *s;
}

float small_gap(const LauncherTheme& t) {
    return t.space_sm;
}

bool memory_cards(const LauncherModel* m) {
    return m && m->profile && m->profile->card_tab_mode == 2;
}

// The model call's result is used as a bit mask with one bit per block, not as a count;
// memcard_used_blocks does the counting.
uint16_t mask_of(const LauncherModel* m, int slot) {
    return static_cast<uint16_t>(launcher_model_memcard_blocks_used(m, slot));
}

bool enabled(const LauncherModel* m, int slot) {
    return m->settings.MemcardEnabled[slot] != 0;
}

// A refusal of the model reaches the user; New never fails silently.
void new_card(LauncherModel* m, int slot, const char* path) {
    // sizeof MemcardPath[0] is the capacity of one slot's path, and it is the same for both slots.
    if (!path || !launcher_pick_path_fits(m, path, sizeof m->settings.MemcardPath[0])) return;
    // Copied before the model call, because that call may overwrite the array this text comes
    // from.
    const std::string before = m->settings.MemcardPath[slot];
    launcher_model_new_memcard(m, slot, path);
    // Success is read from the stored path: if it does not equal the requested one, the model
    // refused. When the slot already held that path the comparison could not show a refusal, so
    // picking the slot's current card again is reported as "already exists" too.
    if (before == path || std::strcmp(m->settings.MemcardPath[slot], path) != 0)
        std::snprintf(m->status_line, sizeof m->status_line,
                      "The memory card was not created: %s already exists or cannot be written.", path);
}

// Keeps the picture's own proportions at height h. A texture that is not loaded, or has a zero
// dimension, takes the placeholder branch, which also avoids a division by zero.
void card_picture(float h, bool blank_only) {
    if (!blank_only && g_memcard.id != 0 && g_memcard.width > 0 && g_memcard.height > 0) {
        const float w = h * static_cast<float>(g_memcard.width) / static_cast<float>(g_memcard.height);
        ImGui::Image(ImTextureRef(static_cast<ImTextureID>(g_memcard.id)), ImVec2(w, h));
    } else {
        ImGui::Dummy(ImVec2(h * kBlankRatio, h));
    }
}

void enabled_box(LauncherModel* m, int slot) {
    bool on = enabled(m, slot);
    if (ImGui::Checkbox(tr("Enabled"), &on)) launcher_model_toggle_memcard(m, slot);
}

void card_name_text(const LauncherModel* m, const LauncherTheme& t, int slot) {
    char name[40];
    memcard_card_name(m->settings.MemcardPath[slot], slot, name, sizeof name);
    ImGui::TextColored(ruv(enabled(m, slot) ? t.accent : t.text_muted), "%s", name);
}

void used_text(const LauncherModel* m, const LauncherTheme& t, int slot) {
    char used[16];
    std::snprintf(used, sizeof used, "%d / 15", memcard_used_blocks(mask_of(m, slot)));
    ImGui::TextColored(ruv(t.text_muted), "%s", used);
}

// The tile for roomy panels: picture on the left, everything else in one group on its right. It
// holds the same controls as draw_memcard_slot, and the slot number scopes their ImGui IDs.
void wide_tile(LauncherModel* m, const LauncherTheme& t, int slot) {
    ImGui::PushID(slot);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    card_picture(108.0f, false);
    // Taken from the picture just drawn, so it must be read before another item is submitted.
    const float right = ImGui::GetItemRectMax().x + 18.0f;
    ImGui::SetCursorScreenPos(ImVec2(right, top.y));
    ImGui::BeginGroup();
    enabled_box(m, slot);
    ImGui::SameLine(0.0f, 16.0f);
    card_name_text(m, t, slot);
    ImGui::SameLine(0.0f, 12.0f);
    used_text(m, t, slot);
    const bool dim = !enabled(m, slot);
    // Multiplies the current alpha instead of replacing it, so a panel that is already faded stays
    // faded. It starts after the Enabled box, which keeps full strength as the way to turn the
    // card back on. Browse and New are dimmed but still respond.
    if (dim) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
    ImGui::Dummy(ImVec2(0, 4));
    memcard_block_strip(t, mask_of(m, slot));
    ImGui::Dummy(ImVec2(0, 6));
    memcard_browse_new(m, t, slot, 150.0f, 32.0f);
    if (dim) ImGui::PopStyleVar();
    ImGui::EndGroup();
    // The tile ends at the lower of the picture and the text group, so neither is overlapped by
    // what follows.
    const float bottom = std::max(top.y + 108.0f, ImGui::GetItemRectMax().y);
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
    // Moving the cursor alone does not grow an ImGui window; an empty item at the new position
    // makes the child's automatic height include the tile.
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
}

// Draws the tab strip and then the selected card. The label and mark arrays have two entries, so
// tabs must not exceed two.
void tab_layout(LauncherModel* m, const LauncherTheme& t, int32_t tabs) {
    char labels[2][48];
    const char* names[2] = {labels[0], labels[1]};
    uint8_t marks[2] = {0, 0};
    for (int32_t i = 0; i < tabs; ++i) {
        // Slot 0 with three used blocks reads "Card 1 · 3/15".
        std::snprintf(labels[i], sizeof labels[i], "%s %d · %d/15", tr("Card"), i + 1,
                      memcard_used_blocks(mask_of(m, i)));
        marks[i] = enabled(m, i) ? 1 : 0;
    }
    const int32_t selected = launcher_model_card_tab(m);
    const int32_t chosen = dui_tab_rows("card_tabs", tabs, selected, names, marks, ImGui::GetContentRegionAvail().x,
                                        dash_tabs_look(t), tabs, 0);
    if (chosen != selected) launcher_model_set_card_tab(m, chosen);
    // Read again after the change, so the card drawn is the one the model accepted, in the same
    // frame as the click.
    const int32_t s = launcher_model_card_tab(m);
    const float width = ImGui::GetContentRegionAvail().x;
    begin_container("mc_tab", ImVec2(width, 0));
    ImGui::BeginChild("mcp", ImVec2(width, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    if (ImGui::GetContentRegionAvail().x >= 480.0f) wide_tile(m, t, s);
    else draw_memcard_slot(m, t, s);
    ImGui::EndChild();
    ImGui::EndChild();
    // Closes the colour that begin_container left pushed; that call also opened the outer of the
    // two children ended above.
    ImGui::PopStyleColor();
}

// Lays the slots out in rows, with the quick mods tile last when the game asks for it. The tall
// mode stretches the tiles to the height that is left.
void grid_layout(LauncherModel* m, const LauncherTheme& t) {
    const int32_t slots = memcard_slot_count(m);
    const bool quick = m->info && m->info->quick_controls;
    const int32_t tiles = slots + (quick ? 1 : 0);
    float tile_w = 300.0f;
    const int32_t columns = memcard_grid_columns(ImGui::GetContentRegionAvail().x, small_gap(t), tiles, &tile_w);
    const float avail_h = ImGui::GetContentRegionAvail().y;
    const bool tall = g_save_fill_h && avail_h > 180.0f;
    // Clearing the request here also keeps draw_memcard_slot on its compact measures, since it
    // reads the same flag.
    if (!tall) g_save_fill_h = 0;
    for (int32_t k = 0; k < tiles; ++k) {
        // With two columns, tile 2 starts a new row below a gap while tiles 1 and 3 continue the
        // row they are in.
        if (k % columns == 0) {
            if (k > 0) ImGui::Dummy(ImVec2(0, small_gap(t)));
        } else {
            ImGui::SameLine(0.0f, small_gap(t));
        }
        if (k < slots) {
            char outer[16], inner[16];
            std::snprintf(outer, sizeof outer, "mcc%d", k);
            std::snprintf(inner, sizeof inner, "mcp%d", k);
            const float h = tall ? avail_h : 0.0f;
            // A fixed height and automatic growth exclude each other: tall tiles use avail_h, the
            // others pass 0 and grow with their content.
            const ImGuiChildFlags grow = tall ? 0 : ImGuiChildFlags_AutoResizeY;
            ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
            ImGui::BeginChild(outer, ImVec2(tile_w, h), grow);
            ImGui::BeginChild(inner, ImVec2(tile_w, h), ImGuiChildFlags_Borders | grow,
                              tall ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : 0);
            draw_memcard_slot(m, t, k);
            ImGui::EndChild();
            ImGui::EndChild();
            ImGui::PopStyleColor();
        } else {
            ImGui::BeginChild("quick_mods", ImVec2(tile_w, 250.0f), ImGuiChildFlags_Borders);
            draw_quick_mods(m, &t);
            ImGui::EndChild();
        }
    }
    // The request counts for one draw; whoever wants tall tiles has to set it again before the
    // next one.
    g_save_fill_h = 0;
}

// Shows the password as text, or as an input field while editing. Typing touches the draft alone;
// the model hears of it on Save, and Cancel just drops the mode.
void password_row(LauncherModel* m, const LauncherTheme& t) {
    const char* label = "Password";
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ruv(t.text_muted), "%s", tr(label));
    ImGui::SameLine(0.0f, small_gap(t));
    const float sg = small_gap(t);
    if (s_pw_editing) {
        // 168 is Save plus Cancel at 84 each, and there are two gaps: with 500 units left and gaps
        // of 8 the field gets 316. It does not shrink below 80.
        ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * sg));
        ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
        ImGui::SameLine(0.0f, sg);
        if (launcher_button(tr("Save"), ImVec2(84, 30))) {
            launcher_model_password_commit(m, s_pw_buf);
            s_pw_editing = false;
        }
        ImGui::SameLine(0.0f, sg);
        if (launcher_button(tr("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
    } else {
        if (m->password_text[0]) ImGui::TextUnformatted(m->password_text);
        else ImGui::TextColored(ruv(t.text_muted), "%s", tr("(Not set)"));
        ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - 84.0f));
        if (launcher_button(tr("Edit"), ImVec2(84, 30))) {
            // Refills the draft on each Edit, so text left from a cancelled edit does not come
            // back.
            std::snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password_text);
            s_pw_editing = true;
        }
    }
}

void battery_row(LauncherModel* m, const LauncherTheme& t) {
    const char* path = m->sram_path;
    // A path alone is not enough: until the file opens, the row says "no save yet" and Clear is
    // disabled.
    const bool present = has_text(path) && lm_file_opens(path);
    char name[128] = "";
    if (present) {
        const char* slash = std::strrchr(path, '/');
        std::snprintf(name, sizeof name, "%s", slash ? slash + 1 : path);
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ruv(t.text_muted), "%s", tr("Save"));
    ImGui::SameLine(76.0f);
    // Room for the name beside the two 84-wide buttons: 400 units with gaps of 8 and 12 leave 212.
    const float room = ImGui::GetContentRegionAvail().x - 168.0f - small_gap(t) - t.gap;
    if (!present) {
        ImGui::TextColored(ruv(t.text_muted), "%s", tr("no save yet"));
    } else {
        std::string shown = name;
        // The ellipsis is measured along with the text, so the shortened name still fits once it
        // is added. A name that fits whole is left alone, and with no positive room nothing is
        // trimmed.
        while (room > 0.0f && !shown.empty() && ImGui::CalcTextSize((shown + "…").c_str()).x > room &&
               ImGui::CalcTextSize(name).x > room)
            shown.pop_back();
        if (room > 0.0f && ImGui::CalcTextSize(name).x > room) shown += "…";
        ImGui::TextUnformatted(shown.c_str());
    }
    ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - 168.0f - small_gap(t)));
    if (launcher_button(tr("Import"), ImVec2(84, 30)))
        ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char* p) {
            if (p) launcher_model_import_sram(m, p);
        });
    ImGui::SameLine(0.0f, small_gap(t));
    ImGui::BeginDisabled(!present);
    if (launcher_button(tr("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
    ImGui::EndDisabled();
}

}  // namespace

// Bit 15 is masked off first, so 0x8003 counts as 2 and the result stays within 0 to 15.
int32_t memcard_used_blocks(uint16_t mask) {
    return __builtin_popcount(static_cast<unsigned>(mask & 0x7FFFu));
}

void memcard_card_name(const char* path, int slot, char* out, size_t size) {
    const char* p = path ? path : "";
    const char* slash = std::strrchr(p, '/');
    const char* back = std::strrchr(p, '\\');
    // The separator nearer the end wins, so a path mixing both kinds, such as C:\cards/a.mcd,
    // gives a.mcd.
    const char* sep = slash > back ? slash : back;
    const char* name = sep ? sep + 1 : p;
    if (*name) std::snprintf(out, size, "%s", name);
    else std::snprintf(out, size, "%s %d", tr("Memory Card"), slot + 1);
}

// Two is the default: without a model or profile, and for a count other than 1, the grid shows
// both slots.
int32_t memcard_slot_count(const LauncherModel* m) {
    const int32_t n = m && m->profile ? m->profile->card_tab_count : 2;
    return n == 1 ? 1 : 2;
}

// Counts how many tiles fit and reports the tile width through tile_width, which may be null.
int32_t memcard_grid_columns(float width, float gap, int32_t tiles, float* tile_width) {
    float tile = 300.0f;
    auto columns = [&]() {
        // n tiles need n widths and n - 1 gaps, so one gap is added to the available width before
        // dividing. A width of 920 with gaps of 10 gives 930 / 310 = 3, cut to 2 when there are
        // two tiles. The floor of 1 lets callers take k % columns.
        const int32_t c = static_cast<int32_t>((width + gap) / (tile + gap));
        return std::clamp(c, 1, std::max(1, tiles));
    };
    int32_t c = columns();
    if (c == 1) {
        // A single column narrower than 300 shrinks its tile to fit: a width of 280 gives a
        // 280-wide tile.
        tile = std::min(width, 300.0f);
        c = columns();
    }
    if (tile_width) *tile_width = tile;
    return c;
}

// Draws fifteen squares, with bit 0 leftmost, and then reserves their area, because draw-list
// shapes do not move the layout cursor.
void memcard_block_strip(const LauncherTheme& t, uint16_t mask) {
    // Fourteen gaps of 4 make the 56. With 206 units the squares are (206 - 56) / 15 = 10 wide,
    // and from 326 units on they stay at 18.
    const float d = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56.0f) / 15.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Draw-list colours ignore the style alpha, so it is passed on by hand; without it the strip
    // of a disabled card would not fade.
    const float alpha = ImGui::GetStyle().Alpha;
    for (int i = 0; i < 15; ++i) {
        const ImVec2 a(p.x + static_cast<float>(i) * (d + 4.0f), p.y), b(a.x + d, a.y + d);
        dl->AddRectFilled(a, b, ruv_u32((mask >> i) & 1u ? t.accent : t.control, alpha), 3.0f);
        dl->AddRect(a, b, ruv_u32(t.border, alpha), 3.0f, 0, 1.0f);
    }
    ImGui::Dummy(ImVec2(std::max(1.0f, 15.0f * d + 56.0f), std::max(1.0f, d)));
}

// Draws both buttons for one slot. The callbacks copy the slot number and the model pointer, so
// the model must outlive the pick.
void memcard_browse_new(LauncherModel* m, const LauncherTheme& t, int slot, float width, float height) {
    if (launcher_button(tr("Browse"), ImVec2(width, height))) {
        // Opened where the slot's card is.
        PickRequest r;
        r.title = "Select memory card image";
        r.patterns = {"*.mcd", "*.mcr", "*.mc"};
        r.filter_label = "PS1 memory card (.mcd .mcr .mc)";
        r.start_path = m->settings.MemcardPath[slot];
        r.on_done = [m, slot](const char* p) {
            if (p && launcher_pick_path_fits(m, p, sizeof m->settings.MemcardPath[0]))
                launcher_model_set_memcard_path(m, slot, p);
        };
        ui_pick(m, std::move(r));
    }
    ImGui::SameLine(0.0f, small_gap(t));
    if (launcher_button(tr("New"), ImVec2(width, height))) {
        PickRequest r;
        // Save lets the user name a file that does not exist yet; the request for Browse keeps the
        // default Open kind.
        r.kind = PickKind::Save;
        r.title = "Create new memory card";
        r.patterns = {"*.mcd", "*.mcr", "*.mc"};
        r.filter_label = "PS1 memory card (.mcd)";
        r.on_done = [m, slot](const char* p) { new_card(m, slot, p); };
        ui_pick(m, std::move(r));
    }
}

// The compact tile: picture with switch, name and count beside it, then the strip and the buttons
// below. The parts are placed from the tile's top-left corner, so the picture height h decides
// where the lower half starts.
void draw_memcard_slot(LauncherModel* m, const LauncherTheme& t, int slot) {
    ImGui::PushID(slot);
    const bool tall = g_save_fill_h != 0;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    float h = 108.0f;
    if (tall) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // The picture may take half the width at the blank's 37:41 shape, and leaves 110 units of
        // height for the rest. A 300 by 300 area allows 166 by width and 190 by height, so 166 is
        // used; the result stays within 92 to 200.
        h = std::clamp(std::min(avail.x * 0.5f * 41.0f / 37.0f, avail.y - 110.0f), 92.0f, 200.0f);
    }
    card_picture(h, false);
    const float pic_right = ImGui::GetItemRectMax().x;
    ImGui::SetCursorScreenPos(ImVec2(pic_right + 14.0f, top.y));
    enabled_box(m, slot);
    ImGui::SetCursorScreenPos(ImVec2(pic_right + 14.0f, top.y + ImGui::GetFrameHeight() + 10.0f));
    card_name_text(m, t, slot);
    ImGui::SetCursorScreenPos(
        ImVec2(pic_right + 14.0f, top.y + ImGui::GetFrameHeight() + 10.0f + ImGui::GetTextLineHeight() + 6.0f));
    used_text(m, t, slot);
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + h + 14.0f));
    const bool dim = !enabled(m, slot);
    if (dim) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
    memcard_block_strip(t, mask_of(m, slot));
    // In a tall tile the spacer takes up the free height minus the 32 of the buttons, which puts
    // them at the bottom edge.
    ImGui::Dummy(ImVec2(0, tall ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f) : 16.0f));
    const float w = (ImGui::GetContentRegionAvail().x - small_gap(t)) / 2.0f;
    memcard_browse_new(m, t, slot, std::max(1.0f, w), 32.0f);
    if (dim) ImGui::PopStyleVar();
    ImGui::PopID();
}

// Either password source brings up the password row. A game can have both rows, one or neither.
void draw_save_row(LauncherModel* m, const LauncherTheme& t) {
    if (has_text(m->password_file) || has_text(m->password_save)) {
        password_row(m, t);
        if (!m->has_sram) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (m->has_sram) battery_row(m, t);
}

extern "C" {

// Card profiles have the page whatever has_sram says; the others need a battery save, and password
// support alone does not make it available.
int32_t avail_save(const LauncherModel* m) {
    if (!m || !m->profile) return 0;
    if (memory_cards(m)) return 1;
    return m->has_sram ? 1 : 0;
}

// The theme is dereferenced at once and must not be null.
void panel_save_draw(LauncherModel* m, const LauncherTheme* theme) {
    const LauncherTheme& t = *theme;
    if (!memory_cards(m)) {
        ImGui::BeginChild("save", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
        eyebrow_tracked(tr("SAVES"));
        draw_save_row(m, t);
        ImGui::EndChild();
        return;
    }
    const int32_t tabs = launcher_model_card_tabs(m);
    if (tabs > 0) tab_layout(m, t, tabs);
    else grid_layout(m, t);
}

}  // extern "C"
