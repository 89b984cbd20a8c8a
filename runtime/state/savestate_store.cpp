/*
 * Maps a slot number to a file name and does the reading, writing and checking of the files behind
 * it. One static Store holds the folder and the name parts that savestate_configure and the scope
 * setters fill in, and savestate_slot_file_path joins them, so a changed scope makes the same slot
 * number mean another file. Until savestate_configure has run, and while the content scope is
 * invalid, the path builder refuses and the slot calls fail with it. Reads hand the caller a
 * malloc'ed buffer; state writes go through a temporary file.
 */
#include "runtime/state/savestate_store.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/plat_file.h"
#include "runtime/include/psx_memory.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/boot_state_internal.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_poll.h"
#include "runtime/state/state_neighbours.h"
#include "runtime/state/state_resume.h"

namespace {

// Longest path the builder lets through. Callers hold kMaxName + 1 bytes, which leaves room for
// the terminator.
constexpr size_t kMaxName = 599;
constexpr int kMaxRoster = 8;
constexpr const char* kMarkerText = "quelvaron-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n";

// An empty token leaves its part out of the file name. content_scope_valid starts at 1 so that a
// game without mods can use the store once it is configured. content_token needs 71 bytes:
// "_mods_", 64 digits and the terminator.
struct Store {
    int configured = 0;
    uint32_t bios_checksum = 0, entry_pc = 0, openbios_wordsum = 0;
    char root[512] = "", bios_token[32] = "", dir[512] = "";
    int disc_number = 0;
    char disc_token[16] = "";
    int roster[kMaxRoster] = {};
    int roster_count = 0;
    int content_scope_valid = 1;
    char content_token[72] = "";
    int title_blocked = 0;
};
Store s;

// Makes the folder and its parents. For "/a/b" it cuts the path to "/a", creates that, puts the
// slash back and then creates "/a/b". mkdir results are ignored because a folder that exists also
// fails; a real failure shows when a file is created inside.
void ensure_dir(const char* path) {
    char p[512];
    snprintf(p, sizeof p, "%s", path);
    size_t n = strlen(p);
    while (n > 1 && (p[n - 1] == '/' || p[n - 1] == '\\')) p[--n] = '\0';
    // Starts at 1 so that a leading slash never gives an empty path to create.
    for (size_t i = 1; i < n; i++) {
        if (p[i] != '/' && p[i] != '\\') continue;
        // Leaves out the drive part of a path such as "C:/x", where the cut would give just "C:".
        if (i == 2 && p[1] == ':') continue;
        p[i] = '\0';
        mkdir(p, 0777);
        p[i] = '/';
    }
    mkdir(p, 0777);
}

// True for regular files only. On false neither *size nor *mtime is written.
bool file_size(const char* path, int64_t* size, int64_t* mtime = nullptr) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = st.st_size;
    if (mtime) *mtime = st.st_mtime;
    return true;
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "state_" + 1 to 8 hex digits + "_slot" + two digits + ".pst", exactly.
bool legacy_name(const std::string& name) {
    if (name.compare(0, 6, "state_") != 0) return false;
    // The scan runs to a ninth digit so that a number too long is counted as such and refused. For
    // "state_8001A0F4_slot03.pst" it stops at i = 14, and 14 + 11 is the full length of 25.
    size_t i = 6, hex = 0;
    while (i < name.size() && is_hex(name[i]) && hex < 9) i++, hex++;
    if (hex < 1 || hex > 8) return false;
    // The length is compared first, which keeps the indexed characters after it inside the name.
    return name.size() == i + 11 && name.compare(i, 5, "_slot") == 0 && isdigit((unsigned char)name[i + 5]) &&
           isdigit((unsigned char)name[i + 6]) && name.compare(i + 7, 4, ".pst") == 0;
}

// Picks the folder for an old state from its first three little-endian words: the magic, a 17 or
// 18, and the BIOS word sum. A file that can't be opened, is shorter than 12 bytes or doesn't
// match goes to "scph1001", as does every file while the configured word sum is 0.
const char* legacy_owner(const std::string& path) {
    uint8_t h[12] = {};
    FILE* f = plat_fopen_regular(path);
    size_t got = f ? fread(h, 1, sizeof h, f) : 0;
    if (f) fclose(f);
    auto word = [&](int i) {
        return (uint32_t)h[i] | h[i + 1] << 8 | h[i + 2] << 16 | (uint32_t)h[i + 3] << 24;
    };
    const bool openbios = got == sizeof h && word(0) == kBootStateMagic && (word(4) == 17 || word(4) == 18) &&
                          s.openbios_wordsum != 0 && word(8) == s.openbios_wordsum;
    return openbios ? "openbios" : "scph1001";
}

// If the marker can't be created nothing is reported, and the next configure of this root goes
// through the files again.
void write_marker(const std::string& marker, int moved, int skipped) {
    FILE* f = boot_state_create_fresh(marker.c_str());
    if (!f) return;
    fprintf(f, kMarkerText, moved, skipped);
    fclose(f);
}

// States of older releases lay directly in the root: sort them into the
// folder of the BIOS they were taken with, once per root.
void migrate_legacy() {
    if (!s.root[0]) return;
    const std::string root = s.root, marker = root + "/.pst_bios_isolated";
    int64_t size = 0;
    // Only the marker's existence counts; its size and the numbers inside are not looked at.
    if (file_size(marker.c_str(), &size)) return;
    ensure_dir(s.root);
    std::vector<std::string> names;
    plat_list_dir(root, "state_*.pst", &names);
    int moved = 0, skipped = 0;
    for (const std::string& name : names) {
        const std::string from = root + "/" + name;
        // Names of another form and things that are not regular files stay where they are and
        // enter neither count.
        if (!legacy_name(name) || !file_size(from.c_str(), &size)) continue;
        const std::string folder = root + "/" + legacy_owner(from);
        ensure_dir(folder.c_str());
        // A state already in the BIOS folder wins: the old file then stays in the root and counts
        // as skipped. The marker is written all the same, so it is not tried again.
        if (plat_move_noreplace(from, folder + "/" + name, nullptr) == PLAT_MOVE_OK)
            moved++;
        else
            skipped++;
    }
    write_marker(marker, moved, skipped);
    if (moved || skipped) {
        printf("quelvaron: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n", moved,
               skipped, s.root);
        fflush(stdout);
    }
}

// Only tells the user about states without a disc token; it renames nothing.
void note_unscoped_states() {
    std::vector<std::string> names;
    plat_list_dir(s.dir, "state_*.pst", &names);
    int unscoped = 0;
    for (const std::string& name : names)
        if (name.find("_disc") == std::string::npos) unscoped++;
    if (unscoped == 0) return;
    printf(
        "quelvaron: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
        "which "
        "disc they were taken on, so rename with the disc token to use one.\n",
        unscoped, s.dir);
    fflush(stdout);
}

// Slots 0 to 12 pass, 12 being the quick slot. Every path goes through this test.
bool usable_slot(int slot) {
    return s.configured && s.content_scope_valid && slot >= 0 && slot <= kSavestateQuickSlot;
}

// An empty file counts as no state. *mtime may be set even when the result is false, so callers
// must look at the result first.
bool slot_nonempty(int slot, int disc, int64_t* mtime = nullptr) {
    char path[kMaxName + 1];
    int64_t size = 0;
    return savestate_slot_file_path(slot, disc, "pst", path, sizeof path) && file_size(path, &size, mtime) &&
           size > 0;
}

// The disc whose file the slot shows, or the current disc.
int shown_disc(int slot) {
    // Falls back to the current disc when no file is found, which gives the path a new save would
    // use.
    int disc = savestate_slot_disc(slot);
    return disc > 0 ? disc : s.disc_number;
}

// Reads a regular file of 1 to `max` bytes whole; a FIFO or folder at the
// path is refused without blocking.
bool read_whole(const char* path, int64_t max, uint8_t** out, size_t* out_size) {
    uint64_t len = 0;
    const int fd = plat_open_regular_file(path, &len, nullptr);
    if (fd < 0) return false;
    // A length of 0 or above the limit leaves data null, so both take the same failure path as a
    // failed malloc or a short read. The outputs are set only on success, and the caller then
    // frees the buffer.
    uint8_t* data = len >= 1 && len <= (uint64_t)max ? (uint8_t*)malloc((size_t)len) : nullptr;
    const bool ok = data && plat_read_exact(fd, 0, data, (size_t)len);
    close(fd);
    if (!ok) {
        free(data);
        return false;
    }
    *out = data;
    *out_size = (size_t)len;
    return true;
}

// Keeps number and token in step. Zero or a negative number turns disc naming off.
void set_disc(int number) {
    s.disc_number = number > 0 ? number : 0;
    if (s.disc_number > 0)
        snprintf(s.disc_token, sizeof s.disc_token, "_disc%d", s.disc_number);
    else
        s.disc_token[0] = '\0';
}

}  // namespace

