/*
 * Draws the launcher's whole main window for one frame, from the model's current view. draw_ui
 * first lets the netplay room change the view, then draws the header, the view's buttons, the page
 * in a scrolling child, the footer and finally the dialogs. Clicks go back into the model or into
 * the shared netplay dialog inputs, and the pages are chosen again from those on the next frame.
 * The text helpers for Play, automatch and lobby mods work from the model or a status struct and
 * draw nothing. State kept between frames is small: header art, the sign-in clock and the pending
 * note scroll.
 */
#include "launcher/shell/launcher_shell.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_options.h"
#include "launcher/netplay/lobby_room.h"
#include "launcher/netplay/netplay_dialogs.h"
#include "launcher/netplay/netplay_pages.h"
#include "launcher/pages/builtin_picker.h"
#include "launcher/pages/controller/assist_tools.h"
#include "launcher/pages/game_page.h"
#include "launcher/pages/settings/settings_view.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_dashboard.h"
#include "launcher/shell/launcher_dialogs.h"
#include "launcher/shell/launcher_widgets.h"
#include "imgui_internal.h"

namespace {

constexpr float kViewButtonW = 110.0f;
constexpr float kViewButtonH = 34.0f;
constexpr float kViewButtonGap = 6.0f;

// The names are indexed by view number, so their order has to follow the view constants. A number
// outside 0..9 gives an empty string instead of reading past the table.
const char* view_name(int32_t view) {
    static const char* const kNames[] = {"Dashboard", "Settings", "Controller", "Netplay",      "Mods",
                                         "Assist Tools", "Credits", "Lobby",   "Netplay mode", "Sign in"};
    return view >= 0 && view <= 9 ? kNames[view] : "";
}

bool has_text(const char* s) {
    return s && *s;
}

// The run's header artwork, set by the frame loop (null: none).
const LauncherTexture* s_brand = nullptr;
const LauncherTexture* s_wordmark = nullptr;

// Requiring positive sizes also protects the divisions by width and height in draw_header.
bool has_art(const LauncherTexture* t) {
    return t && t->id != 0 && t->width > 0 && t->height > 0;
}

void draw_header(LauncherModel* m, const LauncherTheme& t) {
    const float title_h = ImGui::GetStyle().FontSizeBase * 1.55f;
    const bool wordmark = has_art(s_wordmark);
    // The height of the title plus the line under it, used to centre the brand image. With a base
    // font of 20 the title is 31 high, and a wordmark makes the block 31 + 2 + 20 = 53.
    const float block_h = title_h + (wordmark ? 2.0f + 20.0f
                                              : has_text(m->system_name) ? ImGui::GetStyle().ItemSpacing.y +
                                                                               ImGui::GetTextLineHeight()
                                                                         : 0.0f);
    if (has_art(s_brand)) {
        // A profile's own brand image is a wide mark; the default is the
        // small square logo.
        const bool own = m->profile && has_text(m->profile->brand_image);
        const float max_h = own ? 32.0f : 33.0f;
        // The width follows the image's shape at 32 high, up to 130. A 400x100 image gets 128
        // wide; an 800x100 one would need 256, is capped at 130, and so comes out only 16.25 high.
        const float max_w = own ? std::min(130.0f, 32.0f * static_cast<float>(s_brand->width) /
                                                       static_cast<float>(s_brand->height))
                                : 44.0f;
        const float k = std::min(max_w / static_cast<float>(s_brand->width), max_h / static_cast<float>(s_brand->height));
        const float y0 = ImGui::GetCursorPosY();
        // Moves the image down by half the spare height; an image taller than the block stays at
        // the top.
        ImGui::SetCursorPosY(y0 + std::max(0.0f, (block_h - static_cast<float>(s_brand->height) * k) * 0.5f));
        image_fit(*s_brand, max_w, max_h);
        ImGui::SameLine(0.0f, 12.0f);
        // Undoes the centring offset so that the title starts at the top of the block.
        ImGui::SetCursorPosY(y0);
    }
    ImGui::BeginGroup();
    ImGui::PushFont(nullptr, title_h);
    ImGui::TextUnformatted(m->title ? m->title : "(null)");
    ImGui::PopFont();
    if (wordmark) {
        // Takes back the item spacing ImGui added after the title and leaves a gap of 2, which is
        // the 2 counted in block_h.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 2.0f);
        image_fit(*s_wordmark, 240.0f, 20.0f);
    } else if (has_text(m->system_name)) {
        ImGui::TextColored(ruv(t.text_muted), "%s", m->system_name);
    }
    ImGui::EndGroup();
}

// The netplay views' player-name button, left of Back.
void player_name_button(LauncherModel* m, float x, float y) {
    const char* name = np_effective_name(m);
    char shown[96];
    np_emoji_display(has_text(name) ? name : "", shown, sizeof shown);
    char label[128];
    std::snprintf(label, sizeof label, "%s##player_name", has_text(name) ? shown : "Set player name");
    ImGui::SetCursorPos(ImVec2(x, y));
    if (!launcher_button(label, ImVec2(170, kViewButtonH))) return;
    LauncherNetDialogs& d = launcher_net_dialogs();
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    // State 2 counts as signed in here. The dialog then starts from the account's name; without a
    // name from there it starts from the model's stored player name.
    const char* account = np && np->account_state && np->account_state(np->user) == 2 && np->account_username
                              ? np->account_username(np->user)
                              : nullptr;
    std::snprintf(d.player_name, sizeof d.player_name, "%s", has_text(account) ? account : m->np_player_name);
    d.player_open = true;
}

// Fills the right end of the header in one of three ways: the lobby shows its mods label, the
// other pages away from the dashboard show Back, and the dashboard shows its page buttons.
// Everything is placed from the right edge and from `top`, the cursor height before the header was
// drawn.
void view_buttons(LauncherModel* m, float top) {
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SetCursorPosY(top + 6.0f);
    if (m->view == LAUNCHER_VIEW_LOBBY) {
        char label[160];
        launcher_lobby_mods_label(m, label, sizeof label);
        const float w = ImGui::CalcTextSize(label).x;
        // Right-aligns the label and centres its line on the height a button would have here.
        ImGui::SetCursorPos(ImVec2(right - w, top + 6.0f + (kViewButtonH - ImGui::GetTextLineHeight()) * 0.5f));
        ImGui::TextColored(ruv(g_th->accent_text), "%s", label);
        return;
    }
    // The 170 is the width player_name_button gives its button, so the two have to change together
    // to keep the gap before Back.
    if ((m->view == LAUNCHER_VIEW_NETPLAY || m->view == LAUNCHER_VIEW_NETPLAY_MODE) && m->netplay_available)
        player_name_button(m, right - kViewButtonW - kViewButtonGap - 170.0f, top + 6.0f);
    if (m->view != LAUNCHER_VIEW_DASHBOARD) {
        ImGui::SetCursorPos(ImVec2(right - kViewButtonW, top + 6.0f));
        // The room list and the sign-in page are reached through the netplay mode page, so they
        // step back to it; the other views return to the dashboard.
        if (launcher_button("< Back", ImVec2(kViewButtonW, kViewButtonH)))
            launcher_model_set_view(m, m->view == LAUNCHER_VIEW_NETPLAY || m->view == LAUNCHER_VIEW_SIGN_IN
                                           ? LAUNCHER_VIEW_NETPLAY_MODE
                                           : LAUNCHER_VIEW_DASHBOARD);
        return;
    }
    const DorvikLauncherCGameInfo* g = m->info;
    struct Entry {
        const char* label;
        int32_t view;
        bool enabled;
    } entries[4];
    // Settings is unconditional and three more entries depend on the game, so four slots are
    // enough. Another entry needs both `entries` and `widths` enlarged.
    int n = 0;
    entries[n++] = {"Settings", LAUNCHER_VIEW_SETTINGS, true};
    if (m->mods) entries[n++] = {"Mods", LAUNCHER_VIEW_MODS, launcher_model_can_open_mods(m) != 0};
    if (g && g->offers_assist_tools) entries[n++] = {"Assist Tools", LAUNCHER_VIEW_ASSIST, true};
    if (g && has_text(g->credits_text)) entries[n++] = {"Credits", LAUNCHER_VIEW_CREDITS, true};
    // 110 wide each, wider for a label (a font or language) that needs more.
    float widths[4];
    float total = static_cast<float>(n - 1) * kViewButtonGap;
    for (int i = 0; i < n; ++i) {
        const float text = ImGui::CalcTextSize(launcher_i18n_text(entries[i].label), nullptr, true).x;
        widths[i] = std::max(kViewButtonW, std::ceil(text + 2.0f * ImGui::GetStyle().FramePadding.x));
        total += widths[i];
    }
    // Starts far enough left for the row to end at the right edge. Two buttons of 110 with one gap
    // total 226, so the first starts at right - 226.
    float x = right - total;
    for (int i = 0; i < n; ++i) {
        ImGui::SetCursorPos(ImVec2(x, top + 6.0f));
        // Both this and the EndDisabled test read the stored flag, not the model, so the pair
        // stays balanced even when the click between them changes the view.
        if (!entries[i].enabled) ImGui::BeginDisabled();
        if (launcher_button(launcher_i18n_text(entries[i].label), ImVec2(widths[i], kViewButtonH)))
            launcher_model_set_view(m, entries[i].view);
        if (!entries[i].enabled) {
            ImGui::EndDisabled();
            // A disabled item does not report hovering by default; the flag lets the tooltip
            // explain why the button is off.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("Please select a valid game disc first.");
        }
        x += widths[i] + kViewButtonGap;
    }
}

void draw_separator(const LauncherTheme& t) {
    ImGui::Dummy(ImVec2(0, 8));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 a = ruv_u32(t.accent_text, 0.9f), b = ruv_u32(t.accent_text, 0.15f);
    // The corner colours run clockwise from the upper left, so a, b, b, a fades the strip from
    // left to right.
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), a, b, b, a);
    const float cx = p.x + w * 0.5f;
    // Fakes a glow with three rounded rectangles over the middle half of the strip. They grow by
    // 2, 4 and 6 while their opacity falls from 0.06 to 0.03 and 0.02.
    for (int i = 1; i <= 3; ++i) {
        const float g = 2.0f * static_cast<float>(i);
        dl->AddRectFilled(ImVec2(cx - w * 0.25f - g, p.y - g), ImVec2(cx + w * 0.25f + g, p.y + 2 + g),
                          ruv_u32(t.accent_text, 0.06f / static_cast<float>(i)), g);
    }
    // Draw-list shapes take no layout space, so this reserves the strip's 2 and a gap of 12 below
    // it.
    ImGui::Dummy(ImVec2(w, 2 + 12));
}

