/*
 * Runs a self-contained Dear ImGui window that follows someone else's job through a poll callback.
 * Each pass of the loop polls the job into the caller's view, drains SDL's events, draws one
 * frame, decides whether to leave, presents, and then sleeps until an event or the frame wait
 * ends. The view is the link to the job: its state picks the running or the failed body and ends
 * the loop on success. The window, theme, font scale and close flag live in one local struct
 * passed to the helpers, so nothing outlasts the call.
 */
#include "launcher/shell/launcher_job_window.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl3.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_frame.h"
#include "launcher/shell/launcher_theme.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

constexpr int32_t kWidth = 720;
constexpr int32_t kHeight = 460;
// About ten frames a second while a job runs: the window only follows a log.
constexpr int32_t kFrameWaitMs = 100;

struct Window {
    LauncherPlatform platform{};
    LauncherTheme theme{};
    // A scale of -1 matches no real display scale, so the first frame builds the fonts and applies
    // the style.
    float font_scale = -1.0f;
    bool close_clicked = false;
};

// An unset or empty variable gives 0, and so does text that does not start with a number, because
// strtol then converts nothing.
int32_t env_number(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? static_cast<int32_t>(std::strtol(v, nullptr, 10)) : 0;
}

void handle_events(Window& w) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        ImGui_ImplSDL3_ProcessEvent(&e);
        // The request is only recorded here; the loop acts on it after the current frame has been
        // drawn.
        if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) w.platform.close_requested = 1;
    }
}

// The log's last lines in a bordered box down to `bottom_room` above the
// window's end, kept scrolled to the end.
void tail_box(const DorvikLauncherJobView& v, const RuvColor& colour, float bottom_room) {
    if (ImGui::BeginChild("##tail", ImVec2(-1, ImGui::GetContentRegionAvail().y - bottom_room),
                          ImGuiChildFlags_Borders)) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(ruv(colour), "%s", v.tail);
        ImGui::PopTextWrapPos();
        ImGui::SetScrollHereY(1.0f);
    }
    // EndChild is called whether or not BeginChild returned true, as ImGui requires for child
    // windows.
    ImGui::EndChild();
}

void running_body(const DorvikLauncherJobView& v, const LauncherTheme& t) {
    ImGui::TextColored(ruv(t.text_muted), "%s", "Please wait until it finishes; this window closes by itself.");
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ruv(t.accent_text), "%s", v.status[0] ? v.status : "Working\xE2\x80\xA6");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 6));
    // Without a known fraction the bar sweeps from empty to full every two seconds: 500 ms into a
    // cycle gives 500 / 2000 = 0.25.
    const float spin = static_cast<float>(SDL_GetTicks() % 2000) / 2000.0f;
    ImGui::ProgressBar(v.fraction >= 0.0f ? v.fraction : spin, ImVec2(-1, 14), "");
    ImGui::Dummy(ImVec2(0, 8));
    tail_box(v, t.text_muted, 0.0f);
}

void failed_body(Window& w, const DorvikLauncherJobView& v) {
    const LauncherTheme& t = w.theme;
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ruv(t.warning), "%s", v.failure[0] ? v.failure : "The job failed.");
    if (v.note[0]) ImGui::TextColored(ruv(t.text_muted), "%s", v.note);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
    // Leaves room under the log for the 34-high Close button and the item spacing above it.
    tail_box(v, t.text, 34.0f + ImGui::GetStyle().ItemSpacing.y);
    if (ImGui::Button("Close", ImVec2(120, 34))) w.close_clicked = true;
}

void draw(Window& w, const char* title, const DorvikLauncherJobView& v) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("##job", nullptr, flags)) {
        ImGui::TextColored(ruv(w.theme.accent), "%s", v.title[0] ? v.title : title);
        ImGui::Dummy(ImVec2(0, 6));
        if (v.state == 2) failed_body(w, v);
        else running_body(v, w.theme);
    }
    ImGui::End();
}

