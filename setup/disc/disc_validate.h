// Whether a disc image may be mounted for this build: it opens, carries ISO9660, carries the
// serial this build (or its disc set) was made for, and matches the required dumps. Refusals
// are worded for the player and reported here.
#pragma once

#include <filesystem>
#include <string>

namespace QuelvaronV4 {
struct DiscIdentity;
}

struct DiscValidation {
    bool opened = false;
    bool has_iso_header = false;
    bool accepted = false;
    std::string detail;  // why the image is doubtful
    std::string reason;  // the player's refusal sentence; empty when not refused
};

// The latest refusal sentence; start-up refuses with "wrong_disc" when no disc was resolved
// and this is not empty.
extern std::string s_wrong_disc_sentence;

// The serial under which an image outside the roster is judged against the set's list.
std::string serial_for_list_judgement(const std::filesystem::path& image,
                                      const QuelvaronV4::DiscIdentity& identity);
// Whether the set's serial list judges this image (it has no expected serial of its own).
bool disc_list_judgement_applies(const std::filesystem::path& image,
                                 const QuelvaronV4::DiscIdentity& identity, const std::string& expected);
// Whether `serial` keys to one of the set's serials.
bool disc_serial_listed(const std::string& serial);
// The refusal sentence for the serial found on the disc and the serial(s) wanted; empty when
// neither is known.
// The game's serial or a serial of its set (not `wanted`, upper-cased) that
// the disc names in its early metadata; empty when it names none.
std::string serial_named_in_metadata(const std::filesystem::path& image, const std::string& game_serial,
                                     const std::string& wanted);
// `own_disc_hint` (own_disc_id_hint) follows the sentence of a disc with no
// serial.
std::string disc_refusal_reason(const std::string& found, const std::string& wanted,
                                const std::string& own_disc_hint = std::string());
// What a player with a disc of their own (no serial on it) does about the
// game.toml id the build checks for: name something the disc's first sectors
// hold, its volume name `volume` when it has one.
std::string own_disc_id_hint(const std::string& volume);
DiscValidation validate_disc_image(const std::filesystem::path& image, const std::string& expected_serial);
// True when the image may be mounted; every refusal and warning is reported here.
bool validate_disc_for_launch(const std::filesystem::path& image, const std::string& expected_serial);
