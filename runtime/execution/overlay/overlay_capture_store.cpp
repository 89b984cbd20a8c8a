/*
 * Renders a RAM image and its execution and dispatch bitmaps as a JSON capture file, then files
 * the result. A CaptureView, over live memory or a CaptureSnapshot, is written window by window to
 * a temp file whose bytes are hashed. The hash names a copy under "<path>.d", and the temp file is
 * renamed over the latest path unless a higher sequence number got there first. With history
 * enabled, a line built from the named copy is then appended to the addendum. Path, commit and
 * history state have separate mutexes; configuring history takes the path lock while holding the
 * history lock, so the reverse nesting could deadlock.
 */
#include "runtime/execution/overlay/overlay_capture_store.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>

#include "platform/plat_file.h"
#include "runtime/execution/interpreter.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/dirty_ram.h"

// The dispatch bitmaps belong to the dirty-RAM dispatch, which does not
// publish them in a header: one bit per RAM word, and the same bits split by
// the segment the PC was dispatched through (KUSEG, KSEG0, KSEG1).
extern "C" uint32_t g_dirty_ram_dispatch_pc_bitmap[kExecPcBitmapWords];
// The three planes lie back to back, which the code relies on: the live view passes them as one
// flat pointer and the snapshot copies them with a single memcpy.
extern "C" uint32_t g_dirty_ram_dispatch_seg_bitmap[3][kExecPcBitmapWords];

