// The capture store behind overlay capture: snapshots of RAM and the
// execution bitmaps, the capture file text (fixed to the byte, because copies
// are named and compared by content), its content signature, the commit of a
// written capture into the immutable copies and the latest file, and the
// durable history lines.
//
// Snapshot and file functions touch no live state and may run on any thread;
// commits are serialised inside.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

// Words of a bitmap with one bit per word of the 8 MiB RAM backing.
inline constexpr uint32_t kCaptureWordBitmapWords = 65536;
// Words of the executed-page set (one bit per 4 KiB page of 8 MiB).
inline constexpr uint32_t kCapturePageSetWords = 64;
inline constexpr uint32_t kCapturePageBytes = 4096;

// One capture in memory, made on the emulation thread and consumed by a
// writer. The buffers are allocated together or not at all.
struct CaptureSnapshot {
    std::unique_ptr<uint8_t[]> ram;
    std::unique_ptr<uint32_t[]> dispatch_pc;  // kCaptureWordBitmapWords
    std::unique_ptr<uint32_t[]> segments;     // 3 planes: KUSEG, KSEG0, KSEG1
    std::unique_ptr<uint32_t[]> executed_pc;  // kCaptureWordBitmapWords
    uint32_t pages[kCapturePageSetWords] = {};
    uint32_t word_count = 0;    // words of `pages` in use
    uint32_t ram_size = 0;      // bytes of `ram`
    uint32_t region_floor = 0;  // overlay region floor when the copy was taken
    uint64_t commit_result = 0;
    uint32_t sequence = 0;
    uint64_t next_retry_frame = 0;
    uint32_t attempts = 0;
};

// What a capture is written from: a snapshot's own copies, or (for the
// synchronous captures of the emulation thread) the live RAM and bitmaps.
struct CaptureView {
    const uint8_t* ram = nullptr;
    const uint32_t* dispatch_pc = nullptr;
    const uint32_t* segments = nullptr;
    const uint32_t* executed_pc = nullptr;
    const uint32_t* pages = nullptr;
    uint32_t word_count = 0;
    uint32_t ram_size = 0;
    uint32_t region_floor = 0;
};

CaptureView capture_snapshot_view(const CaptureSnapshot& snap);
// A view of the live RAM and bitmaps whose executed-page set (computed into
// page_storage, kCapturePageSetWords words) covers [start, end). Emulation
// thread only.
CaptureView capture_live_view(uint32_t* page_storage, uint32_t start, uint32_t end, int widen);

// Sets every bit of the first word_count words of page_bitmap for the pages of
// [start, end) (end clamped to ram_size) that hold at least one executed
// word. widen adds one page below (when start >= 4096) and one above (when it
// lies inside RAM).
void capture_executed_pages(uint32_t* page_bitmap, uint32_t word_count, const uint32_t* executed_pc,
                            uint32_t start, uint32_t end, int widen, uint32_t ram_size);

// Copies RAM and the live bitmaps and computes the executed-page set over
// [start, end) with widening; takes the next sequence number. Null when
// memory is short (nothing half-filled).
std::unique_ptr<CaptureSnapshot> capture_snapshot_create(uint32_t start, uint32_t end);

// The capture file text of a snapshot.
bool capture_write_json_snapshot(const char* temp_path, const CaptureView& view);

// FNV-1a (64-bit, the store's own offset basis) of a file's bytes; 0 when
// the file cannot be read.
uint64_t capture_content_signature(const char* path);

// Writes the snapshot to "<P>.<pid>.<sequence>.tmp" and commits it; the
// signature, or 0 when writing or committing failed.
uint64_t capture_write_and_commit_snapshot(const CaptureView& view, const char* reason, uint32_t sequence);

// Commits a written capture file: immutable copy, latest file, history.
uint64_t capture_commit_temp(const char* temp_path, const char* reason, uint32_t sequence);

// The next capture sequence number.
uint32_t capture_next_sequence(void);

// ---- store configuration (see overlay_capture.h for the public forms) ----
int capture_store_set_path(const char* path);
std::string capture_store_path(void);
void capture_store_configure_history(int enabled, const char* persist_dir, const char* game_id);
void capture_store_reset_for_tests(void);

// Text rules of the history record, exposed for their tests.
// Game name: ASCII letters, digits and '-' kept, anything else '_', at most
// 63 characters; "UNKNOWN" for null or empty.
std::string capture_history_game_name(const char* game_id);
// The capture file's JSON with all white space outside strings removed.
std::string capture_compact_json(const std::string& text);
// A JSON string literal: '"' and '\' escaped, bytes below 0x20 as \u%04X.
std::string capture_json_string(const std::string& text);
// Standard Base64 with '=' fill.
std::string capture_base64(const uint8_t* data, size_t size);
