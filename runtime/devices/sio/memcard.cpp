/*
 * Keeps two memory cards as whole images in memory and ties each to a file. Sector writes change
 * only the image and mark it dirty; memcard_flush then writes image and extension bytes as one
 * file, swapped in whole. A card that could not be read stays absent, and one whose extension
 * bytes are in doubt is playable but its saves are refused, so that no file loses data. An
 * optional codec turns the extension bytes into outside state and back, and should be set before
 * cards are loaded. A replay moves both cards aside and plays on slots without a path, which
 * therefore never reach a file.
 */
#include "runtime/devices/sio/memcard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/plat_file.h"

namespace {

constexpr uint32_t kFrameBytes = kMemcardSectorBytes;
constexpr uint32_t kBlockBytes = 8192;
constexpr uint32_t kCardFileMode = 0600;
// Failed means that a write was tried or memory ran out, refused that saving was held back or the
// codec gave no usable result. In both cases the card stays dirty, so a later flush tries again.
constexpr int kSaveFailed = -1;
constexpr int kSaveRefused = -2;

// A slot can be bound without being present: its file is known but gave no usable card. Moving a
// slot hands over the blob but only copies the other fields, so the source must be cleared
// afterwards.
struct Slot {
    uint8_t image[kMemcardBytes] = {};
    char path[kMemcardPathMax + 1] = {};
    bool present = false;
    bool dirty = false;
    // The bytes found after the image in the card file. Without a codec they are written back
    // unchanged.
    std::unique_ptr<uint8_t[]> blob;
    uint32_t blob_len = 0;
    // The bytes after the image could not be taken in whole; saving now would cut them from the
    // file.
    bool ext_error = false;
    // The codec has not accepted this card's extension, so what it would save may not belong to
    // this card.
    bool unsynced = false;
    int last_result = 0;
    bool failure_shown = false;  // a failed save was reported; quiet until one succeeds
};

// Everything below works on these two slots; callers number them 0 and 1, while messages and file
// names say 1 and 2.
Slot s_slots[2];
Slot s_set_aside[2];  // the bound cards while a replay plays from memory
bool s_replay_active = false;
bool s_in_memory = false;  // loaded from their files, never written back (memcard_keep_in_memory)
MemcardExtensionLoad s_load = nullptr;
MemcardExtensionSave s_save = nullptr;

bool valid(int slot) {
    return slot == 0 || slot == 1;
}

bool bound(const Slot& s) {
    return s.path[0] != '\0';
}

bool empty_text(const char* s) {
    return s == nullptr || s[0] == '\0';
}

void drop_blob(Slot& s) {
    s.blob.reset();
    s.blob_len = 0;
}

// Forgets the card and its path without saving; a dirty card must be flushed before.
void clear_slot(Slot& s) {
    drop_blob(s);
    std::memset(s.image, 0, sizeof s.image);
    s.path[0] = '\0';
    s.present = false;
    s.dirty = false;
    s.ext_error = false;
    s.unsynced = false;
    s.last_result = 0;
    s.failure_shown = false;
}

// Empty, but still bound to its file.
void empty_slot(Slot& s) {
    drop_blob(s);
    s.present = false;
    s.dirty = false;
    s.ext_error = false;
    s.unsynced = false;
}

// A path that does not fit is refused rather than cut: a cut path names another file.
bool set_path(Slot& s, const char* path) {
    const size_t n = std::strlen(path);
    // Checked before anything is copied, so a refused path leaves the slot bound to its old file.
    if (n > kMemcardPathMax) {
        std::fprintf(stderr, "[memcard] card path longer than %d characters ignored: %.64s...\n",
                     kMemcardPathMax, path);
        return false;
    }
    std::memcpy(s.path, path, n + 1);
    return true;
}

bool default_path(Slot& s, const char* folder, int slot) {
    // Slot 0 is card1.mcd and slot 1 is card2.mcd.
    const std::string path = std::string(folder) + "/card" + std::to_string(slot + 1) + ".mcd";
    return set_path(s, path.c_str());
}

void ensure_dir(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    if (f.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(f, ec);  // a folder that cannot be made shows as a failed open
}

void call_load(int slot) {
    Slot& s = s_slots[slot];
    // Does nothing without a codec. A codec that refuses leaves the card usable in memory but
    // blocks its saves.
    if (s_load && s_load(slot, s.image, s.blob.get(), s.blob_len) < 0) s.unsynced = true;
}

// Reads what follows the image as the extension blob; any trouble blocks the card's saves
// so that its file is never rewritten without the blob.
void read_blob(Slot& s, std::FILE* f) {
    // One byte tells a bare card from one with an extension, so a plain card needs no buffer.
    const int first = std::fgetc(f);
    if (first == EOF) {
        if (std::ferror(f)) s.ext_error = true;
        return;
    }
    // One byte more than allowed: a file that fills it is too long, which a buffer of exactly the
    // maximum could not tell from one that just fits.
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kMemcardBlobMax + 1]);
    if (!buf) {
        s.ext_error = true;
        return;
    }
    buf[0] = uint8_t(first);
    const size_t total = 1 + std::fread(buf.get() + 1, 1, kMemcardBlobMax, f);
    if (std::ferror(f) || total > kMemcardBlobMax) {
        s.ext_error = true;
        return;
    }
    s.blob = std::move(buf);
    s.blob_len = uint32_t(total);
}