namespace {

// Copy names are built from the hash, so changing the basis or the prime gives known content a new
// name and stores it a second time.
constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr size_t kIoBlock = 64 * 1024;
constexpr uint32_t kKseg0 = 0x80000000u;
constexpr uint32_t kKseg1 = 0xA0000000u;
// Also the lowest page at which the last band of windows can start, whatever the region floor
// says.
constexpr uint32_t kLowBandPages = 16;  // the first 64 KiB: kernel and low code
constexpr uint32_t kGuardBytes = 4;
constexpr size_t kPersistDirMax = 599;
// Limits the read that inlines a whole capture into a history line. The copy path streams in
// kIoBlock pieces and does not use it.
constexpr uint64_t kCaptureFileMaxBytes = 256 * 1024 * 1024;
constexpr const char* kDefaultPath = "overlay_captures.json";
constexpr const char* kSchema = "quelvaron overlay capture v3";

// path is guarded by path_mutex and latest_commit_seq by commit_mutex. snapshot_seq is atomic, so
// numbers can be drawn without either lock.
struct StoreState {
    std::mutex path_mutex;
    std::string path = kDefaultPath;
    std::mutex commit_mutex;
    uint64_t latest_commit_seq = 0;
    std::atomic<uint32_t> snapshot_seq{0};
};

// Everything here is guarded by mutex. last_sig means something only once written is set, which is
// why the duplicate test checks both. sequence counts history records within the configured
// session and is separate from the capture sequence numbers.
struct HistoryState {
    std::mutex mutex;
    int enabled = 0;
    std::string game_id;
    std::string session;
    std::string persist_dir;
    std::string addendum;
    uint32_t sequence = 0;
    uint64_t last_sig = 0;
    int written = 0;
};

static StoreState s_store;
static HistoryState s_history;

// The word index splits into a bitmap element and a bit: word 0x4001 is bit 1 of element 0x200.
bool bit_set(const uint32_t* bitmap, uint32_t word) {
    return (bitmap[word >> 5] >> (word & 31)) & 1u;
}

std::string errno_text(const char* action, int err) {
    char buf[320];
    snprintf(buf, sizeof buf, "%s: errno %d (%s)", action, err, strerror(err));
    return buf;
}

// Folder of a path: up to its last '/' or '\', "." when it has none.
std::string folder_of(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return path.substr(0, cut);
}

// A rename is durable only once its folder entry is on disk.
void sync_folder_of(const std::string& path) {
    // Best effort: a folder that cannot be opened or synced is ignored, since by now the rename
    // itself has succeeded.
    int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

// Flush, commit to disk and close; false when any of them fails.
bool finish_stream(FILE* f, const char** failed_step) {
    // ferror is sticky, so a write that failed long before is still caught here. The fsync comes
    // after a good fflush because only flushed bytes have reached the kernel. The stream is closed
    // on every path, and "close" is reported only when no earlier step was named, so the caller
    // sees the first failing step.
    bool ok = !ferror(f);
    if (fflush(f) != 0) {
        ok = false;
        if (failed_step) *failed_step = "flush";
    } else if (fsync(fileno(f)) != 0) {
        ok = false;
        if (failed_step) *failed_step = "flush";
    }
    if (fclose(f) != 0) {
        ok = false;
        if (failed_step && !*failed_step) *failed_step = "close";
    }
    return ok;
}

// Compares block by block and answers false for anything it cannot prove equal: a file that does
// not open, a failed buffer allocation or a read error. For the commit loop a false answer just
// means trying the next numbered name.
bool files_identical(const char* a, const char* b) {
    FILE* fa = plat_fopen_regular(a);
    if (!fa) return false;
    FILE* fb = plat_fopen_regular(b);
    if (!fb) {
        fclose(fa);
        return false;
    }
    std::unique_ptr<uint8_t[]> ba(new (std::nothrow) uint8_t[kIoBlock]);
    std::unique_ptr<uint8_t[]> bb(new (std::nothrow) uint8_t[kIoBlock]);
    bool same = ba && bb;
    while (same) {
        size_t na = fread(ba.get(), 1, kIoBlock, fa);
        size_t nb = fread(bb.get(), 1, kIoBlock, fb);
        if (na != nb || memcmp(ba.get(), bb.get(), na) != 0) same = false;
        // A short block means end of file or a read error, and only ferror tells them apart.
        // Without that check two reads failing at the same point would look like equal files.
        if (na < kIoBlock) {
            if (ferror(fa) || ferror(fb)) same = false;
            break;
        }
    }
    fclose(fa);
    fclose(fb);
    return same;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Copies src to dest through the staging file `staging` (written, flushed,
// committed to disk, closed, then renamed into place). On failure the
// staging file is gone and *failure says which step failed.
bool copy_through_staging(const std::string& src, const std::string& staging, const std::string& dest,
                          std::string* failure) {
    // dest appears only through the final rename, so a reader sees a complete file or none. Each
    // failure text is built before the cleanup, because fclose and unlink may overwrite errno.
    FILE* in = plat_fopen_regular(src);
    if (!in) {
        *failure = errno_text("open the snapshot to copy it", errno);
        return false;
    }
    FILE* out = plat_fopen_regular_mode(staging, "wb");
    if (!out) {
        *failure = errno_text("create the history temp file", errno);
        fclose(in);
        return false;
    }
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kIoBlock]);
    bool ok = buf != nullptr;
    if (!ok) *failure = errno_text("read the snapshot to copy it", ENOMEM);
    while (ok) {
        // A full block may have more behind it, so the loop ends only on a short one. A file of
        // exactly 64 KiB takes a second read that returns 0.
        size_t n = fread(buf.get(), 1, kIoBlock, in);
        if (n && fwrite(buf.get(), 1, n, out) != n) {
            *failure = errno_text("write the history temp file", errno);
            ok = false;
        } else if (n < kIoBlock) {
            if (ferror(in)) {
                *failure = errno_text("read the snapshot to copy it", errno ? errno : EIO);
                ok = false;
            }
            break;
        }
    }
    fclose(in);
    if (ok) {
        const char* step = nullptr;
        if (!finish_stream(out, &step)) {
            bool close_step = step && strcmp(step, "close") == 0;
            *failure = errno_text(close_step ? "close the history temp file" : "flush the history temp file",
                                  errno ? errno : EIO);
            ok = false;
        }
    } else {
        // The copy has already failed and its reason is recorded, so the stream is closed without
        // syncing data that is about to be unlinked.
        fclose(out);
    }
    if (ok && rename(staging.c_str(), dest.c_str()) != 0) {
        *failure = errno_text("rename the history temp file into place", errno);
        ok = false;
    }
    if (!ok) {
        unlink(staging.c_str());
        return false;
    }
    sync_folder_of(dest);
    return true;
}

// A capture of all of RAM with every word listed stays below this.
bool read_whole(const std::string& path, std::string* out) {
    return plat_read_regular_file(path, kCaptureFileMaxBytes, out, nullptr);
}

// ---- capture file text ----

void append_address_list(std::string* out, const uint32_t* bitmap, const uint32_t* also, uint32_t first_word,
                         uint32_t end_word, uint32_t base) {
    out->push_back('[');
    bool first = true;
    char item[16];
    // Lists the words of [first_word, end_word) that are set in bitmap and, when also is given, in
    // that plane too. The word index becomes a byte address with the segment base or-ed in: word
    // 0x4000 with base 0x80000000 prints as "0x80010000".
    for (uint32_t w = first_word; w < end_word; w++) {
        if (!bit_set(bitmap, w) || (also && !bit_set(also, w))) continue;
        if (!first) out->append(", ");
        first = false;
        snprintf(item, sizeof item, "\"0x%08X\"", base | (w << 2));
        out->append(item);
    }
    out->push_back(']');
}

// value is inserted as it stands, so a string must arrive already quoted. last leaves out the
// comma, which JSON does not allow after the final member.
void append_key(std::string* out, const char* key, const std::string& value, bool last) {
    out->append("    \"");
    out->append(key);
    out->append("\": ");
    out->append(value);
    out->append(last ? "\n" : ",\n");
}

// One window object over pages [p0, p1).
std::string window_text(const CaptureView& snap, uint32_t p0, uint32_t p1) {
    const uint32_t start = p0 * kCapturePageBytes;
    const uint32_t run_end = p1 * kCapturePageBytes;
    // One extra word is included after the run when RAM has room for it. Pages 16 to 17 give start
    // 0x10000 and run_end 0x12000, so guard is 4 and size 8196; a run ending at the top of RAM
    // gets guard 0. The address lists stop at run_end and leave the guard word out.
    const uint32_t guard = run_end + kGuardBytes <= snap.ram_size ? kGuardBytes : 0;
    const uint32_t size = run_end - start + guard;
    const uint32_t w0 = start >> 2;
    const uint32_t w1 = run_end >> 2;
    char num[32];
    std::string out = "  {\n";
    append_key(&out, "schema", std::string("\"") + kSchema + "\"", false);
    // The mask with ram_size - 1 keeps the offset inside RAM and works only while ram_size is a
    // power of two.
    snprintf(num, sizeof num, "\"0x%08X\"", kKseg0 | (start & (snap.ram_size - 1) & 0x7FFFFFu));
    append_key(&out, "load_addr", num, false);
    snprintf(num, sizeof num, "%u", size);
    append_key(&out, "size", num, false);
    snprintf(num, sizeof num, "%u", guard);
    append_key(&out, "guard_bytes", num, false);
    append_key(&out, "bytes_b64", "\"" + capture_base64(snap.ram + start, size) + "\"", false);
    std::string list;
    append_address_list(&list, snap.executed_pc, nullptr, w0, w1, kKseg0);
    append_key(&out, "executed_pcs", list, false);
    std::string dispatch;
    append_address_list(&dispatch, snap.dispatch_pc, nullptr, w0, w1, kKseg0);
    append_key(&out, "dispatch_entry_pcs", dispatch, false);
    // Each plane is intersected with the dispatch bitmap and printed with its own segment base.
    // Word 0x4000 dispatched through KSEG1 is "0xA0010000" in the kseg1 list here, but
    // "0x80010000" in dispatch_entry_pcs, which always uses KSEG0.
    const uint32_t* planes = snap.segments;
    std::string seg = "{\"kuseg\": ";
    append_address_list(&seg, snap.dispatch_pc, planes, w0, w1, 0);
    seg.append(", \"kseg0\": ");
    append_address_list(&seg, snap.dispatch_pc, planes + kCaptureWordBitmapWords, w0, w1, kKseg0);
    seg.append(", \"kseg1\": ");
    append_address_list(&seg, snap.dispatch_pc, planes + 2 * kCaptureWordBitmapWords, w0, w1, kKseg1);
    seg.push_back('}');
    append_key(&out, "dispatch_entry_segments", seg, false);
    append_key(&out, "function_entry_pcs", "[]", false);
    // The seeds are the same text as dispatch_entry_pcs, and as the last key they take no comma.
    append_key(&out, "seeds", dispatch, true);
    out.append("  }");
    return out;
}

// Pages that were only widened in hold neither kind of mark.
bool run_has_evidence(const CaptureView& snap, uint32_t p0, uint32_t p1) {
    // A 4 KiB page has 1024 words, hence 32 bitmap elements, so page numbers times 32 index both
    // bitmaps directly.
    for (uint32_t i = p0 * 32; i < p1 * 32; i++) {
        if (snap.executed_pc[i] | snap.dispatch_pc[i]) return true;
    }
    return false;
}

bool page_in_set(const CaptureView& snap, uint32_t page) {
    return (snap.pages[page >> 5] >> (page & 31)) & 1u;
}

}  // namespace

// ---- snapshots ----

void capture_executed_pages(uint32_t* page_bitmap, uint32_t word_count, const uint32_t* executed_pc,
                            uint32_t start, uint32_t end, int widen, uint32_t ram_size) {
    // The clamp limits both the clearing and the page loop to kCapturePageSetWords. The set is
    // cleared before the range is tested, so an empty range yields an empty set and not stale
    // bits.
    if (word_count > kCapturePageSetWords) word_count = kCapturePageSetWords;
    memset(page_bitmap, 0, word_count * sizeof(uint32_t));
    if (end > ram_size) end = ram_size;
    if (start >= end) return;
    uint32_t first = start >> 12;
    // end is exclusive, hence the minus one: [0x10000, 0x11000) covers page 16 only, while an end
    // of 0x11001 adds page 17. The empty range was rejected above, so end - 1 cannot wrap.
    uint32_t last = (end - 1) >> 12;
    const uint32_t ram_pages = ram_size >> 12;
    if (widen) {
        // start >= 4096 means first is at least 1, so the decrement cannot wrap below page 0.
        if (start >= kCapturePageBytes) first--;
        if (last + 1 < ram_pages) last++;
    }
    for (uint32_t page = first; page <= last && page < word_count * 32; page++) {
        const uint32_t* words = executed_pc + page * 32;
        for (uint32_t i = 0; i < 32; i++) {
            if (words[i]) {
                page_bitmap[page >> 5] |= 1u << (page & 31);
                break;
            }
        }
    }
}

// The view borrows the snapshot's buffers and its page set, so the snapshot must outlive it.
CaptureView capture_snapshot_view(const CaptureSnapshot& snap) {
    CaptureView v;
    v.ram = snap.ram.get();
    v.dispatch_pc = snap.dispatch_pc.get();
    v.segments = snap.segments.get();
    v.executed_pc = snap.executed_pc.get();
    v.pages = snap.pages;
    v.word_count = snap.word_count;
    v.ram_size = snap.ram_size;
    v.region_floor = snap.region_floor;
    return v;
}

// Nothing is copied except the page set, so the view follows the live memory as it changes and is
// valid only as long as page_storage is. The set is always computed over its full 64 words,
// whatever word_count reports.
CaptureView capture_live_view(uint32_t* page_storage, uint32_t start, uint32_t end, int widen) {
    CaptureView v;
    v.ram = memory_get_ram_ptr();
    v.dispatch_pc = g_dirty_ram_dispatch_pc_bitmap;
    v.segments = &g_dirty_ram_dispatch_seg_bitmap[0][0];
    v.executed_pc = g_dirty_ram_exec_pc_bitmap;
    v.pages = page_storage;
    v.word_count = dirty_ram_get_bitmap_word_count();
    v.ram_size = g_psx_ram_size;
    v.region_floor = g_overlay_region_floor;
    capture_executed_pages(page_storage, kCapturePageSetWords, v.executed_pc, start, end, widen, v.ram_size);
    return v;
}

// fetch_add returns the old value, so the first number is 1. That is above the initial
// latest_commit_seq of 0, so the first commit can always replace the latest file.
uint32_t capture_next_sequence(void) {
    return s_store.snapshot_seq.fetch_add(1) + 1;
}

std::unique_ptr<CaptureSnapshot> capture_snapshot_create(uint32_t start, uint32_t end) {
    std::unique_ptr<CaptureSnapshot> snap(new (std::nothrow) CaptureSnapshot);
    if (!snap) return nullptr;
    const uint32_t ram_size = g_psx_ram_size;
    snap->ram.reset(new (std::nothrow) uint8_t[ram_size]);
    snap->dispatch_pc.reset(new (std::nothrow) uint32_t[kCaptureWordBitmapWords]);
    snap->segments.reset(new (std::nothrow) uint32_t[3 * kCaptureWordBitmapWords]);
    snap->executed_pc.reset(new (std::nothrow) uint32_t[kCaptureWordBitmapWords]);
    // Returning here frees whatever was allocated, through the unique_ptrs. No sequence number has
    // been drawn yet, so a failed snapshot leaves no gap in the numbering.
    if (!snap->ram || !snap->dispatch_pc || !snap->segments || !snap->executed_pc) return nullptr;
    memcpy(snap->ram.get(), memory_get_ram_ptr(), ram_size);
    memcpy(snap->dispatch_pc.get(), g_dirty_ram_dispatch_pc_bitmap, kCaptureWordBitmapWords * 4);
    memcpy(snap->segments.get(), g_dirty_ram_dispatch_seg_bitmap, 3 * kCaptureWordBitmapWords * 4);
    memcpy(snap->executed_pc.get(), g_dirty_ram_exec_pc_bitmap, kCaptureWordBitmapWords * 4);
    snap->ram_size = ram_size;
    snap->region_floor = g_overlay_region_floor;
    snap->word_count = dirty_ram_get_bitmap_word_count();
    // Works on the copied bitmap and not the live one, so the page set agrees with the executed
    // words stored beside it.
    capture_executed_pages(snap->pages, snap->word_count, snap->executed_pc.get(), start, end, 1, ram_size);
    snap->sequence = capture_next_sequence();
    return snap;
}

// ---- capture file ----

bool capture_write_json_snapshot(const char* temp_path, const CaptureView& snap) {
    FILE* f = plat_fopen_regular_mode(temp_path, "wb");
    if (!f) return false;
    bool ok = fputs("[\n", f) >= 0;
    // Each element of the page set covers 32 pages, so 16 elements give 512 pages (2 MiB) and the
    // maximum of 64 gives 2048 (8 MiB).
    const uint32_t total =
        (snap.word_count < kCapturePageSetWords ? snap.word_count : kCapturePageSetWords) * 32;
    uint32_t floor_page = snap.region_floor >> 12;
    if (floor_page < kLowBandPages) floor_page = kLowBandPages;
    if (floor_page > total) floor_page = total;
    // Windows never cross a band edge, so adjacent pages on either side of one become two windows.
    // With 2048 pages and a region floor of 0x98000 the edges are 0, 16, 152 and 2048. A floor
    // below 64 KiB is raised to page 16, which leaves the middle band empty.
    const uint32_t bands[4] = {0, kLowBandPages < total ? kLowBandPages : total, floor_page, total};
    bool first_window = true;
    for (int b = 0; b < 3 && ok; b++) {
        uint32_t page = bands[b];
        while (page < bands[b + 1] && ok) {
            if (!page_in_set(snap, page)) {
                page++;
                continue;
            }
            uint32_t run_end = page;
            while (run_end < bands[b + 1] && page_in_set(snap, run_end)) run_end++;
            if (run_has_evidence(snap, page, run_end)) {
                std::string text = window_text(snap, page, run_end);
                // The separator goes before each window but the first, so skipped runs leave no
                // stray comma. With no window at all the file is still a valid empty array.
                if (!first_window) ok = fputs(",\n", f) >= 0;
                first_window = false;
                ok = ok && fwrite(text.data(), 1, text.size(), f) == text.size();
            }
            page = run_end;
        }
    }
    ok = ok && fputs("\n]\n", f) >= 0;
    // Called even after a failed write, because it also closes the stream. The temp file is
    // removed on failure, so a true result is the only case that leaves one to commit.
    if (!finish_stream(f, nullptr)) ok = false;
    if (!ok) unlink(temp_path);
    return ok;
}

// Hashes the file as read back from disk, xor before multiply for each byte. An empty file gives
// the basis itself, so it is not confused with the 0 that reports an open, allocation or read
// failure.
uint64_t capture_content_signature(const char* path) {
    FILE* f = plat_fopen_regular(path);
    if (!f) return 0;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kIoBlock]);
    if (!buf) {
        fclose(f);
        return 0;
    }
    uint64_t h = kFnvBasis;
    size_t n;
    while ((n = fread(buf.get(), 1, kIoBlock, f)) > 0) {
        for (size_t i = 0; i < n; i++) {
            h ^= buf[i];
            h *= kFnvPrime;
        }
    }
    bool ok = !ferror(f);
    fclose(f);
    return ok ? h : 0;
}

