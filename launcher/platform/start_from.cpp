/*
 * Lists the save states and replays a run can start from and hands the chosen one over through
 * environment variables. psx_start_from_load calls psx_start_scan, which collects slot files,
 * narrows them to the game of the newest one, adds the replays folder and puts the result in
 * s_entries for the model. Files are judged by small headers and replay entries, and each such
 * read is counted in s_bytes_read. Later psx_start_from_vars turns the model's choice into values,
 * and psx_start_from_apply writes them to the environment, remembering in two flags what it set.
 * This shared state has no lock.
 */
#include "launcher/platform/start_from.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plat_file.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/savestate_store.h"

namespace {

// Applied to states and replays separately, so one scan yields at most 48 entries.
constexpr int32_t kKept = 24;  // newest states, newest replays
// Entry tags that read_replay understands; it steps over other tags by their length.
constexpr uint32_t kReplayPowerOn = 0x306;
constexpr uint32_t kReplayThumb = 0x80000304u;
constexpr uint32_t kReplayLabel = 0x80000305u;
constexpr uint32_t kReplayProduct = 0x80000308u;

// A file from a BIOS folder whose name parsed as a state or a replay. The disc is 0 when the name
// has no disc part, and codegen is filled for states only.
struct SlotFile {
    std::string bios;
    uint32_t game_key = 0;
    int32_t disc = 0;
    int32_t slot = 0;
    int64_t mtime = 0;
    std::string path;
    uint32_t codegen = 0;
};

// What read_replay takes from one file. A thumb_offset of 0 means no usable thumbnail; a real one
// is at least 40, because entries start at byte 28 and the pixels 12 bytes further on.
struct ReplayInfo {
    uint32_t frames = 0;
    bool from_power_on = false;
    bool has_codegen = false;
    uint32_t codegen = 0;
    std::string label;
    uint32_t thumb_offset = 0;
    int32_t thumb_width = 0;
    int32_t thumb_height = 0;
};

// Static, so the entries outlive the call that passes them to the model; each load that gets as
// far as scanning overwrites them.
LauncherStartEntry s_entries[kLauncherStartEntries];
// True while a value set by this process is in the environment. Only then may the variable be
// removed, so one inherited from the parent process and never overwritten stays.
bool s_set_slot = false;
bool s_set_replay = false;
uint64_t s_bytes_read = 0;

// Builds the value byte by byte, so neither the host's byte order nor the pointer's alignment
// matters: 03 00 00 00 gives 3.
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Reads `n` bytes at `offset`; counted, so tests can see only headers are read.
bool read_at(FILE* f, long offset, void* out, size_t n) {
    if (std::fseek(f, offset, SEEK_SET) != 0) return false;
    const size_t got = std::fread(out, 1, n, f);
    // A short read still counts the bytes that arrived, although the call then fails.
    s_bytes_read += got;
    return got == n;
}

// False for a missing path and for anything but a regular file; the outputs are then left
// untouched.
bool file_info(const std::string& path, int64_t* size, int64_t* mtime) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = st.st_size;
    *mtime = st.st_mtime;
    return true;
}

