/*
 * Draws the ImGui cards for input hardware beyond a plain pad: light gun, mouse, gyro, voxel
 * camera, Transfer Pak and solar sensor. A card reads its values from the LauncherModel every
 * frame, lets a widget edit a local copy, and hands a change back through a launcher_model or
 * launcher_binds function instead of writing the settings itself. The pak picker, card, caption
 * and panel all go through pak_kind, which maps a port to its row in one small table. The solar
 * text fields keep their edit buffers and editing flags in statics, because an edit lasts over
 * many frames.
 */
#include "launcher/pages/controller/other_consoles.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/launcher_binds/console_rows.h"
#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/pick_request.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/platform/launcher_gamepads.h"
#include "launcher/shell/launcher_widgets.h"

LauncherTexture g_tpak{};
// Entry 0 is the picture for an empty slot or a cartridge that is not recognised; 1 to 4 follow
// the kind in the cartridge record.
LauncherTexture g_cart[5]{};

namespace {

// kind must equal the row's index in kPakKinds, since the picker uses it as a subscript. A null
// body means the port has nothing to show, which also keeps it out of the pak panel. pak_kind and
// the picker treat the choice as on or off, so a third row would need changes in both.
struct PakKind {
    int32_t kind;
    const char* label;
    void (*body)(LauncherModel*, const LauncherTheme&, int32_t);
};
const PakKind kPakKinds[] = {{0, "None", nullptr}, {1, "Transfer Pak", pak_body_transfer}};

const char* const kActionLabels[kLauncherCameraActions] = {
    "Look up", "Look down", "Look left",       "Look right",     "Roll left",  "Roll right",
    "Zoom in", "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// Display text only, matched by index with kActionLabels and the model's camera_text, so the order
// of the three must stay the same.
const char* const kPadDefaults[kLauncherCameraActions] = {
    "Right stick up", "Right stick down", "Right stick left", "Right stick right", "-", "-", "-", "-", "-", "-", "-",
    "-"};
const char* const kMouseRows[3] = {"Left click", "Right click", "Middle click"};

// Sized for 15 and 7 bytes of text plus the terminator; the input field is given these sizes and
// stops there.
char s_zip_buf[16];
char s_cc_buf[8];
bool s_zip_editing = false;
bool s_cc_editing = false;

const char* tr(const char* text) {
    return launcher_i18n_text(text);
}

void muted(const LauncherTheme& t, const char* text) {
    ImGui::TextColored(ruv(t.text_muted), "%s", text);
}

// The callers ignore the result and draw regardless, and they must call EndChild even when it is
// false, as ImGui requires for a child window. A null caption leaves the heading to the caller, as
// the light gun card does in its accent colour.
bool begin_card(const char* id, const char* caption) {
    const bool open = ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    if (caption) eyebrow_tracked(tr(caption));
    return open;
}

const PakKind& pak_kind(const LauncherModel* m, int32_t port) {
    return kPakKinds[launcher_model_tpak_enabled(m, port) ? 1 : 0];
}

// Views the model's storage for the port as a record without copying it, so both must keep the
// same layout. Its fields count only while tpak_valid is set for that port; pak_body_transfer
// tests that before using them.
const TpakCartRecord& cart(const LauncherModel* m, int32_t port) {
    return *reinterpret_cast<const TpakCartRecord*>(m->tpak[port]);
}

// Cuts after whichever separator comes last, so "roms\gb/red.gb" gives "red.gb", and a path
// without one is returned whole. The result points into path and lives only as long as it does.
const char* file_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* cut = slash > back ? slash : back;
    return cut ? cut + 1 : path;
}

void elided(const char* text, float width, const RuvColor& colour) {
    char out[320];
    elide_left(text, width, out, sizeof out);
    ImGui::TextColored(ruv(colour), "%s", out);
}

// The pad whose gyro the motion card reads, or null.
const LauncherGamepadInfo* motion_pad(const LauncherModel* m) {
    if (m->settings.SourceP[0] != LAUNCHER_SOURCE_GAMEPAD || g_pad_count <= 0) return nullptr;
    // An instance id of 0 is not used for matching, which leaves the GUID as the only test. Empty
    // GUIDs never match, so a pad without one is not picked by accident. The first match in list
    // order is returned as a pointer into g_pads, not a copy.
    const int32_t instance = m->player[0].pad_device_id;
    const char* guid = m->settings.GuidP[0];
    for (int32_t i = 0; i < g_pad_count; ++i) {
        const LauncherGamepadInfo& p = g_pads[i];
        const bool same_guid = guid[0] && p.guid[0] && std::strcmp(p.guid, guid) == 0;
        if (instance != 0 ? (static_cast<int32_t>(p.id) == instance || same_guid) : same_guid) return &p;
    }
    return nullptr;
}

// f runs from -1 to 1, with 0 at the centre: at a width of 360, 0.5 puts the needle 90 to the
// right.
void gyro_meter(const LauncherTheme& t, float f, bool has_gyro) {
    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
    const float h = 26.0f;
    // Reserves the space in the layout and supplies the rectangle for the drawing below. ImGui
    // refuses a zero-sized invisible button, hence the minimum width of 1.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(1.0f, w), h));
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, ruv_u32(t.control), t.rounding);
    dl->AddRect(a, b, ruv_u32(t.border), t.rounding);
    const float cx = (a.x + b.x) * 0.5f;
    // Marks are fractions of the whole width while f covers half of it, so the marks at 0.2 and
    // 0.4 stand for 40 and 80 percent of full output.
    for (const float k : {0.0f, -0.2f, 0.2f, -0.4f, 0.4f}) {
        const bool centre = k == 0.0f;
        const float x = cx + k * w;
        dl->AddLine(ImVec2(x, a.y + 7.0f), ImVec2(x, b.y - 7.0f), ruv_u32(centre ? t.text_muted : t.border),
                    centre ? 2.0f : 1.0f);
    }
    const float x = cx + f * w * 0.5f;
    // min and max put the corners in order when a negative value places the needle left of the
    // centre.
    if (f != 0.0f)
        dl->AddRectFilled(ImVec2(std::min(cx, x), a.y + 9.0f), ImVec2(std::max(cx, x), b.y - 9.0f), ruv_u32(t.accent),
                          3.0f);
    dl->AddLine(ImVec2(x, a.y + 3.0f), ImVec2(x, b.y - 3.0f), ruv_u32(has_gyro ? t.good : t.warning), 3.0f);
}