// Returns 0 when the image is whole, even if its extension is not: such a card can be played but
// not saved. On -1 the image may be partly overwritten, so callers must leave the card absent. The
// caller closes the file.
int load_card_image(int slot, std::FILE* f) {
    Slot& s = s_slots[slot];
    drop_blob(s);
    s.ext_error = false;
    s.unsynced = false;
    const size_t got = std::fread(s.image, 1, kMemcardBytes, f);
    if (got != kMemcardBytes) {
        // Formatting over a cut card would lose what is left of its saves.
        if (std::ferror(f)) {
            std::fprintf(stderr, "[memcard] cannot read %s (%s); card %d left empty\n", s.path,
                         std::strerror(errno ? errno : EIO), slot + 1);
        } else {
            std::fprintf(stderr,
                         "[memcard] %s holds %zu bytes, less than a card (%d bytes); card %d left empty\n",
                         s.path, got, kMemcardBytes, slot + 1);
        }
        return -1;
    }
    read_blob(s, f);
    if (s.ext_error)
        std::fprintf(stderr, "[memcard] %s holds more than a card and its extension (%d bytes), or could not be "
                             "read whole; card %d is not saved this session\n",
                     s.path, kMemcardBlobMax, slot + 1);
    call_load(slot);
    return 0;
}

// Image and blob in one file, swapped into place whole: a crash leaves the old card.
// A game writes a card a sector at a time, each write saving the card: a
// save that keeps failing (a full disk) is reported once, with the reason,
// and again only after one has succeeded in between.
int publish(Slot& s, int slot, const uint8_t* blob, uint32_t blob_len) {
    std::vector<uint8_t> bytes;
    std::string err;
    try {
        // Running out of memory is reported like any failed save; no exception may leave through
        // the C functions.
        bytes.resize(size_t(kMemcardBytes) + blob_len);
    } catch (const std::bad_alloc&) {
        err = "out of memory";
    }
    if (err.empty()) {
        std::memcpy(bytes.data(), s.image, kMemcardBytes);
        if (blob_len) std::memcpy(bytes.data() + kMemcardBytes, blob, blob_len);
        if (plat_atomic_replace(s.path, bytes.data(), bytes.size(), kCardFileMode, &err)) {
            if (s.failure_shown) std::fprintf(stderr, "[memcard] card %d saved to %s again\n", slot + 1, s.path);
            s.failure_shown = false;
            return 0;
        }
    }
    if (!s.failure_shown) {
        std::fprintf(stderr, "[memcard] could not save %s: %s (the game is told its writes failed)\n", s.path,
                     err.c_str());
        s.failure_shown = true;
    }
    return kSaveFailed;
}

enum CreateResult { kCreated = 0, kAlreadyThere = 1, kCreateFailed = -1 };

