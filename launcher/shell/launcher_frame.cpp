/*
 * Runs the launcher's window loop on SDL3, OpenGL and Dear ImGui, from creating the ImGui context
 * to tearing it down. Each pass of frame() collects finished jobs, handles events, rebuilds fonts
 * when the scale or the emoji sprites changed, polls the pads, draws either the pages or the
 * preparation window, and presents the result. The loop ends on an exit request or a close, but a
 * running job holds it open, with closing_wait showing that a close is pending. Run holds the
 * state of one loop; the pages share the pad list, textures and theme through g_ globals. finish()
 * then releases everything and settles the exit code.
 */
#include "launcher/shell/launcher_frame.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/launcher_binds/launcher_binds.h"
#include "host/launcher_binds/pad_assignment.h"
#include "host/launcher_binds/pad_profiles.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl3.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_players.h"
#include "launcher/netplay/moderation.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/platform/launcher_gamepads.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/pages/controller/capture.h"
#include "launcher/pages/controller/controller_page.h"
#include "launcher/pages/controller/other_consoles.h"
#include "launcher/pages/game_page.h"
#include "launcher/pages/saves_page.h"
#include "launcher/shell/launcher_commit.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_emoji_atlas.h"
#include "launcher/shell/launcher_shell.h"
#include "launcher/shell/launcher_widgets.h"
#include "platform/plat_file.h"

namespace {

constexpr const char* kFontLatin = "assets/fonts/LatoLatin-Regular.ttf";
constexpr const char* kFontJapanese = "assets/fonts/NotoSansJP-Subset.ttf";
constexpr const char* kFontSymbols = "assets/fonts/NotoSansSymbols2-Regular.ttf";
constexpr const char* kFontEmoji = "assets/fonts/OpenMoji-black-glyf.ttf";
constexpr const char* kFlagSheet = "assets/img/flags.png";

int32_t s_font_builds = 0;
std::atomic<int32_t> s_closing_frames{0};
int64_t s_busy_ns = 0;
int32_t s_busy_frames = 0;
bool s_emoji_line_printed = false;

// The pages own the box art, verdict icons and memory card picture
// (launcher_pages_close frees them); these are the shell's own.
struct Textures {
    LauncherTexture brand, wordmark;
};

// Lives on the stack of launcher_backend_run for one loop. The platform, model and theme are
// borrowed, and the header art points into `tex`, so the struct must outlive the drawing.
struct Run {
    LauncherPlatform* platform;
    LauncherModel* model;
    const LauncherTheme* theme;
    Textures tex{};
    std::string fonts[4];
    // Differs from a real display scale, so the first frame builds the fonts.
    float font_scale = -1.0f;
    bool flags_loaded = false;
    bool first_swap = false;
    bool fonts_marked = false;
    bool closing_wait = false;  // a close waits for a running job
    LauncherConnectedPad pads[8]{};
    bool pad_wait = false;  // the last D-pad capture waits for the pad at rest
    bool nav_before = false;  // gamepad navigation was on in the previous frame
};

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    // Unset, empty and exactly "0" mean off; other text, "false" included, means on.
    return v && *v && std::strcmp(v, "0") != 0;
}

// A font file, read here (a FIFO is not waited on) and handed to the atlas,
// which owns and frees the copy; null when it cannot be read.
ImFont* add_font_file(ImGuiIO& io, const std::string& path, float size, ImFontConfig cfg) {
    // 64u << 20 is 67,108,864 bytes. The later INT32_MAX test guards the cast to int that ImGui's
    // size parameter needs.
    constexpr uint64_t kFontFileMaxBytes = 64u << 20;
    std::string bytes;
    if (!plat_read_regular_file(path, kFontFileMaxBytes, &bytes, nullptr) || bytes.empty() ||
        bytes.size() > uint64_t(INT32_MAX))
        return nullptr;
    // Allocated with ImGui's allocator because the atlas frees the block with the matching one;
    // memory from new or malloc could not be handed over.
    void* data = IM_ALLOC(bytes.size());
    std::memcpy(data, bytes.data(), bytes.size());
    // Fonts added from memory have no file name of their own, so the last path component is set as
    // the name ImGui shows.
    if (cfg.Name[0] == 0) {
        const size_t slash = path.find_last_of('/');
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s", path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    }
    return io.Fonts->AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), size, &cfg);
}