// ---- history ----

namespace {

enum HistoryOutcome { kHistoryNone, kHistoryAppended, kHistoryAppendedFallback, kHistoryFailed };

bool append_history_line(const std::string& addendum, const std::string& line) {
    FILE* f = plat_fopen_regular_mode(addendum, "a+b");
    if (!f) return false;
    bool ok = true;
    // A torn last line (a crash mid-append) is closed before the next record.
    if (fseek(f, 0, SEEK_END) == 0 && ftell(f) > 0) {
        if (fseek(f, -1, SEEK_END) == 0) {
            int last = fgetc(f);
            // The C library requires a reposition between a read and a write on the same stream,
            // so this seek is needed even though the position is already at the end.
            fseek(f, 0, SEEK_END);
            if (last != '\n') ok = fputc('\n', f) != EOF;
        }
    }
    ok = ok && fwrite(line.data(), 1, line.size(), f) == line.size();
    if (!finish_stream(f, nullptr)) ok = false;
    return ok;
}

// Produces the record up to and including the colon of value_key; the caller adds the value and
// the closing brace. It reads s_history, so the history lock must be held.
std::string record_prefix(const char* version, const char* value_key, const char* reason, uint64_t sig) {
    char buf[640];
    snprintf(buf, sizeof buf,
             "{\"schema\":\"quelvaron overlay capture addendum %s\",\"game\":\"%s\",\"session\":\"%s\","
             "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",\"%s\":",
             version, s_history.game_id.c_str(), s_history.session.c_str(), s_history.sequence, reason,
             (unsigned long long)sig, value_key);
    return buf;
}

// Called with the history lock held and history enabled.
void record_history(const std::string& copy_name, const char* reason, uint64_t sig) {
    // Compares with the last record only: contents A, A, B, A give three lines.
    if (s_history.written && s_history.last_sig == sig) return;
    s_history.sequence++;
    std::string line;
    bool fallback = false;
    bool have_value = true;
    if (!s_history.persist_dir.empty()) {
        char name[96];
        snprintf(name, sizeof name, "_%04u_%016llX.json", s_history.sequence, (unsigned long long)sig);
        // For example game ABC and record 1 give "ABC_<session>_0001_<16 hex digits>.json". The
        // session and record number keep names apart even when the same content comes back.
        std::string dest = s_history.persist_dir + "/" + s_history.game_id + "_" + s_history.session + name;
        std::string staging = dest + ".tmp-p" + std::to_string((int)getpid());
        std::string failure;
        if (copy_through_staging(copy_name, staging, dest, &failure)) {
            line = record_prefix("v2", "snapshot", reason, sig) + capture_json_string(dest);
        } else {
            fprintf(stderr, "quelvaron: failed to persist overlay capture snapshot %s\n", dest.c_str());
            fallback = true;
        }
    }
    // Reached without a persist folder or after a failed copy. The record then carries the capture
    // itself, compacted so that it stays on one line of the addendum.
    if (line.empty()) {
        std::string text;
        have_value = read_whole(copy_name, &text);
        line = record_prefix("v1", "captures", reason, sig) + capture_compact_json(text);
    }
    line.append("}\n");
    if (!have_value || !append_history_line(s_history.addendum, line)) {
        fprintf(stderr, "quelvaron: failed to append overlay capture history %s\n",
                s_history.addendum.c_str());
        return;
    }
    // After a failed copy the signature is not remembered, so the same content is tried again at
    // the next commit and can still get its persisted file. A failed append returns before this
    // point and has the same effect, though the record number stays used.
    if (!fallback) {
        s_history.last_sig = sig;
        s_history.written = 1;
    }
}

}  // namespace