// The callback holds the model pointer and its own copy of port, so the model must live until it
// has run. A null or empty path leaves the current cartridge as it is.
void pick_cartridge(LauncherModel* m, int32_t port) {
    ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                 [m, port](const char* path) {
                     if (path && *path) launcher_model_set_tpak_rom(m, port, path);
                 });
}

void pick_save(LauncherModel* m, int32_t port) {
    ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)", [m, port](const char* path) {
        if (path && *path) launcher_model_set_tpak_save(m, port, path);
    });
}

// One solar text row: the value with "Edit", or the field with Save and
// Cancel while editing.
void solar_text_row(LauncherModel* m, const LauncherTheme& t, const char* label, const char* field, char* buf,
                    size_t size, bool& editing, const char* value, const char* empty, float min_w, const char* suffix,
                    void (*store)(LauncherModel*, const char*)) {
    muted(t, tr(label));
    ImGui::SameLine();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // suffix is a hidden ImGui id part, "##cc" for the country row. Without it both rows would
    // have buttons with the same id in one window.
    char save[24], cancel[24], edit[24];
    std::snprintf(save, sizeof save, "%s%s", tr("Save"), suffix);
    std::snprintf(cancel, sizeof cancel, "%s%s", tr("Cancel"), suffix);
    std::snprintf(edit, sizeof edit, "%s%s", tr("Edit"), suffix);
    if (editing) {
        // Leaves room for the two 78-wide buttons and the two gaps before them, but never goes
        // below min_w in a narrow panel.
        ImGui::SetNextItemWidth(std::max(min_w, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * spacing));
        const bool enter = ImGui::InputText(field, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        const bool saved = launcher_button(save, ImVec2(78, 28));
        ImGui::SameLine();
        if (enter || saved) {
            store(m, buf);
            editing = false;
        }
        // Cancel drops only the flag. The typed text stays in the buffer unseen, as the next Edit
        // overwrites it with the stored value.
        if (launcher_button(cancel, ImVec2(78, 28))) editing = false;
        return;
    }
    if (value[0]) ImGui::TextColored(ruv(t.text), "%s", value);
    else muted(t, tr(empty));
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 78.0f));
    if (launcher_button(edit, ImVec2(78, 28))) {
        std::snprintf(buf, size, "%s", value);
        editing = true;
    }
}

