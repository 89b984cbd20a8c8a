/*
 * Draws the launcher's game panel and keeps the pictures it shows. draw_game_panel opens the child
 * window and picks the disc or the cartridge layout; both first work out how much height is left
 * for a cover, then stack verdict, file choice, requirements and save row beneath it. The cover
 * gallery is rebuilt only when the disc serial changes, while the downloaded cover lives apart in
 * g_boxart and is swapped by cover_show. State that must outlive a frame sits in the globals at
 * the top, since the panel is redrawn from nothing each time. Textures go through three
 * replaceable functions, and launcher_pages_close gives them back at the end.
 */
#include "launcher/pages/game_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/builtin_picker.h"
#include "launcher/pages/launcher_artwork.h"
#include "launcher/pages/pick_request.h"
#include "launcher/pages/saves_page.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/platform/cover_job.h"
#include "launcher/platform/game_icon.h"
#include "launcher/platform/launcher_asset.h"
#include "launcher/shell/launcher_dashboard.h"
#include "launcher/shell/launcher_widgets.h"

namespace fs = std::filesystem;

// Owns its textures, so they must go through artwork_clear before the cache is reset. `index`
// counts in `textures`, not in `files`, because unreadable or oversized pictures are left out of
// the former.
LauncherArtworkCache g_artwork;
LauncherTexture g_boxart{};
// A picture whose id is 0 is not drawn; draw_verdict_block then falls back to a drawn mark or an
// empty space.
LauncherTexture g_verdict_ok{}, g_verdict_warn{}, g_verdict_bad{}, g_verdict_none{};
// -1 until the first poll has looked for the download tool, then 0 or 1 for the rest of the run.
int32_t g_cover_tool = -1;
char g_cover_line[200] = "";
// A moment on ImGui's clock, in seconds, from which draw_cover_strip stops showing the line.
double g_cover_line_until = 0.0;
char g_cover_path[1024] = "";
// 0 when no save icon was found, else the memory card's number, 1 or 2. g_icon_save_px is worth
// reading only when this is not 0.
int32_t g_icon_save_card = 0;
// One 16 x 16 picture at four bytes a pixel: 16 x 16 x 4 = 1024.
uint8_t g_icon_save_px[1024];
// draw_verdict_block sets the flag together with the note's top and bottom, which are screen
// coordinates of that frame.
bool g_disc_note_reveal = false;
float g_disc_note_top = 0.0f, g_disc_note_bottom = 0.0f;

namespace {

constexpr RuvColor kRefusedRed{0.945f, 0.322f, 0.322f, 1.0f};
// A limit in pixels over the whole gallery, 33,554,432 of them or 128 MiB at four bytes each.
// Eight covers of 2048 x 2048 fill it exactly.
constexpr uint64_t kGalleryPixelBudget = 0x2000000;
constexpr float kCoverMax = 368.0f;
// With less height than this the layouts draw no cover at all instead of a tiny one.
constexpr float kCoverMin = 96.0f;
// The corner buttons (30 wide, 30 in from the panel's right edge) and a gap.
constexpr float kCornerColumn = 38.0f;
constexpr double kLineSeconds = 8.0;

// These three belong together: a texture made by one set of functions is later handed to whichever
// free function is set then.
LauncherTextureLoadFn s_load = launcher_texture_load;
LauncherTextureFromRgbaFn s_from_rgba = launcher_texture_from_rgba;
LauncherTextureFreeFn s_free = launcher_texture_free;
// Rises only when a refresh really reads the folder, so it shows whether the serial key spared a
// scan.
int32_t s_artwork_scans = 0;

const char* tr(const char* text) {
    return launcher_i18n_text(text);
}

bool has_text(const char* s) {
    return s && *s;
}

const char* noun_of(const LauncherModel* m) {
    return has_text(m->media_noun) ? m->media_noun : "ROM";
}

// Null means the game names no BIOS file, and then no requirement is shown and no height is
// reserved for one.
const char* bios_name(const LauncherModel* m) {
    return m->info && has_text(m->info->bios_file_name) ? m->info->bios_file_name : nullptr;
}

// Asked both by the block that draws the offer and by game_page_cover_reserve, so that the two
// agree on when it takes up room.
bool msu1_offer_shown(const LauncherModel* m) {
    return m->offers_msu1 && m->msu1_prompt_pending && !m->msu1_prompt_done;
}

bool save_row_shown(const LauncherModel* m) {
    return m->has_sram || has_text(m->password_file) || has_text(m->password_save);
}

// Gives 0 without an ImGui context, because text can't be measured then.
float wrapped_height(const char* text, float width) {
    if (!ImGui::GetCurrentContext()) return 0.0f;
    return ImGui::CalcTextSize(text, nullptr, false, width).y;
}

// The wrap position is an x inside the window, not a width, hence the cursor's x is added to it.
void wrapped(const RuvColor& colour, const char* text, float width) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(ruv(colour), "%s", text);
    ImGui::PopTextWrapPos();
}

void gap(float h) {
    ImGui::Dummy(ImVec2(0.0f, h));
}

