// The cartridge consoles' options of the launcher model.
#include "launcher/model/launcher_cartridge.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/model/model_neighbours.h"
#include "launcher/model/launcher_model_core.h"
#include "launcher/model/rom_patch.h"
#include "platform/plat_file.h"

namespace {

// The password save record: marker, version, twelve digits, check byte.
constexpr char kPasswordMarker[8] = "PASSWRD";
constexpr uint8_t kPasswordSeed = 0xA5;
// 8 marker bytes with their terminating zero at 0..7, the version at 8, the digits at 9..20 and
// the check byte at 21 make 22.
constexpr int32_t kPasswordRecordBytes = 22;
constexpr int32_t kPasswordDigits = 12;

// Counts the terminating zero, so the longest cache path accepted has 511 characters.
constexpr size_t kPathCap = 512;

int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Treats null as empty text, cuts what does not fit and always terminates. The source must not
// overlap the target, as snprintf does not allow that.
void copy_text(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

bool has_text(const char* s) {
    return s && *s;
}

bool valid_port(const LauncherModel* m, int32_t port) {
    // launcher_model_pak_ports returns 0 for a null model, so every port is refused then.
    return port >= 0 && port < launcher_model_pak_ports(m);
}

// Copies `text` without leading and trailing spaces and tabs.
void copy_trimmed(char* out, size_t size, const char* text) {
    if (!text) text = "";
    while (*text == ' ' || *text == '\t') ++text;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    // The precision ends the copy at the last kept character, leaving the caller's text unchanged.
    // Inner blanks stay: " a b " becomes "a b".
    std::snprintf(out, size, "%.*s", static_cast<int>(n), text);
}

// Folds the digits in order into one byte, so swapping two digits can change the result. Reader
// and writer must share this exact sum, or stored records stop loading. For digits starting 1, 2:
// 0xA5 ^ 1 = 0xA4, times 33 leaves 0x24 in the low byte, and ^ 2 gives 0x26.
uint8_t password_check(const uint8_t* digits) {
    uint32_t h = kPasswordSeed ^ digits[0];
    for (int i = 1; i < kPasswordDigits; ++i) h = ((h * 33u) ^ digits[i]) & 0xFFu;
    return static_cast<uint8_t>(h);
}

// Fills `digits` only after the marker, version, digit range and check byte have all passed; on
// false the caller's array is untouched.
bool read_password_record(const LauncherModel* m, uint8_t* digits) {
    FILE* f = plat_fopen_regular(m->password_save);
    if (!f) return false;
    uint8_t record[kPasswordRecordBytes];
    // A zero or negative offset means the start of the file, where a newly opened stream already
    // stands.
    const bool seek_ok = m->password_offset <= 0 || std::fseek(f, m->password_offset, SEEK_SET) == 0;
    const bool read_ok = seek_ok && std::fread(record, 1, sizeof record, f) == sizeof record;
    std::fclose(f);
    if (!read_ok || std::memcmp(record, kPasswordMarker, 8) != 0 || record[8] != 1) return false;
    // Digits are stored as the values 1 to 8, not as characters, so an ASCII '1' (49) is rejected.
    for (int i = 0; i < kPasswordDigits; ++i)
        if (record[9 + i] < 1 || record[9 + i] > 8) return false;
    if (record[21] != password_check(record + 9)) return false;
    std::memcpy(digits, record + 9, kPasswordDigits);
    return true;
}

// Takes the first line without its line end. A missing or empty file leaves password_text as it
// was, which is why the reload clears it beforehand.
void read_password_text(LauncherModel* m) {
    FILE* f = plat_fopen_regular(m->password_file);
    if (!f) return;
    char line[sizeof m->password_text];
    if (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        copy_text(m->password_text, sizeof m->password_text, line);
    }
    std::fclose(f);
}

// The twelve digits of a password text, or false.
bool parse_password(const char* text, uint8_t* digits) {
    int32_t n = 0;
    for (const char* c = text ? text : ""; *c; ++c) {
        // Blanks, line ends and dashes may stand anywhere, so "1234-5678-1234" and "123456781234"
        // give the same digits.
        if (std::strchr("\t\n\r -", *c)) continue;
        // A 0, a 9, a letter or a thirteenth digit fails the whole text. `digits` may be partly
        // filled by then, so callers must go by the return value.
        if (*c < '1' || *c > '8' || n == kPasswordDigits) return false;
        digits[n++] = static_cast<uint8_t>(*c - '0');
    }
    return n == kPasswordDigits;
}

// Writes one record into the save while keeping the bytes around it, first growing a short file
// with zeros to its full size.
bool write_password_record(const LauncherModel* m, const uint8_t* digits) {
    const long offset = m->password_offset < 0 ? 0 : m->password_offset;
    const long save_size = m->password_size <= 0 ? 2048 : m->password_size;
    // The file must hold both the configured size and the whole record: offset 2040 with the
    // default 2048 needs 2040 + 22 = 2062 bytes.
    const long needed = save_size > offset + kPasswordRecordBytes ? save_size : offset + kPasswordRecordBytes;
    // "r+b" keeps the existing contents but cannot create a file; "w+b" creates one but would
    // empty an existing save, so it has to come second.
    FILE* f = plat_fopen_regular_mode(m->password_save, "r+b");
    if (!f) f = plat_fopen_regular_mode(m->password_save, "w+b");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long length = ok ? std::ftell(f) : -1;
    static const uint8_t kZeros[256] = {};
    // Appends from the end of the file in pieces of at most 256 bytes. An empty file growing to
    // 2048 takes eight writes; one already long enough takes none.
    while (ok && length >= 0 && length < needed) {
        const size_t piece = static_cast<size_t>(needed - length < 256 ? needed - length : 256);
        ok = std::fwrite(kZeros, 1, piece, f) == piece;
        length += static_cast<long>(piece);
    }
    uint8_t record[kPasswordRecordBytes];
    std::memcpy(record, kPasswordMarker, 8);
    record[8] = 1;
    std::memcpy(record + 9, digits, kPasswordDigits);
    record[21] = password_check(digits);
    ok = ok && std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(record, 1, sizeof record, f) == sizeof record;
    // Closing writes out buffered data and can fail too, so its result counts. fclose stands first
    // so that it also runs when `ok` is already false.
    return std::fclose(f) == 0 && ok;
}

// The references name one of the two zapper values and its matching setting. With settings_binds
// the choice is stored as 1 or -1, otherwise both current values go straight to the binds. The
// flip must come first, because model_value refers to a field that call reads.
void toggle_zapper(LauncherModel* m, int32_t& model_value, int32_t& setting) {
    if (!m->offers_zapper) return;
    model_value = !model_value;
    if (m->settings_binds) setting = model_value ? 1 : -1;
    else launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void clear_prepared(LauncherModel* m) {
    m->patched_rom_path[0] = m->patched_rom_sha1[0] = '\0';
}

// Sets the status text and returns the 0 that means "not ready", so a failing step can end with
// one return statement.
int32_t refuse(LauncherModel* m, const char* text) {
    copy_text(m->rom_patch_status, sizeof m->rom_patch_status, text);
    return 0;
}

// A name joined into a cache path: no folder parts.
bool plain_name(const char* name) {
    return has_text(name) && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

// The extension of a path's file name (with its dot) when it has one of at
// most 12 characters, else ".rom".
std::string cache_extension(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // Only the part after the last separator is searched for a dot, so a dotted folder does not
    // count: "/roms/v1.2/game" gives ".rom".
    const char* name = back > slash ? back + 1 : slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    if (!dot || dot[1] == '\0' || std::strlen(dot + 1) > 12) return ".rom";
    return dot;
}

// Owns its block and releases it with free, so whatever fills `data` must allocate to match. Pass
// it by reference: a copy would free the same block twice.
struct Buffer {
    uint8_t* data = nullptr;
    size_t size = 0;
    ~Buffer() { std::free(data); }
};

// Writes `data` to path + ".tmp" and renames it onto `path`; the status text
// of the failure, or null.
const char* publish(const std::string& path, const Buffer& data) {
    const std::string temp = path + ".tmp";
    FILE* f = plat_fopen_regular_mode(temp, "wb");
    // The steps run in order and stop at the first failure, starting with a failed open. fflush
    // hands the stream's data to the system and fsync pushes it to storage, so the rename cannot
    // put a half-written file in place.
    bool ok = f && std::fwrite(data.data, 1, data.size, f) == data.size && std::fflush(f) == 0 &&
              ::fsync(fileno(f)) == 0;
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(temp.c_str());
        return "Could not write the patched-ROM cache.";
    }
    std::string err;
    // `path` is not touched before this point, so a failed write leaves an earlier cache file as
    // it was.
    if (!plat_move_replace_synced(temp, path, &err)) {
        std::remove(temp.c_str());
        return "Could not publish the patched-ROM cache.";
    }
    return nullptr;
}

}  // namespace

extern "C" {

// ---- Paks ----

int32_t launcher_model_pak_ports(const LauncherModel* m) {
    // The result bounds every port index used on the Tpak settings, so it must never exceed
    // kLauncherTpakPorts.
    if (!m) return 0;
    int32_t players = clamp(m->player_count, 1, 8);
    if (m->profile == &kSystemProfilePsx) players = 2;  // two ports, no multitap
    if (m->profile && m->profile->pak_ports_fixed) return clamp(players, 0, kLauncherTpakPorts);
    // Without fixed ports the smaller of player count and pak_port_count wins: 4 players and a
    // count of 1 give 1 port. A fixed profile ignores pak_port_count.
    return clamp(players < m->pak_port_count ? players : m->pak_port_count, 0, kLauncherTpakPorts);
}

void launcher_model_set_tpak_rom(LauncherModel* m, int32_t port, const char* path) {
    if (!m || !valid_port(m, port)) return;
    copy_text(m->settings.TpakRom[port], sizeof m->settings.TpakRom[port], path);
    // Picking a ROM also switches the pak on, even after an explicit off. An empty path leaves the
    // switch as it was.
    if (m->settings.TpakRom[port][0]) m->settings.TpakEnabled[port] = 1;
    lm_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int32_t port, const char* path) {
    if (!m || !valid_port(m, port)) return;
    copy_text(m->settings.TpakSave[port], sizeof m->settings.TpakSave[port], path);
    lm_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int32_t port) {
    if (!m || !valid_port(m, port)) return;
    m->settings.TpakRom[port][0] = m->settings.TpakSave[port][0] = '\0';
    // Back to 0, the undecided state; with the ROM path empty this reads as off, and a later ROM
    // can switch it on.
    m->settings.TpakEnabled[port] = 0;
    lm_inspect_tpak(m, port);
}

int32_t launcher_model_tpak_enabled(const LauncherModel* m, int32_t port) {
    if (!m || !valid_port(m, port)) return 0;
    const int32_t v = m->settings.TpakEnabled[port];
    // Three states: positive is on, negative is off, and 0 follows the ROM, being on when a path
    // is set.
    return v > 0 || (v == 0 && m->settings.TpakRom[port][0]) ? 1 : 0;
}

void launcher_model_toggle_tpak(LauncherModel* m, int32_t port) {
    if (!m || !valid_port(m, port)) return;
    // Toggles the effective state, not the stored number: an undecided 0 with a ROM reads as on
    // and so becomes -1.
    m->settings.TpakEnabled[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

// ---- Battery saves, MSU-1, solar sensor, scaling and HD pack ----

void launcher_model_import_sram(LauncherModel* m, const char* path) {
    if (!has_text(m->sram_path) || !has_text(path)) return;
    const std::string backup = std::string(m->sram_path) + ".bak";
    // The current save must be copied aside before the import replaces it. On a first import there
    // is no save to open and no backup is attempted.
    if (lm_file_opens(m->sram_path)) lm_copy_file(m->sram_path, backup.c_str());
    lm_copy_file(path, m->sram_path);
}

void launcher_model_clear_sram(LauncherModel* m) {
    if (!has_text(m->sram_path) || !lm_file_opens(m->sram_path)) return;
    const std::string backup = std::string(m->sram_path) + ".bak";
    lm_copy_file(m->sram_path, backup.c_str());
    std::remove(m->sram_path);
}

void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m->offers_msu1) m->settings.Msu1Enabled = !m->settings.Msu1Enabled;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* path) {
    copy_text(m->settings.Msu1Dir, sizeof m->settings.Msu1Dir, path);
}

void launcher_model_apply_msu1_patch(LauncherModel* m) {
    if (!m->msu1_prompt_pending || !m->media_path[0] || !has_text(m->msu1_patch_file)) return;
    // The buffers free themselves, so each early return below releases whatever was loaded.
    Buffer rom, patch, out;
    if (!lm_read_whole_file(m->media_path, &rom.data, &rom.size) ||
        !lm_read_whole_file(m->msu1_patch_file, &patch.data, &patch.size) ||
        !ips_apply(rom.data, rom.size, patch.data, patch.size, &out.data, &out.size)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_file);
        return;
    }
    const char* path = m->media_path;
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* name = back > slash ? back + 1 : slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    const int stem = static_cast<int>(dot ? dot - name : static_cast<long>(std::strlen(name)));
    char target[1100];
    // Puts ".msu1" before the extension, in the ROM's own folder: "/r/game.sfc" becomes
    // "/r/game.msu1.sfc", and "/r/game" becomes "/r/game.msu1".
    std::snprintf(target, sizeof target, "%.*s%.*s.msu1%s", static_cast<int>(name - path), path, stem, name,
                  dot ? dot : "");
    FILE* f = plat_fopen_regular_mode(target, "wb");
    if (!f) {
        std::fprintf(stderr, "launcher: cannot write %s\n", target);
        return;
    }
    const bool ok = std::fwrite(out.data, 1, out.size, f) == out.size;
    // fclose is tested first so that the file is closed even after a short write. The failing
    // returns leave the prompt pending, so the patch can be tried again.
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "launcher: short write to %s\n", target);
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
    // Marked as answered before the patched file is selected, so launcher_model_set_rom already
    // runs with the prompt done.
    m->msu1_prompt_done = 1;
    launcher_model_set_rom(m, target);
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
    if (!m->msu1_prompt_pending) return;
    m->msu1_prompt_pending = 0;
    m->msu1_prompt_done = 1;
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
    if (m->offers_solar) copy_trimmed(m->settings.SolarZip, sizeof m->settings.SolarZip, text);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
    if (m->offers_solar) copy_trimmed(m->settings.SolarCountry, sizeof m->settings.SolarCountry, text);
}

void launcher_model_set_solar_source(LauncherModel* m, int32_t live_or_manual) {
    if (m->offers_solar) m->settings.SolarSource = live_or_manual != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int32_t step) {
    if (m->offers_solar) m->settings.SolarManualStep = clamp(step, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int32_t value) {
    // Values outside the range move to its nearest end: 100 becomes 300 and 2000 becomes 1200.
    if (m->offers_solar) m->settings.SolarFullSun = clamp(value, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (m->offers_integer_scale) m->settings.IntegerScale = !m->settings.IntegerScale;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (m->offers_hdpack) m->settings.HdPackEnabled = !m->settings.HdPackEnabled;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* path) {
    copy_text(m->settings.HdPackDir, sizeof m->settings.HdPackDir, path);
}

// ---- Password, light gun and ROM patch ----

void launcher_model_password_reload(LauncherModel* m) {
    if (!m) return;
    m->password_text[0] = '\0';
    if (has_text(m->password_save)) {
        uint8_t d[kPasswordDigits];
        if (read_password_record(m, d))
            std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2],
                          d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (has_text(m->password_file)) read_password_text(m);
}

void launcher_model_password_commit(LauncherModel* m, const char* text) {
    if (!m) return;
    if (!has_text(m->password_save)) {
        if (!has_text(m->password_file)) return;
        if (FILE* f = plat_fopen_regular_mode(m->password_file, "wb")) {
            // The text file takes any text without digit checks; only the save record requires a
            // valid password.
            std::fprintf(f, "%s\n", text ? text : "");
            std::fclose(f);
        }
        launcher_model_password_reload(m);
        return;
    }
    uint8_t digits[kPasswordDigits];
    // An invalid password leaves both the save and the shown text unchanged.
    if (!parse_password(text, digits)) return;
    write_password_record(m, digits);
    // Reading back makes the shown text match what the save really holds, whether or not the write
    // succeeded.
    launcher_model_password_reload(m);
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    toggle_zapper(m, m->zapper_mouse, m->settings.ZapperMouse);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    toggle_zapper(m, m->zapper_crosshair, m->settings.ZapperCrosshair);
}

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
    if (!m || !m->offers_rom_patch) return;
    copy_text(m->settings.RomPatch, sizeof m->settings.RomPatch, path);
    m->settings.RomPatchEnabled = m->settings.RomPatch[0] != '\0';
    // A prepared ROM belongs to the previous patch, so its path and hash are dropped until
    // launcher_model_prepare_rom_patch runs again.
    clear_prepared(m);
    m->rom_patch_status[0] = '\0';
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
    if (!m) return;
    DorvikLauncherCSettings& s = m->settings;
    s.RomPatchEnabled = 0;
    s.RomPatch[0] = s.RomPatchSource[0] = s.RomPatchSha1[0] = s.RomPatchCrc[0] = '\0';
    clear_prepared(m);
    m->rom_patch_status[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (!m || !m->offers_rom_patch) return;
    if (!m->settings.RomPatch[0]) {
        m->settings.RomPatchEnabled = 0;
        copy_text(m->rom_patch_status, sizeof m->rom_patch_status, "Select a patch file first.");
        return;
    }
    clear_prepared(m);
    m->settings.RomPatchEnabled = !m->settings.RomPatchEnabled;
}

// Returns 1 when the launch can go on, patched or not, and 0 with a reason in rom_patch_status.
// The source is verified, the patch applied in memory and the result checked before anything is
// written to the cache.
int32_t launcher_model_prepare_rom_patch(LauncherModel* m) {
    if (!m) return 0;
    DorvikLauncherCSettings& s = m->settings;
    if (!m->offers_rom_patch || !s.RomPatchEnabled) {
        // With patching off the plain ROM is the source, and hashes from an earlier patch are
        // cleared so that they do not describe it.
        clear_prepared(m);
        s.RomPatchSha1[0] = s.RomPatchCrc[0] = '\0';
        copy_text(s.RomPatchSource, sizeof s.RomPatchSource, m->media_path);
        return 1;
    }
    // media_identified_as becomes part of the cache file name, so it must be a plain name as well
    // as a verified ROM's.
    if (!m->media_path[0] || !launcher_model_rom_verified(m) || !plain_name(m->media_identified_as))
        return refuse(m, "The source ROM must be verified before applying a patch.");
    if (!s.RomPatch[0] || !has_text(m->rom_patch_cache_dir))
        return refuse(m, "Patch file or cache directory is unavailable.");
    Buffer rom, patch, out;
    if (!lm_read_whole_file(m->media_path, &rom.data, &rom.size) ||
        !lm_read_whole_file(s.RomPatch, &patch.data, &patch.size))
        return refuse(m, "Could not read the source ROM or patch file.");
    if (!rom_patch_apply(rom.data, rom.size, patch.data, patch.size, &out.data, &out.size))
        return refuse(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    uint8_t digest[20];
    char result_sha1[41], patch_sha1[41];
    dorvikui_sha1_compute(out.data, out.size, digest);
    dorvikui_sha1_hex(digest, result_sha1);
    const char* expected = m->rom_patch_expected_sha1;
    // Compares the hash of the patched result, not of the patch file, ignoring letter case. An
    // empty expected hash accepts any result.
    if (has_text(expected) && strcasecmp(expected, result_sha1) != 0)
        return refuse(m, "This executable was built for a different patch release.");
    std::snprintf(s.RomPatchCrc, sizeof s.RomPatchCrc, "%08x", dorvikui_crc32_compute(out.data, out.size));
    // digest is reused for the patch file; the result's hash has already been turned into text.
    dorvikui_sha1_compute(patch.data, patch.size, digest);
    dorvikui_sha1_hex(digest, patch_sha1);
    const std::string dir = m->rom_patch_cache_dir;
    // back() needs a non-empty string, which the cache directory check above ensures.
    const bool separated = dir.back() == '/' || dir.back() == '\\';
    // The patch's hash is in the name, so different patches for one ROM get separate files, while
    // the same patch replaces its own.
    const std::string path = dir + (separated ? "" : "/") + m->media_identified_as + "-" + patch_sha1 +
                             cache_extension(m->media_path);
    // copy_text cuts silently, and a shortened path would name a different file, so an overlong
    // one is refused before writing.
    if (path.size() >= kPathCap) return refuse(m, "The patched-ROM cache path is too long.");
    if (const char* failure = publish(path, out)) return refuse(m, failure);
    // The path and hashes are recorded only after publish succeeded, so they do not name a file
    // whose writing failed.
    copy_text(m->patched_rom_path, sizeof m->patched_rom_path, path.c_str());
    copy_text(m->patched_rom_sha1, sizeof m->patched_rom_sha1, result_sha1);
    copy_text(s.RomPatchSha1, sizeof s.RomPatchSha1, result_sha1);
    copy_text(s.RomPatchSource, sizeof s.RomPatchSource, m->media_path);
    copy_text(m->rom_patch_status, sizeof m->rom_patch_status, "Patch prepared and checksum-verified.");
    return 1;
}

}  // extern "C"