// Places the next item so that it ends at the right edge: from a cursor at 100 with 400 available,
// an item of 200 starts at 300. When there is too little room it stays where it is, so it does not
// run back over the label.
void right_aligned(float width) {
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - width));
}

}  // namespace

void pak_card_caption(const LauncherModel* m, int32_t port, char* out, size_t size) {
    std::snprintf(out, size, "%s %d - %s", tr("PLAYER"), port + 1, tr(pak_kind(m, port).label));
    // Only the ASCII letters a to z change, so the bytes of accented letters in a UTF-8
    // translation stay intact. Port 0 with the pak on reads "PLAYER 1 - TRANSFER PAK". The loop
    // relies on the terminator snprintf writes, so size must not be 0.
    for (char* c = out; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
}

// The sign is turned round and the result limited: 2 rad/s at sensitivity 1 gives -256, and the
// limit of 1536 is reached at 12 rad/s. A higher sensitivity reaches it at a lower rate.
float motion_output(float rate, float sensitivity) {
    // Adding zero turns a negative zero into zero, so a still pad reads "+0".
    return std::clamp(-128.0f * rate * sensitivity, -1536.0f, 1536.0f) + 0.0f;
}

extern "C" {

void cfg_card_zapper(LauncherModel* m, const LauncherTheme& t) {
    if (!m->offers_zapper) return;
    begin_card("cfg_zapper", nullptr);
    ImGui::TextColored(ruv(t.accent), "%s", tr("ZAPPER (LIGHT GUN)"));
    muted(t, "The mouse is the Zapper: move to aim, left-click to fire.");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    bool mouse = m->zapper_mouse != 0;
    // The model offers a toggle, not a setter, so it may be called only when the checkbox reports
    // a click; the local bool is just what ImGui draws.
    if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse)) launcher_model_toggle_zapper_mouse(m);
    bool cross = m->zapper_crosshair != 0;
    if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &cross)) launcher_model_toggle_zapper_crosshair(m);
    ImGui::EndChild();
}