// ---- Cover gallery ----

fs::path artwork_folder(const LauncherModel* m) {
    if (m->info && has_text(m->info->artwork_folder)) return fs::path(m->info->artwork_folder);
    fs::path base = fs::path(asset("")).lexically_normal();
    // lexically_normal keeps a trailing separator, which leaves the path without a file name;
    // parent_path then removes just that separator, turning "/opt/app/" into "/opt/app".
    if (!base.empty() && !base.has_filename()) base = base.parent_path();
    return base / "artwork";
}

// The textures are freed first, since resetting the cache drops their ids. The reset also forgets
// the key, the index and the open flag, so an enlarged cover closes when the disc changes.
void artwork_clear() {
    for (LauncherTexture& t : g_artwork.textures) s_free(&t);
    g_artwork = LauncherArtworkCache{};
}

void draw_gallery_modal() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The flag and ImGui's popup state are separate. This line opens the popup again if the flag
    // is set while the popup is not, and the window's own close box clears the flag through the
    // pointer passed below.
    if (g_artwork.open && !ImGui::IsPopupOpen("Cover gallery")) ImGui::OpenPopup("Cover gallery");
    ImGui::SetNextWindowSize(ImVec2(display.x * 0.8f, display.y * 0.85f), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal("Cover gallery", &g_artwork.open, ImGuiWindowFlags_NoSavedSettings)) return;
    const LauncherTexture* shown = !g_artwork.textures.empty() ? &g_artwork.textures[g_artwork.index] : &g_boxart;
    const float w = ImGui::GetContentRegionAvail().x;
    // Two rows are held back so that the Close button stays inside the window; the floor of 1
    // covers a very low window.
    const float h = std::max(1.0f, ImGui::GetContentRegionAvail().y - 2.0f * ImGui::GetFrameHeightWithSpacing());
    image_fit_centered(*shown, w, h, w);
    if (launcher_button(tr("Close"))) {
        g_artwork.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_cover_gallery(LauncherModel* m, float cover_h, float width) {
    // Cheap on each frame, as it returns at once while the serial is unchanged.
    game_page_artwork_refresh(m);
    const LauncherTexture* shown = nullptr;
    // Gallery pictures win over the downloaded cover, which shows only when the gallery is empty.
    if (!g_artwork.textures.empty()) shown = &g_artwork.textures[std::min(g_artwork.index, g_artwork.textures.size() - 1)];
    else if (g_boxart.id != 0) shown = &g_boxart;
    if (!shown) {
        hero_boxart_centered(LauncherTexture{}, cover_h, width);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextDisabled("%s", tr("No readable cover images in this folder."));
        ImGui::PopTextWrapPos();
        return;
    }
    const size_t count = g_artwork.textures.size();
    const bool several = count > 1;
    // Room for an arrow on both sides, taken only when there is something to page through.
    const float margin = several ? ImGui::GetFrameHeight() + 4.0f : 0.0f;
    const float room = std::max(1.0f, width - 2.0f * margin);
    float w = cover_h, h = cover_h;
    if (shown->width > 0 && shown->height > 0) {
        // The smaller ratio wins, so the whole picture fits and keeps its shape. A 1000 x 500
        // picture in a slot 300 high and 400 wide gets min(0.6, 0.4) = 0.4, so it is drawn 400 x
        // 200 and starts 50 below the slot's top.
        const float k = std::min(cover_h / static_cast<float>(shown->height), room / static_cast<float>(shown->width));
        w = static_cast<float>(shown->width) * k;
        h = static_cast<float>(shown->height) * k;
    }
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ImVec2 img(top.x + (width - w) * 0.5f, top.y + (cover_h - h) * 0.5f);
    ImGui::SetCursorScreenPos(img);
    // ImGui asserts on an invisible button of zero size, so both sides are at least 1. The button
    // takes the click and the picture is painted over the same rectangle afterwards.
    if (ImGui::InvisibleButton("##cover_image", ImVec2(std::max(1.0f, w), std::max(1.0f, h)))) {
        g_artwork.open = true;
        ImGui::OpenPopup("Cover gallery");
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Click to enlarge"));
    ImGui::GetWindowDrawList()->AddImageRounded(ImTextureRef(static_cast<ImTextureID>(shown->id)), img,
                                                ImVec2(img.x + w, img.y + h), ImVec2(0, 0), ImVec2(1, 1),
                                                IM_COL32_WHITE, 4.0f);
    if (several) {
        const float arrow_y = top.y + cover_h * 0.5f - ImGui::GetFrameHeight() * 0.5f;
        ImGui::SetCursorScreenPos(ImVec2(top.x, arrow_y));
        // Adding count - 1 steps back without going below zero in an unsigned index: with three
        // pictures, index 0 gives (0 + 2) % 3 = 2.
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) g_artwork.index = (g_artwork.index + count - 1) % count;
        ImGui::SetCursorScreenPos(ImVec2(top.x + width - ImGui::GetFrameHeight(), arrow_y));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) g_artwork.index = (g_artwork.index + 1) % count;
    }
    // The cursor goes to the end of the full slot, not of the picture, so the rows below keep
    // their place while paging between covers of different shapes.
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + cover_h));
    if (several) {
        char counter[32];
        std::snprintf(counter, sizeof counter, "%u / %u", static_cast<unsigned>(g_artwork.index + 1),
                      static_cast<unsigned>(count));
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - ImGui::CalcTextSize(counter).x) * 0.5f);
        ImGui::TextDisabled("%s", counter);
    }
    // Popup ids depend on the current window and id stack, so the modal is begun at the same level
    // where OpenPopup was called.
    draw_gallery_modal();
}