std::string img(const char* name) {
    return asset((std::string("assets/img/") + name).c_str());
}

}  // namespace

// A 32-bit TGA keeps its alpha channel; anything else is colour-keyed.
LauncherTexture launcher_load_pad_image(const std::string& path) {
    uint8_t header[18] = {};
    FILE* f = plat_fopen_regular(path);
    const bool read = f && std::fread(header, 1, sizeof header, f) == sizeof header;
    if (f) std::fclose(f);
    // Byte 16 of the 18-byte TGA header is the bits per pixel. A missing or shorter file fails the
    // read and goes to the colour-key loader as well.
    if (read && header[16] == 32) return launcher_texture_load(path.c_str());
    return launcher_texture_load_colorkey(path.c_str(), 24);
}

namespace {

void load_textures(Run& r) {
    const LauncherModel* m = r.model;
    const LauncherSystemProfile* prof = m->profile;
    Textures& t = r.tex;
    const char* box = m->info && m->info->boxart_image && *m->info->boxart_image ? m->info->boxart_image
                                                                                 : "assets/img/boxart.tga";
    g_boxart = launcher_texture_load(asset(box).c_str());
    if (prof && prof->dashboard_tabbed) cover_show(r.model);
    g_pad = launcher_load_pad_image(img(prof && prof->pad_image ? prof->pad_image : "pad.tga"));
    if (prof && prof->pad_image_analog) g_pad_analog = launcher_texture_load(img(prof->pad_image_analog).c_str());
    if (prof && prof->pad_image_digital) g_pad_digital = launcher_texture_load(img(prof->pad_image_digital).c_str());
    // A null brand image selects brand_mark.tga, while an empty string means the system shows no
    // brand picture.
    const char* brand = prof && prof->brand_image ? prof->brand_image : "brand_mark.tga";
    if (*brand) t.brand = launcher_texture_load(img(brand).c_str());
    if (prof && prof->wordmark_image && *prof->wordmark_image)
        t.wordmark = launcher_texture_load(img(prof->wordmark_image).c_str());
    if (m->pak_port_count > 0) {
        static const char* const kCarts[] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                             "cart_green.tga"};
        for (int i = 0; i < 5; ++i) g_cart[i] = launcher_texture_load(img(kCarts[i]).c_str());
        g_tpak = launcher_texture_load(img("tpak_empty.tga").c_str());
    }
    static const char* const kVerdicts[] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga",
                                            "verdict_none.tga"};
    // Paired with kVerdicts by index, so the two lists have to keep the same order.
    LauncherTexture* verdicts[] = {&g_verdict_ok, &g_verdict_warn, &g_verdict_bad, &g_verdict_none};
    for (int i = 0; i < 4; ++i) *verdicts[i] = launcher_texture_load(img(kVerdicts[i]).c_str());
    g_memcard = launcher_texture_load(img("memcard.tga").c_str());
    r.flags_loaded = dorvik_emoji_flags_load(asset(kFlagSheet).c_str()) != 0;
    // A missing flag sheet is not fatal: the result is remembered in flags_loaded, which the
    // backend line in apply_scale reports.
    if (!r.flags_loaded)
        std::fprintf(stderr, "[dui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

// Called from finish() while the OpenGL context is still there. The list includes optional
// pictures that load_textures may have skipped, such as the cartridges of a system without pak
// ports.
void free_textures(Textures& t) {
    LauncherTexture* all[] = {&g_pad,     &g_pad_analog, &g_pad_digital, &t.brand,  &t.wordmark, &g_cart[0],
                              &g_cart[1], &g_cart[2],    &g_cart[3],     &g_cart[4], &g_tpak};
    for (LauncherTexture* x : all) launcher_texture_free(x);
    launcher_pages_close();
}

// Fonts load glyphs on demand (ImGui 1.92): the symbol and Japanese fonts
// are merged sources of the Latin font, without range tables.
void apply_scale(Run& r, float scale) {
    ImGuiIO& io = ImGui::GetIO();
    const float size = r.theme->font_size;
    // Building clears the whole atlas, so the emoji sprites have to be added again each time.
    // `size` stays in logical units; the display scale only raises the raster density.
    ImFont* main = launcher_fonts_build(r.fonts, size, scale);
    // Colour emoji sprites follow the main font's rounded size.
    launcher_emoji_set_pixel_size(static_cast<int32_t>(std::lround(size)));
    // Follows the pixel size call because that call can raise the dirty flag and this one clears
    // it; in the other order the next frame would build the fonts again.
    launcher_emoji_add_to_font(io.Fonts, size);
    io.FontDefault = main;
    if (!s_emoji_line_printed) {
        std::fprintf(stderr, "[dui] color emoji backend: %s; flags: %s\n", dorvik_emoji_backend_name(),
                     r.flags_loaded ? "bundled sheet" : "provider");
        s_emoji_line_printed = true;
    }
    launcher_apply_theme_style(&ImGui::GetStyle(), *r.theme);
    ImGui::GetStyle().FontSizeBase = size;
    r.font_scale = scale;
    ++s_font_builds;
    if (!r.fonts_marked) {
        launcher_boot_timing_mark("dui:fonts_built");
        r.fonts_marked = true;
    }
}

void scale_mouse(SDL_Event& e, float scale) {
    // Pages are laid out in logical units, so window coordinates are divided by the scale: x = 300
    // at 1.5 becomes 200. A scale of zero or less is left alone to avoid a bad division.
    if (scale == 1.0f || scale <= 0.0f) return;
    switch (e.type) {
    case SDL_EVENT_MOUSE_MOTION:
        e.motion.x /= scale;
        e.motion.y /= scale;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        e.button.x /= scale;
        e.button.y /= scale;
        break;
    // Wheel events carry their own pointer position, which needs the same conversion as motion and
    // buttons.
    case SDL_EVENT_MOUSE_WHEEL:
        e.wheel.mouse_x /= scale;
        e.wheel.mouse_y /= scale;
        break;
    default:
        break;
    }
}

void trace_key(const SDL_Event& e, const LauncherPlatform* p) {
    if (e.type != SDL_EVENT_KEY_DOWN && e.type != SDL_EVENT_KEY_UP) return;
    if (!env_on("RO1V482_SETTINGS_ACTIONS_TRACE")) return;
    const SDL_WindowID own = p->window ? SDL_GetWindowID(p->window) : 0;
    std::fprintf(stderr,
                 "[ro1v482-trace] receive type=%u key=%d scancode=%d window=%u owned_window=%u window_match=%d "
                 "backend_called=%d\n",
                 static_cast<unsigned>(e.type), static_cast<int>(e.key.key), static_cast<int>(e.key.scancode),
                 static_cast<unsigned>(e.key.windowID), static_cast<unsigned>(own), e.key.windowID == own ? 1 : 0, 1);
}

// A job of the model is running: the loop may not end (its worker must be
// joined and its result taken before the entry touches the environment).
bool job_alive(const LauncherModel* m) {
    return launcher_model_job_running(m) != 0;
}

// A close while the commit job runs asks the job to stop and waits for it.
void close_during_commit(Run& r) {
    launcher_commit_cancel();
    r.closing_wait = true;
}

void handle_events(Run& r, bool& armed) {
    LauncherPlatform* p = r.platform;
    SDL_Event e;
    // Waits up to 16 ms for the first event and then drains the queue without waiting. On a
    // timeout the caller still draws, so animations and job progress move on without input.
    if (!SDL_WaitEventTimeout(&e, 16)) return;
    do {
        // Done before capture and ImGui see the event, so both work in logical coordinates.
        scale_mouse(e, p->display_scale);
        trace_key(e, p);
        const bool commit = launcher_commit_running();
        const bool close = e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED;
        if (close) {
            if (commit) close_during_commit(r);
            else p->close_requested = 1;
        }
        // A close, or an event during a commit, reaches ImGui but neither binds an input nor arms
        // gamepad navigation. The `continue` goes to the SDL_PollEvent test, so the next event is
        // still fetched.
        if (close || commit) {
            ImGui_ImplSDL3_ProcessEvent(&e);
            continue;
        }
        // A captured event is swallowed; otherwise the key being bound would also operate the page
        // under it.
        if (try_capture(r.model, &e)) continue;
        launcher_frame_note_event(&e, &armed);
        ImGui_ImplSDL3_ProcessEvent(&e);
    } while (SDL_PollEvent(&e));
}

// The one window shown while a job the loop must wait for runs: the mod
// commit job, or a preparation job the window was closed during.
void draw_preparing_window(const Run& r, const LauncherCommitProgress& job) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ruv(r.theme->background));
    ImGui::Begin("Preparing game##launch_commit", nullptr,
                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
    ImGui::TextUnformatted("Preparing your game...");
    // ImGui draws a negative fraction as a moving bar, and tying it to the clock keeps it moving
    // when the job has no measurable progress.
    ImGui::ProgressBar(job.fraction >= 0.0f ? job.fraction : -1.0f * static_cast<float>(ImGui::GetTime()),
                       ImVec2(-1, 0));
    ImGui::TextWrapped("%s", job.message);
    ImGui::TextUnformatted(r.closing_wait ? "Closing when preparation finishes."
                                          : "Checking and preparing your selected content. Please wait.");
    // model_job_progress reports can_cancel as false, so the button appears for a commit that
    // allows it and not for a preparation job.
    if (job.cancel_requested) ImGui::TextUnformatted("Canceling preparation...");
    else if (job.can_cancel && launcher_button("Cancel")) launcher_commit_cancel();
    ImGui::End();
    ImGui::PopStyleColor();
}