// The pages come with their own work; until then each view shows its name
// and one control that reaches the model.
void draw_credits(const LauncherModel* m, const LauncherTheme& t) {
    ImGui::BeginChild("credits_page");
    eyebrow_tracked("CREDITS");
    const char* credits = m->info ? m->info->credits_text : nullptr;
    ImGui::PushStyleColor(ImGuiCol_Text, ruv(t.text));
    ImGui::TextWrapped("%s", has_text(credits) ? credits : "Credits have not been supplied for this title.");
    ImGui::PopStyleColor();
    ImGui::EndChild();
}

// The sign-in page's wait clock: when the waiting state began.
double s_sign_in_wait_start = -1.0;

// Follows the account state on every frame: 1 shows the waiting text, 2 moves on to online play,
// and other values show the sign-in button, with the error text in state 3. The login itself runs
// behind the callbacks.
void draw_sign_in(LauncherModel* m, const LauncherTheme& t) {
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    // Missing callbacks give state 0, so the page stays on its sign-in button instead of moving
    // on.
    const int32_t state = np && np->account_state ? np->account_state(np->user) : 0;
    // Signed in, or the lobby answered that it offers no sign-in: on to its
    // room list (as a guest in the second case).
    const bool offered = !np || !np->account_available || np->account_available(np->user);
    if (state == 2 || (state == 3 && !offered)) {
        np_start_online(m);
        return;
    }
    ImGui::TextColored(ruv(t.accent_text), "SIGN IN");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640.0f);
    ImGui::TextColored(ruv(t.text), "%s",
                       "Signing in with Discord gives you a name that is yours across sessions and devices, on this "
                       "server and any other that uses it.");
    ImGui::TextColored(ruv(t.text_muted), "%s",
                       "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back "
                       "and pick those to play without signing in.");
    // Shared by the first attempt and the retry. Restarting the clock hides the retry button for
    // another ten seconds.
    auto login = [&] {
        if (np && np->account_login_begin) np->account_login_begin(np->user);
        s_sign_in_wait_start = ImGui::GetTime();
    };
    if (state == 1) {
        // Covers a wait that this page did not start, for example when the state was already 1 on
        // arrival. A negative start means that the clock is not running.
        if (s_sign_in_wait_start < 0.0) s_sign_in_wait_start = ImGui::GetTime();
        ImGui::TextUnformatted("Waiting for Discord\xE2\x80\xA6");
        ImGui::TextUnformatted(
            "Finish signing in on the page that opened in your browser. This screen will move on by itself.");
        if (ImGui::GetTime() - s_sign_in_wait_start >= 10.0) {
            ImGui::TextUnformatted(
                "Still waiting. If the browser never opened, or you closed the page, start again:");
            if (launcher_button("Retry Discord Sign In", ImVec2(240, 36))) login();
        }
    } else {
        // Stops the clock, so that a later wait does not inherit an old start time and offer the
        // retry at once.
        s_sign_in_wait_start = -1.0;
        if (launcher_button("Sign in with Discord", ImVec2(240, 40))) login();
        // `np` needs no check of its own: without it the state is 0, and state 3 cannot be
        // reached.
        const char* error = state == 3 && np->account_error ? np->account_error(np->user) : nullptr;
        if (error) ImGui::TextColored(ruv(t.warning), "%s", error);
    }
    ImGui::PopTextWrapPos();
    if (launcher_button("Back", ImVec2(120, 34))) launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_MODE);
}