// Writes a new card only where no file exists, without a moment where a half-written card
// could be seen under the card's name: it is written under a temporary beside it (one a
// killed start left is removed by the next write of the card).
CreateResult create_exclusive(const char* path, const uint8_t* image) {
    const std::string target = path;
    std::string staging, err;
    const int fd = plat_create_temp_beside(target, kCardFileMode, &staging);
    // From here the stream owns the descriptor and fclose closes it; only when fdopen fails must
    // it be closed by hand.
    std::FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    // The data reaches the disk before the file gets its name, so a crash after the move cannot
    // leave an empty card under it.
    bool written = f && std::fwrite(image, 1, kMemcardBytes, f) == kMemcardBytes && std::fflush(f) == 0 &&
                   fsync(fileno(f)) == 0;
    // Taken before fclose and unlink, which may change errno.
    const int why = errno;
    if (f) {
        // fclose can still report a write error, so its result counts, and it runs even when an
        // earlier step failed.
        written = std::fclose(f) == 0 && written;
    } else if (fd >= 0) {
        close(fd);
    }
    if (!written) {
        if (fd >= 0) unlink(staging.c_str());
        std::fprintf(stderr, "[memcard] could not create %s: %s\n", path, std::strerror(why ? why : EIO));
        return kCreateFailed;
    }
    const int32_t moved = plat_move_noreplace(staging, target, &err);
    if (moved == PLAT_MOVE_OK) {
        // Makes the new name itself last through a crash.
        plat_sync_folder_of(target);
        return kCreated;
    }
    unlink(staging.c_str());
    // Not reported as an error: the caller decides whether to use the file that is there.
    if (moved == PLAT_MOVE_EXISTS) return kAlreadyThere;
    std::fprintf(stderr, "[memcard] could not create %s: %s\n", path, err.c_str());
    return kCreateFailed;
}

// A card file is read only when it is a regular file: a FIFO under its name
// would block the start, and errno then says the card exists but cannot be
// read, so nothing is formatted over it.
std::FILE* open_card_file(const char* path) {
    return plat_fopen_regular(path);
}

// Needs a cleared slot with its path set; every return that does not set present leaves the card
// absent.
void bind_and_load(int slot) {
    Slot& s = s_slots[slot];
    std::FILE* f = open_card_file(s.path);
    if (f) {
        s.present = load_card_image(slot, f) == 0;
        std::fclose(f);
        return;
    }
    // Only a file that does not exist may lead to a new card. errno must be read before any other
    // call can change it.
    if (errno != ENOENT) {
        // The card exists but cannot be read now: formatting over it would lose the saves.
        const int why = errno;
        std::fprintf(stderr, "[memcard] cannot open %s (%s); card %d left empty\n", s.path,
                     why == EINVAL ? "not a regular file" : std::strerror(why), slot + 1);
        return;
    }
    memcard_format(s.image);
    // Plays on a fresh card without creating its file.
    if (s_in_memory) {
        s.present = true;
        call_load(slot);
        return;
    }
    const CreateResult made = create_exclusive(s.path, s.image);
    if (made == kCreated) {
        s.present = true;
        call_load(slot);
        return;
    }
    // Tried once. If the other file cannot be opened either, the slot stays absent.
    if (made == kAlreadyThere) {  // someone else created it meanwhile: use theirs
        if (std::FILE* again = open_card_file(s.path)) {
            s.present = load_card_image(slot, again) == 0;
            std::fclose(again);
        }
    }
}

}  // namespace

extern "C" {

void memcard_format(uint8_t* image) {
    if (!image) return;
    // The first block holds the header, directory and lists; the others are filled with 0xFF.
    std::memset(image, 0, kBlockBytes);
    std::memset(image + kBlockBytes, 0xFF, kMemcardBytes - kBlockBytes);
    uint8_t* header = image;
    header[0] = 'M';
    header[1] = 'C';
    // The last byte of a frame is the XOR of the bytes before it. In the header only the two
    // letters are not zero.
    header[kFrameBytes - 1] = 'M' ^ 'C';
    for (uint32_t frame = 1; frame <= 15; ++frame) {  // directory: every block free
        uint8_t* d = image + frame * kFrameBytes;
        d[0] = 0xA0;
        d[8] = 0xFF;
        d[9] = 0xFF;
        // The two 0xFF bytes cancel out in the XOR, which leaves 0xA0.
        d[kFrameBytes - 1] = 0xA0;
    }
    for (uint32_t frame = 16; frame <= 35; ++frame) {  // broken-sector list: none
        uint8_t* b = image + frame * kFrameBytes;
        // Six 0xFF bytes in all XOR to 0, so the checksum byte is right as cleared.
        std::memset(b, 0xFF, 4);
        b[8] = 0xFF;
        b[9] = 0xFF;
    }
    std::memcpy(image + 63 * kFrameBytes, header, kFrameBytes);
}

// Replaces whatever is at the path, saves included.
int memcard_format_file(const char* path) {
    if (empty_text(path)) return -1;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kMemcardBytes]);
    if (!image) return -1;
    memcard_format(image.get());
    std::string err;
    if (!plat_atomic_replace(path, image.get(), kMemcardBytes, kCardFileMode, &err)) {
        std::fprintf(stderr, "[memcard] could not format %s: %s\n", path, err.c_str());
        return -1;
    }
    return 0;
}

