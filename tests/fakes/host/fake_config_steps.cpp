// The configuration steps of start-up as recorders with set answers, for the
// start-up suite; the configuration suite runs the real steps.
#include "fakes/host/fake_host_neighbours.h"
#include "host/command_line.h"

int host_game_config_load(HostStartupOptions*) {
    fake_host_neighbours().calls.emplace_back("host_game_config_load");
    return fake_host_neighbours().game_config_result;
}

int host_user_settings_load(HostStartupOptions* options) {
    FakeHostNeighbours& fake = fake_host_neighbours();
    fake.calls.emplace_back("host_user_settings_load");
    options->remembered_disc = fake.remembered_disc;
    options->skip_launcher_setting = fake.skip_launcher_setting;
    options->overlay_cache = fake.overlay_cache;
    return fake.settings_result;
}
