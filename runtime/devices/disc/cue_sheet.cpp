/*
 * Turns the text of a cue sheet into lists of files and tracks, and finds the named files on disk.
 * parse_cue_sheet reads the sheet within the size limit and passes its text to
 * parse_cue_sheet_text, which hands it line by line to parse_line. There the first handler that
 * recognises a line takes it, and what is learnt about a track waits in ParserState until INDEX 01
 * adds the track to the sheet. Order therefore matters: FILE, TRACK, PREGAP and INDEX 00, INDEX
 * 01, then POSTGAP. A line no handler recognises is skipped.
 */
#include "runtime/devices/disc/cue_sheet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

#include "platform/plat_file.h"

namespace QuelvaronV4 {
namespace {

constexpr int32_t kSectorsPerMinute = 4500;
constexpr int32_t kSectorsPerSecond = 75;

// Carries the current track from line to line. pending_track is a TRACK still waiting for its
// INDEX 01, last_track is the one just added, which a POSTGAP may still change; -1 means none, and
// setting one clears the other.
struct ParserState {
    int32_t pending_track = -1;  // P
    int32_t last_track = -1;     // L
    int32_t pregap = 0;          // G
    int32_t index0 = 0;          // X
    bool has_index0 = false;     // H
    bool audio = false;          // A
    int32_t sector_size = 0;     // S
};

// The length never changes, so an offset found in the upper-cased copy also fits the original
// line; parse_line relies on this for FILE names.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Cue times carry no range checks; wide arithmetic keeps absurd values from overflowing.
int32_t msf_to_sectors(int m, int s, int f) {
    // For example 10:02:30 gives 10 * 4500 + 2 * 75 + 30 = 45180.
    int64_t v = int64_t(m) * kSectorsPerMinute + int64_t(s) * kSectorsPerSecond + int64_t(f);
    v = std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    return int32_t(v);
}

// Gives an empty string when only blanks are left. `from` may equal the text's length but not
// exceed it, because substr throws beyond the end.
std::string first_word(std::string_view text, size_t from, size_t* word_start) {
    size_t i = from;
    while (i < text.size() && is_blank(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !is_blank(text[j])) ++j;
    if (word_start) *word_start = i;
    return std::string(text.substr(i, j - i));
}

// audio and sector_size may keep old values, since they are read only for a pending track and
// handle_track_line sets both when it makes a track pending. Until that next TRACK line, PREGAP,
// POSTGAP and INDEX lines change nothing.
void reset_track_state(ParserState& st) {
    st.pending_track = -1;
    st.last_track = -1;
    st.pregap = 0;
    st.index0 = 0;
    st.has_index0 = false;
}

// FILE must be the line's first word. Matching it anywhere would turn REM and CDTEXTFILE
// lines into FILE entries, and a typeless entry makes a valid sheet unmountable.
bool match_file_keyword(const std::string& upper, size_t* after) {
    size_t i = 0;
    while (i < upper.size() && is_blank(upper[i])) ++i;
    if (upper.compare(i, 4, "FILE") != 0) return false;
    size_t q = i + 4;
    if (q < upper.size() && !is_blank(upper[q]) && upper[q] != '"') return false;
    *after = q;
    return true;
}

// `line` keeps its original case because the name is tried on disk as written first. FILE "My
// Disc.bin" BINARY gives the name My Disc.bin and the type BINARY; an empty name or a missing
// closing quote adds no entry.
void handle_file_line(const std::string& line, size_t q, const std::filesystem::path& folder,
                      CueSheet& sheet) {
    std::string name;
    size_t remainder = std::string::npos;
    size_t open_quote = line.find('"', q);
    if (open_quote != std::string::npos) {
        size_t close_quote = line.find('"', open_quote + 1);
        if (close_quote == std::string::npos || close_quote == open_quote + 1) return;
        name = line.substr(open_quote + 1, close_quote - open_quote - 1);
        remainder = close_quote + 1;
    } else {
        size_t start = 0;
        name = first_word(line, q, &start);
        if (name.empty()) return;
        remainder = start + name.size();
    }
    std::string type = first_word(line, remainder, nullptr);
    CueFileRef ref;
    ref.name = name;
    ref.binary = upper_ascii(type) == "BINARY";
    ref.path = resolve_cue_relative_file(folder, name);
    ref.exists = path_is_regular_file(ref.path);
    sheet.files.push_back(std::move(ref));
}

// Expects an upper-cased type: MODE2/2352 gives 2352 and MODE1/2048 gives 2048. With 0, ISOReader
// judges the file by its content instead.
int32_t declared_sector_size(const char* word) {
    if (std::strstr(word, "AUDIO")) return 2352;
    const char* slash = std::strchr(word, '/');
    if (!slash) return 0;
    int size = std::atoi(slash + 1);
    return (size == 2048 || size == 2336 || size == 2352) ? size : 0;
}

bool handle_track_line(const char* upper, ParserState& st) {
    int number = 0;
    char word[32] = {};
    if (std::sscanf(upper, " TRACK %d %31s", &number, word) != 2) return false;
    st.pending_track = number;
    st.audio = std::strstr(word, "AUDIO") != nullptr;
    st.sector_size = declared_sector_size(word);
    // Clears what an earlier track left behind if it never reached INDEX 01.
    st.has_index0 = false;
    st.last_track = -1;
    st.pregap = 0;
    st.index0 = 0;
    return true;
}

bool handle_pregap_line(const char* upper, ParserState& st) {
    int m = 0, s = 0, f = 0;
    if (std::sscanf(upper, " PREGAP %d:%d:%d", &m, &s, &f) != 3) return false;
    if (st.pending_track > 0) st.pregap = msf_to_sectors(m, s, f);
    return true;
}

bool handle_postgap_line(const char* upper, const ParserState& st, CueSheet& sheet) {
    int m = 0, s = 0, f = 0;
    if (std::sscanf(upper, " POSTGAP %d:%d:%d", &m, &s, &f) != 3) return false;
    // The track is already in the sheet by now, so its entry is changed in place. TRACK and FILE
    // clear last_track, which keeps a stray POSTGAP off an earlier track.
    if (st.last_track >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == st.last_track)
        sheet.tracks.back().postgap = msf_to_sectors(m, s, f);
    return true;
}

// True means the line was recognised, not that it was used: INDEX 02 and above are ignored, and so
// is a second INDEX 01, because the first leaves no track pending.
bool handle_index_line(const char* upper, ParserState& st, CueSheet& sheet) {
    int number = 0, m = 0, s = 0, f = 0;
    if (std::sscanf(upper, " INDEX %d %d:%d:%d", &number, &m, &s, &f) != 4) return false;
    if (st.pending_track <= 0 || sheet.files.empty()) return true;
    int32_t t = msf_to_sectors(m, s, f);
    if (number == 0) {
        st.has_index0 = true;
        st.index0 = t;
    } else if (number == 1) {
        CueTrackRef track;
        track.number = st.pending_track;
        track.audio = st.audio;
        track.file_index = sheet.files.size() - 1;
        track.index1 = t;
        track.index0 = st.index0;
        track.has_index0 = st.has_index0;
        track.pregap = st.pregap;
        track.sector_size = st.sector_size;
        sheet.tracks.push_back(track);
        st.last_track = st.pending_track;
        st.pending_track = -1;
    }
    return true;
}

void parse_line(std::string line, const std::filesystem::path& folder, ParserState& st, CueSheet& sheet) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string upper = upper_ascii(line);
    size_t q = 0;
    if (match_file_keyword(upper, &q)) {
        handle_file_line(line, q, folder, sheet);
        reset_track_state(st);
        return;
    }
    const char* u = upper.c_str();
    if (handle_track_line(u, st)) return;
    if (handle_pregap_line(u, st)) return;
    if (handle_postgap_line(u, st, sheet)) return;
    handle_index_line(u, st, sheet);
}

}  // namespace

bool CueSheet::usable() const {
    // The empty check is needed because all_of is true for an empty list.
    if (!readable || files.empty()) return false;
    return std::all_of(files.begin(), files.end(), [](const CueFileRef& f) { return f.binary && f.exists; });
}

bool CueSheet::has_non_binary_file() const {
    return std::any_of(files.begin(), files.end(), [](const CueFileRef& f) { return !f.binary; });
}

// Also gives 0 for an all-audio or empty sheet, so `files` must be known to be non-empty before
// the result is used as an index.
size_t CueSheet::data_file_index() const {
    for (const CueTrackRef& t : tracks)
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

CueSheet parse_cue_sheet_text(std::string_view text, const std::filesystem::path& cue_folder) {
    CueSheet sheet;
    sheet.readable = true;
    ParserState st;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        // Skips only the empty piece after a final line feed, or empty text.
        if (end > pos || end < text.size())
            parse_line(std::string(text.substr(pos, end - pos)), cue_folder, st, sheet);
        pos = end + 1;
    }
    return sheet;
}

CueSheet parse_cue_sheet(const std::filesystem::path& cue_path) {
    uint64_t size = 0;
    std::string why;
    const int fd = plat_open_regular_file(cue_path.string(), &size, &why);
    CueSheet refused;
    if (fd < 0) {
        refused.unreadable = errno == EISDIR ? "it is a folder" : why;
        return refused;
    }
    refused.oversized = size > kCueSheetMaxBytes;
    std::string text(refused.oversized ? 0 : size_t(size), '\0');
    const bool read = !refused.oversized && plat_read_exact(fd, 0, text.data(), text.size());
    ::close(fd);
    if (!read) {
        if (!refused.oversized) refused.unreadable = "it came up short while reading";
        return refused;
    }
    return parse_cue_sheet_text(text, cue_path.parent_path());
}

// Tries the exact spelling first, then the same folder ignoring ASCII case in the last component
// only. When nothing matches, the path comes back as built, so the caller has to test that it
// exists.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& cue_folder,
                                                const std::string& name) {
    namespace fs = std::filesystem;
    std::string normalised = name;
    std::replace(normalised.begin(), normalised.end(), '\\', '/');
    const fs::path named(normalised);
    fs::path candidate;
    const bool network =
        normalised.size() >= 3 && normalised[0] == '/' && normalised[1] == '/' && normalised[2] != '/';
    // An absolute POSIX path has no root name and takes the other branch, yet comes out unchanged:
    // operator/ drops the left side when the right side is absolute.
    if (network || (named.has_root_name() && named.has_root_directory()))
        candidate = named;
    else
        candidate = cue_folder / named;
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;
    // Sheets written on case-insensitive file systems often disagree with the name on disk.
    const fs::path folder = candidate.parent_path();
    const std::string wanted = upper_ascii(candidate.filename().string());
    if (folder.empty() || !fs::is_directory(folder, ec)) return candidate;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry.size() == wanted.size() && upper_ascii(entry) == wanted) return it->path();
    }
    return candidate;
}

// `extension` includes its dot. A file named just ".cue" has no extension by std::filesystem rules
// and gives false.
bool path_has_extension_ci(const std::filesystem::path& path, const char* extension) {
    const std::filesystem::path ext = path.extension();
    if (ext.empty()) return false;
    return upper_ascii(ext.string()) == upper_ascii(extension);
}

bool path_is_regular_file(const std::filesystem::path& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace QuelvaronV4