int dorvikui_memcard_format_file(const char* path) {
    if (empty_text(path)) return -1;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kMemcardBytes]);
    if (!image) return -1;
    memcard_format(image.get());
    // Unlike memcard_format_file this never replaces a file: one that already exists gives -1 and
    // stays as it is.
    return create_exclusive(path, image.get()) == kCreated ? 0 : -1;
}

// Without a slot list both cards are used, under their default names in the folder. Unsaved
// changes of the current cards are dropped, so flush first.
void memcard_init_slots(const char* folder, const MemcardSlotConfig* slots) {
    if (s_replay_active) return;
    for (Slot& s : s_slots) clear_slot(s);
    const bool have_folder = !empty_text(folder);
    if (have_folder && !s_in_memory) ensure_dir(folder);
    for (int i = 0; i < 2; ++i) {
        Slot& s = s_slots[i];
        if (slots && !slots[i].enabled) continue;
        // A path of its own wins over the folder. If it is too long the slot stays unbound; the
        // default name is not tried instead.
        const char* own = slots ? slots[i].path : nullptr;
        bool ok = false;
        if (!empty_text(own))
            ok = set_path(s, own);
        else if (have_folder)
            ok = default_path(s, folder, i);
        if (ok) bind_and_load(i);
    }
}

// Must be set before memcard_init_slots: it decides there whether a missing card gets a file, and
// from then on whether flushes write.
void memcard_keep_in_memory(int on) {
    s_in_memory = on != 0;
}

void memcard_init(const char* folder) {
    memcard_init_slots(folder, nullptr);
}

int memcard_read_sector(int slot, uint32_t sector, uint8_t* out) {
    if (!valid(slot) || !s_slots[slot].present || sector >= kMemcardSectors || !out) return -1;
    std::memcpy(out, s_slots[slot].image + sector * kFrameBytes, kFrameBytes);
    return 0;
}

int memcard_write_sector(int slot, uint32_t sector, const uint8_t* in) {
    if (!valid(slot) || !s_slots[slot].present || sector >= kMemcardSectors || !in) return -1;
    std::memcpy(s_slots[slot].image + sector * kFrameBytes, in, kFrameBytes);
    // Only memory has changed at this point; the file follows at the next memcard_flush.
    s_slots[slot].dirty = true;
    return 0;
}

void memcard_flush(int slot) {
    // During a replay or in memory mode nothing is written and last_result keeps its earlier
    // value.
    if (!valid(slot) || s_replay_active || s_in_memory) return;
    Slot& s = s_slots[slot];
    // A clean card keeps its last result too, so that result belongs to the last flush that had
    // something to do.
    if (!bound(s) || !s.dirty) return;
    if (s.ext_error || s.unsynced) {
        s.last_result = kSaveRefused;
        return;
    }
    if (!s_save) {
        s.last_result = publish(s, slot, s.blob.get(), s.blob_len);
        if (s.last_result == 0) s.dirty = false;
        return;
    }
    // The codec writes into a new buffer, so a refused or failed save leaves the slot's present
    // blob as it was.
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kMemcardBlobMax]);
    if (!out) {
        s.last_result = kSaveFailed;
        return;
    }
    const int n = s_save(slot, s.image, out.get(), kMemcardBlobMax);
    // A length of 0 is accepted and saves the bare image; a negative or too large one refuses the
    // save.
    if (n < 0 || n > int(kMemcardBlobMax)) {
        s.last_result = kSaveRefused;
        return;
    }
    s.last_result = publish(s, slot, out.get(), uint32_t(n));
    if (s.last_result != 0) return;
    s.dirty = false;
    // Taken over only after the file was written, so that the blob in memory matches the one on
    // disk.
    s.blob = std::move(out);
    s.blob_len = uint32_t(n);
}

void memcard_flush_all(void) {
    memcard_flush(0);
    memcard_flush(1);
}

int memcard_last_flush_result(int slot) {
    // A wrong slot gives -1, the same value as a failed save.
    return valid(slot) ? s_slots[slot].last_result : -1;
}

int memcard_is_present(int slot) {
    return valid(slot) && s_slots[slot].present ? 1 : 0;
}

