// Choosing the game media: every pick, slot change and start-up restore goes
// through launcher_model_set_rom, which stores the path, matches it to a
// disc slot and judges it (a disc by the host's check, a cartridge by its
// digests against the game's fingerprints and known dumps).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/rom_patch.h"
#include "platform/plat_file.h"

namespace {

// What the disc check answers for a loaded disc when the host gives no
// answer: the build's own serial.
constexpr const char* kDefaultDiscSerial = "QLVR-00001";
// lm_rom_requirement takes no size, so the buffer a caller hands it must hold this many bytes.
constexpr size_t kRequirementBytes = 640;

bool has_text(const char* s) {
    return s && *s;
}

const char* noun(const LauncherModel* m) {
    return has_text(m->media_noun) ? m->media_noun : "ROM";
}

const char* game_word(const LauncherModel* m) {
    return m->info && has_text(m->info->title) ? m->info->title : "This game";
}

// Accepts both separators and cuts after whichever comes last, so "C:\games/a.iso" gives "a.iso".
// The result points into `path`.
const char* file_name_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* sep = back > slash ? back : slash;
    return sep ? sep + 1 : path;
}

// Writes 2 * n digits and a terminator, so `out` needs 65 bytes for a SHA-256. The high half of a
// byte comes first: 0xA7 becomes "a7".
void hex_lower(const uint8_t* bytes, size_t n, char* out) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 15];
    }
    out[2 * n] = '\0';
}

bool lists_fingerprints(const DorvikLauncherCGameInfo* g) {
    return g && (g->has_expected_crc32 || (g->expected_sha256 && g->has_expected_sha256 > 0) ||
                 (g->expected_sha1 && g->has_expected_sha1 > 0));
}

// Answers 0 for missing game info, a missing table or a negative count, which lets the loops over
// known_dumps index it without checks of their own.
int32_t dump_count(const DorvikLauncherCGameInfo* g) {
    return g && g->known_dumps && g->known_dump_count > 0 ? g->known_dump_count : 0;
}

// The first verdict stands: a later failure cannot replace one that was already reached.
void set_unreadable(LauncherModel* m, const char* text) {
    if (m->media_verdict != LAUNCHER_VERDICT_NONE) return;
    m->media_verdict = LAUNCHER_VERDICT_UNREADABLE;
    safe_copy(m->media_message, sizeof m->media_message, text);
}