void cfg_card_mouse(LauncherModel* m, const LauncherTheme& t, int32_t player) {
    const int32_t p = std::clamp(player, 0, kLauncherPlayers - 1);
    // The card belongs to players on the keyboard source. The index is clamped first because it
    // subscripts SourceP.
    if (!m->offers_mouse || m->settings.SourceP[p] != LAUNCHER_SOURCE_KEYBOARD) return;
    begin_card("cfg_mouse", "MOUSE");
    DorvikLauncherCSettings& s = m->settings;
    row_label("Sensitivity", t);
    float sens = s.MouseSensitivity;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
    bool x = s.MouseInvertX != 0, y = s.MouseInvertY != 0;
    if (ImGui::Checkbox("Invert X", &x)) launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine();
    if (ImGui::Checkbox("Invert Y", &y)) launcher_model_toggle_mouse_invert_y(m);
    const LauncherSystemProfile* prof = m->profile;
    const int32_t buttons = prof ? prof->pad_button_count : 0;
    for (int32_t row = 0; row < 3; ++row) {
        ImGui::PushID(row);
        row_label(kMouseRows[row], t);
        const int32_t bound = s.MouseBind[row];
        // A stored button outside the profile's list is shown as "None". Without a profile the
        // count is 0, so valid is false and prof is never dereferenced.
        const bool valid = bound >= 0 && bound < buttons;
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::BeginCombo("##mbtn", valid ? prof->pad_buttons[bound].label : "None")) {
            if (ImGui::Selectable("None", !valid)) launcher_model_set_mouse_bind(m, row, -1);
            for (int32_t i = 0; i < buttons; ++i) {
                // Selectable takes its id from the label, so the index keeps two buttons with the
                // same label apart.
                ImGui::PushID(i);
                if (ImGui::Selectable(prof->pad_buttons[i].label, bound == i)) launcher_model_set_mouse_bind(m, row, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void cfg_card_motion(LauncherModel* m, const LauncherTheme& t, int32_t player) {
    if (!m->offers_gyro || player != 0) return;
    begin_card("cfg_motion", "MOTION");
    row_label("Gyro sensitivity", t);
    float sens = m->settings.GyroSensitivity;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
    const LauncherGamepadInfo* pad = motion_pad(m);
    const bool has_gyro = pad && pad->gyro_valid;
    // Without a sensor the rate is 0, so the meter stays drawn with its needle at the centre, in
    // the warning colour.
    const float rate = has_gyro ? pad->gyro_z : 0.0f;
    const char* status = !pad ? "No gyro controller detected" : has_gyro ? pad->name : "Selected controller has no gyro sensor";
    const float out = motion_output(rate, m->settings.GyroSensitivity);
    ImGui::TextUnformatted(status);
    gyro_meter(t, out / 1536.0f, has_gyro);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", out, rate);
    ImGui::PushStyleColor(ImGuiCol_Text, ruv(t.text_muted));
    ImGui::TextWrapped("%s", "A compatible controller motion sensor is used automatically. Mouse drag remains "
                             "available as a fallback.");
    ImGui::PopStyleColor();
    ImGui::EndChild();
}

void cfg_card_camera(LauncherModel* m, const LauncherTheme& t, int32_t player) {
    if (player != 0 || !enabled_camera_controls(m)) return;
    // Done before the rows read camera_text, and only once the card is known to be shown.
    launcher_binds_refresh_camera(m);
    begin_card("cfg_camera", "3D CAMERA");
    ImGui::PushStyleColor(ImGuiCol_Text, ruv(t.text_muted));
    ImGui::TextWrapped("%s", "Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; "
                             "keyboard actions use the numpad.");
    ImGui::PopStyleColor();
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp;
    if (ImGui::BeginTable("camera_binds", 3, flags)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int32_t i = 0; i < kLauncherCameraActions; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(kActionLabels[i]);
            ImGui::TableSetColumnIndex(1);
            // Taken before the button runs, because a click can start a capture. Testing the model
            // again at the pop could then remove a colour that was never pushed.
            const bool capturing = m->camera_capture && m->camera_action == i;
            if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, ruv(t.accent));
            if (launcher_button(capturing ? "[ press a key... ]" : m->camera_text[i], ImVec2(-1.0f, 0.0f)))
                launcher_model_begin_camera_capture(m, i);
            if (capturing) ImGui::PopStyleColor();
            ImGui::TableSetColumnIndex(2);
            muted(t, kPadDefaults[i]);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (launcher_button("Reset Camera Bindings")) launcher_binds_reset_camera(m);
    if (m->camera_capture)
        ImGui::TextColored(ruv(t.warning), "%s", "Listening... (Esc cancels, Backspace unbinds)");
    ImGui::EndChild();
}

void cfg_card_pak(LauncherModel* m, const LauncherTheme& t, int32_t player) {
    if (player < 0 || player >= launcher_model_pak_ports(m)) return;
    begin_card("cfg_pak", "CONTROLLER PAK");
    ImGui::PushID(player);
    pak_kind_picker(m, player, ImGui::GetContentRegionAvail().x);
    // Looked up after the picker, so a choice made there already decides this frame's body.
    const PakKind& k = pak_kind(m, player);
    if (k.body) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        k.body(m, t, player);
    }
    ImGui::PopID();
    ImGui::EndChild();
}

void pak_kind_picker(LauncherModel* m, int32_t port, float width) {
    ImGui::PushID("pak");
    const int32_t current = pak_kind(m, port).kind;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", tr(kPakKinds[current].label))) {
        for (const PakKind& k : kPakKinds)
            if (ImGui::Selectable(tr(k.label), k.kind == current) && k.kind != current) launcher_model_toggle_tpak(m, port);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void draw_pak_card(LauncherModel* m, const LauncherTheme& t, int32_t port, float width) {
    char outer[16], inner[16], caption[96];
    std::snprintf(outer, sizeof outer, "pk%d", port);
    std::snprintf(inner, sizeof inner, "pak%d", port);
    const PakKind& k = pak_kind(m, port);
    pak_card_caption(m, port, caption, sizeof caption);
    // Only the outer child, which just sets the width, is transparent. The colour is popped as
    // soon as that child has begun, so the inner bordered card gets its usual background.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild(outer, ImVec2(width, 0), ImGuiChildFlags_AutoResizeY);
    ImGui::PopStyleColor();
    ImGui::BeginChild(inner, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    eyebrow_tracked(caption);
    if (k.body) k.body(m, t, port);
    ImGui::EndChild();
    ImGui::EndChild();
}

// The pak picture takes 88 by 112 on the left, and after a gap of 12 a column holds the cartridge
// and its buttons: a width of 420 leaves 320 for them. The positions are set by hand from top, so
// a change in one height means changing the offsets below it.
void pak_body_transfer(LauncherModel* m, const LauncherTheme& t, int32_t port) {
    const float w = std::min(ImGui::GetContentRegionAvail().x, 420.0f);
    const float b = std::max(80.0f, w - 100.0f);
    const DorvikLauncherCSettings& s = m->settings;
    const bool has_cart = s.TpakRom[port][0] != '\0';
    const TpakCartRecord& c = cart(m, port);
    const bool known = m->tpak_valid[port] != 0;
    const ImVec2 top = ImGui::GetCursorPos();
    image_fit(g_tpak, 88.0f, 112.0f);
    const float x = top.x + 88.0f + 12.0f;
    ImGui::SetCursorPos(ImVec2(x, top.y));
    // A kind is believed only for a valid record and within 1 to 4, which keeps the subscript
    // inside g_cart; anything else uses picture 0.
    const int32_t kind = has_cart && known && c.kind >= 1 && c.kind <= 4 ? c.kind : 0;
    image_fit(g_cart[kind], 28.0f, 28.0f);
    ImGui::SameLine();
    ImGui::BeginGroup();
    if (has_cart) {
        elided(known && c.title[0] ? c.title : file_name(s.TpakRom[port]), b - 32.0f, t.text);
        char detail[96];
        if (!known || !c.detail[0]) std::snprintf(detail, sizeof detail, "%s", "No save data");
        else if (c.id[0]) std::snprintf(detail, sizeof detail, "%s  \xC2\xB7  ID %s", c.detail, c.id);
        else std::snprintf(detail, sizeof detail, "%s", c.detail);
        elided(detail, b - 32.0f, t.text_muted);
    } else {
        muted(t, "Empty");
        muted(t, "No cartridge");
    }
    ImGui::EndGroup();
    ImGui::SetCursorPos(ImVec2(x, top.y + 48.0f));
    if (launcher_button(has_cart ? "Change cartridge..." : "Insert cartridge...", ImVec2(b, 28.0f))) pick_cartridge(m, port);
    if (!has_cart) {
        ImGui::SetCursorPos(ImVec2(top.x, top.y + 112.0f));
        // Moving the cursor does not make an ImGui window grow; an item has to follow. This one
        // lets the card include the picture's full height.
        ImGui::Dummy(ImVec2(0.0f, 10.0f));
        return;
    }
    ImGui::SetCursorPos(ImVec2(x, top.y + 80.0f));
    if (launcher_button("Remove", ImVec2(b, 26.0f))) {
        launcher_model_clear_tpak(m, port);
        // Removing the cartridge should leave the pak itself chosen, so if clearing has switched
        // it off, it is switched on again.
        if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);
    }
    const float below = top.y + 112.0f;
    // The save row must start under the picture as well as under the buttons, so the cursor is
    // moved down only when the column ended higher.
    if (ImGui::GetCursorPosY() < below) {
        ImGui::SetCursorPosY(below);
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
    }
    ImGui::SetCursorPosX(top.x);
    muted(t, "Battery save");
    elided(s.TpakSave[port][0] ? file_name(s.TpakSave[port]) : "Default (runtime chooses)", w, t.text);
    const float half = std::max(1.0f, (w - ImGui::GetStyle().ItemSpacing.x) * 0.5f);
    if (launcher_button("Browse save...", ImVec2(half, 26.0f))) pick_save(m, port);
    ImGui::SameLine();
    if (launcher_button("Use default", ImVec2(half, 26.0f))) launcher_model_set_tpak_save(m, port, "");
}

// False when there is no provider or either callback is missing. The feature is zeroed on each
// round, so fields a callback leaves alone read as off, and the search ends at the first enabled
// feature with camera controls.
bool enabled_camera_controls(LauncherModel* m) {
    const DorvikLauncherCModProvider* p = m ? m->mods : nullptr;
    if (!p || !p->feature_count || !p->feature_get) return false;
    const int32_t n = p->feature_count(p->user);
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCModFeature f{};
        if (p->feature_get(p->user, i, &f) && f.enabled && f.camera_controls) return true;
    }
    return false;
}

// The panel is offered only while the player tabs are hidden, and then only if at least one port
// has a pak with a body.
int32_t avail_tpak(const LauncherModel* m) {
    if (!m || !m->hide_player_tabs) return 0;
    for (int32_t port = 0; port < launcher_model_pak_ports(m); ++port)
        if (pak_kind(m, port).body) return 1;
    return 0;
}

int32_t avail_solar(const LauncherModel* m) {
    return m && m->offers_solar ? 1 : 0;
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* theme) {
    int32_t ports[kLauncherTpakPorts];
    int32_t n = 0;
    for (int32_t port = 0; port < launcher_model_pak_ports(m) && n < kLauncherTpakPorts; ++port)
        if (pak_kind(m, port).body) ports[n++] = port;
    if (n == 0) return;
    const float g = theme->gap;
    const float a = ImGui::GetContentRegionAvail().x;
    // One gap is added because a row has one gap fewer than columns. At 930 wide with a gap of 20,
    // 950 / 320 gives 2 columns of 455 each. There are never more columns than cards, so a single
    // card takes the full width.
    const int32_t columns = std::min(n, std::max(1, static_cast<int32_t>(std::floor((a + g) / (300.0f + g)))));
    float w = (a - static_cast<float>(columns - 1) * g) / static_cast<float>(columns);
    if (w < 1.0f) w = a;
    for (int32_t i = 0; i < n; ++i) {
        if (i % columns != 0) ImGui::SameLine(0.0f, g);
        else if (i > 0) ImGui::Dummy(ImVec2(0.0f, g));
        draw_pak_card(m, *theme, ports[i], w);
    }
}

void panel_solar_draw(LauncherModel* m, const LauncherTheme* theme) {
    const LauncherTheme& t = *theme;
    const DorvikLauncherCSettings& s = m->settings;
    begin_card("solar", "SOLAR SENSOR");
    muted(t, tr("Light source"));
    right_aligned(96.0f * 2.0f + ImGui::GetStyle().ItemSpacing.x);
    // Read once, before the buttons, so a click on Live or Fixed changes the rows below from the
    // next frame on.
    const bool fixed = s.SolarSource != 0;
    if (launcher_button(fixed ? tr("Live") : "Live \xE2\x9C\x93", ImVec2(96, 28))) launcher_model_set_solar_source(m, 0);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Read the current sunlight where you are.");
    ImGui::SameLine();
    if (launcher_button(fixed ? "Fixed \xE2\x9C\x93" : tr("Fixed"), ImVec2(96, 28))) launcher_model_set_solar_source(m, 1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Hold a chosen level. Makes no network request.");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    if (fixed) {
        muted(t, tr("Level"));
        right_aligned(200.0f);
        int32_t level = s.SolarManualStep;
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, level);
    } else {
        solar_text_row(m, t, "Postal code", "##solarzip", s_zip_buf, sizeof s_zip_buf, s_zip_editing, s.SolarZip,
                       "(not set \xE2\x80\x94 sensor stays dark)", 80.0f, "", launcher_model_set_solar_zip);
        solar_text_row(m, t, "Country", "##solarcc", s_cc_buf, sizeof s_cc_buf, s_cc_editing, s.SolarCountry, "us",
                       60.0f, "##cc", launcher_model_set_solar_country);
        muted(t, tr("Full sun"));
        right_aligned(200.0f);
        // An unset value is shown as 900 but not stored; only moving the slider writes one.
        int32_t full = s.SolarFullSun > 0 ? s.SolarFullSun : 900;
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2"))
            launcher_model_set_solar_full_sun(m, full);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", "Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
    }
    ImGui::EndChild();
}

}  // extern "C"
