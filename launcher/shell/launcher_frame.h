// The launcher's Dear ImGui run on the open platform window: set-up
// (context, back ends, artwork, fonts), frames until the model asks for an
// action or the window closes, and tear-down. Host main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/platform/launcher_asset.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherPlatform;
struct LauncherModel;

extern "C" {
// 1 Play, 3 relaunch after a rebuild, 2 closed.
int32_t launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
const char* launcher_backend_name(void);
}

// The controller image: a 32-bit TGA keeps its alpha channel, anything
// else is colour-keyed from its top-left pixel.
struct LauncherTexture;
LauncherTexture launcher_load_pad_image(const std::string& path);
// The D-pad capture fallback: while the model captures a gamepad binding
// for Up, Down, Left or Right (inputs 0..3) of a PlayStation player, a press
// of the pad's D-pad button (SDL buttons 11..14) read from its button mask
// is stored as that binding. `*wait` holds off the next capture until the
// pad is at rest again.
struct LauncherGamepadInfo;
void launcher_frame_dpad_fallback(LauncherModel* model, const LauncherGamepadInfo* pads, int32_t count, bool* wait);
// The first frame of gamepad navigation gives every gamepad key an owner
// until it is released, so a button held when navigation starts does not
// act. Inside an ImGui frame.
void launcher_frame_lock_pad_keys(void);
// A gamepad or joystick button press arms gamepad navigation.
union SDL_Event;
void launcher_frame_note_event(const SDL_Event* event, bool* armed);
// How many times the fonts were built since the process started.
int32_t launcher_frame_font_builds(void);
// Clears the font atlas and adds the launcher's fonts at `size`, rasterised
// at `density`: the Latin font (ImGui's own when it is missing) with the
// Japanese, symbol and emoji fonts merged into it. `paths` names the four
// files in that order, or null for the bundled ones beside the executable.
// Returns the main font. Needs a current ImGui context.
struct ImFont;
ImFont* launcher_fonts_build(const std::string* paths, float size, float density);
// Time spent in frames outside the event wait (new frame, draw, render,
// GPU finish), and the frames counted, since the process started.
void launcher_frame_busy(int64_t* ns, int32_t* frames);
// Frames that showed the "Closing when preparation finishes." window since
// the process started (read from any thread).
int32_t launcher_frame_closing_frames(void);