extern "C" {

void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum) {
    s.configured = 1;
    boot_state_reserve_loads(memory_get_ram_bytes());
    s.bios_checksum = bios_checksum;
    s.entry_pc = entry_pc;
    // Without a root the store still counts as configured, and slot names carry no folder, so they
    // are relative to the working directory.
    if (!root || !*root) {
        s.dir[0] = '\0';
        return;
    }
    // Without a BIOS token the states lie directly in the root, and no old files are sorted.
    if (!bios_token || !*bios_token) {
        snprintf(s.dir, sizeof s.dir, "%s", root);
        ensure_dir(s.dir);
        return;
    }
    snprintf(s.root, sizeof s.root, "%s", root);
    for (size_t n = strlen(s.root); n > 1 && (s.root[n - 1] == '/' || s.root[n - 1] == '\\');)
        s.root[--n] = '\0';
    snprintf(s.bios_token, sizeof s.bios_token, "%s", bios_token);
    // Must be set before migrate_legacy, because legacy_owner compares the files against it.
    s.openbios_wordsum = openbios_wordsum;
    migrate_legacy();
    // When root and token together don't fit, the root itself is used rather than a cut folder
    // name.
    if (snprintf(s.dir, sizeof s.dir, "%s/%s", s.root, s.bios_token) >= (int)sizeof s.dir)
        snprintf(s.dir, sizeof s.dir, "%s", s.root);
    ensure_dir(s.dir);
    // The notice needs a disc scope that was set before this call; a later
    // savestate_set_disc_scope doesn't print it.
    if (s.disc_token[0]) note_unscoped_states();
}