int memcard_export_raw(int slot, uint8_t* destination) {
    if (!valid(slot) || !destination || !s_slots[slot].present) return -1;
    std::memcpy(destination, s_slots[slot].image, kMemcardBytes);
    return 0;
}

int memcard_import_raw(int slot, const uint8_t* source) {
    // A card whose file could not be loaded may be imported over, as long as the slot is bound; an
    // unbound slot is refused.
    if (!valid(slot) || !source || !bound(s_slots[slot])) return -1;
    Slot& s = s_slots[slot];
    std::memcpy(s.image, source, kMemcardBytes);
    // The old extension belonged to the replaced card. Dropping it and its error flag lets the
    // file be written again, now without those bytes.
    drop_blob(s);
    s.ext_error = false;
    s.unsynced = false;
    call_load(slot);
    s.present = true;
    s.dirty = true;
    if (!s_replay_active) memcard_flush(slot);
    // The card is replaced in memory even when this is not 0; the value tells only whether it was
    // saved.
    return s.last_result;
}

int memcard_debug_info(int slot, const char** out_path, uint8_t* out_first_two, int* out_present,
                       int* out_dirty) {
    if (!valid(slot)) return -1;
    const Slot& s = s_slots[slot];
    // Points into the slot rather than to a copy, so the text changes when the slot is bound to
    // another file.
    if (out_path) *out_path = s.path;
    if (out_first_two) std::memcpy(out_first_two, s.image, 2);
    if (out_present) *out_present = s.present ? 1 : 0;
    if (out_dirty) *out_dirty = s.dirty ? 1 : 0;
    return 0;
}

uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* destination) {
    if (!valid(slot) || !s_slots[slot].present || !destination || length == 0 || offset >= kMemcardBytes)
        return 0;
    // Shortens a read that passes the end: 100 bytes asked for 10 before the end give 10. The test
    // above keeps the subtraction from wrapping.
    const uint32_t n = std::min(length, kMemcardBytes - offset);
    std::memcpy(destination, s_slots[slot].image + offset, n);
    return n;
}

// Reads the file directly and touches no slot, so unsaved changes do not show. A file that cannot
// be opened still returns 0, with opened left at 0.
int memcard_summary_path(const char* path, MemcardSummary* out) {
    if (!out) return -1;
    *out = MemcardSummary{};
    out->entry_count = 15;
    if (empty_text(path)) return 0;
    std::FILE* f = open_card_file(path);
    if (!f) return 0;
    out->opened = 1;
    std::vector<uint8_t> image(kMemcardBytes);
    const size_t n = std::fread(image.data(), 1, kMemcardBytes, f);
    out->size = int64_t(n);
    if (n == kMemcardBytes && image[0] == 'M' && image[1] == 'C') {
        out->header_valid = 1;
        for (uint32_t e = 1; e <= 15; ++e) {
            // States 0x51, 0x52 and 0x53 mark the first, middle and last block of a save, and a
            // free block is 0xA0. Blocks are counted, not saves: a save of three blocks counts as
            // three.
            const bool used = (image[e * kFrameBytes] >> 4) == 5;
            out->used[e - 1] = used ? 1 : 0;
            out->used_entries += used ? 1 : 0;
        }
    }
    struct stat st;
    if (fstat(fileno(f), &st) == 0) {
        out->mtime = int64_t(st.st_mtime);
        // Replaces the count from the read, which stops at the card size, by the full length with
        // any extension.
        out->size = int64_t(st.st_size);
    }
    std::fclose(f);
    return 0;
}

void memcard_set_extension_codec(MemcardExtensionLoad load, MemcardExtensionSave save) {
    if (!load || !save) {
        s_load = nullptr;
        s_save = nullptr;
        // Without a codec blobs are written back as they were read, so nothing is left to be out
        // of step.
        for (Slot& s : s_slots) s.unsynced = false;
        return;
    }
    s_load = load;
    s_save = save;
    // Cards loaded before the codec came never went through it.
    for (Slot& s : s_slots)
        if (s.present) s.unsynced = true;
}

int memcard_extension_codec_active(void) {
    return s_load && s_save ? 1 : 0;
}

int memcard_replay_supported(void) {
    if (memcard_extension_codec_active()) return 0;
    // A replay image holds only the bytes of the card, so a card with an extension cannot be
    // represented by it.
    for (const Slot& s : s_slots)
        if (s.blob_len > 0 || s.unsynced) return 0;
    return 1;
}