// ---- commit ----

uint64_t capture_commit_temp(const char* temp_path, const char* reason, uint32_t sequence) {
    // The temp file is used up on every path from here on: renamed into place or unlinked. The
    // caller must not touch it afterwards.
    const uint64_t sig = capture_content_signature(temp_path);
    if (sig == 0) {
        unlink(temp_path);
        return 0;
    }
    const std::string latest = capture_store_path();
    const unsigned long pid = (unsigned long)getpid();
    bool copy_failed = false;
    std::string copy_name;
    {
        // Held across the name search, the copy and the rename, so that two commits in this
        // process cannot pick the same free name or interleave their check of latest_commit_seq.
        std::lock_guard<std::mutex> lock(s_store.commit_mutex);
        const std::string dir = latest + ".d";
        (void)mkdir(dir.c_str(), 0777);
        char name[64];
        // Equal hashes do not prove equal content, so a taken name is compared byte by byte.
        // Identical content ends the search and reuses the file; different content moves on to
        // "-1", "-2" and so on.
        for (uint32_t n = 0;; n++) {
            if (n == 0) {
                snprintf(name, sizeof name, "/%016llX.json", (unsigned long long)sig);
            } else {
                snprintf(name, sizeof name, "/%016llX-%u.json", (unsigned long long)sig, n);
            }
            copy_name = dir + name;
            if (!file_exists(copy_name) || files_identical(copy_name.c_str(), temp_path)) break;
        }
        // If the name exists here, the loop has just found it identical, so there is nothing to
        // copy.
        if (!file_exists(copy_name)) {
            char suffix[64];
            snprintf(suffix, sizeof suffix, ".%lu.%llu.tmp", pid, (unsigned long long)sequence);
            std::string failure;
            if (!copy_through_staging(temp_path, copy_name + suffix, copy_name, &failure)) {
                fprintf(stderr, "quelvaron: ERROR: additive capture history write failed: %s [%s]\n",
                        copy_name.c_str(), failure.c_str());
                copy_failed = true;
            }
        }
        // Writers may finish out of order. If sequence 7 is committed before 6, then 6 keeps its
        // named copy but does not replace the newer latest file. An equal number is let through.
        if (sequence < s_store.latest_commit_seq) {
            unlink(temp_path);
        } else if (rename(temp_path, latest.c_str()) == 0) {
            s_store.latest_commit_seq = sequence;
            sync_folder_of(latest);
        } else {
            // The text is taken before unlink, which could change errno. A failed replacement does
            // not fail the commit: the named copy exists, so history is still recorded and the
            // signature returned.
            std::string failure = errno_text("replace the latest file", errno);
            unlink(temp_path);
            fprintf(stderr, "quelvaron: ERROR: latest capture write failed: %s [%s]\n", latest.c_str(),
                    failure.c_str());
        }
    }
    // The history record reads from the named copy, so without one it is skipped and 0 is
    // returned, even if the latest file was replaced.
    if (copy_failed) return 0;
    std::lock_guard<std::mutex> lock(s_history.mutex);
    if (s_history.enabled) record_history(copy_name, reason, sig);
    return sig;
}

