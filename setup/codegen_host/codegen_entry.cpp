// The setup host's entry points for the start-up, linked into the setup
// executable only: the product keeps the start-up's empty defaults, so it
// never forwards to itself nor offers setup.
//
// Every project's setup host is this one: the project's dispatch marker and
// BIOS come from the project itself (project_record.h), not from the build.
#include "host/config_layer/config_neighbours.h"
#include "host/handoff/handoff_neighbours.h"
#include "host/host_neighbours.h"
#include "setup/codegen_host/codegen_forward.h"
#include "setup/codegen_host/codegen_rebuild.h"
#include "setup/codegen_host/codegen_register.h"

extern "C" {

void psx_game_codegen_forward_if_built(int argc, char** argv) {
    quelvaron_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);
}

void psx_game_codegen_setup_apply(DorvikLauncherCGameInfo* info) {
    quelvaron_codegen_host_apply(info, &kCodegenConfig);
}

const char* psx_game_codegen_project_config(void) {
    return quelvaron_codegen_host_project_config(&kCodegenConfig);
}

void psx_game_codegen_relaunch_or_exit(const char* disc) {
    quelvaron_codegen_host_relaunch_or_exit(disc);
}

}  // extern "C"
