// The replay container "PSXRTI3": a 28-byte header, tagged extension entries, then one
// 12-byte input record per frame. The reader takes outside files: every length is checked
// against what is left before anything is read or allocated, and its outputs are only
// written when the whole file was accepted. The writer creates its file exclusively and
// removes it when it cannot finish it or read it back identically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/replay/replay_identity.h"

extern "C" {

enum : uint32_t {
    kReplayMaxSteps = 65536,
    kReplayMaxMarkers = 256,
    kReplayMaxCheckpoints = 256,
    kReplayMaxFrames = 1000000,
    kReplayRamBytes = 2u << 20,
    kReplayRamPages = 512,
    kReplayCardBytes = 131072,
    kReplayThumbWidth = 128,
    kReplayThumbHeight = 96,
    kReplayMaxAnchorBytes = 8u << 20,
    kReplayMaxSettings = 4096,
    kReplayMaxProduct = 1024,
    kReplayMaxName = 96,
};

enum : uint8_t { kReplayMarkerMenu = 1, kReplayMarkerGameplay = 2, kReplayMarkerEnd = 3 };

// Consecutive identical records folded into one; sticks in pad report order.
struct ReplayStep {
    uint32_t repeat;
    uint16_t buttons;
    uint8_t sticks[4];
    uint8_t mode;
};

struct ReplayMarker {
    uint32_t frame;
    uint8_t kind;
};

struct ReplayCheckpoint {
    uint32_t frame;
    uint64_t cycle;
    uint8_t ram_sha256[32];
    uint64_t page_hashes[kReplayRamPages];
};

struct ReplayDigestRecord {
    uint32_t frame;
    uint32_t core;
    uint32_t av;
    uint32_t aux;
    uint32_t ext;
};

struct ReplayFileIdentity {
    ReplayIdentity id;  // `present` set when the five identity entries were there
    uint32_t record_size;
    uint32_t frame_count;
    uint32_t step_count;
    uint32_t marker_count;
    uint32_t checkpoint_count;
};

// Where the large payloads sit (positions from the start of the file) and the small ones.
struct ReplayHeader {
    int64_t anchor_pos;
    uint32_t anchor_size;
    char settings[kReplayMaxSettings + 1];
    uint32_t digest_count;
    int64_t digest_pos;  // of the first record, after the count
    uint32_t digest_length;
    uint16_t thumb_width;
    uint16_t thumb_height;
    int64_t thumb_pos;  // of the pixels, after the two sizes
    char name[kReplayMaxName + 1];
    char product[kReplayMaxProduct + 1];
    int32_t power_on;
    uint32_t card_mask;
    int64_t cards_pos;
};

// Input routes read the same container: their extension block as admission keeps it.
struct InputRouteEvent {
    uint32_t frame;
    uint8_t kind;  // 1 reset, 2 tray open, 3 tray close, 4 disc select
    uint8_t disc;  // 1-based disc-set index (kinds 3 and 4)
};
struct InputRouteDisc {
    uint8_t kind;  // kReplayDigestCue or kReplayDigestFile
    uint8_t digest[32];
};
struct InputRouteBlock {
    ReplayFileIdentity identity;  // record size, frame count, marker and checkpoint counts, identity
    uint32_t capacity_admitted;
    uint8_t port_count;  // 0: no layout declared
    uint8_t port_devices[2];
    uint32_t event_count;
    InputRouteEvent events[256];
    uint32_t disc_set_count;
    InputRouteDisc disc_set[8];
};

// Writes one entry: header, payload, zero padding. True only when every byte was written.
bool input_route_v3_put_entry(std::FILE* file, uint32_t tag, const void* data, uint32_t length);
// Reads a text payload into `buffer` (at least 128 bytes); null, "short identity text" or
// "identity text byte" (buffer then empty).
const char* input_route_v3_text(std::FILE* file, uint32_t length, char* buffer);
// The replay reader: steps (room for kReplayMaxSteps), markers and checkpoints (room for
// 256 each). Null on success, else the first error text; nothing is written on failure.
const char* input_route_v3_read_impl_capacity(std::FILE* file, ReplayFileIdentity* identity, ReplayStep* steps,
                                              ReplayMarker* markers, ReplayCheckpoint* checkpoints,
                                              ReplayHeader* header);

// The route reader's header and extension walk: marker kinds 1 and 2 only, replay entries
// unknown (their skippable ones skipped), one pad or two digital pads. Leaves the file at
// the first record. Null or the first error text; nothing is written on failure.
const char* input_route_v3_read_block(std::FILE* file, InputRouteBlock* block, ReplayMarker* markers,
                                      ReplayCheckpoint* checkpoints);

// One recording as the session holds it. Frame records are 6 bytes: u16 buttons, then the
// stick bytes with each pair swapped as in the file.
struct ReplayRecordingView {
    const ReplayIdentity* identity;  // null when the host identity is unknown
    const uint8_t* anchor;
    uint32_t anchor_size;
    int32_t power_on;
    uint32_t card_mask;
    const uint8_t* cards;  // card 1 then card 2, kReplayCardBytes each
    const char* product;
    const char* settings;
    const ReplayDigestRecord* digests;
    uint32_t digest_count;
    const uint32_t* thumb;  // 128 x 96, null when none was taken
    const char* title;      // null: "Replay"
    uint32_t frame_rate;    // 0: 60
    int64_t start_time;     // seconds since 1970, shown in local time
    const uint8_t* frames;
    uint32_t frame_count;
    uint64_t end_cycle;
    const uint8_t* end_ram;  // kReplayRamBytes
};

// "<title> · m:ss · YYYY-MM-DD HH:MM", the title cut at a character boundary to fit 96 bytes.
void replay_compose_name(const char* title, uint32_t frames, uint32_t frame_rate, int64_t start_time, char* out,
                         size_t size);
// SHA-256 of guest RAM and the FNV-1a 64-bit hash of each 4 KiB page.
void replay_ram_checkpoint(const uint8_t* ram, uint8_t sha256[32], uint64_t pages[kReplayRamPages]);
// Writes and verifies a replay at `path`; null or the error text (the file is then gone).
const char* replay_file_write(const char* path, const ReplayRecordingView* recording);

}  // extern "C"
