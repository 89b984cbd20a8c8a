/*
 * Fills the launcher's record for a chosen image and keeps the session's disc path and netplay
 * facts beside it. The regional catalogue is asked first and may settle the matter; otherwise the
 * image is identified with the serial, CRC and netplay expectations, and the record is built step
 * by step. Order matters: the verdict reads the serial state written before it, the required-dump
 * check and the audio note can then only worsen it, and the status line comes last to report the
 * final verdict.
 */
#include "setup/disc/disc_verify.h"

#include <cstdio>
#include <cstring>

#include "host/start_refusal.h"
#include "runtime/devices/disc/disc_identity.h"
#include "setup/disc/disc_content.h"
#include "setup/disc/disc_launch_path.h"
#include "setup/disc/disc_neighbours.h"
#include "setup/disc/disc_roster.h"
#include "setup/disc/disc_validate.h"

namespace fs = std::filesystem;
using QuelvaronV4::DiscIdentity;

std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;
bool g_lnch_netplay_available = false;

// Set before any judgement, so it names the image checked last, even a refused one.
fs::path g_launcher_disc_path;
std::string g_session_disc_fp;
bool g_session_netplay_disc_ok = false;

namespace {

constexpr int32_t kVerified = 1;
constexpr int32_t kWarning = 2;
constexpr int32_t kRefused = 3;
// Zero, left by the memset in ae_disc_verify, means the serial was not judged.
constexpr int32_t kSerialCarried = 1;
constexpr int32_t kAnotherDisc = 2;
constexpr size_t kStatusChars = 319;

template <size_t N>
void put(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

struct Judgement {
    std::string expected;  // E
    bool list_applies = false;
    bool expected_missing = false;  // E given and not found
    std::string required_error;
};

// Returns 1 when the catalogue answered for this disc (the record is then complete).
bool catalogue_answers(const fs::path& image, DorvikLauncherCDiscVerify* r) {
    if (fntrace_is_game_started()) return false;
    const int picked = QuelvaronV4::regional::picked(image);
    // 0 lets the normal check run; 1 marks the disc verified and sets handoff for the other
    // executable; other values refuse it. The remaining fields stay zero.
    if (picked == 0) return false;
    r->verdict = picked == 1 ? kVerified : kRefused;
    r->handoff = picked == 1 ? 1 : 0;
    return true;
}

void judge_serial(const fs::path& image, const DiscIdentity& id, Judgement& j, DorvikLauncherCDiscVerify* r) {
    const std::string listed = serial_for_list_judgement(image, id);
    j.list_applies = disc_list_judgement_applies(image, id, j.expected);
    if (j.list_applies) {
        const bool carried = disc_serial_listed(listed);
        r->serial_state = carried ? kSerialCarried : kAnotherDisc;
        if (carried && id.serial.empty()) put(r->serial, listed);
        put(r->expected, QuelvaronV4::disc_roster_serial_list(g_route_disc_serials));
        return;
    }
    if (j.expected.empty()) return;
    j.expected_missing = !id.expected_serial_found;
    // ae_disc_verify has put the expected serial in this field when the disc shows none; it must
    // be replaced here, or the record would show a serial the disc lacks.
    if (j.expected_missing)
        put(r->serial, id.serial.empty() ? serial_named_in_metadata(image, g_lnch_expected_serial, j.expected)
                                         : id.serial);
    if (id.opened && id.has_iso9660) {
        r->serial_state = id.expected_serial_found ? kSerialCarried : kAnotherDisc;
        put(r->expected, j.expected);
    }
}

void netplay_facts(const DiscIdentity& id, DorvikLauncherCDiscVerify* r) {
    if (!g_lnch_netplay_available) {
        // Without netplay the record raises no objection, while the session flag is false and its
        // fingerprint empty.
        r->netplay_ok = 1;
        g_session_netplay_disc_ok = false;
        g_session_disc_fp.clear();
        return;
    }
    r->tracks = int32_t(id.track_count);
    r->netplay_ok = id.netplay_ok ? 1 : 0;
    put(r->toc_fingerprint, id.toc_fingerprint);
    put(r->note, id.netplay_message);
    g_session_disc_fp = id.toc_fingerprint;
    g_session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
    psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
}

int32_t verdict_of(const DiscIdentity& id, const Judgement& j, const DorvikLauncherCDiscVerify* r) {
    if (!id.opened || !id.has_iso9660 || j.expected_missing || r->serial_state == kAnotherDisc)
        return kRefused;
    // The CRC counts only when one was expected and computed; a difference warns and does not
    // refuse.
    const bool crc_differs = id.crc_expected_given && id.crc_computed && !id.crc_matches;
    if (crc_differs || (g_lnch_netplay_available && !id.netplay_ok)) return kWarning;
    return kVerified;
}

std::string status_note(const DiscIdentity& id, const Judgement& j, const DorvikLauncherCDiscVerify* r) {
    // The first reason present wins: required dump, read error, serial, then the netplay message.
    if (!j.required_error.empty()) return j.required_error;
    if (!id.error.empty()) return id.error;
    if (j.expected_missing || r->serial_state == kAnotherDisc)
        return "the disc does not carry the expected serial";
    return id.netplay_message;
}

void note_status(const DiscIdentity& id, const Judgement& j, const DorvikLauncherCDiscVerify* r) {
    const char* word = r->verdict == kVerified ? "ok" : r->verdict == kWarning ? "warning" : "refused";
    const std::string expected = !j.expected.empty() ? j.expected
                                 : j.list_applies ? QuelvaronV4::disc_roster_serial_list(g_route_disc_serials)
                                                  : std::string();
    const std::string note = status_note(id, j, r);
    char line[kStatusChars + 1];
    // For example "verdict=refused serial=SLUS-01234 expected=SLUS-05678 tracks=1; the disc does
    // not carry the expected serial". The serial is the one identified on the disc, so it can be
    // blank where the record shows one; a longer line is cut.
    std::snprintf(line, sizeof line, "verdict=%s serial=%s expected=%s tracks=%d%s%s", word,
                  id.serial.c_str(), expected.c_str(), int(id.track_count), note.empty() ? "" : "; ",
                  note.c_str());
    psx_start_note_launcher("disc", line);
}

}  // namespace

extern "C" int ae_disc_verify(const char* path, DorvikLauncherCDiscVerify* r) {
    // Returns 0 only for missing arguments. A refused disc also returns 1, with the refusal in
    // verdict.
    if (!path || !*path || !r) return 0;
    const fs::path image = path;
    g_launcher_disc_path = image;
    std::memset(r, 0, sizeof *r);
    if (catalogue_answers(image, r)) return 1;

    Judgement j;
    j.expected = QuelvaronV4::disc_roster_expected_serial(g_disc_metadata_roster, g_route_disc_serials,
                                                          g_program_discs, image, g_lnch_expected_serial);
    const QuelvaronV4::NetplayDiscExpect expect = netplay_expect_for_disc(image);
    const DiscIdentity id =
        QuelvaronV4::identify_disc(image, j.expected, g_lnch_expected_crc, g_lnch_has_crc, g_lnch_has_crc,
                                   g_lnch_netplay_available ? &expect : nullptr);
    put(r->serial, id.serial.empty() ? j.expected : id.serial);
    put(r->region, id.region);
    r->iso = id.has_iso9660 ? 1 : 0;
    judge_serial(image, id, j, r);
    netplay_facts(id, r);
    r->verdict = verdict_of(id, j, r);
    if (!QuelvaronV4::required_original_disc_matches(image, &j.required_error)) {
        r->verdict = kRefused;
        r->netplay_ok = 0;
        g_session_netplay_disc_ok = false;
        put(r->note, j.required_error);
    } else {
        // status_note reports this text before anything else, so whatever a passing check left in
        // it must go.
        j.required_error.clear();
    }
    // A disc mounted without its audio tracks (a .bin without its cue, a
    // cue that falls back to one file) plays without CD audio: the check
    // says so now, not only once the game starts.
    if (r->verdict == kVerified) {
        const std::string audio = disc_launch_note(image);
        if (!audio.empty()) {
            r->verdict = kWarning;
            // A netplay message already in the note is kept; the verdict still drops to a warning.
            if (!r->note[0]) put(r->note, audio);
        }
    }
    note_status(id, j, r);
    return 1;
}