// "ZIP", "7-Zip", "RAR", "gzip", or null.
const char* archive_kind(const uint8_t* p, size_t n) {
    // The length is tested before the bytes, so a file of two or three bytes is not read past its
    // end.
    if (n >= 4 && p[0] == 'P' && p[1] == 'K') {
        if ((p[2] == 3 && p[3] == 4) || (p[2] == 5 && p[3] == 6) || (p[2] == 7 && p[3] == 8)) return "ZIP";
    }
    static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    static const uint8_t kRar[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
    if (n >= 6 && std::memcmp(p, k7z, 6) == 0) return "7-Zip";
    if (n >= 6 && std::memcmp(p, kRar, 6) == 0) return "RAR";
    if (n >= 2 && p[0] == 0x1F && p[1] == 0x8B) return "gzip";
    return nullptr;
}

// Sets the verdict and message itself when it returns true. judge_cartridge asks it after the
// digests found no match, so a listed dump is not turned away for looking like an archive. `data`
// is the whole file, with no header skipped.
bool archive_verdict(LauncherModel* m, const uint8_t* data, size_t size) {
    const char* kind = archive_kind(data, size);
    if (!kind) return false;
    m->media_verdict = LAUNCHER_VERDICT_ARCHIVE;
    std::snprintf(m->media_message, sizeof m->media_message,
                  "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", kind,
                  noun(m), noun(m));
    return true;
}

// An entry matches when it gives a digest and every digest it gives equals.
bool dump_matches(const LauncherModel* m, const DorvikLauncherCKnownDump& d) {
    const bool any = has_text(d.sha256) || has_text(d.sha1) || has_text(d.crc32);
    // An entry without digests would pass the three tests below and match any file.
    if (!any) return false;
    // Case is ignored because the model's own hex is mixed: the SHA-256 is written in lower case
    // and the CRC32 in upper case.
    if (has_text(d.sha256) && !lps_streq_ci(d.sha256, m->media_sha256_hex)) return false;
    if (has_text(d.sha1) && !lps_streq_ci(d.sha1, m->media_sha1_hex)) return false;
    if (has_text(d.crc32) && !lps_streq_ci(d.crc32, m->media_crc32_hex)) return false;
    return true;
}

// The first match wins, except that an accepted entry replaces an earlier one that is not
// accepted. If entries 0, 2 and 5 match and 2 and 5 are accepted, the result is entry 2.
const DorvikLauncherCKnownDump* choose_dump(const LauncherModel* m) {
    const DorvikLauncherCGameInfo* g = m->info;
    const DorvikLauncherCKnownDump* chosen = nullptr;
    for (int32_t i = 0; i < dump_count(g); ++i) {
        const DorvikLauncherCKnownDump& d = g->known_dumps[i];
        if (!dump_matches(m, d)) continue;
        if (!chosen || (!chosen->accepted && d.accepted)) chosen = &d;
    }
    return chosen;
}

// Fills the three hex texts, then compares them with the game's fingerprints. The SHA flags are
// only ever raised here, so launcher_model_set_rom must have cleared them first.
void digest_content(LauncherModel* m, const uint8_t* p, size_t n) {
    const DorvikLauncherCGameInfo* g = m->info;
    const uint32_t crc = dorvikui_crc32_compute(p, n);
    uint8_t sha256[32], sha1[20];
    dorvikui_sha256_compute(p, n, sha256);
    dorvikui_sha1_compute(p, n, sha1);
    // Eight digits with leading zeros, so 0x1A2B becomes "00001A2B" and can equal a dump's written
    // CRC32.
    std::snprintf(m->media_crc32_hex, sizeof m->media_crc32_hex, "%08X", crc);
    hex_lower(sha256, 32, m->media_sha256_hex);
    dorvikui_sha1_hex(sha1, m->media_sha1_hex);
    // The hex texts are filled by now, so the report can show them even without game info.
    if (!g) return;
    m->media_crc_ok = g->has_expected_crc32 && g->expected_crc32 == crc;
    // One equal entry is enough when several are listed. SHA-256 entries are 32 raw bytes, while
    // the SHA-1 entries below are hex text.
    for (int64_t i = 0; g->expected_sha256 && i < g->has_expected_sha256; ++i)
        if (std::memcmp(g->expected_sha256[i], sha256, 32) == 0) m->media_sha256_ok = 1;
    for (int64_t i = 0; g->expected_sha1 && i < g->has_expected_sha1; ++i)
        if (lps_streq_ci(g->expected_sha1[i], m->media_sha1_hex)) m->media_sha1_ok = 1;
}

// The host's describe callback takes the file's path.
void wrong_or_unknown_message(LauncherModel* m, const DorvikLauncherCKnownDump* dump) {
    char requirement[kRequirementBytes];
    // Both verdicts that lead here need a listed fingerprint or an accepted dump, so the
    // requirement is not empty and "needs" has something to name.
    lm_rom_requirement(m, requirement);
    const DorvikLauncherCGameInfo* g = m->info;
    char* msg = m->media_message;
    const size_t cap = sizeof m->media_message;
    msg[0] = '\0';
    if (m->media_verdict == LAUNCHER_VERDICT_WRONG) {
        lm_appendf(msg, cap, "This is %s. %s needs %s.", dump && has_text(dump->name) ? dump->name : "a different ROM",
                   game_word(m), requirement);
        if (dump && has_text(dump->note)) lm_appendf(msg, cap, " %s", dump->note);
    } else {
        char described[256] = {};
        if (g && g->describe_dump && g->describe_dump(g->describe_dump_user, m->media_path, described, sizeof described) &&
            described[0]) {
            // The host may have filled the whole buffer, so the end is set before the text is
            // printed.
            described[sizeof described - 1] = '\0';
            lm_appendf(msg, cap, "This file matches no known dump. %s %s needs %s.", described, game_word(m),
                       requirement);
        } else {
            lm_appendf(msg, cap,
                       "This file matches no known dump: it may be another revision or region, a hack, a "
                       "translation or a bad dump. %s needs %s.",
                       game_word(m), requirement);
        }
    }
    if (g && has_text(g->dump_hint)) lm_appendf(msg, cap, " %s", g->dump_hint);
}

// An accepted dump serves as a fingerprint for a game that lists no digests of its own.
bool any_dump_accepted(const DorvikLauncherCGameInfo* g) {
    for (int32_t i = 0; i < dump_count(g); ++i)
        if (g->known_dumps[i].accepted) return true;
    return false;
}

// Digests are taken over the content after a leading header, so a dump matches with or without it.
// The game's own fingerprints are tried first, then the known dumps, and last the archive check.
void judge_cartridge(LauncherModel* m, const uint8_t* data, size_t size) {
    size_t skip = 0;
    if (size > 16 && data[0] == 0x4E && data[1] == 0x45 && data[2] == 0x53 && data[3] == 0x1A) skip = 16;
    else if (size % 1024 == 512) skip = 512;
    const uint8_t* content = data + skip;
    const size_t n = size - skip;
    digest_content(m, content, n);
    const DorvikLauncherCKnownDump* dump = choose_dump(m);
    if (dump) safe_copy(m->media_identified_as, sizeof m->media_identified_as, dump->name);
    const DorvikLauncherCGameInfo* g = m->info;
    if (lists_fingerprints(g)) {
        // A kind of digest the game does not list counts as passed. Each kind it does list must
        // match, so a right CRC32 with a wrong SHA-1 is not enough.
        const bool crc = !g->has_expected_crc32 || m->media_crc_ok;
        const bool sha256 = !(g->expected_sha256 && g->has_expected_sha256 > 0) || m->media_sha256_ok;
        const bool sha1 = !(g->expected_sha1 && g->has_expected_sha1 > 0) || m->media_sha1_ok;
        // A failed fingerprint is not final: an accepted known dump still verifies the file, and a
        // dump that is not accepted gives the reason it is wrong.
        if (crc && sha256 && sha1) m->media_verdict = LAUNCHER_VERDICT_VERIFIED;
        else if (dump) m->media_verdict = dump->accepted ? LAUNCHER_VERDICT_VERIFIED : LAUNCHER_VERDICT_WRONG;
        else if (!archive_verdict(m, data, size)) m->media_verdict = LAUNCHER_VERDICT_UNKNOWN;
    } else if (dump && dump->accepted) {
        m->media_verdict = LAUNCHER_VERDICT_VERIFIED;
    } else if (dump || !archive_verdict(m, data, size)) {
        // With no accepted dump there is nothing the file could fail against, so it is reported as
        // not verified instead of wrong.
        if (!any_dump_accepted(g)) m->media_verdict = LAUNCHER_VERDICT_NOT_VERIFIED;
        else m->media_verdict = dump ? LAUNCHER_VERDICT_WRONG : LAUNCHER_VERDICT_UNKNOWN;
    }
    if (m->media_verdict == LAUNCHER_VERDICT_WRONG || m->media_verdict == LAUNCHER_VERDICT_UNKNOWN)
        wrong_or_unknown_message(m, dump);
}

// A disc image is only opened and measured; its content is left to run_verify. A cartridge is read
// into memory whole and judged.
void read_media(LauncherModel* m) {
    const bool cartridge = !m->is_disc_profile;
    FILE* f = plat_fopen_regular(m->media_path);
    if (!f) {
        // A disc gets no verdict here. Its size text stays empty, becomes "--" in
        // launcher_model_set_rom and so keeps Play closed.
        if (cartridge) set_unreadable(m, "This file could not be opened. It may have been moved or deleted.");
        return;
    }
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
    const int32_t size = end > INT32_MAX ? -1 : static_cast<int32_t>(end);
    // 131072 bytes are one Mbit, so a file of 4194304 bytes shows as "4.00 MB (32 Mbit)".
    if (size > 0)
        std::snprintf(m->media_size_text, sizeof m->media_size_text, "%.2f MB (%ld Mbit)", size / 1048576.0,
                      static_cast<long>(size / 131072));
    if (!cartridge) {
        std::fclose(f);
        return;
    }
    if (size <= 0) {
        std::fclose(f);
        set_unreadable(m, "This file is empty.");
        return;
    }
    auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    // A short read counts as a failure, because digests of part of a file would give a misleading
    // verdict.
    const bool read = data && std::fseek(f, 0, SEEK_SET) == 0 &&
                      std::fread(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    // Closed before judging, so this handle is gone when the host's describe callback receives the
    // path.
    std::fclose(f);
    if (read) judge_cartridge(m, data, static_cast<size_t>(size));
    else set_unreadable(m, "This file could not be read.");
    std::free(data);
}

// A table entry without a positive number falls back to its position, so slot 0 is disc 1. The
// slot must be in range, as it is not checked here.
int32_t slot_number(const LauncherModel* m, int32_t slot) {
    return m->discs && m->discs[slot].number > 0 ? m->discs[slot].number : slot + 1;
}

// Key, then a unique stem, else the current slot keeps the file.
void match_slot(LauncherModel* m) {
    // The fallback below writes to the selected slot, so the index is brought into range first.
    // The caller makes sure there is at least one slot.
    if (m->disc_selected < 0 || m->disc_selected >= m->disc_slot_count) m->disc_selected = 0;
    if (m->media_path[0]) {
        char key[512], want_key[512], stem[128], want_stem[128];
        const bool keyed = lm_path_key(m->media_path, want_key) > 0;
        lm_path_stem(m->media_path, want_stem);
        int32_t by_key = -1, by_stem = -1, stems = 0;
        for (int32_t i = 0; i < m->disc_slot_count; ++i) {
            const char* p = launcher_model_disc_slot_path(m, i);
            // The first slot with the same key wins. Stems are counted as well, because a stem
            // shared by two slots cannot tell which disc was meant.
            if (by_key < 0 && keyed && lm_path_key(p, key) > 0 && std::strcmp(key, want_key) == 0) by_key = i;
            if (want_stem[0] && lm_path_stem(p, stem) > 0 && std::strcmp(stem, want_stem) == 0) {
                by_stem = i;
                ++stems;
            }
        }
        if (by_key >= 0) m->disc_selected = by_key;
        else if (stems == 1) m->disc_selected = by_stem;
        else if (m->media_loaded)
            safe_copy(m->disc_slot_path[m->disc_selected], sizeof m->disc_slot_path[0], m->media_path);
    }
    m->settings.DiscNumber = m->discs ? slot_number(m, m->disc_selected) : 0;
}

// Run before each check, so nothing from the previous disc remains when the media is empty or the
// host gives no answer. Status 0 then counts as not accepted.
void clear_disc_check(LauncherModel* m) {
    m->disc_serial[0] = m->disc_region[0] = '\0';
    m->disc_identified = 0;
    m->disc_status = m->disc_tracks = m->disc_fp_ok = 0;
    m->disc_fp[0] = m->disc_host_note[0] = '\0';
    m->disc_serial_check = 0;
    m->disc_expected_serial[0] = '\0';
    m->handoff = 0;
}

// The serial note, or false when there is none.
bool serial_note(const LauncherModel* m, char* buf, size_t size) {
    // Only check state 2 yields a note; state 0, the cleared value, stays silent.
    if (!m->media_loaded || m->disc_serial_check != 2) return false;
    const bool serial = m->disc_serial[0] != '\0', expected = m->disc_expected_serial[0] != '\0';
    if (serial && expected)
        std::snprintf(buf, size, "This disc is %s. This build needs %s.", m->disc_serial, m->disc_expected_serial);
    else if (serial)
        std::snprintf(buf, size, "This disc is %s. This build is made for another disc.", m->disc_serial);
    else if (expected)
        std::snprintf(
            buf, size,
            "No serial was found on this disc. This build needs %s. For a disc of your own, set [game] id "
            "in game.toml to a name its first sectors hold, such as its volume name or its boot file's "
            "name.",
            m->disc_expected_serial);
    else return false;
    return true;
}

}  // namespace

extern "C" {

// A path stored for the slot comes before the table's default. The result is never null: an empty
// text stands for a bad slot or no path.
const char* launcher_model_disc_slot_path(const LauncherModel* m, int32_t slot) {
    if (!m || slot < 0 || slot >= m->disc_slot_count) return "";
    if (m->disc_slot_path[slot][0]) return m->disc_slot_path[slot];
    return m->discs && m->discs[slot].default_path ? m->discs[slot].default_path : "";
}

// Tries to open each slot's file on every call, so the count follows the disk at that moment and
// costs file access.
int32_t launcher_model_discs_ready_count(const LauncherModel* m) {
    int32_t ready = 0;
    for (int32_t i = 0; m && i < m->disc_slot_count; ++i) {
        if (lm_file_opens(launcher_model_disc_slot_path(m, i))) ++ready;
    }
    return ready;
}

// Clears the old answer, asks the host's check, and copies its reply into the model. Without a
// callback or a reply, a loaded disc gets status 1 and the fallback serial, but disc_fp_ok stays
// 0, so launcher_model_netplay_disc_ok still refuses it.
void run_verify(LauncherModel* m) {
    clear_disc_check(m);
    if (m->verify_disc && m->media_loaded) {
        DorvikLauncherCDiscVerify r;
        // Zeroed so that fields the host does not fill read as empty text and 0.
        std::memset(&r, 0, sizeof r);
        if (m->verify_disc(m->media_path, &r)) {
            if (r.handoff) {
                m->handoff = 1;
                // A pending exit request also stops launcher_model_launch_due from reporting a
                // launch.
                m->exit_request = 2;
            }
            // The texts come from the host and are copied as strings below, so each is ended at
            // its last byte first.
            r.serial[sizeof r.serial - 1] = r.region[sizeof r.region - 1] = '\0';
            r.toc_fingerprint[sizeof r.toc_fingerprint - 1] = r.note[sizeof r.note - 1] = '\0';
            r.expected[sizeof r.expected - 1] = '\0';
            safe_copy(m->disc_serial, sizeof m->disc_serial, r.serial);
            safe_copy(m->disc_region, sizeof m->disc_region, r.region);
            m->disc_identified = r.iso != 0;
            m->disc_status = r.verdict;
            m->disc_tracks = r.tracks;
            m->disc_fp_ok = r.netplay_ok;
            safe_copy(m->disc_fp, sizeof m->disc_fp, r.toc_fingerprint);
            safe_copy(m->disc_host_note, sizeof m->disc_host_note, r.note);
            m->disc_serial_check = r.serial_state;
            safe_copy(m->disc_expected_serial, sizeof m->disc_expected_serial, r.expected);
            return;
        }
    }
    if (!m->media_loaded) return;
    safe_copy(m->disc_serial, sizeof m->disc_serial, kDefaultDiscSerial);
    safe_copy(m->disc_region, sizeof m->disc_region,
              m->info && has_text(m->info->region_text) ? m->info->region_text : "NTSC-U");
    m->disc_identified = 1;
    m->disc_status = 1;
}

// Stores the path, clears what was known about the old file, then reads, matches a slot and
// verifies, in that order. An empty or null path unloads the media. Paths are cut at 511 bytes.
void launcher_model_set_rom(LauncherModel* m, const char* given) {
    if (!m) return;
    // The caller may pass one of the model's own buffers.
    char path[512];
    std::snprintf(path, sizeof path, "%.511s", given ? given : "");
    // Locked media can still be judged again under its own path; a different path is ignored and
    // changes nothing.
    if (m->media_locked && std::strcmp(path, m->media_path) != 0) return;
    m->status_line[0] = '\0';
    // Taken before the path and the loaded flag are overwritten below, since it compares with the
    // previous pick.
    const bool reselected = m->setup_refused && m->media_loaded && std::strcmp(path, m->media_path) == 0;
    m->disc_note_last[0] = '\0';
    m->disc_note_hold = 0;
    std::snprintf(m->media_path, sizeof m->media_path, "%.511s", path);
    m->media_loaded = m->media_path[0] != '\0';
    // Dropping the patched path keeps launcher_model_effective_rom_path from returning a patch
    // result made from the previous file.
    m->media_sha1_hex[0] = m->patched_rom_path[0] = '\0';
    safe_copy(m->media_file_name, sizeof m->media_file_name, m->media_loaded ? file_name_of(m->media_path) : "(none)");
    m->media_crc_ok = m->media_sha256_ok = m->media_sha1_ok = 0;
    m->media_verdict = LAUNCHER_VERDICT_NONE;
    m->media_sha256_hex[0] = m->media_crc32_hex[0] = m->media_identified_as[0] = m->media_message[0] = '\0';
    m->media_size_text[0] = '\0';
    // Must follow the resets: set_unreadable acts only while the verdict is NONE, and
    // digest_content does not lower the SHA flags.
    if (m->media_loaded) read_media(m);
    if (!m->media_size_text[0]) safe_copy(m->media_size_text, sizeof m->media_size_text, "--");
    if (m->disc_slot_count > 0) match_slot(m);
    else m->disc_selected = -1;
    if (m->is_disc_profile) run_verify(m);
    // The setup refusal survives only when the same refused disc was picked again and the new
    // check still ends in status 3. Another path clears it.
    m->setup_refused = reselected && m->disc_status == 3;
    const DorvikLauncherCGameInfo* g = m->info;
    // The prompt needs a CRC32 match, not just a verified verdict, and stays away once it has been
    // dealt with.
    m->msu1_prompt_pending = m->offers_msu1 && g && has_text(g->msu1_patch_file) && m->media_loaded &&
                             m->media_crc_ok && !m->msu1_prompt_done;
    if (m->offers_bios_choice && g && g->verify_bios_with_user) launcher_model_refresh_bios_status(m);
}

const char* launcher_model_rom_path(const LauncherModel* m) {
    return m->media_path;
}

const char* launcher_model_effective_rom_path(const LauncherModel* m) {
    if (!m) return "";
    // The patched copy takes over as soon as its path is set; until then the chosen file is used.
    return m->patched_rom_path[0] ? m->patched_rom_path : m->media_path;
}

int32_t launcher_model_rom_verified(const LauncherModel* m) {
    return m->media_loaded && m->media_verdict == LAUNCHER_VERDICT_VERIFIED ? 1 : 0;
}

// launcher_model_can_launch relies on this to decide whether a cartridge must be verified, so
// accepted dumps count as well as plain digests.
int32_t launcher_model_rom_has_fingerprint(const LauncherModel* m) {
    return m && (lists_fingerprints(m->info) || any_dump_accepted(m->info)) ? 1 : 0;
}

// Names the accepted dumps joined by " or ", each with the first digest it has in the order
// SHA-256, SHA-1, CRC32. The game's own fingerprints are used when no dump is accepted, and the
// text stays empty when there is neither.
void lm_rom_requirement(const LauncherModel* m, char* out) {
    out[0] = '\0';
    const DorvikLauncherCGameInfo* g = m->info;
    if (!g) return;
    int32_t listed = 0;
    for (int32_t i = 0; i < dump_count(g); ++i) {
        const DorvikLauncherCKnownDump& d = g->known_dumps[i];
        if (!d.accepted) continue;
        // The counter is read before it grows, so the first entry gets no " or " in front.
        lm_appendf(out, kRequirementBytes, "%s%s", listed++ ? " or " : "",
                   has_text(d.name) ? d.name : "the supported ROM");
        if (has_text(d.sha256)) lm_appendf(out, kRequirementBytes, " (SHA-256 %s)", d.sha256);
        else if (has_text(d.sha1)) lm_appendf(out, kRequirementBytes, " (SHA-1 %s)", d.sha1);
        else if (has_text(d.crc32)) lm_appendf(out, kRequirementBytes, " (CRC32 %s)", d.crc32);
    }
    if (listed) return;
    // Only the first digest of the list is shown, although digest_content accepts any of them.
    if (g->expected_sha256 && g->has_expected_sha256 > 0) {
        char hex[65];
        hex_lower(g->expected_sha256[0], 32, hex);
        lm_appendf(out, kRequirementBytes, "the ROM it was built from (SHA-256 %s)", hex);
    } else if (g->expected_sha1 && g->has_expected_sha1 > 0) {
        lm_appendf(out, kRequirementBytes, "the ROM it was built from (SHA-1 %s)", g->expected_sha1[0]);
    } else if (g->has_expected_crc32) {
        lm_appendf(out, kRequirementBytes, "the ROM it was built from (CRC32 %08X)", g->expected_crc32);
    }
}

int32_t launcher_model_rom_headline(const LauncherModel* m, char* buf, size_t size) {
    static const char* const kHeadlines[] = {nullptr,           "%s verified",       "%s not verified",
                                             "Wrong %s",        "%s not recognized", "Archive, not a %s",
                                             "%s unreadable"};
    const int32_t v = m->media_verdict;
    // The verdict value is the index into the table, so the table's order must follow the
    // constants. Verdict 3 gives "Wrong ROM" with the default noun. Verdict 0 has no entry and
    // depends on whether media is loaded.
    const char* format = v >= 1 && v <= 6 ? kHeadlines[v] : m->media_loaded ? "%s not recognized" : "No %s loaded";
    return std::snprintf(buf, size, format, noun(m));
}

int32_t launcher_model_rom_report(const LauncherModel* m, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    lm_appendf(buf, size, "%s: %s\n", m->info && m->info->title ? m->info->title : "", headline);
    lm_appendf(buf, size, "File: %s\n", m->media_loaded ? m->media_path : "(none)");
    // digest_content fills all three texts together, so one test covers them.
    if (m->media_sha256_hex[0]) {
        lm_appendf(buf, size, "SHA-256: %s\n", m->media_sha256_hex);
        lm_appendf(buf, size, "SHA-1: %s\n", m->media_sha1_hex);
        lm_appendf(buf, size, "CRC32: %s\n", m->media_crc32_hex);
    }
    if (m->media_identified_as[0]) lm_appendf(buf, size, "Identified as: %s\n", m->media_identified_as);
    char requirement[kRequirementBytes];
    lm_rom_requirement(m, requirement);
    if (requirement[0]) lm_appendf(buf, size, "Required: %s\n", requirement);
    if (m->media_message[0]) lm_appendf(buf, size, "%s\n", m->media_message);
    // Counts the text that is in `buf`, which may have been cut to fit.
    return static_cast<int32_t>(std::strlen(buf));
}

int32_t launcher_model_disc_serial_ok(const LauncherModel* m) {
    // State 2 is a mismatch. A serial that was not compared, state 0, still passes.
    return m->disc_serial[0] && m->disc_serial_check != 2 ? 1 : 0;
}

int32_t launcher_model_disc_serial_refused(const LauncherModel* m) {
    return m->media_loaded && m->disc_status == 3 && m->disc_serial_check == 2 ? 1 : 0;
}

int32_t launcher_model_disc_refused_by_setup(const LauncherModel* m) {
    return m->media_loaded && m->setup_refused && m->disc_status == 3 ? 1 : 0;
}

// A serial note takes precedence over the host's note, and it alone is marked revealable. The
// host's note appears when netplay lacks a good fingerprint or the status is 2.
const char* launcher_model_disc_note(const LauncherModel* m, char* buf, size_t size, int32_t* revealable) {
    static char empty[1] = "";
    if (revealable) *revealable = 0;
    if (!buf || size == 0) return empty;
    buf[0] = '\0';
    if (!m || !m->media_loaded) return buf;
    if (serial_note(m, buf, size)) {
        if (revealable) *revealable = 1;
    } else if (m->disc_host_note[0] && ((m->netplay_available && !m->disc_fp_ok) || m->disc_status == 2)) {
        safe_copy(buf, size, m->disc_host_note);
    }
    return buf;
}

// Returns 1 twice for a new note: the first call stores it and sets the hold to 1, the second uses
// the hold up, and the third returns 0. When there is no note the memory is cleared, so the same
// text can be revealed again later.
int32_t launcher_model_disc_note_reveal(LauncherModel* m) {
    char note[256];
    if (!m || !serial_note(m, note, sizeof note)) {
        if (m) {
            m->disc_note_last[0] = '\0';
            m->disc_note_hold = 0;
        }
        return 0;
    }
    if (std::strcmp(note, m->disc_note_last) != 0) {
        safe_copy(m->disc_note_last, sizeof m->disc_note_last, note);
        m->disc_note_hold = 1;
        return 1;
    }
    if (m->disc_note_hold > 0) {
        --m->disc_note_hold;
        return 1;
    }
    return 0;
}

}  // extern "C"

// ---- Disc slots ----

namespace {

// The null test comes first, so callers can use this as their only check of model and slot.
bool slot_ok(const LauncherModel* m, int32_t slot) {
    return m && slot >= 0 && slot < m->disc_slot_count;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// `anchor` with every "<word><sep><from>" not followed by a digit turned into
// the same word and separator with `to`; false when nothing was replaced or
// the result passes 511 bytes.
bool replace_disc_number(const char* anchor, const char* word, const char* sep, int32_t from, int32_t to,
                         char* out, size_t size) {
    char pattern[32], number[16];
    std::snprintf(pattern, sizeof pattern, "%s%s%d", word, sep, from);
    std::snprintf(number, sizeof number, "%d", to);
    const size_t wlen = std::strlen(word), plen = std::strlen(pattern);
    size_t used = 0;
    int replaced = 0;
    for (const char* p = anchor; *p;) {
        // The digit test keeps "disc 1" from matching inside "disc 12". The length test before it
        // keeps p[plen] within the text, at worst on its terminator.
        bool hit = std::strlen(p) >= plen && !is_digit(p[plen]);
        for (size_t i = 0; hit && i < plen; ++i) {
            // Letters are lowered only within the word, so `word` must be given in lower case,
            // while the separator and number are compared exactly.
            const char a = i < wlen && p[i] >= 'A' && p[i] <= 'Z' ? static_cast<char>(p[i] - 'A' + 'a') : p[i];
            hit = a == pattern[i];
        }
        if (hit) {
            // Word and separator are copied from the anchor, which keeps its spelling: "Game (Disc
            // 1).cue" from 1 to 2 becomes "Game (Disc 2).cue". Folder names in the path are
            // changed in the same way.
            const size_t head = wlen + std::strlen(sep);
            if (used + head + std::strlen(number) > 511) return false;
            std::memcpy(out + used, p, head);
            std::memcpy(out + used + head, number, std::strlen(number));
            used += head + std::strlen(number);
            p += plen;
            ++replaced;
        } else {
            if (used + 1 > 511) return false;
            out[used++] = *p++;
        }
    }
    if (used >= size) return false;
    out[used] = '\0';
    return replaced > 0;
}

}  // namespace

extern "C" {

int32_t launcher_model_disc_count(const LauncherModel* m) {
    return m ? m->disc_slot_count : 0;
}

int32_t launcher_model_disc_selected(const LauncherModel* m) {
    if (!m || m->disc_slot_count <= 0) return -1;
    // Clamps the answer without changing the model, so an index out of range still names an
    // existing slot.
    return m->disc_selected < 0 ? 0 : m->disc_selected >= m->disc_slot_count ? m->disc_slot_count - 1 : m->disc_selected;
}

// Without a disc table the answer is 0 even for a valid slot.
int32_t launcher_model_disc_number(const LauncherModel* m, int32_t slot) {
    return slot_ok(m, slot) && m->discs ? slot_number(m, slot) : 0;
}

const char* launcher_model_disc_label(LauncherModel* m, int32_t slot) {
    if (!slot_ok(m, slot) || !m->discs) return "";
    if (has_text(m->discs[slot].label)) return m->discs[slot].label;
    // Each slot has its own buffer, so labels of several slots can be held at the same time.
    std::snprintf(m->disc_label_buf[slot], sizeof m->disc_label_buf[slot], "Disc %d", slot_number(m, slot));
    return m->disc_label_buf[slot];
}

const char* launcher_model_disc_path(const LauncherModel* m, int32_t slot) {
    return launcher_model_disc_slot_path(m, slot);
}

const char* launcher_model_disc_suggested_name(const LauncherModel* m, int32_t slot) {
    if (!slot_ok(m, slot) || !m->discs || !m->discs[slot].default_path) return "";
    return file_name_of(m->discs[slot].default_path);
}

int32_t launcher_model_disc_ready(const LauncherModel* m, int32_t slot) {
    return slot_ok(m, slot) && lm_file_opens(launcher_model_disc_slot_path(m, slot)) ? 1 : 0;
}

void launcher_model_select_disc(LauncherModel* m, int32_t slot) {
    if (!slot_ok(m, slot) || slot == m->disc_selected) return;
    // Set before launcher_model_set_rom runs, because match_slot writes an unmatched path into the
    // selected slot.
    m->disc_selected = slot;
    const LauncherStartEntry* e = launcher_model_start_entry(m, launcher_model_start_selected(m));
    if (e && e->kind == 1 && e->disc > 0) {
        if (!m->discs) {
            m->start_selected = -1;
            launcher_model_set_rom(m, "");
            return;
        }
        // A start entry belongs to one disc: with an entry for disc 2 chosen, moving to disc 1
        // drops the choice.
        if (slot_number(m, slot) != e->disc) m->start_selected = -1;
    }
    // A slot without a path unloads the media, and match_slot then keeps the new selection.
    launcher_model_set_rom(m, m->discs ? launcher_model_disc_slot_path(m, slot) : "");
}

// Stores the path, and loads it as media only when the slot is the selected one. An empty path
// makes the slot fall back to its table default.
void launcher_model_set_disc_path(LauncherModel* m, int32_t slot, const char* path) {
    if (!slot_ok(m, slot)) return;
    char own[512];
    // The local copy allows `path` to point into the slot that is being overwritten.
    std::snprintf(own, sizeof own, "%.511s", path ? path : "");
    std::memcpy(m->disc_slot_path[slot], own, sizeof own);
    if (slot == m->disc_selected) launcher_model_set_rom(m, m->discs ? launcher_model_disc_slot_path(m, slot) : "");
}

// Finds the other discs from the name of the first one that opens. With disc 1 as anchor, disc 2
// is looked for by changing "disc 1", "disc1", "cd 1" and "cd1" in turn, and the first name that
// opens is stored. Slots that already open are left alone. Returns how many were filled.
int32_t launcher_model_autofill_sibling_discs(LauncherModel* m) {
    if (!m || m->disc_slot_count < 2) return 0;
    int32_t anchor = -1;
    for (int32_t i = 0; i < m->disc_slot_count && anchor < 0; ++i)
        if (launcher_model_disc_ready(m, i)) anchor = i;
    if (anchor < 0) return 0;
    char a_path[512];
    // Copied because launcher_model_set_disc_path can rewrite slot paths while the loop still
    // needs the anchor's.
    safe_copy(a_path, sizeof a_path, launcher_model_disc_slot_path(m, anchor));
    const int32_t a = launcher_model_disc_number(m, anchor);
    static const char* const kWords[] = {"disc", "cd"};
    static const char* const kSeps[] = {" ", ""};
    int32_t filled = 0;
    for (int32_t t_slot = 0; t_slot < m->disc_slot_count; ++t_slot) {
        if (t_slot == anchor || launcher_model_disc_ready(m, t_slot)) continue;
        const int32_t t = launcher_model_disc_number(m, t_slot);
        if (t == a) continue;
        bool done = false;
        for (const char* word : kWords) {
            for (const char* sep : kSeps) {
                char candidate[512];
                // `done` skips the remaining spellings, since a break would leave only the inner
                // loop.
                if (done || !replace_disc_number(a_path, word, sep, a, t, candidate, sizeof candidate)) continue;
                if (!lm_file_opens(candidate)) continue;
                launcher_model_set_disc_path(m, t_slot, candidate);
                ++filled;
                done = true;
            }
        }
    }
    return filled;
}

// ---- Start-from choice ----

void launcher_model_set_start_entries(LauncherModel* m, const LauncherStartEntry* entries, int32_t count,
                                      const LauncherStartStats* stats) {
    if (!m) return;
    if (!entries || count < 0) count = 0;
    if (count > kLauncherStartEntries) count = kLauncherStartEntries;
    // Skipped for an empty list, where `entries` may be null.
    if (count > 0) std::memcpy(m->start_entries, entries, sizeof *entries * static_cast<size_t>(count));
    m->start_count = count;
    // An index into the old list would point at a different entry in the new one.
    m->start_selected = -1;
    if (stats) m->start_stats = *stats;
    else m->start_stats = LauncherStartStats{};
}

int32_t launcher_model_start_count(const LauncherModel* m) {
    return m && m->offers_start_from ? m->start_count : 0;
}

const LauncherStartEntry* launcher_model_start_entry(const LauncherModel* m, int32_t index) {
    if (!m || !m->offers_start_from || index < 0 || index >= m->start_count) return nullptr;
    // Points into the model's own array, so the content changes when a new list is set.
    return &m->start_entries[index];
}

// Checks the stored index through launcher_model_start_entry, so a choice that is out of range or
// no longer offered reads as -1.
int32_t launcher_model_start_selected(const LauncherModel* m) {
    return launcher_model_start_entry(m, m ? m->start_selected : -1) ? m->start_selected : -1;
}

void launcher_model_select_start(LauncherModel* m, int32_t index) {
    if (!m) return;
    const LauncherStartEntry* e = launcher_model_start_entry(m, index);
    // Only kinds 1 and 2 can be chosen; anything else clears the choice.
    if (!e || (e->kind != 1 && e->kind != 2)) {
        m->start_selected = -1;
        return;
    }
    if (e->kind == 1 && e->disc > 0) {
        const int32_t disc = e->disc;
        for (int32_t slot = 0; slot < m->disc_slot_count; ++slot)
            if (launcher_model_disc_number(m, slot) == disc) launcher_model_select_disc(m, slot);
    }
    // Assigned after the disc change, because launcher_model_select_disc clears a choice that
    // belongs to another disc.
    m->start_selected = index;
    m->settings.RecordReplay = 0;
}

// Returns 1 with a slot, 2 with a path, or 0 when there is nothing to hand over. Both outputs are
// reset first, so the one that does not apply reads as -1 or null. The path points into the model.
int32_t launcher_model_start_handover(const LauncherModel* m, int32_t* slot_out, const char** path_out) {
    if (slot_out) *slot_out = -1;
    if (path_out) *path_out = nullptr;
    const LauncherStartEntry* e = launcher_model_start_entry(m, launcher_model_start_selected(m));
    if (!e) return 0;
    if (e->kind == 1) {
        // An entry without a usable slot, or below without a path, counts as no choice.
        if (e->slot < 0) return 0;
        if (slot_out) *slot_out = e->slot;
        return 1;
    }
    if (!e->path[0]) return 0;
    if (path_out) *path_out = e->path;
    return 2;
}

}  // extern "C"