// Keeps the view in step with the room: being in a room forces the lobby view, and losing the room
// leaves it. The callback's answer wins when there is one; the dialogs' LAN flag decides
// otherwise.
void lobby_follow_up(LauncherModel* m) {
    if (!m->netplay_available) return;
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    LauncherNetDialogs& d = launcher_net_dialogs();
    const bool in_room = np && np->in_lobby ? np->in_lobby(np->user) != 0 : d.lan_room;
    if (in_room && m->view != LAUNCHER_VIEW_LOBBY) launcher_model_set_view(m, LAUNCHER_VIEW_LOBBY);
    if (!in_room && m->view == LAUNCHER_VIEW_LOBBY) {
        // Clears the LAN flag and address with the room, so neither is left over for the next one.
        d.lan_room = false;
        d.lan_address[0] = '\0';
        launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    }
}

// The feature list needs all five callbacks. A provider lacking one of them gets the package list
// without the two radio buttons.
bool offers_features(const DorvikLauncherCModProvider* p) {
    return p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable && p->feature_set_option;
}

void mod_load_errors(const DorvikLauncherCModProvider* p, const LauncherTheme& t) {
    if (!p->load_error_count || !p->load_error_get) return;
    const int32_t n = p->load_error_count(p->user);
    if (n <= 0) return;
    char head[96];
    std::snprintf(head, sizeof head, n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded",
                  n);
    if (ImGui::CollapsingHeader(head)) {
        ImGui::TextColored(ruv(t.text_muted), "%s",
                           "These are not installed. Fix the manifest and restart, or run: psxmod validate <path>");
        for (int32_t i = 0; i < n; ++i) {
            DorvikLauncherCModLoadError e{};
            if (!p->load_error_get(p->user, i, &e)) continue;
            // Forces an end on both fixed arrays, so that printing stops inside them even if the
            // provider filled them completely.
            e.name[sizeof e.name - 1] = '\0';
            e.message[sizeof e.message - 1] = '\0';
            ImGui::TextColored(ruv(t.warning), "%s", e.name);
            ImGui::TextWrapped("%s", e.message);
        }
    }
    ImGui::Separator();
}

