/*
 * Judges an image by one of two rules: the single serial expected of it, or, when none is expected
 * and the image is outside the roster, the complete serial list of the set. validate_disc_image
 * gathers the facts and words a refusal without showing it; validate_disc_for_launch adds the
 * required-dump check, shows the dialogs and keeps the sentence for start-up. An empty reason lets
 * an opened image launch, so a missing ISO9660 header only warns. The launcher's check in
 * disc_verify.cpp uses the same serial helpers.
 */
#include "setup/disc/disc_validate.h"

#include <cstdio>

#include "host/host_refusal.h"
#include "runtime/devices/disc/disc_identity.h"
#include "setup/disc/disc_content.h"
#include "setup/disc/disc_roster.h"

namespace fs = std::filesystem;
using QuelvaronV4::DiscIdentity;

// Holds serial refusals only: a failed required-dump check or an image that does not open leaves
// it empty.
std::string s_wrong_disc_sentence;

namespace {

constexpr char kRefusedTitle[] = "Disc verification failed";

std::string upper_text(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

DiscIdentity identify_plain(const fs::path& image, const std::string& expected) {
    return QuelvaronV4::identify_disc(image, expected, 0, false, false, nullptr);
}

// The list judges only a complete list: one serial for every disc of the set.
bool serial_list_complete() {
    // A gap could turn a genuine disc of the set into a refusal: with three discs and two serials
    // the third would not be listed, so the list is not used. A longer list passes.
    if (g_route_disc_serials.empty() || g_route_disc_serials.size() < g_disc_metadata_roster.size())
        return false;
    for (const std::string& s : g_route_disc_serials)
        if (s.empty()) return false;
    return true;
}

// An ambiguous stem also gives -1, so an image whose name alone fits two entries is treated as
// outside.
bool outside_roster(const fs::path& image) {
    return QuelvaronV4::disc_roster_index(g_disc_metadata_roster, image) == -1;
}

}  // namespace

// A disc without a boot serial may still name one of the game's serials in
// its early metadata (the game's own, or another disc's of its set): the
// refusal names what it found rather than saying it found none.
std::string serial_named_in_metadata(const fs::path& image, const std::string& game_serial,
                                     const std::string& wanted) {
    std::vector<std::string> known{game_serial};
    known.insert(known.end(), g_route_disc_serials.begin(), g_route_disc_serials.end());
    const std::string wanted_key = QuelvaronV4::disc_roster_serial_key(wanted);
    for (const std::string& serial : known) {
        // A wanted serial has already been looked for without success, so it is skipped; comparing
        // keys skips other spellings of it too.
        if (serial.empty() || QuelvaronV4::disc_roster_serial_key(serial) == wanted_key) continue;
        if (identify_plain(image, serial).expected_serial_found) return upper_text(serial);
    }
    return {};
}

std::string serial_for_list_judgement(const fs::path& image, const DiscIdentity& identity) {
    if (!identity.serial.empty() || identity.expected_serial_given || !identity.opened ||
        !identity.has_iso9660 || g_route_disc_serials.empty() || !outside_roster(image))
        return identity.serial;
    // Each try identifies the image again with another expected serial, so the probing is left to
    // discs that open, have ISO9660 and show no serial of their own.
    for (const std::string& serial : g_route_disc_serials) {
        if (serial.empty()) continue;
        if (identify_plain(image, serial).expected_serial_found) return upper_text(serial);
    }
    return {};
}

std::string own_disc_id_hint(const std::string& volume) {
    const std::string name = volume.empty() ? "its volume name" : "its volume name \"" + volume + "\"";
    return "For a disc of your own, set [game] id in game.toml to a name its first sectors hold, such as " +
           name + " or its boot file's name.";
}

std::string disc_refusal_reason(const std::string& found, const std::string& wanted,
                                const std::string& own_disc_hint) {
    if (found.empty()) {
        if (wanted.empty()) return "";
        const std::string sentence = "No serial was found on this disc. This build needs " + wanted + ".";
        return own_disc_hint.empty() ? sentence : sentence + " " + own_disc_hint;
    }
    if (wanted.empty()) return "This disc is " + found + ". This build is made for another disc.";
    return "This disc is " + found + ". This build needs " + wanted + ".";
}

bool disc_list_judgement_applies(const fs::path& image, const DiscIdentity& identity,
                                 const std::string& expected) {
    return identity.opened && identity.has_iso9660 && expected.empty() && outside_roster(image) &&
           serial_list_complete();
}

bool disc_serial_listed(const std::string& serial) {
    // A judged disc with no serial at all therefore counts as another disc.
    if (serial.empty()) return false;
    const std::string key = QuelvaronV4::disc_roster_serial_key(serial);
    for (const std::string& s : g_route_disc_serials)
        if (QuelvaronV4::disc_roster_serial_key(s) == key) return true;
    return false;
}

DiscValidation validate_disc_image(const fs::path& image, const std::string& expected_serial) {
    const std::string e = QuelvaronV4::disc_roster_expected_serial(
        g_disc_metadata_roster, g_route_disc_serials, g_program_discs, image, expected_serial);
    const DiscIdentity id = identify_plain(image, e);
    const std::string listed = serial_for_list_judgement(image, id);
    const bool judged = disc_list_judgement_applies(image, id, e);
    const bool another_disc = judged && !disc_serial_listed(listed);

    DiscValidation v;
    v.opened = id.opened;
    v.has_iso_header = id.has_iso9660;
    // With an expected serial only its presence counts. Without one the image passes unless the
    // list applies and lacks its serial: a roster image with a blank serial entry is accepted, an
    // outside image with an unknown serial is not when the list is complete.
    v.accepted = e.empty() ? !another_disc : id.expected_serial_found;
    v.detail = id.error;
    if (!v.opened || !v.has_iso_header || v.accepted) return v;
    if (v.detail.empty() && !e.empty())
        v.detail = "The disc header is readable, but it does not contain the expected game ID " +
                   upper_text(e) + " in the early disc metadata.";
    // This cannot come out empty: either e is given or a complete list refused the disc. So the
    // reason below is always set and the launch is refused.
    const std::string wanted = QuelvaronV4::disc_roster_serial_list(
        e.empty() ? g_route_disc_serials : std::vector<std::string>{upper_text(e)});
    const std::string found = id.serial.empty() ? serial_named_in_metadata(image, expected_serial, e) : id.serial;
    // One game's own id, not a set's serials: the player may have named it.
    const bool own_id = !e.empty() && g_route_disc_serials.empty();
    v.reason = disc_refusal_reason(found, wanted, own_id ? own_disc_id_hint(id.volume_label) : std::string());
    return v;
}

bool validate_disc_for_launch(const fs::path& image, const std::string& expected_serial) {
    // Cleared on entry so that an accepted disc removes the refusal of an earlier candidate.
    s_wrong_disc_sentence.clear();
    std::string error;
    if (!QuelvaronV4::required_original_disc_matches(image, &error)) {
        std::fprintf(stderr, "quelvaron: %s\n", error.c_str());
        return false;
    }
    const DiscValidation v = validate_disc_image(image, expected_serial);
    if (!v.opened) {
        launcher_warning("Disc Image Not Found", v.detail + "\n\nSelected path:\n" + image.string());
        return false;
    }
    // The decision rests on reason, not on accepted, which can be false for an image without a
    // header that still launches.
    if (v.reason.empty()) {
        if (!v.has_iso_header)
            launcher_warning("Disc Image Warning",
                             v.detail +
                                 "\n\nThis may be the wrong game or a corrupt image. The runtime will try "
                                 "to run it anyway.");
        return true;
    }
    s_wrong_disc_sentence = v.reason;
    player_refusal_notice(kRefusedTitle, v.reason);
    return false;
}
