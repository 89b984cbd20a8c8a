// What a game's project says of itself, so that one setup host serves every
// project: the dispatch marker (from the boot file game.toml names, or the
// one generated unit already there) and the BIOS the project's generated back
// end is for (the first line of quelvaron/generated/<STEM>_dispatch.c names
// its image and CRC-32). The record's own texts win over these; what neither
// names keeps the record's defaults (host_state.h).
#pragma once

#include <stdint.h>

#include <string>

struct ProjectRecord {
    std::string game_id;          // [game] id
    std::string dispatch_marker;  // relative to the root, e.g. "generated/GAME.EXE_dispatch.c"
    std::string bios_stem;
    std::string bios_id;
    uint32_t bios_crc32 = 0;
};

// Reads the project under `root` whose configuration file is `config_relpath`
// (relative to it). Fields the project does not give stay empty (0); a
// game.toml that cannot be read gives none of its own.
ProjectRecord project_record_read(const std::string& root, const std::string& config_relpath);

// The record of the project at g_project_root, read again by
// project_record_refresh (discovery and a finished generation call it) and
// emptied with the host's paths; the refresh also makes the player's folders
// the project's game's (host_user_dirs_set_game). Callers hold the host
// state lock.
void project_record_refresh(void);
void project_record_clear(void);
const ProjectRecord& project_record(void);
