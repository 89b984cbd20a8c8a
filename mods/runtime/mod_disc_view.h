// The effective disc the game and the mods see: the mounted image (stock or
// the plan's derived disc), the extents plug-ins append behind it, the
// plan's disc writes and overlays and the directory-record patches of
// replaced files laid over every sector read, a replacement CD-DA layout,
// and the disc services built on that view (file reads, the mounted-disc
// resolver, disc requests).
#pragma once

#include <stdint.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/devices/devices_neighbours.h"
#include "runtime/devices/disc/disc_image.h"

extern "C" {

// One replacement CD-DA track: either resource PCM or a disc audio track.
typedef struct PsxModCddaTrack {
    const char* resource;
    uint64_t offset;
    uint32_t sectors;
    uint32_t disc_track;
} PsxModCddaTrack;

typedef const char* (*PsxMountedDiscPathFn)(void);
typedef int (*PsxMountedDiscIndexFn)(void);
typedef int (*PsxModDiscRequestFn)(uint32_t* request);

// The CD-ROM side (declared with the disc reader's neighbours) and the host.
void mod_runtime_enable_disc_patches(void);
void mod_runtime_set_mounted_disc_resolver(PsxMountedDiscPathFn path, PsxMountedDiscIndexFn index);
// Once per frame: the wanted disc number (1-based) and, through `request`,
// non-zero to act. The provider's exceptions pass on.
int mod_runtime_disc_request(int32_t* request);

// Plug-in services; 0 on any failure, nothing changed then.
int psx_mod_append_disc_extent(const char* resource, uint64_t offset, uint32_t count, uint32_t* start);
int psx_mod_append_cdda_tracks(const PsxModCddaTrack* tracks, uint32_t count, uint32_t* starts, uint32_t* counts);
int psx_mod_replace_disc_file(const char* path, const void* data, uint32_t size, uint32_t* lba);
int psx_mod_mounted_disc(void);
void psx_mod_set_disc_request_provider(PsxModDiscRequestFn provider);
int psx_mod_read_disc_file(const char* path, uint8_t* dst, uint32_t capacity, uint32_t* size);
int psx_mod_disc_file_extent(const char* path, uint32_t* lba, uint32_t* size);
}

namespace QuelvaronV4 {

// Reads a file's effective sectors whole (the last one untrimmed).
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_bytes, std::vector<uint8_t>& sectors,
                                        uint32_t* lba, uint32_t* size, std::string* error);

// This thread's cached reader for mod-side reads while a read session is open.
struct ModDiscReadSessionState {
    int depth = 0;
    std::string image;
    std::unique_ptr<PS1::ISOReader> reader;
};
ModDiscReadSessionState& mod_disc_read_session_state();

// Keeps one reader per image open on this thread while it lives.
class ModDiscReadSession {
  public:
    ModDiscReadSession();
    ~ModDiscReadSession();
    ModDiscReadSession(const ModDiscReadSession&) = delete;
    ModDiscReadSession& operator=(const ModDiscReadSession&) = delete;
};

// The reader for a mod-side read of `image`: `local` outside a read
// session, the thread's cached one inside; null when it cannot be opened.
PS1::ISOReader* mod_disc_read_reader(const std::string& image, PS1::ISOReader& local);

// The image mod-side reads use; empty when none.
std::filesystem::path mounted_disc_path();

// Clears the disc request provider (initialisation, activation, installation).
void clear_disc_request_provider();

}  // namespace QuelvaronV4
