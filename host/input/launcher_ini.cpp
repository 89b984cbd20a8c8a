/*
 * Sets a single key by reading the whole file into lines, changing or adding one of them and
 * writing everything back. Within the section, a live line for the key is replaced first, then a
 * commented-out one, and only then is a new line inserted.
 */
#include "host/input/launcher_ini.h"

#include <string>
#include <string_view>
#include <vector>

#include "host/input/binding_file.h"

namespace bf = psx::binding_file;

namespace {

constexpr const char* kBlank = " \t";

bool is_header(std::string_view line) {
    line = bf::trim_left(line, kBlank);
    return !line.empty() && line.front() == '[';
}

// Only for lines that is_header accepted: dropping the first character relies on the bracket being
// there.
std::string_view header_name(std::string_view line) {
    line = bf::trim_left(line, kBlank).substr(1);
    return line.substr(0, line.find(']'));
}

// After the key: optional blanks and "=".
bool key_then_equals(std::string_view text, std::string_view key) {
    // A matching start is not enough. For the key "Turbo", the line "TurboToggle = F9" leaves
    // "Toggle = F9", which does not begin with "=", so it is left alone.
    if (!bf::istarts_with(text, key)) return false;
    text = bf::trim_left(text.substr(key.size()), kBlank);
    return !text.empty() && text.front() == '=';
}

bool is_live_key(std::string_view line, std::string_view key) {
    line = bf::trim_left(line, kBlank);
    return (line.empty() || line.front() != '#') && key_then_equals(line, key);
}

bool is_commented_key(std::string_view line, std::string_view key) {
    line = bf::trim_left(line, kBlank);
    if (line.empty() || line.front() != '#') return false;
    return key_then_equals(bf::trim_left(line.substr(1), kBlank), key);
}

void set_key(std::vector<std::string>* lines, const std::string& header, std::string_view section,
             std::string_view key, const std::string& entry) {
    size_t head = lines->size();
    for (size_t i = 0; i < lines->size(); ++i) {
        if (is_header((*lines)[i]) && bf::iequals(header_name((*lines)[i]), section)) {
            head = i;
            break;
        }
    }
    // No such section yet: it goes at the end of the file, set off by a blank line unless the last
    // line is already empty.
    if (head == lines->size()) {
        if (!lines->empty() && !lines->back().empty()) lines->emplace_back();
        lines->push_back(header);
        lines->push_back(entry);
        return;
    }
    size_t end = head + 1;
    while (end < lines->size() && !is_header((*lines)[end])) ++end;
    // Two full passes, so a live line wins even when a commented one stands above it.
    for (auto match : {is_live_key, is_commented_key}) {
        for (size_t i = head + 1; i < end; ++i) {
            if (match((*lines)[i], key)) {
                (*lines)[i] = entry;
                return;
            }
        }
    }
    // After the section's last non-empty line: blank lines that close the
    // section stay after the new key.
    size_t at = end;
    while (at > head + 1 && (*lines)[at - 1].empty()) --at;
    // With "[KeyMap]", "Pause = P", an empty line and "[Other]", `end` is 3 and `at` steps back to
    // 2, so the entry lands right below "Pause = P".
    lines->insert(lines->begin() + static_cast<std::ptrdiff_t>(at), entry);
}

}  // namespace

extern "C" {

void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !*path || !section || !key) return;
    const std::string entry = (std::string(key) + " = " + (value ? value : "")).substr(0, 767);
    const std::string header = ("[" + std::string(section) + "]").substr(0, 95);
    std::string text;
    if (bf::read_whole(path, &text) == bf::ReadStatus::kUnreadable) return;
    std::vector<std::string> lines = bf::split_lines(text);
    if (lines.empty()) {
        lines = {header, entry};
    } else {
        set_key(&lines, header, section, key, entry);
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    bf::write_whole(path, out);
}

}  // extern "C"