const char* savestate_dir(void) {
    return s.dir;
}
const char* savestate_root_dir(void) {
    return s.root;
}
const char* savestate_bios_token(void) {
    return s.bios_token;
}
uint32_t savestate_openbios_wordsum(void) {
    return s.openbios_wordsum;
}
void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc) {
    if (bios_checksum) *bios_checksum = s.bios_checksum;
    if (entry_pc) *entry_pc = s.entry_pc;
}
int savestate_configured(void) {
    return s.configured;
}
int savestate_store_usable(void) {
    return s.configured && s.content_scope_valid;
}

void savestate_set_disc_scope(int disc_number) {
    set_disc(disc_number);
}
int savestate_disc_scope(void) {
    return s.disc_number;
}
// A mounted disc changes the scope only if disc naming is already on, so a game without it keeps
// its plain names. With scope 1, mounting disc 2 makes the slots those of disc 2. The rewind
// history is discarded in either case.
void savestate_note_disc_mounted(int disc_number) {
    if (s.disc_number > 0 && disc_number > 0) set_disc(disc_number);
    psx_rewind_discard_history();
}
// Keeps the first eight positive numbers in their order. A null list or a count of 0 empties the
// roster.
void savestate_set_disc_roster(const int* numbers, int count) {
    int kept = 0;
    for (int i = 0; numbers && i < count && kept < kMaxRoster; i++)
        if (numbers[i] > 0) s.roster[kept++] = numbers[i];
    s.roster_count = kept;
}

// A null or empty digest is valid and means no mod token. Anything else must be 64 lowercase hex
// digits; otherwise the scope becomes invalid and every slot is refused until a valid call.
// Uppercase is refused too, so one digest has one spelling in file names.
int savestate_set_content_scope(const char* digest) {
    int valid = 1;
    char token[72] = "";
    if (digest && *digest) {
        bool ok = strlen(digest) == 64;
        for (int i = 0; ok && i < 64; i++)
            ok = (digest[i] >= '0' && digest[i] <= '9') || (digest[i] >= 'a' && digest[i] <= 'f');
        valid = ok ? 1 : 0;
        if (ok) snprintf(token, sizeof token, "_mods_%s", digest);
    }
    const bool changed = valid != s.content_scope_valid || strcmp(token, s.content_token) != 0;
    s.content_scope_valid = valid;
    memcpy(s.content_token, token, sizeof token);
    // Pending requests are cancelled only on a real change, since their slot number would now lead
    // to another file. Setting the same digest again leaves them queued.
    if (changed) cancel_pending_states();
    return valid;
}

// Setting the flag cancels what is queued. The slot functions here don't test it, so a caller has
// to ask savestate_title_blocked.
void savestate_set_title_blocked(int flag) {
    s.title_blocked = flag ? 1 : 0;
    if (flag) cancel_pending_states();
}
int savestate_title_blocked(void) {
    return s.title_blocked;
}