uint64_t capture_write_and_commit_snapshot(const CaptureView& snap, const char* reason, uint32_t sequence) {
    char suffix[64];
    snprintf(suffix, sizeof suffix, ".%lu.%llu.tmp", (unsigned long)getpid(), (unsigned long long)sequence);
    // The temp name extends the store path, which puts it in the folder of the latest file; rename
    // works only within one filesystem.
    const std::string temp = capture_store_path() + suffix;
    if (!capture_write_json_snapshot(temp.c_str(), snap)) return 0;
    return capture_commit_temp(temp.c_str(), reason, sequence);
}

// ---- configuration ----

int capture_store_set_path(const char* path) {
    // Null or empty selects the default path. A path of 768 bytes or more is refused and the
    // previous one stays in force.
    if (!path || !*path) path = kDefaultPath;
    const size_t len = strlen(path);
    if (len >= 768) {
        fprintf(stderr, "quelvaron: overlay capture path is too long (%zu bytes)\n", len);
        return 0;
    }
    std::lock_guard<std::mutex> lock(s_store.path_mutex);
    s_store.path = path;
    return 1;
}

// Returns a copy made under the lock, so callers can use it while another thread changes the path.
std::string capture_store_path(void) {
    std::lock_guard<std::mutex> lock(s_store.path_mutex);
    return s_store.path;
}

