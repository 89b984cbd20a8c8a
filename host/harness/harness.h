// The in-process harness: boots the bundled BIOS and a disc (or an EXE
// wrapped in a temporary disc) through the product's session start, headless
// with the software renderer, for a number of frames with a scripted pad 1,
// then reports and dumps what the guest left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// From the end of frame `frame` on (0: from the start), pad 1 holds `buttons`
// (active low, 0xFFFF nothing pressed).
struct HarnessPadStep {
    uint32_t frame = 0;
    uint16_t buttons = 0xFFFF;
};

// At the end of frame `frame`, a request as a player makes it: save the
// machine into a save-state slot, load a slot, or load the rewind snapshot
// `value` places older than the newest (through the rewind panel, opened and
// accepted at once).
struct HarnessStateStep {
    enum Kind { kSave, kLoad, kRewind };
    Kind kind = kSave;
    uint32_t frame = 0;
    int32_t value = 0;
};

struct HarnessOptions {
    std::string program;  // the product's path: the bundled BIOS is beside it
    std::string disc;     // a disc image, or
    std::string exe;      // a PS-X EXE, wrapped in a disc in `out_dir`
    std::string out_dir;  // every file the harness writes goes here
    std::string game;     // the title's game.toml, as the product's --game
    uint32_t frames = 60;
    bool frame_hashes = false;  // hash the displayed area after every frame
    // The product's boot-phase and native-share lines (once the inputs are
    // accepted), which need the game's entry from `game`.
    bool report_lines = false;
    // After `frames`, keep the game running (nothing more is recorded) while
    // the background compiler is still at work, for at most this many seconds
    // of wall-clock time, so what it compiles lands in the cache instead of
    // being dropped at exit. Seconds, not frames: the compiler runs below the
    // guest's priority, so on a busy machine the unpaced frames go by many
    // times faster than the compile moves.
    uint32_t settle_seconds = 0;
    // Called at the end of each frame (from 1) with the first frame that
    // ended after the game's entry (0 before it); a benchmark marks its
    // measuring window with it. True ends the run with this frame.
    bool (*frame_end)(uint32_t frame, uint32_t game_entry_frame) = nullptr;
    std::vector<HarnessPadStep> pad;  // in frame order
    // Which card slots hold a card (slot 1, slot 2), its image in
    // `out_dir`/memcards; a slot without one answers as an empty port.
    bool cards[2] = {true, true};
    std::vector<HarnessStateStep> states;  // in frame order
};

struct HarnessResult {
    int rc = 1;  // 0: the session ran; 1: refused (see `error`)
    std::string error;
    uint32_t marker = 0;  // the test BIOS's progress word
    uint32_t result = 0;  // the word at 0x801FF000
    uint32_t frames = 0;
    double host_seconds = 0;
    // The first frame that ended after the game's entry and the host seconds
    // from the start to its end (frame 0: the game never started).
    uint32_t game_entry_frame = 0;
    double game_entry_seconds = 0;
    std::vector<uint64_t> hashes;        // one per frame with frame_hashes
    std::vector<uint64_t> frame_cycles;  // the guest cycle count at each of those frame ends
    // a digest of the EPC of every interrupt delivered from the start to each of those frame ends
    std::vector<uint64_t> frame_epcs;
    int rewind_snapshots = -1;  // held at the end when rewind is on, else -1
    // a digest of the addresses the dispatch hook saw, in their order, from the start to each of those
    // frame ends (past the 128 of a frame the dispatch tail keeps, their number)
    std::vector<uint64_t> frame_dispatches;
};

// FNV-1a 64 over the displayed area's pixels (ARGB, row by row) and its size.
uint64_t harness_display_hash(void);

// "FRAME:BUTTONS" (decimal frame, hexadecimal buttons) as a pad step; false
// when malformed.
bool harness_parse_pad_step(const char* text, HarnessPadStep* out);
// "FRAME:N" (both decimal; a slot 0 to 12, or snapshots back from 0) as a
// state step of `kind`; false when malformed.
bool harness_parse_state_step(const char* text, HarnessStateStep::Kind kind, HarnessStateStep* out);

// Boots once; with dump set, writes "screen.png" (the displayed area),
// "vram.raw" (1024 x 512 16-bit little-endian) and "ram.raw" (the 2 MiB of
// main RAM) into out_dir, and with frame_hashes "frame_hashes.txt" (one
// "frame hash cycles dispatches epcs" line per frame: the hash, the guest
// cycle count at the frame's end, the digest of the dispatched addresses and
// the digest of the EPCs of every interrupt delivered up to then).
HarnessResult harness_run(const HarnessOptions& options, bool dump);