// Takes the disc as an argument so that other discs can be probed without changing the scope.
// Folder "/s/openbios", entry PC 0x8001A0F4, disc 2 and slot 3 give
// "/s/openbios/state_8001A0F4_disc2_slot03.pst". On failure the buffer holds an empty string.
int savestate_slot_file_path(int slot, int disc, const char* extension, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    if (!usable_slot(slot)) return 0;
    char disc_token[16] = "";
    if (disc > 0) snprintf(disc_token, sizeof disc_token, "_disc%d", disc);
    const char* sep = s.dir[0] ? "/" : "";
    char name[kMaxName + 2];
    int n = slot == kSavestateQuickSlot
                ? snprintf(name, sizeof name, "%s%sstate_%08X%s%s_quick.%s", s.dir, sep, s.entry_pc,
                           disc_token, s.content_token, extension)
                : snprintf(name, sizeof name, "%s%sstate_%08X%s%s_slot%02d.%s", s.dir, sep, s.entry_pc,
                           disc_token, s.content_token, slot, extension);
    // snprintf returns the uncut length, so a path that is too long is refused. A cut one could
    // lose its slot number and make several slots share a file.
    if (n < 0 || (size_t)n > kMaxName || (size_t)n >= size) return 0;
    memcpy(buffer, name, (size_t)n + 1);
    return 1;
}

int savestate_slot_path(int slot, char* buffer, size_t size) {
    return savestate_slot_file_path(slot, s.disc_number, "pst", buffer, size);
}

// Tells which disc's file a slot stands for, or 0 when disc naming is off or nothing is found. The
// current disc's own file wins whatever its age.
int savestate_slot_disc(int slot) {
    if (s.disc_number <= 0) return 0;
    if (slot_nonempty(slot, s.disc_number)) return s.disc_number;
    // During netplay a state of another disc is not offered.
    if (psx_netplay_active() || s.roster_count == 0 || slot > kSavestateQuickSlot) return 0;
    int best = 0;
    int64_t best_time = 0;
    for (int i = 0; i < s.roster_count; i++) {
        const int disc = s.roster[i];
        int64_t mtime = 0;
        if (disc == s.disc_number || !slot_nonempty(slot, disc, &mtime)) continue;
        // The newest file wins, and on equal times the earlier roster entry stays. With disc 2
        // current, disc 1 saved at time 100 and disc 3 at 250, the result is 3.
        if (best == 0 || mtime > best_time) best = disc, best_time = mtime;
    }
    return best;
}

int savestate_slot_exists(int slot) {
    return usable_slot(slot) && slot_nonempty(slot, shown_disc(slot)) ? 1 : 0;
}

int savestate_slot_mtime(int slot, int64_t* out_time) {
    int64_t mtime = 0;
    const int ok = usable_slot(slot) && slot_nonempty(slot, shown_disc(slot), &mtime);
    if (out_time) *out_time = ok ? mtime : 0;
    return ok;
}

// Reads the current disc's file only. A slot that savestate_slot_exists reports because of another
// disc's file fails here until the scope is changed to that disc.
int savestate_read_slot(int slot, uint8_t** out_blob, size_t* out_size) {
    char path[kMaxName + 1];
    if (!out_blob || !out_size || !savestate_slot_path(slot, path, sizeof path)) return 0;
    return read_whole(path, kSavestateMaxSlotBytes, out_blob, out_size) ? 1 : 0;
}

int savestate_write_slot(int slot, const uint8_t* blob, size_t size) {
    if (!blob || size == 0) return 0;
    char path[kMaxName + 1];
    if (!savestate_slot_path(slot, path, sizeof path)) {
        fprintf(stderr,
                "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
                s.dir, s.configured);
        return 0;
    }
    // Made again for each save, as the folder may have been removed since the store was
    // configured.
    if (s.dir[0]) ensure_dir(s.dir);
    // Written beside the target and moved over it, so a failed write never
    // costs the previous save.
    const std::string tmp = std::string(path) + ".tmp";
    FILE* f = boot_state_create_fresh(tmp.c_str());
    if (!f) {
        fprintf(stderr, "savestate: write_slot fopen('%s') failed: %s\n", tmp.c_str(), strerror(errno));
        return 0;
    }
    const size_t written = fwrite(blob, 1, size, f);
    bool ok = written == size;
    if (!ok)
        fprintf(stderr, "savestate: write_slot fwrite('%s') %zu/%zu failed: %s\n", tmp.c_str(), written, size,
                strerror(errno));
    // The data is forced to disk before the rename. Otherwise a power cut could leave the slot's
    // name on a file whose contents never arrived.
    const bool closed = fflush(f) == 0 && fsync(fileno(f)) == 0;
    // fclose stands first in the condition so that the file is closed even when the flush failed.
    if (fclose(f) != 0 || !closed) {
        // Speaks up only if the write itself went well, so one failure isn't reported twice.
        if (ok)
            fprintf(stderr, "savestate: write_slot flush/close('%s') failed: %s\n", tmp.c_str(),
                    strerror(errno));
        ok = false;
    }
    if (ok && !boot_state_replace_file(tmp.c_str(), path)) ok = false;
    if (!ok) remove(tmp.c_str());
    return ok ? 1 : 0;
}