void draw_mods_view(LauncherModel* m, const LauncherTheme& t) {
    const DorvikLauncherCModProvider* p = m->mods;
    // ROM patching does not depend on a mod provider, so it is drawn before the null check and can
    // be the page's whole content.
    if (m->offers_rom_patch) {
        draw_rom_patch(m, &t);
        if (p) ImGui::Dummy(ImVec2(0, 8));
    }
    if (!p) return;
    mod_load_errors(p, t);
    if (!offers_features(p)) {
        draw_mod_packages(m, &t);
        return;
    }
    // The choice is kept in the model, so it survives leaving the page. The test after the buttons
    // sees a click in the same frame.
    if (ImGui::RadioButton("Features", !m->mod_show_packages)) m->mod_show_packages = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton("Installed packages", m->mod_show_packages != 0)) m->mod_show_packages = 1;
    if (m->mod_show_packages) draw_mod_packages(m, &t);
    else draw_mod_features(m, &t);
}

// Hands each view with its own page to that page's function. The heading and the switch below
// serve the controller view and any number not matched above; the dashboard is handled by draw_ui
// before this is called.
void draw_stub_page(LauncherModel* m, const LauncherTheme& t) {
    if (m->view == LAUNCHER_VIEW_MODS) return draw_mods_view(m, t);
    if (m->view == LAUNCHER_VIEW_CREDITS) return draw_credits(m, t);
    if (m->view == LAUNCHER_VIEW_SIGN_IN) return draw_sign_in(m, t);
    if (m->view == LAUNCHER_VIEW_SETTINGS) return draw_settings(m, t);
    if (m->view == LAUNCHER_VIEW_NETPLAY_MODE) return draw_netplay_mode_page(m, t);
    if (m->view == LAUNCHER_VIEW_NETPLAY) return draw_netplay(m, t);
    if (m->view == LAUNCHER_VIEW_ASSIST) return draw_assist_tools(m, &t);
    if (m->view == LAUNCHER_VIEW_LOBBY) return draw_lobby(m, t);
    eyebrow_tracked(view_name(m->view));
    switch (m->view) {
    case LAUNCHER_VIEW_CONTROLLER:
        // Without a profile, a panel list or a matching panel, the controller view shows just its
        // heading.
        if (const LauncherPanel* p =
                m->profile && m->profile->controller_panels
                    ? find_composed(m->profile->controller_panels, "controller_config", m)
                    : nullptr)
            p->draw(m, &t);
        break;
    default:
        if (launcher_button("Dashboard")) launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
        break;
    }
}


// The line breaks are placed by hand because an ImGui tooltip does not wrap its text by itself.
constexpr const char* kReplayTip =
    "Record this session from power-on until you quit, or stop\nwith the replay hotkey (F12 by default). Files go "
    "to\nsaves/replays in the\ngame folder. Only for this launch: it is not remembered.\n\nRecorded: Player 1's "
    "pad, the memory cards at boot and the\nsettings that change game timing.\nNot recorded: Player 2 (port 2 gets "
    "no input while\nrecording).\nNeeds a pad or the keyboard in port 1: with a mouse, neGcon\nor GunCon in either "
    "port, nothing is recorded.\n\nThe replay plays on this build for Windows, Linux and\nmacOS, with the same disc "
    "file and BIOS. A later build may\nnot stay in sync with it: record again on that build.\n\nWhile it records, "
    "save states and rewind are off, and\noverlays run interpreted, so some games run slower.";

void dashboard_footer(LauncherModel* m, float x0, float row) {
    const float frame_h = ImGui::GetFrameHeight();
    // Centres the checkboxes on the footer's 46-high button row: a frame 26 high starts 10 below
    // the row's top.
    ImGui::SetCursorPos(ImVec2(x0, row + (46.0f - frame_h) * 0.5f));
    // The checkbox edits a local copy, and a click only tells the model. The box therefore shows
    // the model's setting again on the next frame, whatever the model decided.
    bool skip = m->settings.SkipLauncher != 0;
    if (ImGui::Checkbox("Skip launcher on boot", &skip)) launcher_model_request_skip_toggle(m);
    if (!m->offers_record_replay) return;
    ImGui::SameLine(0.0f, 18.0f);
    bool record = m->settings.RecordReplay != 0;
    if (ImGui::Checkbox("Record replay", &record)) launcher_model_toggle_record_replay(m);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) ImGui::SetTooltip("%s", kReplayTip);
}