// ---- Cover download and desktop icon ----

void draw_cover_strip(const LauncherTheme& t, ImVec2 area_min, float width, float bottom) {
    // The line is painted over the cover's lower edge through the draw list and takes no layout
    // space, so the panel does not jump when it appears or runs out.
    if (!g_cover_line[0] || ImGui::GetTime() >= g_cover_line_until) return;
    const float wrap = std::max(1.0f, width - 24.0f);
    // The text is measured with the same wrap width it is drawn with. The 24 and 16 are twice the
    // 12 and 8 pixel margins used below.
    const float h = ImGui::CalcTextSize(g_cover_line, nullptr, false, wrap).y + 16.0f;
    const ImVec2 a(area_min.x, bottom - h), b(area_min.x + width, bottom);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, ruv_u32(t.surface, 0.92f), 4.0f);
    dl->AddRect(a, b, ruv_u32(t.border), 4.0f, 0, 1.0f);
    dl->AddText(nullptr, 0.0f, ImVec2(a.x + 12.0f, a.y + 8.0f), ruv_u32(t.text), g_cover_line, nullptr, wrap);
}

void poll_cover_job(LauncherModel* m) {
    if (g_cover_tool == -1) g_cover_tool = launcher_cover_tool_available() ? 1 : 0;
    const int32_t state = launcher_cover_job_poll(nullptr);
    // The rest runs only on a frame in which a finished job is reported; on other frames the poll
    // changes neither the picture nor the line.
    if (!launcher_cover_job_take_finished()) return;
    if (state == LAUNCHER_COVER_SAVED) cover_show(m);
    game_page_set_cover_line(launcher_cover_state_text(state));
}

void fetch_cover(LauncherModel* m) {
    char serials[2][16];
    const int32_t n = cover_serials(m, serials);
    // Without a serial there is nothing to look a cover up by, so the user gets a line and no job
    // is started.
    if (n == 0) {
        game_page_set_cover_line(launcher_cover_state_text(LAUNCHER_COVER_NO_SERIAL));
        return;
    }
    const char* list[2] = {serials[0], serials[1]};
    // The job writes to g_cover_path. cover_show fills that path even when no cover exists yet, so
    // it has to run before the first fetch.
    if (launcher_cover_job_start(list, n, g_cover_path, nullptr, nullptr))
        game_page_set_cover_line(launcher_cover_state_text(LAUNCHER_COVER_RUNNING));
}

void find_save_icon(LauncherModel* m) {
    // Cleared before the search so that an icon found for an earlier disc is not offered for this
    // one.
    g_icon_save_card = 0;
    char serials[2][16];
    const int32_t n = cover_serials(m, serials);
    if (n == 0) return;
    const char* list[2] = {serials[0], serials[1]};
    for (int32_t card = 0; card < 2 && g_icon_save_card == 0; ++card) {
        const char* path = m->settings.MemcardPath[card];
        // Cards without a path are skipped, and the first card with an icon for one of the serials
        // ends the loop. Card index 1 is stored as 2, since 0 means none.
        if (path[0] && launcher_icon_from_memcard(path, list, n, g_icon_save_px, nullptr)) g_icon_save_card = card + 1;
    }
}

void icon_from_cover(const LauncherModel* m) {
    int32_t w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(g_cover_path, &w, &h);
    // A failed load leaves nothing to free; on success the pixels belong to this function and are
    // released after the icon has been written.
    if (!px) {
        game_page_set_cover_line(launcher_cover_state_text(LAUNCHER_COVER_NOT_A_PICTURE));
        return;
    }
    icon_write(m, px, w, h, false);
    launcher_image_free(px);
}

void draw_icon_menu(const LauncherModel* m, const LauncherTheme& t) {
    if (!ImGui::BeginPopup("##desk_icon_menu")) return;
    // Looked up on each frame the menu is open, so the entry becomes available as soon as a
    // download has put a good file in place.
    const bool cover = launcher_cover_check_file(g_cover_path, nullptr, nullptr) != 0;
    if (ImGui::Selectable(tr("Icon from the cover"), false, cover ? 0 : ImGuiSelectableFlags_Disabled)) icon_from_cover(m);
    if (g_icon_save_card != 0) {
        char label[96];
        std::snprintf(label, sizeof label, "%s (%s %d)", tr("Icon from the game's save"), tr("Card"), g_icon_save_card);
        // The save icon is tiny pixel art, hence the fixed 16 x 16 size and the true flag, where
        // the cover passes false.
        if (ImGui::Selectable(label)) icon_write(m, g_icon_save_px, 16, 16, true);
    }
    ImGui::Separator();
    ImGui::TextColored(ruv(t.text_muted), "%s",
                       cover ? tr("The files are launcher-icon.ico and launcher-icon.png in the game folder.\n"
                                  "Name launcher-icon.png on the Icon= line of your shortcut's .desktop file.")
                             : tr("Fetch the cover first, or save in the game\nto have its save icon here."));
    ImGui::EndPopup();
}