void frame(Window& w, const char* title, const DorvikLauncherJobView& v) {
    LauncherPlatform* p = &w.platform;
    launcher_platform_refresh_metrics(p);
    // A new display scale, such as after a move to another monitor, rebuilds the atlas. This has
    // to come before NewFrame, since the atlas must not be changed in the middle of a frame.
    if (p->display_scale != w.font_scale) {
        ImGui::GetIO().FontDefault = launcher_fonts_build(nullptr, w.theme.font_size, p->display_scale);
        launcher_apply_theme_style(&ImGui::GetStyle(), w.theme);
        ImGui::GetStyle().FontSizeBase = w.theme.font_size;
        w.font_scale = p->display_scale;
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // Replaces the sizes the SDL back end has just written, so it must stay between that call and
    // ImGui::NewFrame. Layout then uses logical units, while the framebuffer scale maps them to
    // pixels: 720 wide at scale 2 covers 1440 pixels.
    if (p->display_scale != 1.0f && p->logical_width > 0) {
        io.DisplaySize = ImVec2(static_cast<float>(p->logical_width), static_cast<float>(p->logical_height));
        io.DisplayFramebufferScale = ImVec2(p->display_scale, p->display_scale);
    }
    ImGui::NewFrame();
    draw(w, title, v);
    ImGui::Render();
    const RuvColor& bg = w.theme.background;
    glViewport(0, 0, p->pixel_width, p->pixel_height);
    glClearColor(bg.r, bg.g, bg.b, bg.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace

extern "C" int32_t dorvik_launcher_run_job_window(const char* title, DorvikLauncherJobPollFn poll, void* user,
                                                  DorvikLauncherJobView* view) {
    if (!poll || !view) return -1;
    Window w;
    launcher_theme_by_name(&w.theme, "psx");
    if (!launcher_platform_open(&w.platform, title && *title ? title : "Quelvaron", kWidth, kHeight)) return -1;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL3_InitForOpenGL(w.platform.window, w.platform.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    // Automated runs: RUV_SMOKE_FRAMES closes the window that many frames
    // after the job ended; QUELVARON_JOB_WINDOW_SHOT keeps its last picture.
    int32_t linger = env_number("RUV_SMOKE_FRAMES");
    // Nobody can close a window nobody sees (SDL's offscreen and dummy
    // drivers): a failure stays a few frames, for its picture.
    const char* driver = SDL_GetCurrentVideoDriver();
    // An explicit positive RUV_SMOKE_FRAMES wins over this default of ten frames.
    if (linger <= 0 && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        linger = 10;
    const char* shot = std::getenv("QUELVARON_JOB_WINDOW_SHOT");
    int32_t after_end = 0;
    for (;;) {
        poll(user, view);
        handle_events(w);
        frame(w, title, *view);
        const bool ended = view->state != 0;
        if (ended) ++after_end;
        // Success leaves on the frame that first reports it. With linger 10, a failure leaves on
        // its eleventh frame, because the count is raised before the test and must exceed 10.
        const bool leave = (view->state == 1) || w.close_clicked || w.platform.close_requested ||
                           (ended && linger > 0 && after_end > linger);
        // The capture sits between drawing and presenting, since the back buffer's contents are
        // undefined after a swap.
        if (leave && shot && *shot && w.platform.pixel_width > 0)
            launcher_capture_png(shot, w.platform.pixel_width, w.platform.pixel_height);
        launcher_platform_present(&w.platform);
        if (leave) break;
        // With a null event SDL leaves what woke it in the queue, so handle_events still receives
        // it on the next pass.
        SDL_WaitEventTimeout(nullptr, kFrameWaitMs);
    }
    // The back ends go first because they need both the ImGui context and the live GL context,
    // which are released after them.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    launcher_platform_close(&w.platform);
    return 0;
}