LauncherCommitProgress model_job_progress(const LauncherModel* m) {
    LauncherCommitProgress p{m->job_progress, "", false, false};
    std::snprintf(p.message, sizeof p.message, "%s", m->job_text);
    return p;
}

// A provider that prepares in the background starts committing as soon as
// the game or the mod choices change, so Play finds the mods ready.
void track_preparation(Run& r) {
    LauncherModel* m = r.model;
    const DorvikLauncherCModProvider* p = m->mods;
    // Nothing new is started once an exit or close is pending, since the loop would then have to
    // wait for it.
    if (!launcher_commit_provider_prepares(p) || m->exit_request != 0 || r.platform->close_requested) return;
    if (!m->media_loaded || m->job_running) return;
    const int32_t v = m->view;
    if (v == LAUNCHER_VIEW_NETPLAY || v == LAUNCHER_VIEW_LOBBY || v == LAUNCHER_VIEW_NETPLAY_MODE ||
        v == LAUNCHER_VIEW_SIGN_IN)
        return;
    // Waits until no widget is held and no popup is open, so a choice still being edited does not
    // start a job.
    if (ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return;
    const char* path = launcher_model_effective_rom_path(m);
    if (!path || !*path) return;
    // launcher_commit_observe gates the request; without that test a new one would be made on each
    // idle frame.
    if (launcher_commit_observe(p, path)) launcher_commit_request(p, path, false);
}

// The commit job finished: false when the loop ends (a close waited for it,
// or the commit succeeded for Play).
bool take_commit_result(Run& r) {
    LauncherCommitResult res{};
    if (!launcher_commit_collect(&res)) return true;
    LauncherModel* m = r.model;
    // A pending close outranks the result: even a commit that succeeded for Play ends the loop as
    // a close.
    if (r.closing_wait) {
        r.platform->close_requested = 1;
        return false;
    }
    // Success without `play` was background preparation, so the loop goes on; with it,
    // exit_request 1 ends the loop and tells the entry to start the game.
    if (res.succeeded) {
        m->mod_status[0] = '\0';
        if (!res.play) return true;
        m->exit_request = 1;
        return false;
    }
    // The precision stops reading the error text at the size of mod_status. The failed launch is
    // then ended and the mods page shown, where the user can change the selection.
    std::snprintf(m->mod_status, sizeof m->mod_status, "%.*s", static_cast<int>(sizeof m->mod_status - 1), res.error);
    launcher_model_launch_finish(m, 0);
    launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
    return true;
}

void begin_frame(Run& r, bool nav) {
    LauncherPlatform* p = r.platform;
    LauncherModel* m = r.model;
    ImGuiIO& io = ImGui::GetIO();
    ImGui_ImplOpenGL3_NewFrame();
    // Set before ImGui::NewFrame, which reads the flag when it works out this frame's navigation.
    if (nav) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    // A due launch is carried out before the new ImGui frame begins, and its outcome goes straight
    // back to the model.
    if (launcher_model_launch_due(m)) {
        launcher_model_launch_finish(m, launch_play_now(m));
    }
    ImGui_ImplSDL3_NewFrame();
    // Screenshots compared against stored pictures need animations (modal
    // dimming, fades) at a fixed step instead of the wall clock.
    if (const char* dt = std::getenv("RUV_TEST_DELTA_TIME")) {
        const float v = std::strtof(dt, nullptr);
        if (v > 0.0f) io.DeltaTime = v;
    }
    // The backend has just stored the unscaled window size, so it is replaced here with logical
    // units. A 2200 x 1760 window at scale 2 becomes 1100 x 880 with a framebuffer scale of 2.
    if (p->display_scale != 1.0f && p->logical_width > 0) {
        const bool minimised = SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED;
        // A zero size makes ImGui's renderer skip drawing while the window is minimised.
        io.DisplaySize = minimised ? ImVec2(0, 0)
                                   : ImVec2(static_cast<float>(p->logical_width), static_cast<float>(p->logical_height));
        io.DisplayFramebufferScale = ImVec2(p->display_scale, p->display_scale);
        const char* driver = SDL_GetCurrentVideoDriver();
        // On these drivers the ImGui SDL3 backend may queue a pointer position from the global
        // mouse state, in unscaled units. The event added below comes later and replaces it:
        // global x 500 with the window at 100 and scale 2 gives 200.
        static const char* const kGlobalMouse[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};
        bool global = false;
        for (const char* d : kGlobalMouse) global = global || (driver && std::strcmp(driver, d) == 0);
        if (global && SDL_GetKeyboardFocus() == p->window) {
            float gx = 0, gy = 0;
            int wx = 0, wy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(p->window, &wx, &wy);
            io.AddMousePosEvent((gx - static_cast<float>(wx)) / p->display_scale,
                                (gy - static_cast<float>(wy)) / p->display_scale);
        }
    }
    ImGui::NewFrame();
    // Runs when navigation turns on and after NewFrame, because ImGui::GetID needs a current
    // window. The press that armed navigation or ended a capture is held back until released, so
    // it does not also activate the focused item.
    if (nav && !r.nav_before) launcher_frame_lock_pad_keys();
    r.nav_before = nav;
}

void present(Run& r) {
    LauncherPlatform* p = r.platform;
    const RuvColor& bg = r.theme->background;
    // The viewport is in physical pixels while the layout is logical. This only fills the back
    // buffer; launcher_platform_present shows it.
    glViewport(0, 0, p->pixel_width, p->pixel_height);
    glClearColor(bg.r, bg.g, bg.b, bg.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void poll_pads(Run& r) {
    LauncherModel* m = r.model;
    // The motion card's meter reads the gyroscope while the page shows.
    const bool gyro = m->offers_gyro && m->view == LAUNCHER_VIEW_CONTROLLER;
    g_pad_count = launcher_input_poll(g_pads, 8, gyro ? 1 : 0);
    // Entries past g_pad_count keep data from pads seen earlier, so readers of r.pads need the
    // count as their limit.
    for (int32_t i = 0; i < g_pad_count; ++i) {
        LauncherConnectedPad& p = r.pads[i];
        p.instance_id = static_cast<int32_t>(g_pads[i].id);
        std::snprintf(p.name, sizeof p.name, "%s", g_pads[i].name);
        std::snprintf(p.guid, sizeof p.guid, "%s", g_pads[i].guid);
    }
    launcher_binds_sync_psx_pad_sources(m, r.pads, g_pad_count);
    launcher_binds_hydrate_snes_pad_names(m, r.pads, g_pad_count);
}

void dpad_capture_fallback(Run& r) {
    launcher_frame_dpad_fallback(r.model, g_pads, g_pad_count, &r.pad_wait);
}

// Returns false when the loop should end. `frame_no` starts at 1; `armed` stays true after the
// first button press and carries over between frames.
bool frame(Run& r, int32_t frame_no, int32_t smoke, bool& armed) {
    LauncherPlatform* p = r.platform;
    LauncherModel* m = r.model;
    launcher_model_poll_prepare_disc(m);
    // The finished commit is collected before launcher_commit_running is asked, so its outcome is
    // settled before this frame decides whether to close.
    if (launcher_commit_done() && !take_commit_result(r)) return false;
    const bool commit = launcher_commit_running();
    const bool job = job_alive(m) || commit;
    // An exit or close ends the loop only when no job runs. With a job alive the next line turns
    // it into closing_wait, and the frames go on until the job is done.
    if (!job && (m->exit_request != 0 || p->close_requested)) return false;
    if (job && (p->close_requested || m->exit_request != 0)) r.closing_wait = true;
    // With RUV_SMOKE_FRAMES=3, frames 1 to 3 are drawn and frame 4 closes. If a job is still
    // running then, the close is requested and the loop waits for it.
    if (smoke > 0 && frame_no == smoke + 1) {
        if (!job) {
            p->close_requested = 1;
            return false;
        }
        if (commit) close_during_commit(r);
        else p->close_requested = 1;
    }
    handle_events(r, armed);
    // Starts after handle_events, so the busy time leaves out the wait for input.
    const auto busy_from = std::chrono::steady_clock::now();
    launcher_platform_refresh_metrics(p);
    // Emoji met while drawing the previous frame raise the dirty flag. The fonts are rebuilt here,
    // before NewFrame, because the atlas must not be cleared while a frame is using it.
    if (p->display_scale != r.font_scale || launcher_emoji_atlas_dirty()) apply_scale(r, p->display_scale);
    if (!job) {
        poll_pads(r);
        dpad_capture_fallback(r);
    }
    // Gamepad navigation is off during jobs, captures and scripted runs, and until a pad button
    // has been pressed once, so the pad cannot move the focus at those times.
    const bool nav = !job && !m->capture_active && !m->hotkey_capture && !launcher_debug_active() && armed;
    begin_frame(r, nav);
    const LauncherCommitProgress progress = commit ? launcher_commit_progress() : model_job_progress(m);
    // Once cancellation is asked for, the pages come back while the commit winds down, and draw_ui
    // is told that one is still running. A pending close keeps the waiting window instead.
    const bool waiting = r.closing_wait || (commit && !progress.cancel_requested);
    if (waiting) {
        draw_preparing_window(r, progress);
        if (r.closing_wait) s_closing_frames.fetch_add(1);
    } else {
        draw_ui(m, *r.theme, static_cast<float>(p->logical_width), commit);
    }
    if (launcher_debug_active()) launcher_fit_end_frame();
    ImGui::Render();
    // Comes after the pages have drawn, so choices made in this frame are already in the model
    // when the preparation looks at them.
    if (!launcher_commit_running() && m->exit_request == 0) track_preparation(r);
    launcher_commit_start_pending();
    present(r);
    // A scripted step that falls due during a job is treated as a close; otherwise the script runs
    // its next step as usual.
    if (launcher_commit_running()) {
        if (launcher_debug_step_pending(p)) close_during_commit(r);
    } else if (r.closing_wait) {
        if (launcher_debug_step_pending(p)) p->close_requested = 1;
    } else {
        launcher_debug_step(p, m);
    }
    // Waits for the GPU so that its work counts as busy time; the buffer swap that follows is left
    // out.
    glFinish();
    s_busy_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - busy_from).count();
    ++s_busy_frames;
    launcher_platform_present(p);
    if (!r.first_swap) {
        launcher_boot_timing_mark("dui:first_swap");
        r.first_swap = true;
    }
    return true;
}

// The order is fixed: the header art is dropped before its textures are freed, the textures go
// before the OpenGL backend, and the context goes last. Returns the exit code that
// dorvik_launcher_run_window reads.
int32_t finish(Run& r) {
    LauncherModel* m = r.model;
    launcher_shell_set_header_art(nullptr, nullptr);
    // A scripted run (the page shots) names every label its widget cut and
    // every other layout fault seen.
    if (launcher_debug_active()) {
        for (int32_t i = 0; i < launcher_fit_clipped_count(); ++i)
            std::fprintf(stderr, "[dui] label wider than its widget: \"%s\"\n", launcher_fit_clipped_at(i));
        for (int32_t i = 0; i < launcher_fit_layout_count(); ++i)
            std::fprintf(stderr, "[dui] layout fault: %s\n", launcher_fit_layout_at(i));
    }
    launcher_boot_timing_mark("dui:action_requested");
    launcher_input_shutdown();
    launcher_boot_timing_mark("dui:input_closed");
    free_textures(r.tex);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    launcher_boot_timing_mark("dui:backend_closed");
    // Covers a loop that ended without Play (1) or relaunch (3). For a host-managed game closing
    // still commits the mods and counts as Play; elsewhere it becomes 2, which the entry treats as
    // a plain close.
    if (m->exit_request == 0 || m->exit_request == 2) {
        if (m->info && m->info->host_managed) {
            mod_commit_launch(m, launcher_model_effective_rom_path(m));
            m->exit_request = 1;
        } else {
            m->exit_request = 2;
        }
    }
    // Uses the pads copied at the last poll, since the input layer is already shut down.
    if (m->exit_request == 1 || m->exit_request == 3) launcher_binds_prepare_psx_launch(m, r.pads, g_pad_count);
    return m->exit_request;
}

}  // namespace

ImFont* launcher_fonts_build(const std::string* paths, float size, float density) {
    // Declared outside the block because `paths` points at it for the rest of the function.
    std::string own[4];
    if (!paths) {
        const char* fonts[] = {kFontLatin, kFontJapanese, kFontSymbols, kFontEmoji};
        for (int i = 0; i < 4; ++i) own[i] = asset(fonts[i]);
        paths = own;
    }
    ImGuiIO& io = ImGui::GetIO();
    // Frees the earlier fonts, so ImFont pointers from a previous build are invalid afterwards and
    // the caller has to store the returned one.
    io.Fonts->Clear();
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    // Density raises the bitmap resolution without changing the layout: size 16 at density 2 is
    // rasterised at 32 pixels but still measures 16. Zero or less falls back to 1.
    cfg.RasterizerDensity = density > 0.0f ? density : 1.0f;
    ImFont* main = add_font_file(io, paths[0], size, cfg);
    // Without the Latin file ImGui's built-in font takes its place, so the merged sources below
    // still have a font to join.
    if (!main) {
        ImFontConfig def = cfg;
        def.SizePixels = size;
        main = io.Fonts->AddFontDefault(&def);
    }
    // Sources are tried in the order added, so Latin glyphs win over Japanese, symbols and emoji.
    // A file that cannot be read is skipped, and only its characters are lost.
    for (int i = 1; i < 4; ++i) {
        ImFontConfig merge = cfg;
        merge.MergeMode = true;
        merge.PixelSnapH = i >= 2;
        add_font_file(io, paths[i], size, merge);
    }
    return main;
}

// Some pads report their D-pad only as buttons the capture's own event
// path misses: a press read from the button mask binds the first four
// PlayStation inputs directly.
void launcher_frame_dpad_fallback(LauncherModel* m, const LauncherGamepadInfo* pads, int32_t count, bool* wait) {
    const int32_t input = m->capture_button;
    // Handles inputs 0 to 3 of a gamepad capture for the "psx" profile with a player index of 0 to
    // 7; otherwise neither the binding nor `wait` changes.
    if (!m->capture_active || !m->capture_pad || input < 0 || input > 3) return;
    if (!m->profile_id || std::strcmp(m->profile_id, "psx") != 0) return;
    const int32_t player = m->config_player;
    if (player < 0 || player >= 8) return;
    // GamepadIndexP holds the live pad's instance id + 1.
    const int64_t live = static_cast<int64_t>(m->settings.GamepadIndexP[player]) - 1;
    int32_t slot = 0;
    while (slot < count && static_cast<int64_t>(pads[slot].id) != live) ++slot;
    // A stored 0 gives live = -1, meaning no pad is assigned; a pad that is no longer in the list
    // ends the search the same way.
    if (live < 0 || slot >= count) return;
    const uint32_t id = pads[slot].id;
    // After a binding the pad has to come to rest first. In a map-all run a direction still held
    // down would otherwise be bound to the following inputs too.
    if (*wait) {
        if (launcher_input_gamepad_at_rest(id)) *wait = false;
        return;
    }
    // SDL numbers the D-pad buttons 11 to 14 as up, down, left and right. Input 2 tests bit 13, so
    // pressing left binds it; another direction is ignored.
    const int32_t button = 11 + input;
    if (!(launcher_input_gamepad_button_mask(id) & (1u << button))) return;
    launcher_binds_set_pad_button(m, player + 1, input, 1, button, 0);
    *wait = true;
    // A map-all run moves on to its next input, while a single capture ends here.
    if (m->map_all_active) launcher_model_map_all_advance(m);
    else launcher_model_cancel_capture(m);
}

void launcher_frame_lock_pad_keys(void) {
    const ImGuiID owner = ImGui::GetID("##launcher_pad_nav_lock");
    for (int k = ImGuiKey_GamepadStart; k <= ImGuiKey_GamepadRStickDown; ++k)
        ImGui::SetKeyOwner(static_cast<ImGuiKey>(k), owner, ImGuiInputFlags_LockUntilRelease);
}

void launcher_frame_note_event(const SDL_Event* e, bool* armed) {
    // Only button presses arm navigation, so stick movement or drift does not start moving the
    // focus. Nothing here clears the flag again.
    if (e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e->type == SDL_EVENT_JOYSTICK_BUTTON_DOWN) *armed = true;
}

int32_t launcher_frame_font_builds(void) {
    return s_font_builds;
}

void launcher_frame_busy(int64_t* ns, int32_t* frames) {
    // Totals since the process started, not per loop; either pointer may be null.
    if (ns) *ns = s_busy_ns;
    if (frames) *frames = s_busy_frames;
}

int32_t launcher_frame_closing_frames(void) {
    return s_closing_frames.load();
}

extern "C" const char* launcher_backend_name(void) {
    return "Dear ImGui";
}

extern "C" int32_t launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
    launcher_commit_open();
    launcher_boot_timing_mark("dui:backend_run:begin");
    platform->close_requested = 0;
    Run r;
    r.platform = platform;
    r.model = model;
    r.theme = theme;
    // Shared with the drawing code for the length of the loop and set back to null at the end,
    // since the theme belongs to the caller.
    g_th = theme;
    launcher_fit_reset();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Keeps ImGui from writing its own imgui.ini of window positions.
    io.IniFilename = nullptr;
    const char* nav_always = std::getenv("RUV_NAV_ALWAYS");
    if (nav_always && nav_always[0] == '1') io.ConfigNavCursorVisibleAlways = true;
    // Both backends need the ImGui context made above and the platform's OpenGL context. They are
    // shut down in finish() in the reverse order.
    ImGui_ImplSDL3_InitForOpenGL(platform->window, platform->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("dui:imgui_gl_ready");
    load_textures(r);
    launcher_shell_set_header_art(&r.tex.brand, &r.tex.wordmark);
    launcher_boot_timing_mark("dui:textures_loaded");
    const char* fonts[] = {kFontLatin, kFontJapanese, kFontSymbols, kFontEmoji};
    for (int i = 0; i < 4; ++i) r.fonts[i] = asset(fonts[i]);
    launcher_debug_init();
    dorvik_moderation_load(lm_executable_dir());
    const char* smoke_text = std::getenv("RUV_SMOKE_FRAMES");
    // An unset variable or text that is not a number gives 0, which leaves the frame limit off.
    const int32_t smoke = smoke_text ? static_cast<int32_t>(std::strtol(smoke_text, nullptr, 10)) : 0;
    bool armed = false;
    for (int32_t n = 1; frame(r, n, smoke, armed); ++n) {
    }
    // The loop never ends with a job alive; take the model's result.
    launcher_model_finish_job(model);
    // Follows launcher_model_finish_job, so the job's result is in the model before finish() reads
    // exit_request and prepares the launch.
    const int32_t result = finish(r);
    launcher_commit_close();
    g_th = nullptr;
    return result;
}