// Offers the same actions either as a row of buttons or, when the window is narrow, as a popup
// menu. The lambdas hold the shared actions so that both layouts do the same thing.
void netplay_footer(LauncherModel* m, const LauncherTheme& t, float x0, float row, float w) {
    const LauncherAutomatch a = launcher_automatch_status(m);
    char label[80];
    launcher_automatch_label(a, label, sizeof label);
    LauncherNetDialogs& d = launcher_net_dialogs();
    const bool lan = d.network_mode == 1;
    auto host = [&] { np_host_lobby(m); };
    auto settings = [&] {
        // Seeds the dialog's editable address from the model before it opens, which discards text
        // left there from an earlier visit.
        std::snprintf(d.lobby_url, sizeof d.lobby_url, "%s", m->np_server);
        d.network_open = true;
    };
    auto refresh = [&] { np_refresh_lobbies(m); };
    auto automatch = [&] { np_automatch_click(m, a); };
    // The left buttons end at 380 + 120 = 500 and the right one starts at w - 190. At 708 that
    // leaves a gap of 18; below that the menu replaces the row.
    if (w < 708.0f) {
        ImGui::SetCursorPos(ImVec2(x0, row));
        if (launcher_button("Actions##np_footer", ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
        // EndPopup must be called only when BeginPopup returned true, so the closed menu returns
        // straight away.
        if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
        ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), 0, ImGuiWindowFlags_AlwaysVerticalScrollbar);
        if (ImGui::Selectable("Host Lobby")) host();
        if (ImGui::Selectable("Network Settings")) settings();
        if (ImGui::Selectable("Refresh")) refresh();
        if (lan) {
            if (ImGui::Selectable("Join Direct")) d.join_direct_open = true;
        } else if (ImGui::Selectable(label, false, a.enabled ? 0 : ImGuiSelectableFlags_Disabled)) {
            automatch();
        }
        ImGui::EndChild();
        ImGui::EndPopup();
        return;
    }
    ImGui::SetCursorPos(ImVec2(x0, row));
    if (neon_cta("##np_host", "Host Lobby", ImVec2(190, 46), true, false)) host();
    ImGui::SetCursorPos(ImVec2(x0 + 200, row));
    if (launcher_button("Network Settings", ImVec2(170, 46))) settings();
    ImGui::SetCursorPos(ImVec2(x0 + 380, row));
    if (launcher_button("Refresh", ImVec2(120, 46))) refresh();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Reload server lobbies and rescan LAN/Direct IP");
    ImGui::SetCursorPos(ImVec2(x0 + w - 190, row));
    if (lan) {
        if (launcher_button("Join Direct", ImVec2(190, 46))) d.join_direct_open = true;
        return;
    }
    if (neon_cta("##np_automatch", label, ImVec2(190, 46), a.enabled, false)) automatch();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", launcher_automatch_tip(a));
    if (a.state != 1) return;
    char waiting[32];
    std::snprintf(waiting, sizeof waiting, "%d waiting", a.pool);
    const float tw = ImGui::CalcTextSize(waiting).x;
    // Centres the count under the 190-wide button, 2 below its bottom edge: a text 60 wide is
    // moved in by 65.
    ImGui::SetCursorPos(ImVec2(x0 + w - 190 + (190 - tw) * 0.5f, row + 46 + 2));
    ImGui::TextColored(ruv(t.text_muted), "%s", waiting);
}

void play_reason_tooltip(const LauncherModel* m);

// Gamepad B or Start, or Backspace, sends the focus back to Play (or to the
// button beside it) from anywhere outside a text field or popup.
bool back_to_play_keys() {
    // While text is being typed or an item is held, Backspace and the pad buttons belong to that
    // item.
    if (ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive()) return false;
    // The two flags make the test cover every popup at every level, so the keys stay with an open
    // dialog or menu.
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return false;
    // Repeat is off, so holding a key moves the focus once and not on every repeat.
    return ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
           ImGui::IsKeyPressed(ImGuiKey_Backspace, false);
}

// One frame's record of the Play button for the trace: keys and focus taken before drawing, and
// the button's result taken after it.
struct PlayTrace {
    bool backspace, enter, space, rehome, focused_before, cursor_before;
    ImGuiID item;
    bool focused, clicked, enabled;
};

// Tracing is off when the variable is unset, empty or exactly "0"; any other text turns it on.
bool trace_on() {
    const char* v = std::getenv("RO1V482_SETTINGS_ACTIONS_TRACE");
    return v && *v && std::strcmp(v, "0") != 0;
}

// Ignores key ownership, so the trace also sees a press that another item has claimed.
bool key_pressed_any_owner(ImGuiKey key) {
    return ImGui::IsKeyPressed(key, ImGuiInputFlags_None, ImGuiKeyOwner_Any);
}

void play_trace(const LauncherModel* m, const PlayTrace& p) {
    const ImGuiContext& g = *GImGui;
    // No window may have navigation focus, so the flags are read through a null check and print as
    // 0 in that case.
    const ImGuiWindow* nav = g.NavWindow;
    const unsigned long long flags = nav ? static_cast<unsigned long long>(nav->Flags) : 0ull;
    // The arguments must follow the order and types of the format exactly; a new field needs both
    // parts changed.
    std::fprintf(stderr,
                 "[ro1v482-trace] play backspace=%d enter=%d space=%d rehome=%d focused_before=%d nav_cursor_before=%d "
                 "item=%u focused=%d clicked=%d enabled=%d can_launch=%d bios_block=%d rom_present=%d rom_size=%s "
                 "verify=%d has_bios=%d bios_ok=%d bios_regen=%d preparing=%d launch_pending=%d setup_open=%d "
                 "nav_cursor=%d nav_always=%d nav_window=%d nav_window_flags=%llu no_nav_inputs=%d windowing=%d "
                 "active=%u nav=%u activate=%u activate_down=%u activate_pressed=%u activate_flags=%u enter_owner=%u "
                 "enter_noowner_down=%d enter_noowner_pressed=%d\n",
                 p.backspace, p.enter, p.space, p.rehome, p.focused_before, p.cursor_before, p.item, p.focused,
                 p.clicked, p.enabled, launcher_model_can_launch(m), launcher_model_bios_blocks_play(m),
                 m->media_loaded ? 1 : 0, m->media_size_text[0] ? m->media_size_text : "<empty>", m->disc_status,
                 m->offers_bios_choice ? 1 : 0, m->bios_usable ? 1 : 0, m->bios_needs_prepare ? 1 : 0,
                 m->job_running ? 1 : 0, m->launch_state, m->wizard_open ? 1 : 0, g.NavCursorVisible ? 1 : 0,
                 g.IO.ConfigNavCursorVisibleAlways ? 1 : 0, nav ? 1 : 0, flags,
                 (flags & ImGuiWindowFlags_NoNavInputs) ? 1 : 0, g.NavWindowingTarget ? 1 : 0, g.ActiveId, g.NavId,
                 g.NavActivateId, g.NavActivateDownId, g.NavActivatePressedId,
                 static_cast<unsigned>(g.NavActivateFlags), ImGui::GetKeyOwner(ImGuiKey_Enter),
                 ImGui::IsKeyDown(ImGuiKey_Enter, ImGuiKeyOwner_NoOwner) ? 1 : 0,
                 ImGui::IsKeyPressed(ImGuiKey_Enter, ImGuiInputFlags_None, ImGuiKeyOwner_NoOwner) ? 1 : 0);
}