// Adds a slash only where one is lacking; an empty dir gives the bare name, relative to the
// working directory.
std::string join(const std::string& dir, const char* name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Newest first. Equal times fall back to the path, because std::sort keeps no order among equals
// and the list could otherwise differ between scans.
bool newer(const LauncherStartEntry& a, const LauncherStartEntry& b) {
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return std::strcmp(a.path, b.path) < 0;
}

// Builds the sscanf patterns at run time; the doubled percent signs survive snprintf as
// conversions. With "state" and ".pst", the name state_1A2B3C4D_disc2_slot03.pst gives key
// 0x1A2B3C4D, disc 2 and slot 3, while state_1A2B3C4D_slot03.pst gives disc 0. The outputs are
// written only on a match.
bool parse_slot_name(const char* name, const char* prefix, const char* ext, uint32_t* key, int32_t* disc,
                     int32_t* slot) {
    char with_disc[96], plain[96];
    std::snprintf(with_disc, sizeof with_disc, "%s_%%8X_disc%%d_slot%%2d%s%%n", prefix, ext);
    std::snprintf(plain, sizeof plain, "%s_%%8X_slot%%2d%s%%n", prefix, ext);
    // Comparing the consumed count with the full length rejects names with more text behind the
    // extension, such as state_0000000A_slot01.pst.bak.
    const size_t len = std::strlen(name);
    unsigned k = 0;
    int d = 0, s = 0, used = 0;
    // A literal tail after the last conversion only matches when %n is reached.
    if (std::sscanf(name, with_disc, &k, &d, &s, &used) == 3 && used > 0 && static_cast<size_t>(used) == len &&
        d > 0) {
        *key = k, *disc = d, *slot = s;
        return true;
    }
    // The disc pattern may have matched to its end with disc 0 and left a count behind, so it is
    // cleared before the second try.
    used = 0;
    if (std::sscanf(name, plain, &k, &s, &used) == 2 && used > 0 && static_cast<size_t>(used) == len) {
        *key = k, *disc = 0, *slot = s;
        return true;
    }
    return false;
}

// Returns at most 1023 bytes, cut at the first NUL, and an empty string when the entry is empty or
// cannot be read in full.
std::string entry_text(FILE* f, long offset, uint32_t length) {
    char text[1024] = {};
    const size_t n = length < 1023 ? length : 1023;
    if (n && !read_at(f, offset, text, n)) return {};
    return std::string(text, strnlen(text, n));
}

// Checks the 28-byte header, then walks the entries behind it, each an 8-byte head of tag and
// length followed by a padded body. Label, thumbnail and codegen may already be filled when a
// later entry fails, so info counts only after a true result.
bool read_replay(const std::string& path, ReplayInfo* info) {
    FILE* f = plat_fopen_regular(path);
    if (!f) return false;
    uint8_t h[28];
    bool ok = read_at(f, 0, h, sizeof h) && std::memcmp(h, "PSXRTI3\0", 8) == 0 && le32(h + 8) == 3;
    const uint32_t frames = ok ? le32(h + 16) : 0;
    const uint32_t ext = ok ? le32(h + 24) : 0;
    ok = ok && frames >= 1 && frames <= 1000000 && ext % 4 == 0 && ext <= 16777216u;
    // Positions are 64-bit so that sums with 32-bit lengths cannot wrap.
    const uint64_t end = 28ull + ext;
    uint64_t pos = 28;
    while (ok && end - pos >= 8) {
        uint8_t e[8];
        if (!read_at(f, static_cast<long>(pos), e, 8)) {
            ok = false;
            break;
        }
        const uint32_t tag = le32(e), length = le32(e + 4);
        // Bodies are padded to a multiple of 4: a length of 5 occupies 8 bytes, so the next head
        // starts 16 bytes after this one.
        const uint64_t padded = (uint64_t{length} + 3) & ~3ull;
        // Keeps pos at or below end, without which the unsigned subtraction in the loop condition
        // would wrap. All steps are multiples of 4, so at most 4 bytes are left over, and these
        // are ignored.
        if (length > end || padded > end - pos - 8) {
            ok = false;
            break;
        }
        const long body = static_cast<long>(pos + 8);
        if (tag == kReplayPowerOn) {
            info->from_power_on = true;
        } else if (tag == kReplayThumb && length >= 4) {
            uint8_t wh[4];
            if (read_at(f, body, wh, 4)) {
                const int32_t w = wh[0] | (wh[1] << 8), ht = wh[2] | (wh[3] << 8);
                // The body must hold the 4 size bytes and 4 bytes per pixel: 128 by 96 needs 4 +
                // 49152. An entry that fails this leaves the replay valid, just without a
                // thumbnail.
                if (w >= 1 && w <= 512 && ht >= 1 && ht <= 512 && length >= 4u + 4u * w * ht) {
                    info->thumb_width = w;
                    info->thumb_height = ht;
                    // Skips the 8-byte entry head and the 4 size bytes, so the offset points at
                    // the pixels.
                    info->thumb_offset = static_cast<uint32_t>(pos + 12);
                }
            }
        } else if (tag == kReplayLabel) {
            info->label = entry_text(f, body, length);
        } else if (tag == kReplayProduct) {
            const std::string text = entry_text(f, body, length);
            const size_t at = text.find("codegen=");
            // The key counts only at the start of a line, not as the tail of a longer key.
            if (at != std::string::npos && (at == 0 || text[at - 1] == '\n')) {
                info->codegen = static_cast<uint32_t>(std::strtoul(text.c_str() + at + 8, nullptr, 16));
                info->has_codegen = true;
            }
        }
        pos += 8 + padded;
    }
    std::fclose(f);
    if (ok) info->frames = frames;
    return ok;
}

// Cuts the label to 95 bytes and turns control characters into spaces, so a line break in a
// replay's label cannot split the row. Bytes above 0x7F pass unchanged.
void set_text(LauncherStartEntry* e, const std::string& label, const std::string& path) {
    size_t n = std::min<size_t>(label.size(), 95);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(label[i]);
        e->label[i] = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
    }
    e->label[n] = '\0';
    std::snprintf(e->path, sizeof e->path, "%.511s", path.c_str());
}