void draw_corner_buttons(LauncherModel* m, const LauncherTheme& t) {
    // The buttons are placed by screen position on top of the layout, so the cursor is put back at
    // the end and the verdict block starts where it would have without them.
    const ImVec2 keep = ImGui::GetCursorPos();
    const ImVec2 win = ImGui::GetWindowPos();
    const float right = win.x + ImGui::GetWindowContentRegionMax().x;
    const float top = win.y + ImGui::GetWindowContentRegionMin().y;
    const int32_t state = launcher_cover_job_poll(nullptr);
    ImGui::SetCursorScreenPos(ImVec2(right - 30.0f, top));
    // Disabled while a download runs, so a second click can't start another job, and also when no
    // download tool was found.
    if (corner_button("##cover_fetch", state != LAUNCHER_COVER_RUNNING && g_cover_tool == 1, 0, t)) fetch_cover(m);
    // A disabled button normally reports no hover. The extra flag lets the tooltip say why it
    // can't be used.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort | ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", g_cover_tool == 1
                                    ? tr("Downloads this game's cover from the GameTDB cover archive\n"
                                         "and saves it in the game folder as launcher-cover.jpg.\n"
                                         "A second click fetches it again.")
                                    : launcher_cover_state_text(LAUNCHER_COVER_NO_TOOL));
    ImGui::SetCursorScreenPos(ImVec2(right - 30.0f, top + 36.0f));
    if (corner_button("##desk_icon", true, 1, t)) {
        // The cards are searched on the click and not on each frame, and before the menu opens,
        // which then reads g_icon_save_card.
        find_save_icon(m);
        ImGui::OpenPopup("##desk_icon_menu");
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
        ImGui::SetTooltip("%s", tr("Makes a desktop icon file for this game, from its cover\n"
                                   "or from the icon of its save on a memory card."));
    draw_icon_menu(m, t);
    ImGui::SetCursorPos(keep);
}

// ---- Disc choice, file choice and the rest ----

void disc_combo(LauncherModel* m, float width) {
    const int32_t n = launcher_model_disc_count(m);
    const int32_t sel = launcher_model_disc_selected(m);
    char preview[64];
    // No selection is a negative index, which must not reach the label lookup; the preview stays
    // empty then.
    std::snprintf(preview, sizeof preview, "%s", sel >= 0 ? launcher_model_disc_label(m, sel) : "");
    ImGui::SetNextItemWidth(width);
    if (!ImGui::BeginCombo("##disc_selection", preview)) return;
    for (int32_t i = 0; i < n; ++i) {
        char label[64];
        // The hidden "##disc" suffix with the index keeps ImGui ids apart when two discs carry the
        // same label.
        std::snprintf(label, sizeof label, "%s##disc%d", launcher_model_disc_label(m, i), i);
        if (ImGui::Selectable(label, i == sel)) launcher_model_select_disc(m, i);
        if (i == sel) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
}

void draw_disc_to_boot(LauncherModel* m, const LauncherTheme& t, float width) {
    gap(10.0f);
    const float h = ImGui::GetFrameHeight() + 16.0f;
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, ImVec2(a.x + width, a.y + h), ruv_u32(t.surface_raised), ImGui::GetStyle().FrameRounding);
    dl->AddRect(a, ImVec2(a.x + width, a.y + h), ruv_u32(t.border), ImGui::GetStyle().FrameRounding);
    ImGui::SetCursorScreenPos(ImVec2(a.x + 12.0f, a.y + 8.0f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ruv(t.text_muted), "%s", tr("Disc to boot"));
    ImGui::SameLine(0.0f, 12.0f);
    // What is left of the box after the caption, less the 12 pixel right margin: in a box 300 wide
    // with the cursor 100 in, the combo gets 188.
    disc_combo(m, std::max(1.0f, a.x + width - ImGui::GetCursorScreenPos().x - 12.0f));
    ImGui::SetCursorScreenPos(ImVec2(a.x, a.y + h));
    // Moving the cursor alone does not extend the window's content; an item, even one of no
    // height, makes the box count towards the panel's size.
    ImGui::Dummy(ImVec2(width, 0.0f));
}

void draw_file_choice(LauncherModel* m, const LauncherTheme& t, float width) {
    gap(12.0f);
    // A locked disc can no longer be replaced in this run, so the explanation takes the place of
    // both file buttons.
    if (m->media_locked) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextDisabled("%s",
                            tr("This disc was chosen before the game started. To change it, quit and start again."));
        ImGui::PopTextWrapPos();
        return;
    }
    const char* noun = noun_of(m);
    const int32_t discs = launcher_model_disc_count(m);
    const int32_t number = launcher_model_disc_number(m, launcher_model_disc_selected(m));
    // The number appears only in a set of two or more discs and when the selected one has a
    // positive number. With the noun "Disc" and number 2 the button reads "Browse For Disc 2".
    const bool numbered = discs >= 2 && number > 0;
    char label[48], title[96];
    if (numbered) {
        std::snprintf(label, sizeof label, "%s %s %d", tr("Browse For"), noun, number);
        std::snprintf(title, sizeof title, "Select %s %d", noun, number);
    } else {
        std::snprintf(label, sizeof label, "%s %s", tr("Browse For"), noun);
        std::snprintf(title, sizeof title, "Select %s", noun);
    }
    const char* const* patterns;
    int32_t count;
    const char* filter;
    launcher_media_filter(m, &patterns, &count, &filter);
    char id[64];
    std::snprintf(id, sizeof id, "%s##browse_media", label);
    if (launcher_button(id, ImVec2(width, 34.0f))) request_rom_picker(m, title, patterns, count, filter, false);
    const bool available = launcher_desktop_picker_available();
    // The built-in picker is a fallback: it is offered when no desktop picker exists or when one
    // failed to run.
    if (!g_native_picker_failed && available) return;
    wrapped(t.text_muted,
            g_native_picker_failed ? tr("The desktop file picker could not run.")
                                   : tr("No desktop file picker (zenity/kdialog) found."),
            width);
    char builtin[64];
    std::snprintf(builtin, sizeof builtin, "%s %s%s", tr("Browse For"), noun, tr(" (built-in)"));
    std::snprintf(id, sizeof id, "%s##browse_builtin", builtin);
    if (launcher_button(id, ImVec2(width, 28.0f))) {
        std::snprintf(title, sizeof title, "Select %s", noun);
        PickRequest r = rom_pick_request(m, title, patterns, count, filter, false);
        // The callback is set before the request is moved into the picker, because `r` must not be
        // used after that.
        r.on_done = rom_pick_callback(m);
        open_builtin_picker(m, std::move(r));
    }
}