// Draws the right end of the footer: Play and, to its left, Quit or Netplay. The keys and the
// focus are sampled first, before either button can react to them and change what the trace
// reports.
void play_part(LauncherModel* m, float right, float row) {
    PlayTrace tr{};
    tr.rehome = back_to_play_keys();
    tr.backspace = key_pressed_any_owner(ImGuiKey_Backspace);
    tr.enter = key_pressed_any_owner(ImGuiKey_Enter) || key_pressed_any_owner(ImGuiKey_KeypadEnter);
    tr.space = key_pressed_any_owner(ImGuiKey_Space);
    tr.item = ImGui::GetID("##play");
    tr.focused_before = GImGui->NavId == tr.item;
    tr.cursor_before = GImGui->NavCursorVisible;
    const bool managed = m->host_managed != 0;
    // The comparison relies on the order of the view constants: NETPLAY is offered on views up to
    // and including the controller page. A managed run has its quit button on every view that
    // reaches this function.
    const bool secondary = managed || (m->netplay_available && m->view <= LAUNCHER_VIEW_CONTROLLER);
    if (tr.rehome) ImGui::SetNavCursorVisible(true);
    // The cursor moves only for an item drawn there: a cursor left beyond
    // the window's content is an error for ImGui.
    if (secondary) {
        // Leaves 12 between the buttons. With `right` at 1000 this one covers 608 to 778, and Play
        // starts at 790.
        ImGui::SetCursorPos(ImVec2(right - 210 - 170 - 12, row));
        // Focus goes to the next item submitted, so it must come directly before the button. When
        // this button is drawn it takes the focus; otherwise Play does, further down.
        if (tr.rehome) ImGui::SetKeyboardFocusHere();
        if (managed) {
            if (launcher_button("QUIT GAME", ImVec2(170, 46))) m->exit_request = 2;
        } else if (launcher_button("NETPLAY", ImVec2(170, 46))) {
            launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_MODE);
        }
    }
    // The mode page has no Play button, but a managed run has already drawn its quit button by
    // now.
    if (m->view == LAUNCHER_VIEW_NETPLAY_MODE) return;
    const bool announced = launcher_model_launch_announced(m) != 0;
    const bool blocks = launcher_model_bios_blocks_play(m) != 0;
    // A BIOS that blocks play leaves the button enabled on purpose, so that the click can open the
    // prompt about it. An announced launch disables it, which stops a second request.
    tr.enabled = (launcher_model_can_launch(m) || blocks) && !announced;
    const char* label = announced ? "Launching..." : managed ? "RESUME" : "PLAY";
    ImGui::SetCursorPos(ImVec2(right - 210, row));
    if (tr.rehome && !secondary) ImGui::SetKeyboardFocusHere();
    tr.clicked = neon_cta("##play", launcher_i18n_text(label), ImVec2(210, 46), tr.enabled, true);
    tr.focused = ImGui::IsItemFocused();
    if (tr.clicked) {
        // The BIOS prompt is tested first, because the button can be enabled solely for that case.
        if (blocks) launcher_model_bios_play_prompt(m);
        else if (managed) (void)launch_play_now(m);
        else launcher_model_launch_request(m);
    }
    if ((tr.rehome || tr.enter || tr.space) && trace_on()) play_trace(m, tr);
    // Play stays the default focus while it shows "Launching...". The tooltip with a reason is
    // left for a button disabled for some other cause.
    if (tr.enabled || announced) {
        ImGui::SetItemDefaultFocus();
        return;
    }
    play_reason_tooltip(m);
}

void play_reason_tooltip(const LauncherModel* m) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    char reason[1100];
    int32_t media_message = 0;
    launcher_play_disabled_reason(m, reason, sizeof reason, &media_message);
    // A media message gets a taller tooltip with a headline, wrapped at 32 times the font size, so
    // 512 at a size of 16. Other reasons are short enough for one plain line.
    if (!media_message) {
        ImGui::SetTooltip("%s", reason);
        return;
    }
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
    ImGui::TextUnformatted(headline);
    ImGui::TextUnformatted(reason);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace

// Gives the first reason that applies, so the order is the order in which the user has to solve
// things: BIOS, media, disc verification, running job, media message. The last branch is a general
// text, so `out` is filled even when no test matches. `media_message` may be null and is cleared
// before the buffer is checked.
void launcher_play_disabled_reason(const LauncherModel* m, char* out, size_t size, int32_t* media_message) {
    if (media_message) *media_message = 0;
    if (!out || size == 0) return;
    out[0] = '\0';
    const DorvikLauncherCGameInfo* g = m->info;
    const char* noun = has_text(m->media_noun) ? m->media_noun : "ROM";
    if (g && has_text(g->bios_file_name) && launcher_model_bios_missing(m)) {
        std::snprintf(out, size, "Select the %s first", g->bios_file_name);
    } else if (m->offers_bios_choice && !m->bios_usable) {
        std::snprintf(out, size, "%s",
                      launcher_model_bundled_bios_offered(m)
                          ? "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."
                          : "Select a valid BIOS first.");
    } else if (!m->media_loaded || std::strcmp(m->media_size_text, "--") == 0) {
        // A size text of "--" counts as no media, even when the loaded flag is set.
        std::snprintf(out, size, "Select a valid %s first", noun);
    } else if (m->is_disc_profile && (m->disc_status == 0 || m->disc_status == 3)) {
        std::snprintf(out, size, "Select a verified %s first", noun);
    } else if (m->job_running) {
        std::snprintf(out, size, "Wait for the current setup job to finish");
    } else if (m->media_message[0]) {
        std::snprintf(out, size, "%s", m->media_message);
        if (media_message) *media_message = 1;
    } else {
        std::snprintf(out, size, "Select a valid %s first", noun);
    }
}

// Gathers the callbacks' answers into one value, so that a frame's label, tooltip and button
// agree. Without support everything else stays zero.
LauncherAutomatch launcher_automatch_status(const LauncherModel* m) {
    LauncherAutomatch a{};
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    a.supported = m->netplay_available && np && np->automatch_available;
    if (!a.supported) return a;
    a.offered = np->automatch_available(np->user) != 0;
    // A missing state callback gives -1, which matches none of the states tested below and so
    // reads as not queued.
    a.state = np->automatch_state ? np->automatch_state(np->user) : -1;
    a.pool = np->automatch_pool ? np->automatch_pool(np->user) : 0;
    a.queued_secs = np->automatch_queued_secs ? np->automatch_queued_secs(np->user) : 0;
    // States 2 and 3 mean that a match offer awaits an answer, so the button is off until it is
    // settled. State 1 stays enabled because a click then leaves the queue.
    a.enabled = a.offered && a.state != 2 && a.state != 3;
    return a;
}

void launcher_automatch_label(const LauncherAutomatch& a, char* out, size_t size) {
    char raw[80];
    // The queue time is shown as minutes and two-digit seconds: 125 seconds give 2:05.
    if (a.state == 1)
        std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s %d:%02d", "Queued", a.queued_secs / 60, a.queued_secs % 60);
    else std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s", "Automatch");
    np_emoji_display(raw, out, size);
}

const char* launcher_automatch_tip(const LauncherAutomatch& a) {
    // The order matters: an unsupported status is all zeroes, so it would also pass the test for
    // not being offered.
    if (!a.supported) return "This build has no automatch support yet";
    if (!a.offered) return "This lobby server does not offer automatch";
    if (a.state == 2 || a.state == 3) return "Answer the match offer to continue";
    if (a.state == 1)
        return a.pool > 0 ? "Others are waiting in this queue - click to leave"
                          : "Nobody else is waiting yet - click to leave";
    return "Queue for a match against anyone else waiting";
}

// Draws the fading line across the bottom and lays the buttons out below it. The lobby and the
// room list have footers of their own and return early, so neither gets the Play button.
void draw_footer(LauncherModel* m, const LauncherTheme& t) {
    const ImVec2 cur = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(cur, ImVec2(cur.x + w, cur.y + 1.5f),
                                                        ruv_u32(t.border, 0.2f), ruv_u32(t.accent_text, 0.7f),
                                                        ruv_u32(t.accent_text, 0.7f), ruv_u32(t.border, 0.2f));
    // The row starts 22.25 below the line, which is 1.5 thick. draw_ui reserves the footer's
    // height from these same numbers.
    const float row = ImGui::GetCursorPosY() + 1.5f + 22.25f;
    const float x0 = ImGui::GetCursorPosX();
    const float right = x0 + w;
    if (m->view == LAUNCHER_VIEW_LOBBY) {
        draw_lobby_footer(m, t, x0, row, w);
        return;
    }
    if (m->view == LAUNCHER_VIEW_NETPLAY) {
        netplay_footer(m, t, x0, row, w);
        return;
    }
    if (m->view == LAUNCHER_VIEW_DASHBOARD) dashboard_footer(m, x0, row);
    if (m->view == LAUNCHER_VIEW_SETTINGS && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorPos(ImVec2(x0, row + 6.0f));
        if (launcher_button("Restore Defaults", ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
    }
    play_part(m, right, row);
}

void launcher_lobby_mods_label(const LauncherModel* m, char* out, size_t size) {
    if (!out || size == 0) return;
    const DorvikLauncherCModProvider* p = m->mods;
    if (!p) {
        std::snprintf(out, size, "LOBBY");
        return;
    }
    int32_t enabled = 0;
    char first[128] = "";
    // A provider without the feature callbacks counts as having no features, which gives the
    // "vanilla match" text.
    const int32_t n = p->feature_count && p->feature_get ? p->feature_count(p->user) : 0;
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f) || !f.enabled) continue;
        // Keeps the first enabled name, and the count still rises for the others. The precision
        // bounds the read to the array, even for a name without an end. Three enabled features
        // give the first name and "+2 more".
        if (enabled++ == 0) std::snprintf(first, sizeof first, "%.*s", static_cast<int>(sizeof f.name - 1), f.name);
    }
    if (enabled == 0) std::snprintf(out, size, "Mods: vanilla match");
    else if (enabled == 1) std::snprintf(out, size, "Mods: %s", first);
    else std::snprintf(out, size, "Mods: %s +%d more", first, enabled - 1);
}