// 0 when either hash is unknown, 1 when the file was made by this build, 2 when by another.
int32_t match(bool known, uint32_t build, bool has, uint32_t made) {
    return !known || !has ? 0 : made == build ? 1 : 2;
}

// Looks for the picture beside the state: dropping the 4 characters of ".pst" pairs
// state_0000000A_slot03.pst with state_0000000A_slot03.thumb. When a check fails the entry simply
// keeps no thumbnail.
void attach_state_thumb(LauncherStartEntry* e, const std::string& state) {
    const std::string thumb = state.substr(0, state.size() - 4) + ".thumb";
    FILE* f = plat_fopen_regular(thumb);
    if (!f) return;
    uint8_t h[12];
    int64_t size = 0, mtime = 0;
    if (read_at(f, 0, h, sizeof h) && le32(h) == kSavestateThumbMagic && file_info(thumb, &size, &mtime)) {
        const uint32_t w = le32(h + 4), ht = le32(h + 8);
        // The file size shows that the pixels are there without reading them: 64 by 64 needs 12 +
        // 16384 bytes. The long long factor keeps the product out of 32-bit arithmetic.
        if (w >= 1 && w <= 512 && ht >= 1 && ht <= 512 && size >= 12 + 4ll * w * ht) {
            std::snprintf(e->thumb_path, sizeof e->thumb_path, "%.511s", thumb.c_str());
            e->thumb_offset = 12;
            e->thumb_width = static_cast<int32_t>(w);
            e->thumb_height = static_cast<int32_t>(ht);
        }
    }
    std::fclose(f);
}

// Accepts a file by its leading magic and takes the codegen hash from byte 16; the output stays
// untouched on failure.
bool state_header(const std::string& path, uint32_t* codegen) {
    FILE* f = plat_fopen_regular(path);
    if (!f) return false;
    uint8_t h[36];
    const bool ok = read_at(f, 0, h, sizeof h) && le32(h) == kBootStateMagic;
    std::fclose(f);
    if (ok) *codegen = le32(h + 16);
    return ok;
}

// Sorts the files of both BIOS folders into states and replays; a folder that cannot be listed is
// skipped. State names count slots from 0 to 11 and replay names from 1 to 12, a difference
// psx_start_scan evens out.
void collect(const std::string& saves, std::vector<SlotFile>* states, std::vector<SlotFile>* replays) {
    for (const char* bios : {"scph1001", "openbios"}) {
        const std::string dir = join(saves, bios);
        std::vector<std::string> names;
        if (!plat_list_dir(dir, "*", &names)) continue;
        for (const std::string& name : names) {
            SlotFile s;
            s.bios = bios;
            s.path = join(dir, name.c_str());
            int64_t size = 0;
            if (!file_info(s.path, &size, &s.mtime) || size < 1) continue;
            if (parse_slot_name(name.c_str(), "state", ".pst", &s.game_key, &s.disc, &s.slot)) {
                if (s.slot >= 0 && s.slot <= 11 && state_header(s.path, &s.codegen)) states->push_back(s);
            } else if (parse_slot_name(name.c_str(), "replay", ".psxrpl", &s.game_key, &s.disc, &s.slot)) {
                if (s.slot >= 1 && s.slot <= 12) replays->push_back(s);
            }
        }
    }
}

// Null for an empty list; on equal times the first file wins. The result points into the vector,
// which must not change while it is in use.
const SlotFile* newest(const std::vector<SlotFile>& files) {
    const SlotFile* best = nullptr;
    for (const SlotFile& f : files)
        if (!best || f.mtime > best->mtime) best = &f;
    return best;
}