void capture_store_configure_history(int enabled, const char* persist_dir, const char* game_id) {
    // Every call starts a new session with record numbers from 1 and no remembered signature, so
    // the next commit is recorded even if its content was the last one written before.
    std::lock_guard<std::mutex> lock(s_history.mutex);
    s_history.enabled = enabled ? 1 : 0;
    s_history.persist_dir.clear();
    s_history.sequence = 0;
    s_history.last_sig = 0;
    s_history.written = 0;
    // The cleaned name goes unescaped into both file names and JSON text, so it must hold no
    // slash, quote or backslash.
    s_history.game_id = capture_history_game_name(game_id);
    if (persist_dir && *persist_dir) {
        // A cut path would put the copies somewhere nobody chose: a folder
        // name that does not fit keeps the history without copies.
        if (strlen(persist_dir) <= kPersistDirMax) {
            s_history.persist_dir = persist_dir;
        } else {
            fprintf(stderr, "quelvaron: overlay capture persist folder is too long (%zu bytes); ignored\n",
                    strlen(persist_dir));
        }
    }
    // Derived from the store path at this moment. A later capture_store_set_path does not move the
    // addendum until history is configured again.
    s_history.addendum = folder_of(capture_store_path()) + "/overlay_captures.addendum.jsonl";
    char stamp[32];
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    s_history.session = std::string(stamp) + "-p" + std::to_string((int)getpid());
    if (s_history.enabled) {
        bool dir = !s_history.persist_dir.empty();
        printf("quelvaron: durable overlay capture history enabled (%s%s%s)\n", s_history.addendum.c_str(),
               dir ? "; immutable dir=" : "", dir ? s_history.persist_dir.c_str() : "");
    }
}