void draw_requirements(LauncherModel* m, const LauncherTheme& t, float width) {
    const char* bios = bios_name(m);
    // Two conditions, as a game may name no BIOS at all. The status line further down is
    // independent and can appear without this block.
    if (bios && launcher_model_bios_missing(m)) {
        gap(10.0f);
        char line[160];
        std::snprintf(line, sizeof line, "%s %s", bios, tr("required"));
        wrapped(t.warning, line, width);
        if (m->bios_status_text[0]) wrapped(t.text_muted, m->bios_status_text, width);
        wrapped(t.text_muted, tr("Select it in Settings > System."), width);
    }
    if (m->status_line[0]) wrapped(t.warning, m->status_line, width);
}

void draw_msu1_offer(LauncherModel* m, const LauncherTheme& t) {
    if (!msu1_offer_shown(m)) return;
    gap(10.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ruv(t.surface_raised));
    ImGui::PushStyleColor(ImGuiCol_Border, ruv(t.warning));
    // Height 0 with AutoResizeY makes the box grow with its text, so a longer translation still
    // fits.
    ImGui::BeginChild("msu1_patch_block", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    ImGui::TextColored(ruv(t.warning), "%s", tr("MSU-1 patch available"));
    const char* prompt = tr("An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is "
                            "never modified)?");
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ruv(t.text_muted), "%s", prompt);
    ImGui::PopTextWrapPos();
    gap(8.0f);
    if (launcher_button(tr("Patch ROM"), ImVec2(-1, 32))) launcher_model_apply_msu1_patch(m);
    ImGui::Spacing();
    if (launcher_button(tr("Skip (Play Unpatched)"), ImVec2(-1, 32))) launcher_model_skip_msu1_patch(m);
    ImGui::EndChild();
    // Matches the two colours pushed above; a different count would upset the style stack for the
    // rest of the frame.
    ImGui::PopStyleColor(2);
}

void draw_save_row_block(LauncherModel* m, const LauncherTheme& t, float width) {
    if (!save_row_shown(m)) return;
    gap(8.0f);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(a, ImVec2(a.x + width, a.y), ruv_u32(t.border));
    gap(6.0f);
    draw_save_row(m, t);
}

void meta_table(const LauncherModel* m, const LauncherTheme& t, bool with_region) {
    if (!ImGui::BeginTable("meta", 2)) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    // The cartridge layout asks for the region here. The disc layout passes false, since its
    // checklist already has a region row.
    if (with_region && has_text(m->region_text)) kv_row("Region", m->region_text, t, false, false, nullptr);
    kv_row("File", m->media_file_name, t, false, false, nullptr);
    ImGui::EndTable();
}

float cover_height(const LauncherModel* m) {
    const float pad = ImGui::GetStyle().WindowPadding.y;
    // The cover gets what is left over. With 700 visible, 8 of padding and a reserve of 464 that
    // is 700 - 16 - 464 = 220; with 550 visible it is 70, below kCoverMin, and no cover is drawn.
    // The result can be negative, so callers compare it before use.
    const float left = g_game_visible_h - 2.0f * pad - game_page_cover_reserve(m);
    return std::min(left, kCoverMax);
}

