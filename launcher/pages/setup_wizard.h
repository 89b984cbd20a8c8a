// The first-run setup wizard: the modal that walks the setup host from
// nothing to a playable game (build tools, BIOS, the disc or every disc of
// a set, Generate) and the non-cancellable "Setup progress" modal shown
// while a setup job runs; and the one BIOS pick every page uses. The
// wizard keeps no state of its own: its course is the launcher model's.
// Launcher main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

enum class SetupPlatform : int32_t { PlayStation = 0, GameBoyAdvance = 1, SuperNintendo = 2, Other = 3 };

// Whether `needle` occurs in `text`, ASCII letters compared without case.
bool setup_plat_contains_ci(const char* text, const char* needle);
SetupPlatform setup_platform_class(const char* platform_name);

// The model as the wizard reads it.
bool setup_wizard_shown(const LauncherModel* model);
bool setup_toolchain_update_form(const LauncherModel* model);
// The step numbers of the disc and Generate steps.
int32_t setup_disc_step(const LauncherModel* model);
// The finishing button's tooltip while it is disabled (null: none); K in
// `buf` when the text names it.
const char* setup_finish_tooltip(const LauncherModel* model, char* buf, size_t size);
// Why Generate on the chosen disc cannot start (null: it can).
const char* setup_generate_blocker(const LauncherModel* model, char* buf, size_t size);
// The track-image warning for the chosen file (empty: none).
void setup_track_warning(const LauncherModel* model, char* buf, size_t size);
// The status S cut to the longest prefix that, followed by "…", fits
// two wrapped lines of `width` (the whole S when it fits); never inside a
// UTF-8 sequence. Needs an ImGui frame for the font.
void setup_fit_status(const char* status, float width, char* out, size_t size);
// Whether the progress modal emphasises the status.
bool setup_status_emphasised(const char* status);

// Draws the wizard (or the progress modal while a job runs) for one frame.
extern "C" void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);
// A BIOS file pick whose answer goes to launcher_model_request_bios_path.
void request_bios_picker(LauncherModel* model, const char* title, bool embedded);