void capture_store_reset_for_tests(void) {
    {
        // The locks are taken one after another and never nested, so this cannot deadlock with a
        // commit or a configuration call.
        std::lock_guard<std::mutex> lock(s_store.commit_mutex);
        s_store.latest_commit_seq = 0;
        s_store.snapshot_seq.store(0);
    }
    {
        std::lock_guard<std::mutex> lock(s_store.path_mutex);
        s_store.path = kDefaultPath;
    }
    std::lock_guard<std::mutex> lock(s_history.mutex);
    s_history.enabled = 0;
    s_history.game_id.clear();
    s_history.session.clear();
    s_history.persist_dir.clear();
    s_history.addendum.clear();
    s_history.sequence = 0;
    s_history.last_sig = 0;
    s_history.written = 0;
}

// ---- text helpers ----

std::string capture_history_game_name(const char* game_id) {
    if (!game_id || !*game_id) return "UNKNOWN";
    std::string out;
    for (const char* p = game_id; *p && out.size() < 63; p++) {
        unsigned char c = (unsigned char)*p;
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        out.push_back(keep ? (char)c : '_');
    }
    return out;
}

std::string capture_compact_json(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    // An escaped character never ends the string: in "a\" b" the inner quote is kept as text, so
    // the space after it survives. Only unescaped quotes switch white space removal on and off.
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            out.push_back(c);
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '"') in_string = true;
        out.push_back(c);
    }
    return out;
}

std::string capture_json_string(const std::string& text) {
    std::string out = "\"";
    char buf[8];
    // Iterating as unsigned char matters: with a signed char, bytes from 0x80 up would be
    // negative, pass the test for below 0x20 and be escaped. As it is, UTF-8 passes through
    // unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back((char)c);
        } else if (c < 0x20) {
            snprintf(buf, sizeof buf, "\\u%04X", c);
            out.append(buf);
        } else {
            out.push_back((char)c);
        }
    }
    out.push_back('"');
    return out;
}

std::string capture_base64(const uint8_t* data, size_t size) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three, four characters each: 4 bytes reserve 8 characters, the
    // exact output length.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        uint32_t v = (uint32_t)data[i] << 16 | (uint32_t)data[i + 1] << 8 | data[i + 2];
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // One or two bytes remain, and the missing ones count as zero. The single byte 0x4D gives
    // indices 19 and 16, hence "TQ=="; with two bytes the third character carries data and only
    // the fourth is fill.
    if (i < size) {
        uint32_t v = (uint32_t)data[i] << 16;
        if (i + 1 < size) v |= (uint32_t)data[i + 1] << 8;
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}