void disc_layout(LauncherModel* m, const LauncherTheme& t, float width) {
    const bool tabbed = launcher_model_dashboard_tabbed(m) != 0;
    const float cover_h = cover_height(m);
    // Polled before the cover is drawn: cover_show frees the old g_boxart, whose id would
    // otherwise already be in this window's draw list.
    if (tabbed) poll_cover_job(m);
    if (cover_h >= kCoverMin) {
        const ImVec2 area = ImGui::GetCursorScreenPos();
        draw_cover_gallery(m, cover_h, width);
        // Comes after the gallery because later draw calls paint on top.
        if (tabbed) draw_cover_strip(t, area, width, area.y + cover_h);
        gap(10.0f);
    }
    if (tabbed) draw_corner_buttons(m, t);
    // Without the cover the corner buttons stand beside the verdict: its
    // marks keep clear of them.
    const bool beside_buttons = tabbed && cover_h < kCoverMin;
    // Exactly one of the two disc selectors is used: without tabs the combo inside the verdict
    // block, with tabs the framed one drawn further down.
    draw_verdict_block(m, t, beside_buttons ? width - kCornerColumn : width, !tabbed, true);
    gap(10.0f);
    meta_table(m, t, false);
    draw_file_choice(m, t, width);
    if (!m->media_locked && tabbed && launcher_model_disc_count(m) > 1) draw_disc_to_boot(m, t, width);
    draw_requirements(m, t, width);
    draw_save_row_block(m, t, width);
}

void cartridge_layout(LauncherModel* m, const LauncherTheme& t, float width) {
    const float cover_h = cover_height(m);
    if (cover_h >= kCoverMin) {
        hero_boxart_centered(g_boxart, cover_h, width);
        gap(10.0f);
    }
    const bool ok = launcher_model_rom_verified(m) != 0;
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    const float line = ImGui::GetTextLineHeight();
    const float total = line + ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize(headline).x;
    // Mark and headline are centred as one unit, counting the mark as one text line wide. A
    // headline wider than the panel starts at the left edge instead of at a negative offset.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - total) * 0.5f));
    state_mark(ok, t, nullptr);
    ImGui::SameLine();
    ImGui::TextColored(ruv(ok ? t.good : t.warning), "%s", headline);
    if (m->media_message[0]) {
        gap(4.0f);
        wrapped(t.text_muted, m->media_message, width);
        if (ImGui::SmallButton(tr("Copy details"))) {
            char report[2048];
            launcher_model_rom_report(m, report, sizeof report);
            // The report is built only when the button is pressed, and ImGui copies the text, so
            // the local buffer may end with this block.
            ImGui::SetClipboardText(report);
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Copy this file's checksums and the required ROM"));
    }
    gap(10.0f);
    meta_table(m, t, true);
    draw_file_choice(m, t, width);
    draw_requirements(m, t, width);
    draw_msu1_offer(m, t);
    draw_save_row_block(m, t, width);
}

}  // namespace

// Null for a function restores the built-in one. Swap before textures are loaded, because those
// already held would be released by the new free function.
void launcher_pages_set_texture_loaders(LauncherTextureLoadFn load, LauncherTextureFromRgbaFn from_rgba,
                                        LauncherTextureFreeFn free_texture) {
    s_load = load ? load : launcher_texture_load;
    s_from_rgba = from_rgba ? from_rgba : launcher_texture_from_rgba;
    s_free = free_texture ? free_texture : launcher_texture_free;
}

LauncherTexture launcher_pages_texture_load(const char* path) {
    return s_load(path);
}

LauncherTexture launcher_pages_texture_from_rgba(const uint8_t* rgba, int32_t width, int32_t height) {
    return s_from_rgba(rgba, width, height);
}

void launcher_pages_texture_free(LauncherTexture* texture) {
    s_free(texture);
}

extern "C" void cover_show(LauncherModel* m) {
    // The folder and the file name are joined without a separator, so launcher_model_user_dir has
    // to end in one; icon_write relies on the same.
    std::snprintf(g_cover_path, sizeof g_cover_path, "%slauncher-cover.jpg", launcher_model_user_dir(m));
    if (!launcher_cover_check_file(g_cover_path, nullptr, nullptr)) return;
    LauncherTexture tex = launcher_pages_texture_load(g_cover_path);
    // The old cover is released only once the new one has loaded, so an unreadable file leaves the
    // current picture standing.
    if (tex.id == 0) return;
    launcher_pages_texture_free(&g_boxart);
    g_boxart = tex;
}

void game_page_set_cover_line(const char* text) {
    std::snprintf(g_cover_line, sizeof g_cover_line, "%s", text ? text : "");
    // Each new line restarts the eight seconds, and null makes the line empty, which hides the
    // strip. Without an ImGui context the clock counts as 0.
    g_cover_line_until = (ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0) + kLineSeconds;
}

