/*
 * Matches disc images to entries of a multi-disc set by comparing normalised keys of paths, file
 * stems and serials. The functions take the lists as arguments and touch none of the globals
 * defined here. Positions come in two bases: indexes into the roster and serial lists start at 0,
 * while disc numbers and program positions start at 1, so the code converts wherever the two meet.
 */
#include "setup/disc/disc_roster.h"

#include <algorithm>

#include "runtime/devices/disc/disc_identity.h"
#include "runtime/devices/disc/disc_path.h"

namespace fs = std::filesystem;

std::vector<fs::path> g_disc_metadata_roster;
std::vector<std::string> g_route_disc_serials;
std::vector<int32_t> g_program_discs;

namespace {

constexpr size_t kKeyLength = 10;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::string upper_text(std::string text) {
    for (char& c : text) c = upper(c);
    return text;
}

// Folder and extension drop out: "C:\Games\Disc1.cue" and "/mnt/disc1.bin" both give "DISC1", so a
// player's copy in another place or format still matches.
std::string stem_key(const fs::path& path) {
    // "\\" separates folders in roster entries written on other systems too.
    std::string text = path.string();
    const size_t sep = text.find_last_of("/\\");
    if (sep != std::string::npos) text = text.substr(sep + 1);
    return upper_text(fs::path(text).stem().string());
}

bool canonical_key(const std::string& key) {
    return key.size() == kKeyLength && key[4] == '-';
}

}  // namespace

namespace QuelvaronV4 {

int32_t disc_roster_index(const std::vector<fs::path>& roster, const fs::path& image) {
    if (image.empty()) return -1;
    const std::string key = disc_path_key(image);
    // Path keys are compared over the whole roster before any stem, so an exact entry wins even
    // when another shares its stem.
    for (size_t i = 0; i < roster.size(); ++i)
        if (disc_path_key(roster[i]) == key) return int32_t(i);
    const std::string stem = stem_key(image);
    int32_t found = -1;
    for (size_t i = 0; i < roster.size(); ++i) {
        if (stem_key(roster[i]) != stem) continue;
        if (found >= 0) return -1;  // two discs with one name: no guess
        found = int32_t(i);
    }
    return found;
}

std::string disc_roster_serial_key(const std::string& serial) {
    return disc_serial_key(serial);
}

std::string disc_roster_serial_list(const std::vector<std::string>& serials) {
    std::string list;
    for (const std::string& s : serials) {
        if (s.empty()) continue;
        const std::string key = disc_roster_serial_key(s);
        if (!list.empty()) list += ", ";
        list += canonical_key(key) ? key : s;
    }
    return list;
}

std::vector<fs::path> disc_roster_program_subset(const std::vector<fs::path>& roster,
                                                 const std::vector<int32_t>& positions) {
    if (positions.empty()) return roster;
    std::vector<fs::path> subset;
    // Order and repeats follow the positions. With none in range the result is empty, unlike the
    // whole roster given for an empty position list.
    for (const int32_t p : positions)
        if (p >= 1 && size_t(p) <= roster.size()) subset.push_back(roster[size_t(p) - 1]);
    return subset;
}

std::string disc_roster_expected_serial(const std::vector<fs::path>& roster,
                                        const std::vector<std::string>& serials,
                                        const std::vector<int32_t>& program, const fs::path& image,
                                        const std::string& default_serial) {
    if (serials.empty()) return default_serial;
    const int32_t i = disc_roster_index(roster, image);
    if (!program.empty() && i >= 0 && std::find(program.begin(), program.end(), i + 1) == program.end())
        return default_serial;  // a disc of the set that another program boots
    // With two serials and no program list, roster index 1 gives the second serial; an image
    // outside the roster or with a blank entry gives empty.
    if (i >= 0 && size_t(i) < serials.size() && !serials[size_t(i)].empty()) return serials[size_t(i)];
    return {};
}

}  // namespace QuelvaronV4

// Unlike disc_roster_index, this takes the first of several entries that share a stem and compares
// no path keys.
int32_t roster_index_for_disc(const std::vector<fs::path>& roster, const fs::path& disc) {
    if (disc.empty()) return -1;
    const std::string stem = stem_key(disc);
    for (size_t i = 0; i < roster.size(); ++i)
        if (stem_key(roster[i]) == stem) return int32_t(i);
    return -1;
}

fs::path resolve_selected_disc(const std::vector<fs::path>& roster, int32_t number, const fs::path& current) {
    if (roster.size() < 2 || number < 1 || size_t(number) > roster.size()) return current;
    const fs::path& entry = roster[size_t(number) - 1];
    // For number 2, a current "mine/disc2.bin" stays although the entry is "discs/Disc2.cue",
    // since both stems key to "DISC2".
    if (!current.empty() && stem_key(current) == stem_key(entry)) return current;
    return entry;
}

std::string region_label_from_serial(const std::string& serial) {
    if (serial.size() < 3) return {};
    const std::string s = upper_text(serial);
    // substr stops at the end of the text, so a three-character serial does not fail here and can
    // still match the LSP prefix.
    const std::string four = s.substr(0, 4);
    if (four == "SCUS" || four == "SLUS" || s.compare(0, 3, "LSP") == 0) return "(USA)";
    if (four == "SCES" || four == "SLES") return "(Europe)";
    if (four == "SCPS" || four == "SLPS" || four == "SLPM") return "(Japan)";
    return {};
}
