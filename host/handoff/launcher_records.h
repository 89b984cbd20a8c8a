// What the launcher window receives: a settings snapshot of every live
// choice (saved as settings.toml after the launcher's answers), the BIOS the
// launcher shows (adopting a retail image found near the program on a first
// run), and the launcher's settings record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "config/user_settings.h"
#include "launcher/dorvik_launcher.h"

struct HostStartupOptions;

// The host's assist shortcuts: their pad bindings travel in the record's
// AssistPads, in this order.
inline constexpr int kAssistRewind = 0;
inline constexpr int kAssistSaveStateMenu = 1;
inline constexpr int kAssistFastForward = 2;
inline constexpr int kAssistFastForwardToggle = 3;

// The record's rules, one value each.
int32_t launcher_window_scale(int32_t window_width);
int32_t launcher_deadzone_percent(int32_t deadzone);
// 2 for 21:9 and its multiples, 1 for exactly 16:9, else 0.
int32_t launcher_aspect_choice(int32_t w, int32_t h);
// Software only when the player chose it, Vulkan only when the game offers it.
int32_t launcher_renderer_field(int32_t renderer, bool offer_vulkan, bool renderer_from_settings);
// -1 adaptive 3, 0 immediate 2, 1 on 1, 2 variable refresh 4; else 1.
int32_t launcher_vsync_choice(int32_t vsync);
// Pad hotkey codes: 0 off, 1..26, 100..111 and above 1000 are kept.
bool launcher_pad_code_valid(int64_t code);
// The default of hotkey 0 rewind, 1 save-state menu, 2 fast forward.
uint32_t launcher_pad_default(int32_t hotkey);
// The launcher's gamepad name of a player: the device text for a specific
// gamepad, empty otherwise.
std::string launcher_gamepad_name(int32_t source, const std::string& device);

// Whether the host offers a BIOS at all.
bool launcher_bios_step(const char* exe_dir);
// The BIOS path the launcher shows, empty for none; a first run adopts a
// retail image near the program once (written to bios.cfg).
std::filesystem::path launcher_bios_path(const HostStartupOptions& options, bool bios_step);

// The snapshot of the live options, and the record filled from it.
QuelvaronV4::UserSettings launcher_settings_snapshot(const HostStartupOptions& options, bool bios_step);
void launcher_fill_settings(const HostStartupOptions& options, const QuelvaronV4::UserSettings& snapshot,
                            DorvikLauncherCSettings* record);

// Whether a replay of the session was asked for (the launcher's last answer).
extern bool g_launcher_record_replay;