// Returns how many entries were cut: 30 become 24 and the result is 6.
int32_t keep_newest(std::vector<LauncherStartEntry>* list) {
    std::sort(list->begin(), list->end(), newer);
    const int32_t cut = list->size() > kKept ? static_cast<int32_t>(list->size()) - kKept : 0;
    if (cut) list->resize(kKept);
    return cut;
}

// Fills what both kinds of replay share; slot, disc, partial and the texts are left to the caller.
LauncherStartEntry replay_entry(const std::string& path, int64_t mtime, const ReplayInfo& r, bool known,
                                uint32_t build) {
    LauncherStartEntry e{};
    e.kind = 2;
    e.mtime = mtime;
    e.frames = r.frames;
    e.from_power_on = r.from_power_on;
    e.build_match = match(known, build, r.has_codegen, r.codegen);
    // A replay carries its picture inside, so the thumbnail path is the replay itself.
    if (r.thumb_offset) {
        std::snprintf(e.thumb_path, sizeof e.thumb_path, "%.511s", path.c_str());
        e.thumb_offset = static_cast<int32_t>(r.thumb_offset);
        e.thumb_width = r.thumb_width;
        e.thumb_height = r.thumb_height;
    }
    return e;
}

}  // namespace

extern "C" {

uint64_t psx_start_scan_bytes_read(void) {
    const uint64_t n = s_bytes_read;
    s_bytes_read = 0;
    return n;
}

// Searches the first 2047 bytes of the header as plain text for the macro name followed by a blank
// and a hexadecimal number. The output is written only on success.
int32_t psx_start_codegen_hash(const char* dir, uint32_t* hash) {
    if (!dir || !hash) return 0;
    FILE* f = plat_fopen_regular(join(dir, "overlay_codegen_hash.h"));
    if (!f) return 0;
    char text[2048];
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    static const char kName[] = "PSX_OVERLAY_CODEGEN_HASH";
    for (const char* p = std::strstr(text, kName); p; p = std::strstr(p + 1, kName)) {
        const char* after = p + sizeof kName - 1;
        // Skips longer names that merely begin with this one, such as an include guard ending in
        // _HASH_H.
        if (*after != ' ' && *after != '\t') continue;
        char* end = nullptr;
        const unsigned long v = std::strtoul(after, &end, 16);
        // The count includes the leading blank: " 0x1F" gives 5. Without a number strtoul leaves
        // end at after, which gives 0, and the search goes on.
        if (end - after > 2) {
            *hash = static_cast<uint32_t>(v);
            return 1;
        }
    }
    return 0;
}

int32_t psx_start_scan(const char* saves_dir, const char* game_dir, LauncherStartEntry* out, int32_t max,
                       LauncherStartStats* stats) {
    uint32_t build = 0;
    const bool known = psx_start_codegen_hash(game_dir, &build) != 0;
    LauncherStartStats st{known ? 1 : 0, 0, 0, 0};
    // Filled before the argument checks, so a caller learns whether the build hash is known even
    // when nothing can be scanned.
    if (stats) *stats = st;
    if (!saves_dir || !*saves_dir || !out || max < 1) return 0;
    const std::string saves = saves_dir;
    std::vector<SlotFile> states, slot_replays;
    collect(saves, &states, &slot_replays);
    // The newest state decides which game is current; slot replays decide only when there are no
    // states at all. Neither vector changes after this, so the pointer stays valid.
    const SlotFile* current = newest(states.empty() ? slot_replays : states);
    // The disc is not compared, so files from all discs of one game stay together.
    auto of_current = [&](const SlotFile& f) {
        return current && f.bios == current->bios && f.game_key == current->game_key;
    };
    std::vector<LauncherStartEntry> state_entries, replay_entries;
    for (const SlotFile& f : states) {
        if (!of_current(f)) {
            ++st.hidden_states;
            continue;
        }
        LauncherStartEntry e{};
        e.kind = 1;
        e.slot = f.slot;
        e.disc = f.disc;
        e.mtime = f.mtime;
        e.build_match = match(known, build, true, f.codegen);
        // Slots count from 0 in the file name but from 1 on screen: slot 0 reads "Slot 1".
        set_text(&e, "Slot " + std::to_string(f.slot + 1), f.path);
        attach_state_thumb(&e, f.path);
        state_entries.push_back(e);
    }
    st.states_dropped = keep_newest(&state_entries);
    const std::string replays_dir = join(saves, "replays");
    std::vector<std::string> names;
    // Files in this folder are not tested with of_current, so they are listed whichever game is
    // current.
    if (plat_list_dir(replays_dir, "*.psxrpl", &names)) {
        for (const std::string& name : names) {
            const std::string path = join(replays_dir, name.c_str());
            int64_t size = 0, mtime = 0;
            ReplayInfo r;
            if (!ends_with(name, ".psxrpl") || !file_info(path, &size, &mtime) || size < 1 || !read_replay(path, &r))
                continue;
            LauncherStartEntry e = replay_entry(path, mtime, r, known, build);
            // Marks a replay that belongs to no slot.
            e.slot = -1;
            e.partial = ends_with(name, ".partial.psxrpl");
            // Without a stored label the name minus the 7 characters of ".psxrpl" is shown, so
            // run.partial.psxrpl reads "run.partial".
            set_text(&e, r.label.empty() ? name.substr(0, name.size() - 7) : r.label, path);
            replay_entries.push_back(e);
        }
    }
    for (const SlotFile& f : slot_replays) {
        ReplayInfo r;
        if (!of_current(f) || !read_replay(f.path, &r)) continue;
        LauncherStartEntry e = replay_entry(f.path, f.mtime, r, known, build);
        // Brings replay numbers 1..12 to the 0..11 used for states.
        e.slot = f.slot - 1;
        e.disc = f.disc;
        set_text(&e, r.label.empty() ? "Replay " + std::to_string(f.slot) : r.label, f.path);
        replay_entries.push_back(e);
    }
    st.replays_dropped = keep_newest(&replay_entries);
    // States come first, so a small max cuts replays before states: with 24 states and a max of
    // 30, six replays remain.
    std::vector<LauncherStartEntry> all = state_entries;
    all.insert(all.end(), replay_entries.begin(), replay_entries.end());
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(all.size()), max);
    std::copy(all.begin(), all.begin() + n, out);
    if (stats) *stats = st;
    return n;
}