// Returns the verdict of boot_state_check_buffer on the slot's contents. The reason buffer is
// optional, and "not_configured" or "missing" is put there when there is nothing to check.
int savestate_slot_compatible(int slot, char* reason, size_t reason_size) {
    if (reason && reason_size) reason[0] = '\0';
    auto say = [&](const char* text) {
        if (reason && reason_size) snprintf(reason, reason_size, "%s", text);
        return 0;
    };
    if (!s.configured) return say("not_configured");
    uint8_t* blob = nullptr;
    size_t size = 0;
    if (!savestate_read_slot(slot, &blob, &size)) return say("missing");
    const int ok = boot_state_check_buffer(blob, size, s.bios_checksum, s.entry_pc, reason, reason_size);
    free(blob);
    return ok;
}

void savestate_render_thumb(uint32_t* pixels) {
    if (pixels) state_render_thumbnail(pixels, 0xFF000000u);
}

int savestate_capture_thumb(int slot) {
    char path[kMaxName + 1];
    if (!savestate_slot_file_path(slot, s.disc_number, "thumb", path, sizeof path)) return 0;
    // Static, so calls must not overlap.
    static uint32_t pixels[kStateThumbPixels];
    savestate_render_thumb(pixels);
    uint8_t header[12];
    const uint32_t words[3] = {kSavestateThumbMagic, kStateThumbWidth, kStateThumbHeight};
    // Header and pixels are written byte by byte, lowest byte first, so the file doesn't depend on
    // the host's byte order. Byte 5, for example, is words[1] shifted right by 8.
    for (int i = 0; i < 12; i++) header[i] = (uint8_t)(words[i / 4] >> (8 * (i % 4)));
    uint8_t body[kStateThumbPixels * 4];
    for (int i = 0; i < kStateThumbPixels; i++)
        for (int b = 0; b < 4; b++) body[i * 4 + b] = (uint8_t)(pixels[i] >> (8 * b));
    FILE* f = boot_state_create_fresh(path);
    if (!f) return 0;
    const bool ok = fwrite(header, 1, sizeof header, f) == sizeof header &&
                    fwrite(body, 1, sizeof body, f) == sizeof body;
    // A thumbnail that wasn't written whole is removed, so that no partial picture stays beside
    // the state.
    if (fclose(f) != 0 || !ok) {
        remove(path);
        return 0;
    }
    return 1;
}

// Looks at the disc the slot shows, so the picture matches what savestate_slot_exists reports. The
// caller's pixels stay untouched unless the file passes every check.
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height) {
    if (!pixels || width != kStateThumbWidth || height != kStateThumbHeight) return 0;
    char path[kMaxName + 1];
    if (!savestate_slot_file_path(slot, shown_disc(slot), "thumb", path, sizeof path)) return 0;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!read_whole(path, 12 + kStateThumbPixels * 4, &data, &size)) return 0;
    auto word = [&](size_t i) {
        return (uint32_t)data[i] | data[i + 1] << 8 | data[i + 2] << 16 | (uint32_t)data[i + 3] << 24;
    };
    // The size is tested first because the words are read straight from the buffer; a shorter file
    // would be read past its end.
    const bool ok = size == 12 + kStateThumbPixels * 4u && word(0) == kSavestateThumbMagic &&
                    word(4) == kStateThumbWidth && word(8) == kStateThumbHeight;
    if (ok)
        for (int i = 0; i < kStateThumbPixels; i++) pixels[i] = word(12 + 4 * (size_t)i);
    free(data);
    return ok ? 1 : 0;
}

void savestate_store_reset_for_tests(void) {
    s = Store{};
}

}  // extern "C"