int32_t game_page_artwork_scans(void) {
    return s_artwork_scans;
}

void icon_write(const LauncherModel* m, const unsigned char* rgba, int width, int height, bool pixel_art) {
    const std::string dir = launcher_model_user_dir(m);
    const bool ico = launcher_icon_write_ico((dir + "launcher-icon.ico").c_str(), rgba, width, height, pixel_art) != 0;
    launcher_icon_write_png((dir + "launcher-icon.png").c_str(), rgba, width, height, 256, pixel_art);
    char line[200];
    if (ico) std::snprintf(line, sizeof line, "%s %s", tr("Icon saved in the game folder:"), "launcher-icon.ico");
    else std::snprintf(line, sizeof line, "%s", tr("The icon could not be saved in the game folder."));
    game_page_set_cover_line(line);
}

void game_page_artwork_refresh(const LauncherModel* m) {
    const std::string key = m->disc_serial;
    if (key == g_artwork.key) return;
    artwork_clear();
    // Stored before the scan, so a serial with no usable picture is not searched for again on each
    // frame.
    g_artwork.key = key;
    g_artwork.files = launcher_artwork::scan(artwork_folder(m), key);
    ++s_artwork_scans;
    uint64_t total = 0;
    for (const fs::path& file : g_artwork.files) {
        LauncherTexture tex = s_load(file.string().c_str());
        if (tex.id == 0) continue;
        // Widened to 64 bits before multiplying, with negative sizes counted as 0, so the product
        // can't overflow or wrap.
        const uint64_t px = static_cast<uint64_t>(std::max(0, tex.width)) * static_cast<uint64_t>(std::max(0, tex.height));
        // Too big a picture is skipped but the loop goes on. With 30,000,000 pixels held, one of
        // 2048 x 2048 is freed again, while a later one of 1024 x 1024 still fits.
        if (total + px > kGalleryPixelBudget) {
            s_free(&tex);
            continue;
        }
        total += px;
        g_artwork.textures.push_back(tex);
    }
}

