/*
 * Exercises the menu provider through its function table, with a host record built from plain
 * functions. Actions that the provider asks of the host are logged in s_script.calls, and some
 * answers come from fields a test can change. Tests work the menu through attach, set_open, event
 * and draw, or straight through the model's activate and set_value callbacks, then compare the log
 * and the open state. The script and the provider are shared, so the script is renewed before a
 * test and the provider detached after it.
 */
#include "host/ingame/psx_menu_provider.h"

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/ingame/host_hooks.h"
#include "host/ingame/menu_host.h"
#include "imgui.h"
#include "imgui_internal.h"

namespace {

// A host record whose operations are recorded and whose answers the test sets.
struct HostScript {
    // Holds actions in call order. Queries such as h_netplay and h_disc_count are not logged, so
    // the expected lists stay free of however often the menu polls them.
    std::vector<std::string> calls;
    int netplay = 0;
    // What session_set returns: 0 refuses the value, 1 takes it, and 2 takes it but needs a
    // restart before it counts.
    int set_answer = 1;
    int enabled = 1;
    int paused_answer = 1;
};
HostScript s_script;

void note(const std::string& c) {
    s_script.calls.push_back(c);
}
int h_set_paused(int on) {
    note("set_paused(" + std::to_string(on) + ")");
    return s_script.paused_answer;
}
int h_netplay(void) {
    return s_script.netplay;
}
void h_request_exit(int code) {
    note("request_exit(" + std::to_string(code) + ")");
}
// Disc numbers start at 1: with a count of 2, the disc item accepts 2 and refuses 3.
int h_disc_count(void) {
    return 2;
}
int h_disc_mounted(void) {
    return 1;
}
const char* h_disc_path(int) {
    return "/discs/one.cue";
}
// Zero means the disc went in. Setting media.disc to 2 ends in this call and returns 1 to the
// caller.
int h_disc_insert(int disc) {
    note("disc_insert(" + std::to_string(disc) + ")");
    return 0;
}
// Reports the value 0 for any id; the return value of 1 says that a value was given.
int h_session_get(int, int* out) {
    *out = 0;
    return 1;
}
int h_session_set(int id, int value) {
    note("session_set(" + std::to_string(id) + "," + std::to_string(value) + ")");
    return s_script.set_answer;
}
int h_session_enabled(int) {
    return s_script.enabled;
}

// The empty initialiser leaves operations that are not assigned here null. Version 1 is the one
// attach accepts; a test that needs a smaller host clears further pointers on its own copy.
PsxMenuHost numbered_host() {
    PsxMenuHost h{};
    h.version = 1;
    h.set_paused = h_set_paused;
    h.netplay_active = h_netplay;
    h.request_exit = h_request_exit;
    h.disc_count = h_disc_count;
    h.disc_mounted = h_disc_mounted;
    h.disc_path = h_disc_path;
    h.disc_insert = h_disc_insert;
    h.session_get = h_session_get;
    h.session_set = h_session_set;
    h.session_enabled = h_session_enabled;
    return h;
}

class Provider : public ::testing::Test {
protected:
    // The attached record outlives each test's body: TearDown's detach
    // closes the menu, which releases its pause through the record.
    PsxMenuHost host_{};
    void SetUp() override { s_script = HostScript{}; }
    void TearDown() override {
        const PsxMenuProvider* p = dorvik_ui_psx_menu_provider();
        // This also runs after a refused attach and after the mouse test has detached by itself,
        // so detach has to cope with nothing being attached.
        p->detach(p->user);
    }
    // Attaches without a window or GL context. That is enough for the model, the open state and
    // events; the mouse test, which draws, attaches with real ones.
    static int attach(const PsxMenuHost* host) {
        const PsxMenuProvider* p = dorvik_ui_psx_menu_provider();
        return p->attach(p->user, nullptr, nullptr, host);
    }
    // Searches the sections in order and returns the model's own item. The result is null when no
    // host is attached or when no section holds the id.
    static const DorvikRuntimeUiItem* item(const char* id) {
        DorvikRuntimeUi* ui = dui_psx::model();
        for (size_t s = 0; ui && s < ui->section_count; ++s) {
            for (size_t n = 0; n < dorvik_runtime_ui_section_item_count(ui, s); ++n) {
                const DorvikRuntimeUiItem* it = dorvik_runtime_ui_section_item(ui, s, n);
                if (it && std::string(it->id) == id) return it;
            }
        }
        return nullptr;
    }
    // Calls the model's callback directly, so neither the current selection nor any input event
    // matters. A host must be attached, because the model is used without a null check.
    static int activate(const char* id) {
        DorvikRuntimeUi* ui = dui_psx::model();
        return ui->spec.activate(ui->spec.user, item(id));
    }
    static int set(const char* id, int value) {
        DorvikRuntimeUi* ui = dui_psx::model();
        return ui->spec.set_value(ui->spec.user, item(id), value);
    }
    static void set_open(int open) {
        const PsxMenuProvider* p = dorvik_ui_psx_menu_provider();
        p->set_open(p->user, open);
    }
    static int is_open() {
        const PsxMenuProvider* p = dorvik_ui_psx_menu_provider();
        return p->is_open(p->user);
    }
    static int send(const SDL_Event& e) {
        const PsxMenuProvider* p = dorvik_ui_psx_menu_provider();
        return p->event(p->user, &e);
    }
};

TEST_F(Provider, RefusesAHostOfAnotherVersion) {
    // The assignment yields a reference to the fixture's member, so changes through h alter the
    // very record that is passed to attach and stays alive until TearDown.
    PsxMenuHost& h = host_ = numbered_host();
    h.version = 2;
    EXPECT_EQ(attach(&h), 0);
    EXPECT_EQ(dui_psx::model(), nullptr);
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = SDLK_F10;
    // After the refusal the provider must leave F10 to the host, which a return of 0 says.
    EXPECT_EQ(send(e), 0);
    EXPECT_STREQ(dorvik_ui_psx_menu_provider()->name, "dorvik-ui");
}

TEST_F(Provider, DiscOperationsWithoutNumberedSettings) {
    PsxMenuHost& h = host_ = numbered_host();
    // Without the three session operations the numbered settings cannot work. Their items, such as
    // display.vsync, disappear, while the disc item remains because it has operations of its own.
    h.session_get = nullptr;
    h.session_set = nullptr;
    h.session_enabled = nullptr;
    ASSERT_EQ(attach(&h), 1);
    DorvikRuntimeUi* ui = dui_psx::model();
    std::vector<std::string> sections;
    for (size_t s = 0; s < ui->section_count; ++s) sections.emplace_back(ui->sections[s]);
    EXPECT_EQ(sections, (std::vector<std::string>{"Display", "System", "Graphics", "Disc"}));
    const DorvikRuntimeUiItem* disc = item("media.disc");
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->max, 2);
    EXPECT_EQ(set("media.disc", 3), 0);
    EXPECT_EQ(set("media.disc", 2), 1);
    EXPECT_EQ(item("display.vsync"), nullptr);
}