void psx_start_from_load(LauncherModel* model, const char* base_dir, const char* saves_dir) {
    if (!launcher_model_start_from_available(model)) return;
    const std::string base = base_dir ? base_dir : "";
    // An empty saves_dir falls back to the saves folder under base, just as null does.
    const std::string saves = saves_dir && *saves_dir ? saves_dir : join(base, "saves");
    LauncherStartStats stats{};
    const int32_t n = psx_start_scan(saves.c_str(), base.c_str(), s_entries, kLauncherStartEntries, &stats);
    launcher_model_set_start_entries(model, s_entries, n, &stats);
}

void psx_start_from_vars(const LauncherModel* model, int32_t clear, StartFromVar out[2]) {
    out[0].name = "PSX_LOAD_SLOT";
    out[1].name = "PSX_REPLAY_FILE";
    // Both values start empty, so at most one is set below and psx_start_from_apply clears the
    // other.
    out[0].value[0] = out[1].value[0] = '\0';
    if (clear) return;
    int32_t slot = -1;
    const char* path = nullptr;
    const int32_t handover = launcher_model_start_handover(model, &slot, &path);
    if (handover == 1) std::snprintf(out[0].value, sizeof out[0].value, "%d", slot);
    // A path too long for the value is left out entirely, since a truncated one would name a
    // different file.
    if (handover == 2 && path && std::strlen(path) < 512) std::snprintf(out[1].value, sizeof out[1].value, "%s", path);
}

// Main thread, after the preparation worker was joined: setenv must not race
// a getenv or spawn on another thread.
void psx_start_from_apply(LauncherModel* model, int32_t clear) {
    StartFromVar vars[2];
    psx_start_from_vars(model, clear, vars);
    // Same order as the variables filled by psx_start_from_vars.
    bool* flags[2] = {&s_set_slot, &s_set_replay};
    for (int i = 0; i < 2; ++i) {
        if (vars[i].value[0]) {
            setenv(vars[i].name, vars[i].value, 1);
            *flags[i] = true;
        } else if (*flags[i]) {
            unsetenv(vars[i].name);
            *flags[i] = false;
        }
    }
}

}  // extern "C"
