// The last start-up step before the launcher window: what the game expects
// of its disc, the launcher's game information with its disc list and setup
// actions, the check of the BIOS and the disc the launcher will show, and
// the command-line disc check mode that runs the launcher's disc
// verification once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "launcher/dorvik_launcher.h"
#include "setup/disc/disc_verify.h"

struct HostStartupOptions;

// What the launcher window receives and hands back; the texts the records
// point at live here until the launcher returns.
struct HostLauncherRecords {
    QuelvaronV4::UserSettings snapshot;
    DorvikLauncherCSettings settings{};
    DorvikLauncherCGameInfo info{};
    std::vector<std::string> disc_texts;
    std::vector<DorvikLauncherCDisc> discs;
    std::vector<const char*> language_names;
    std::string name;
    std::string region;
    std::string exe_dir;
    std::string current_disc;  // empty: the launcher shows no disc
    std::string setup_program;  // info.setup_program_path's text
};
HostLauncherRecords& host_launcher_records(void);
// The setup program beside this product that rebuilds it: "quelvaron-setup"
// in the executable's folder, offered when the game's project (the folder
// its game.toml belongs to) holds the code generator; empty otherwise.
std::string host_setup_program_for(const std::string& exe_dir, const std::string& project_root);
// When the launcher's relaunch (dorvik_launcher_relaunch_exe) asks for that
// setup program: starts it with --setup (its launcher, not this product) and
// answers true.
bool host_open_setup_program(const HostLauncherRecords& records);

// The three expectation globals and the program path, from the title.
void host_launcher_set_expectations(const HostStartupOptions& options);
// The region label of the launcher: the title's own, else the serial's.
std::string host_launcher_region(const HostStartupOptions& options);
// BIOS-ok x disc-valid: whether the launcher opens on its setup page.
int32_t host_launcher_setup_needed(bool bios_ok, bool disc_checked_and_valid);