namespace {

// The scroll that shows the disc note, in the body's content coordinates,
// and the frames it is still pressed for. The body's auto-sized children
// are measured a few frames after the window opens, so a scroll asked on
// the first frames is cut short at the old content height; it is asked
// again until the content is tall enough to reach it, while the view stays.
float s_note_scroll = 0.0f;
int32_t s_note_frames = 0;
int32_t s_note_view = 0;
// The number of frames a scroll is retried before it is given up when the content never grows tall
// enough.
constexpr int32_t kNoteScrollFrames = 30;

// The verdict block asked for its new disc note to be scrolled into view.
void reveal_disc_note(const LauncherModel* m) {
    if (g_disc_note_reveal) {
        // The request is used once. Clearing the old countdown as well lets a new note replace a
        // scroll still in progress.
        g_disc_note_reveal = false;
        s_note_frames = 0;
        const float top = ImGui::GetWindowPos().y;
        const float d = launcher_model_scroll_into_view(g_disc_note_top, g_disc_note_bottom, top,
                                                        top + ImGui::GetWindowHeight(), 10.0f);
        // Zero means that no scrolling is needed, so no countdown starts.
        if (d != 0.0f) {
            // The target is stored as an absolute position, so repeating it does not add up: a
            // scroll of 40 with a distance of 120 asks for 160 on each frame.
            s_note_scroll = std::max(0.0f, ImGui::GetScrollY() + d);
            s_note_frames = kNoteScrollFrames;
            s_note_view = m->view;
        }
    }
    // Changing the view cancels the retry, since the target belongs to the old page's content.
    if (s_note_frames <= 0 || m->view != s_note_view) {
        s_note_frames = 0;
        return;
    }
    ImGui::SetScrollY(s_note_scroll);
    // Once the content can scroll as far as the target, this request is not cut short, and the
    // retries end.
    if (ImGui::GetScrollMaxY() >= s_note_scroll) s_note_frames = 0;
    else --s_note_frames;
}

// The built-in file browser in its own modal while a request shows it.
void draw_builtin_picker_modal(LauncherModel* m, const LauncherTheme& t) {
    // An embedded picker gets no modal from here.
    if (!g_picker.open || g_picker.embedded) return;
    if (!ImGui::IsPopupOpen("##builtin_picker_modal")) ImGui::OpenPopup("##builtin_picker_modal");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // Equal minimum and maximum widths fix it at 720, while the height follows the contents.
    ImGui::SetNextWindowSizeConstraints(ImVec2(720, 0), ImVec2(720, FLT_MAX));
    if (!ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoTitleBar))
        return;
    draw_builtin_rom_picker_contents(m, t, true);
    ImGui::EndPopup();
}

}  // namespace

// Only the pointers are kept, so both textures must stay alive while frames are drawn, or be
// replaced by null here first.
void launcher_shell_set_header_art(const LauncherTexture* brand, const LauncherTexture* wordmark) {
    s_brand = brand;
    s_wordmark = wordmark;
}
// Runs inside an ImGui frame and covers the whole viewport. The order of the calls is also the
// layout, since each part starts where the cursor was left.
void draw_ui(LauncherModel* m, const LauncherTheme& t, float width, bool commit_running) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    draw_crt_background(vp->Pos, vp->Size);
    // A transparent window keeps the background drawn above visible. The colour is popped right
    // after Begin, so windows opened later keep the theme's own.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    // Runs before anything reads the view, so that entering or leaving a room shows in this same
    // frame.
    lobby_follow_up(m);
    const float top = ImGui::GetCursorPosY();
    draw_header(m, t);
    const float header_bottom = ImGui::GetCursorPosY();
    view_buttons(m, top);
    // view_buttons moves the cursor back up to the header's top, so the taller of the two decides
    // where the separator goes.
    ImGui::SetCursorPosY(std::max(header_bottom, ImGui::GetCursorPosY()));
    draw_separator(t);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // The 92 kept for the footer is 1.5 + 22.25 above the row, 46 for the row and 22.25 below it.
    // With 600 left the body gets 508; in a very low window it keeps at least 80.
    const float body_h = std::max(ImGui::GetContentRegionAvail().y - 92.0f, 80.0f);
    ImGui::BeginChild("body", ImVec2(0, body_h));
    if (m->view == LAUNCHER_VIEW_DASHBOARD) draw_dashboard(m, t, width);
    else draw_stub_page(m, t);
    // Must stay inside the child, because the scroll functions it uses act on the current window,
    // and after the page, which may raise the request.
    reveal_disc_note(m);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    draw_footer(m, t);
    // While a commit runs, neither the dialogs nor the file browser are submitted, though the page
    // behind them is still drawn.
    if (!commit_running) draw_shell_dialogs(m, t);
    if (!commit_running) draw_builtin_picker_modal(m, t);
    ImGui::End();
}