// images must hold two whole cards one after the other, whatever mask says; bit 0 and bit 1 of
// mask only choose which slots are present.
int memcard_replay_begin(const uint8_t* images, uint32_t mask) {
    if (!images || mask > 3 || !memcard_replay_supported()) return -1;
    if (s_replay_active) {
        // Already in a replay, so these are replay cards and can go; the real ones stay set aside
        // untouched.
        for (Slot& s : s_slots) clear_slot(s);
    } else {
        for (int i = 0; i < 2; ++i)
            if (bound(s_slots[i]) && s_slots[i].dirty) memcard_flush(i);
        // Checked for both slots before either is moved, so a refusal leaves everything in place.
        // In memory mode a flush writes nothing, so a changed card always ends here.
        for (const Slot& s : s_slots)
            if (bound(s) && s.dirty) return -1;  // a card we could not save stays live
        for (int i = 0; i < 2; ++i) {
            s_set_aside[i] = std::move(s_slots[i]);
            clear_slot(s_slots[i]);
        }
        s_replay_active = true;
    }
    for (int i = 0; i < 2; ++i) {
        std::memcpy(s_slots[i].image, images + size_t(i) * kMemcardBytes, kMemcardBytes);
        s_slots[i].present = (mask >> i) & 1;
    }
    return 0;
}

void memcard_replay_end(void) {
    if (!s_replay_active) return;
    for (int i = 0; i < 2; ++i) {
        // What the replay wrote to its cards is dropped here.
        clear_slot(s_slots[i]);
        s_slots[i] = std::move(s_set_aside[i]);
        // Needed after the move, which leaves path, flags and blob length behind in the source.
        clear_slot(s_set_aside[i]);
    }
    s_replay_active = false;
}

// Moves present cards to the new folder by saving them there, over any card file of the same name.
// The result covers only the paths; whether the saves worked is told by memcard_last_flush_result.
int memcard_rebind_dir(const char* folder) {
    if (s_replay_active || empty_text(folder)) return -1;
    ensure_dir(folder);
    int result = 0;
    for (int i = 0; i < 2; ++i) {
        Slot& s = s_slots[i];
        if (!s.present && !bound(s)) continue;
        if (!default_path(s, folder, i)) {
            result = -1;
            continue;
        }
        // An absent card has no contents worth a file; it is only re-pointed.
        if (!s.present) continue;
        // Forces the write: an unchanged card would otherwise be skipped and have no file in the
        // new folder.
        s.dirty = true;
        memcard_flush(i);
    }
    return result;
}

// Changes only where the slot points: nothing is loaded or saved. Call memcard_reload_bound to
// take in the file at the new path. An empty path unbinds the slot and drops its unsaved changes.
int memcard_rebind_path(int slot, const char* path) {
    if (s_replay_active || !valid(slot)) return -1;
    Slot& s = s_slots[slot];
    if (empty_text(path)) {
        s.path[0] = '\0';
        s.present = false;
        s.dirty = false;
        return 0;
    }
    if (!set_path(s, path)) return -1;
    const std::string p = path;
    const size_t slash = p.rfind('/');
    // A bare file name or one directly under the root has no folder to make.
    if (slash != std::string::npos && slash > 0) ensure_dir(p.substr(0, slash));
    return 0;
}

int memcard_rebind_paths(const char* path1, const char* path2) {
    if (s_replay_active) return -1;
    int result = 0;
    // An empty path leaves its slot as it is, where memcard_rebind_path would unbind it. The
    // second slot is tried even if the first failed.
    if (!empty_text(path1) && memcard_rebind_path(0, path1) != 0) result = -1;
    if (!empty_text(path2) && memcard_rebind_path(1, path2) != 0) result = -1;
    return result;
}

// Takes what is on disk and drops unsaved changes. A missing file is not created here; its slot
// becomes empty but keeps its path, so a later call can pick the file up.
void memcard_reload_bound(void) {
    if (s_replay_active) return;
    for (int i = 0; i < 2; ++i) {
        Slot& s = s_slots[i];
        std::FILE* f = bound(s) ? open_card_file(s.path) : nullptr;
        if (!f) {
            empty_slot(s);
            continue;
        }
        s.dirty = false;
        s.present = load_card_image(i, f) == 0;
        std::fclose(f);
    }
}

}  // extern "C"
