// Recorders and settable answers in place of the host's neighbours, so the
// start-up runs in-process and every call it makes can be checked.
#pragma once

#include <string>
#include <vector>

#include "host/host_neighbours.h"

struct FakeHostNeighbours {
    // Answers.
    int regional_result = -1;
    std::string regional_disc;
    QuelvaronV4::ModPluginAudit audit;
    std::vector<std::string> registered_ids;
    int game_config_result = -1;
    int settings_result = -1;
    std::string remembered_disc;
    bool skip_launcher_setting = false;
    bool overlay_cache = false;
    int disc_check_result = 0;
    bool sdl_start_result = true;
    int handoff_result = -1;
    int session_result = 0;

    // Records.
    std::vector<std::string> marks;
    std::vector<std::string> calls;  // neighbour names in call order
    std::vector<std::string> audited_paths;
    std::string exit_origin = "unknown";
    std::vector<int32_t> settings_note;  // format, expected, legacy flag
    PsxHostPauseRefuseProbe pause_probe = nullptr;
    int preserve_sdl = -1;
    std::string session_disc;  // the disc path the session was handed
};

FakeHostNeighbours& fake_host_neighbours();
void fake_host_neighbours_reset();

struct FakeMessageBox {
    std::string title;
    std::string text;
};
// Installs a recorder as the host's message box.
std::vector<FakeMessageBox>& fake_message_boxes();
void fake_message_boxes_install();