// Estimates the height of everything under the cover, in pixels. A block added to a layout needs
// its height added here under the same condition, or the cover takes that room and pushes the last
// rows out of view.
float game_page_cover_reserve(const LauncherModel* m) {
    const int32_t discs = launcher_model_disc_count(m);
    const bool tabbed = launcher_model_dashboard_tabbed(m) != 0;
    float r;
    // A tabbed profile with two discs and a save starts at 464 and gains 96, so 560 are kept free
    // before any warnings.
    if (m->is_disc_profile) r = discs >= 2 ? (tabbed ? 464.0f : 434.0f) : 372.0f;
    else r = discs >= 2 ? 260.0f : 198.0f;
    if (m->has_sram) r += 96.0f;
    if (has_text(m->password_file) || has_text(m->password_save)) r += 96.0f;
    if (bios_name(m) && launcher_model_bios_missing(m)) r += 110.0f;
    if (msu1_offer_shown(m)) r += 198.0f;
    // Room for the note and the built-in picker's button that draw_file_choice adds in this same
    // case.
    if (g_native_picker_failed || !launcher_desktop_picker_available()) r += 84.0f;
    const float width = ImGui::GetCurrentContext() ? ImGui::GetContentRegionAvail().x : 0.0f;
    if (m->status_line[0] && ImGui::GetCurrentContext())
        r += wrapped_height(m->status_line, width) + ImGui::GetStyle().ItemSpacing.y;
    // Only the cartridge layout prints this message; the extra 40 leaves space for the gap and the
    // copy button under it.
    if (!m->is_disc_profile && m->media_message[0] && ImGui::GetCurrentContext())
        r += wrapped_height(m->media_message, width) + 40.0f;
    return r;
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme& t, float width, bool show_disc_choice,
                        bool reveal_note) {
    const char* headline;
    const LauncherTexture* icon;
    RuvColor colour;
    // Tested before the status, so a status left from an earlier disc has no effect once no disc
    // is loaded.
    if (!m->media_loaded) {
        headline = "No disc selected", icon = &g_verdict_none, colour = t.text_muted;
    } else if (m->disc_status == 1) {
        headline = "Disc verified", icon = &g_verdict_ok, colour = t.good;
    } else if (m->disc_status == 2) {
        headline = "Disc verified (warnings)", icon = &g_verdict_warn, colour = t.warning;
    } else if (m->disc_status == 3) {
        headline = "Disc verification failed", icon = &g_verdict_bad, colour = kRefusedRed;
    } else {
        headline = "Disc not recognized", icon = &g_verdict_none, colour = t.warning;
    }
    headline = tr(headline);
    const float line = ImGui::GetTextLineHeight();
    const float icon_h = 1.35f * line;
    const bool textured = icon->id != 0 && icon->width > 0 && icon->height > 0;
    // The width follows the picture's own shape: a text line of 20 gives a height of 27, and a 64
    // x 32 icon is then 54 wide. Without a texture a square is assumed.
    const float icon_w = textured ? icon_h * static_cast<float>(icon->width) / static_cast<float>(icon->height) : icon_h;
    const float total = icon_w + 6.0f + ImGui::CalcTextSize(headline).x;
    const float x0 = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(x0 + std::max(0.0f, (width - total) * 0.5f));
    if (textured) ImGui::Image(ImTextureRef(static_cast<ImTextureID>(icon->id)), ImVec2(icon_w, icon_h));
    else if (m->media_loaded) state_mark(m->disc_status == 1, t, nullptr);
    else ImGui::Dummy(ImVec2(icon_h, icon_h));
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::TextColored(ruv(colour), "%s", headline);
    gap(8.0f);
    if (show_disc_choice && !m->media_locked && launcher_model_disc_count(m) > 1) {
        ImGui::TextColored(ruv(t.text_muted), "%s", tr("Disc Selection"));
        gap(4.0f);
        disc_combo(m, width);
        gap(10.0f);
    }
    if (ImGui::BeginTable("verdict_checklist", 3, 0, ImVec2(width, 0))) {
        // The column grows with the translated caption plus 18 pixels, but is never narrower than
        // 96.
        const float key_w = std::max(96.0f, ImGui::CalcTextSize(tr("ISO header")).x + 18.0f);
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_w);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
        // With no disc the rows stay in place with a dash, so the table keeps its shape until one
        // is chosen.
        if (!m->media_loaded) {
            for (const char* key : {"Serial", "Region", "ISO header"}) kv_row(key, "—", t, false, false, nullptr);
        } else {
            kv_row("Serial", m->disc_serial[0] ? m->disc_serial : "—", t, true, launcher_model_disc_serial_ok(m) != 0,
                   launcher_model_disc_serial_refused(m) ? &kRefusedRed : nullptr);
            const bool region = m->disc_region[0] != '\0';
            kv_row("Region", region ? m->disc_region : "—", t, true, region, nullptr);
            kv_row("ISO header", m->disc_identified ? tr("OK") : tr("Mismatch"), t, true, m->disc_identified != 0,
                   nullptr);
            if (launcher_model_disc_refused_by_setup(m)) {
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ImGui::TextColored(ruv(t.text_muted), "%s", tr("Disc image"));
                ImGui::TableSetColumnIndex(1);
                ImGui::TextWrapped("%s", tr("Not the image this kit was made from"));
                ImGui::TableSetColumnIndex(2);
                state_mark(false, t, &kRefusedRed);
            }
            // The track row matters only where netplay is available, and appears once there is a
            // track count or a host note to go with it.
            if (m->netplay_available && (m->disc_tracks > 0 || m->disc_host_note[0])) {
                char tracks[16];
                std::snprintf(tracks, sizeof tracks, "%d", m->disc_tracks);
                kv_row("Tracks", m->disc_tracks > 0 ? tracks : "—", t, true, m->disc_fp_ok != 0, nullptr);
            }
        }
        ImGui::EndTable();
    }
    char note[256];
    int32_t serial_problem = 0;
    launcher_model_disc_note(m, note, sizeof note, &serial_problem);
    // The model is asked about the reveal only if the caller wants it, as && stops early; a caller
    // passing false leaves that question unasked.
    const bool fresh = reveal_note && launcher_model_disc_note_reveal(m);
    if (!note[0]) return;
    gap(4.0f);
    // Taken before the text moves the cursor. The bottom comes from the item just drawn, so it
    // already includes the wrapped lines.
    const float top = ImGui::GetCursorScreenPos().y;
    wrapped(serial_problem ? kRefusedRed : t.warning, note, width);
    if (fresh) {
        g_disc_note_reveal = true;
        g_disc_note_top = top;
        g_disc_note_bottom = ImGui::GetItemRectMax().y;
    }
}

void draw_game_panel(LauncherModel* m, const LauncherTheme& t, bool fill_height) {
    // When filling the height the automatic sizing is left out, so a size of 0 means all the space
    // that remains; otherwise the panel is as tall as its content.
    const ImGuiChildFlags flags = ImGuiChildFlags_Borders | (fill_height ? 0 : ImGuiChildFlags_AutoResizeY);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ruv(t.surface));
    if (ImGui::BeginChild("game", ImVec2(0, 0), flags)) {
        const float width = ImGui::GetContentRegionAvail().x;
        if (m->is_disc_profile) disc_layout(m, t, width);
        else cartridge_layout(m, t, width);
    }
    // A child window must be ended whatever BeginChild returned, unlike the popups and tables
    // above, which end only after a successful begin.
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

extern "C" void panel_game_draw(LauncherModel* m, const LauncherTheme* t) {
    draw_game_panel(m, *t, g_game_fill_h != 0);
}

// The free function matching the loaded textures must still be set when this runs. The gallery
// goes through artwork_clear so that no stale ids stay in the cache.
void launcher_pages_close(void) {
    artwork_clear();
    start_from_thumbnails_clear();
    launcher_pages_texture_free(&g_boxart);
    for (LauncherTexture* x : {&g_verdict_ok, &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard})
        launcher_pages_texture_free(x);
}