TEST_F(Provider, RestartNeedsTwoPressesAndResumeDisarms) {
    PsxMenuHost& h = host_ = numbered_host();
    ASSERT_EQ(attach(&h), 1);
    set_open(1);
    // Opening the menu has logged its pause call, which is dropped here so that the log starts
    // with the presses.
    s_script.calls.clear();
    activate("system.restart_game");
    activate("system.resume");  // disarms and closes
    EXPECT_EQ(is_open(), 0);
    set_open(1);
    s_script.calls.clear();
    // This press must merely arm the restart again. Had Resume left the earlier press armed, the
    // restart would fire here and the log would not be empty.
    activate("system.restart_game");
    EXPECT_TRUE(s_script.calls.empty());
    activate("system.restart_game");
    EXPECT_EQ(is_open(), 0);
    // The menu closes and releases its pause before the restart is asked for, and session setting
    // 5 is written ahead of the exit request.
    EXPECT_EQ(s_script.calls, (std::vector<std::string>{"set_paused(0)", "session_set(5,1)", "request_exit(2)"}));
}

TEST_F(Provider, SettingThatNeedsARestartAsksOnceOnClose) {
    PsxMenuHost& h = host_ = numbered_host();
    ASSERT_EQ(attach(&h), 1);
    set_open(1);
    // With the answer 2 the setting still counts as accepted, so set returns 1. The restart is
    // held back until the menu closes, which lets the player change more settings first.
    s_script.set_answer = 2;
    EXPECT_EQ(set("display.vsync", 1), 1);
    s_script.calls.clear();
    set_open(0);
    EXPECT_EQ(s_script.calls, (std::vector<std::string>{"set_paused(0)", "request_exit(2)"}));
    // The log has not been cleared since the first close, so the count below covers both closes.
    // It stays at 1 only if the first close used up the restart request.
    set_open(1);
    set_open(0);
    int exits = 0;
    for (const std::string& c : s_script.calls) exits += c == "request_exit(2)";
    EXPECT_EQ(exits, 1);
}

TEST_F(Provider, RefusedOnlineShowsUnavailable) {
    PsxMenuHost& h = host_ = numbered_host();
    ASSERT_EQ(attach(&h), 1);
    set_open(1);
    // Netplay starts while the menu is already open. The refusal is then explained by the status
    // text as well as by the return value.
    s_script.netplay = 1;
    s_script.set_answer = 0;
    EXPECT_EQ(set("graphics.internal_resolution", 3), 0);
    EXPECT_STREQ(dui_psx::model()->status_text, "Unavailable online");
}

