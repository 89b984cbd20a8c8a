// The setup host's entry points for the start-up, linked into the setup
// executable only: the product keeps the start-up's empty defaults, so it
// never forwards to itself nor offers setup.
//
// A game's project builds its own setup host (the game kit): the record then
// names that project's dispatch marker and the BIOS of its generated back end
// through QUELVARON_SETUP_DISPATCH_MARKER, QUELVARON_SETUP_BIOS_STEM,
// QUELVARON_SETUP_BIOS_ID and QUELVARON_SETUP_BIOS_CRC32; what a project does
// not name keeps the record's defaults.
#include "host/handoff/handoff_neighbours.h"
#include "host/host_neighbours.h"
#include "setup/codegen_host/codegen_forward.h"
#include "setup/codegen_host/codegen_rebuild.h"
#include "setup/codegen_host/codegen_register.h"

#ifndef QUELVARON_SETUP_DISPATCH_MARKER
#define QUELVARON_SETUP_DISPATCH_MARKER nullptr
#endif
#ifndef QUELVARON_SETUP_BIOS_STEM
#define QUELVARON_SETUP_BIOS_STEM nullptr
#endif
#ifndef QUELVARON_SETUP_BIOS_ID
#define QUELVARON_SETUP_BIOS_ID nullptr
#endif
#ifndef QUELVARON_SETUP_BIOS_CRC32
#define QUELVARON_SETUP_BIOS_CRC32 0u
#endif

namespace {

template <typename T>
void take(T* field, T value) {
    if (value) *field = value;
}

const CodegenHostConfig* record() {
    static const CodegenHostConfig r = [] {
        CodegenHostConfig c = kCodegenConfig;
        take<const char*>(&c.dispatch_marker, QUELVARON_SETUP_DISPATCH_MARKER);
        take<const char*>(&c.bios_stem, QUELVARON_SETUP_BIOS_STEM);
        take<const char*>(&c.bios_id, QUELVARON_SETUP_BIOS_ID);
        take<uint32_t>(&c.bios_crc32, QUELVARON_SETUP_BIOS_CRC32);
        return c;
    }();
    return &r;
}

}  // namespace

extern "C" {

void psx_game_codegen_forward_if_built(int argc, char** argv) {
    quelvaron_codegen_host_forward_if_built(record(), argc, argv);
}

void psx_game_codegen_setup_apply(DorvikLauncherCGameInfo* info) {
    quelvaron_codegen_host_apply(info, record());
}

void psx_game_codegen_relaunch_or_exit(const char* disc) {
    quelvaron_codegen_host_relaunch_or_exit(disc);
}

}  // extern "C"