// The results fit the larger of height / 720 and the third argument, limited to height / 480 and
// never below 0.1. For 1920 x 1080 with -1, 1080 / 720 gives 1.5; for 32 x 24, the limit 24 / 480
// = 0.05 is raised to 0.1.
TEST_F(Provider, FrameScale) {
    EXPECT_FLOAT_EQ(dui_psx::frame_scale(2560, 1440, 1.5f), 2.0f);  // display 1280 x 720
    EXPECT_FLOAT_EQ(dui_psx::frame_scale(640, 480, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(dui_psx::frame_scale(1280, 720, 2.0f), 1.5f);  // capped by 720 / 480
    EXPECT_FLOAT_EQ(dui_psx::frame_scale(1920, 1080, -1.0f), 1.5f);
    EXPECT_FLOAT_EQ(dui_psx::frame_scale(32, 24, 1.0f), 0.1f);
}

TEST_F(Provider, PadChordTogglesOncePerCompletion) {
    PsxMenuHost& h = host_ = numbered_host();
    ASSERT_EQ(attach(&h), 1);
    auto button = [](int b, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
        e.gbutton.button = static_cast<Uint8>(b);
        return send(e);
    };
    // Back alone does not complete the chord and the menu is closed, so the event is left to the
    // host. The stick press completes it, opens the menu and is consumed.
    EXPECT_EQ(button(SDL_GAMEPAD_BUTTON_BACK, true), 0);
    EXPECT_EQ(button(SDL_GAMEPAD_BUTTON_LEFT_STICK, true), 1);
    EXPECT_EQ(is_open(), 1);
    EXPECT_EQ(button(SDL_GAMEPAD_BUTTON_LEFT_STICK, false), 1);  // releases consumed while open
    EXPECT_EQ(is_open(), 1);
    EXPECT_EQ(button(SDL_GAMEPAD_BUTTON_LEFT_STICK, true), 1);  // back still held: completes again
    EXPECT_EQ(is_open(), 0);
}

// The menu's ImGui windows whose name holds `part` (its panes are child
// windows named after the parent).
ImRect pane(const char* part) {
    // Windows appear in this list once they have been drawn, so frames must run before a pane can
    // be looked up. The first name that contains the text wins.
    for (ImGuiWindow* w : dui_psx::context()->Windows)
        if (std::string(w->Name).find(part) != std::string::npos) return w->Rect();
    // An empty rectangle has no width or height, which the size checks in the test turn into a
    // clear failure.
    return ImRect();
}

// The pointer works the open menu wherever the keys do: a click on a
// section makes it current, a click on Resume closes the menu.
TEST_F(Provider, TheMouseChoosesASectionAndResumes) {
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("menu", 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
    // GTEST_SKIP returns from the test at once, so the window and the video subsystem are released
    // first.
    if (!gl) {
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        GTEST_SKIP() << "no OpenGL 3.3 context here: " << SDL_GetError();
    }
    PsxMenuHost& h = host_ = numbered_host();
    const PsxMenuProvider* p = dorvik_ui_psx_menu_provider();
    ASSERT_EQ(p->attach(p->user, window, gl, &h), 1);
    set_open(1);
    // ImGui lays out and resolves hovering over successive frames, so several are drawn before a
    // result is read.
    auto frames = [&] {
        for (int i = 0; i < 3; ++i) p->draw(p->user, 1280, 720);
    };
    auto move = [&](ImVec2 at) {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_MOTION;
        e.motion.x = at.x;
        e.motion.y = at.y;
        EXPECT_EQ(send(e), 0) << "motion is left to the host";
        frames();
    };
    auto click = [&](ImVec2 at) {
        move(at);
        SDL_Event e{};
        e.button.x = at.x;
        e.button.y = at.y;
        e.button.button = SDL_BUTTON_LEFT;
        // Frames are drawn between press and release, so that ImGui sees the button held down
        // before it is let go.
        for (const SDL_EventType type : {SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_MOUSE_BUTTON_UP}) {
            e.type = type;
            EXPECT_EQ(send(e), 1) << "a click on the open menu is its own";
            frames();
        }
    };
    frames();
    DorvikRuntimeUi* ui = dui_psx::model();
    ASSERT_EQ(ui->section, 0u);
    // Down the section list (1280 x 720 is drawn at scale 1: UI units are
    // window coordinates) until the pointer rests on the third section.
    const ImRect sections = pane("##sections");
    ASSERT_GT(sections.GetHeight(), 0.0f);
    // The search starts at the top edge and moves down 4 units at a time. It stops at the lower
    // edge even if the third section is never reached, and the check after it then fails.
    ImVec2 at(sections.GetCenter().x, sections.Min.y);
    while (ui->section != 2 && at.y < sections.Max.y) {
        at.y += 4.0f;
        move(at);
    }
    EXPECT_EQ(ui->section, 2u) << "hovering a section makes it current";
    click(at);
    EXPECT_EQ(ui->section, 2u);
    EXPECT_EQ(is_open(), 1);
    // A key hands the selection back to the keyboard: the resting pointer
    // does not pull it back.
    SDL_Event key{};
    key.type = SDL_EVENT_KEY_DOWN;
    key.key.key = SDLK_UP;
    send(key);
    frames();
    EXPECT_EQ(ui->section, 1u);
    // Resume sits right of the footer.
    const ImRect footer = pane("##footer");
    ASSERT_GT(footer.GetWidth(), 0.0f);
    click(ImVec2(footer.Max.x + 20.0f, footer.GetCenter().y));
    EXPECT_EQ(is_open(), 0) << "Resume closed the menu";
    // The provider was given this window and GL context, so it is detached while both still exist.
    // The detach in TearDown would come too late.
    p->detach(p->user);
    SDL_GL_DestroyContext(gl);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
