/*
 * Sets one boolean in the [controller] table by editing the lines of the text instead of writing
 * out a parsed document. The text is read and split, the table is located, and its key is replaced
 * or inserted; without a table, one is appended to the text. The result goes out in a single
 * atomic write, which is skipped when the value is already right.
 */
#include "config/game_toml_rewrite.h"

#include <cerrno>
#include <string>
#include <vector>

#include "config/toml_access.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

size_t first_content(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    return i;
}

bool blank_line(const std::string& line) {
    return first_content(line) == line.size();
}

bool header_line(const std::string& line) {
    const size_t i = first_content(line);
    return i < line.size() && line[i] == '[';
}

// Only the plain spelling counts: no spaces inside the brackets, no
// array-of-tables, no dotted name.
bool controller_header(const std::string& line) {
    if (!header_line(line)) return false;
    // Taking the first bracket pair lets an indented header or one followed by a comment still
    // match.
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    return close != std::string::npos && close > open &&
           line.compare(open + 1, close - open - 1, "controller") == 0;
}

// The text after the key when the line assigns `key` ("key =" or "key="),
// else npos.
size_t assignment_value(const std::string& line, const std::string& key) {
    const std::string rest = line.substr(first_content(line));
    // A match here may be just a prefix. For key "multitap" the line "multitap_analog = true"
    // passes, but what follows is "_analog", so both tests below fail and npos is returned.
    if (rest.compare(0, key.size(), key) != 0) return std::string::npos;
    const size_t after = key.size();
    // The offset counts from the start of the full line, indentation included: for "  key = true"
    // it is 2 + 3 + 2 = 7, just past the equals sign.
    if (rest.compare(after, 2, " =") == 0) return first_content(line) + after + 2;
    if (rest.compare(after, 1, "=") == 0) return first_content(line) + after + 1;
    return std::string::npos;
}

std::string trimmed(const std::string& text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && is_blank(text[b])) ++b;
    while (e > b && is_blank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// Missing file: empty text. A file that is there but cannot be read is an
// error: rewriting it from nothing would replace the title's configuration.
bool read_text(const fs::path& path, std::string* text) {
    if (plat_read_regular_file(path.string(), kTomlFileMaxBytes, text, nullptr)) return true;
    // Depends on errno as the failed read left it, so nothing may be called in between.
    return errno == ENOENT;
}

// A final newline does not produce an extra empty line: "a\nb\n" and "a\nb" both give two entries.
// The caller looks at the original text to tell them apart.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Without this a trailing '\r' would stay attached to the value and "true\r" would not
        // equal "true".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

bool upsert_game_toml_controller_bool(const fs::path& path, const char* key, bool value) {
    if (key == nullptr || *key == '\0') return false;
    std::string text;
    if (!read_text(path, &text)) return false;
    const std::string name(key);
    const std::string word = value ? "true" : "false";
    const std::string new_line = name + " = " + word;

    std::vector<std::string> lines = split_lines(text);
    // lines.size() stands for no table found.
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (controller_header(lines[i])) {
            header = i;
            break;
        }
    }

    std::string out;
    if (header == lines.size()) {
        out = text;
        // Ends an unterminated last line first, or the new header would be joined to it.
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += "\n[controller]\n" + new_line + "\n";
    } else {
        // One past the table's last line: the next header or the end of the file.
        size_t end = header + 1;
        while (end < lines.size() && !header_line(lines[end])) ++end;
        bool replaced = false;
        for (size_t i = header + 1; i < end; ++i) {
            const size_t c = first_content(lines[i]);
            if (c == lines[i].size() || lines[i][c] == '#') continue;
            const size_t at = assignment_value(lines[i], name);
            if (at == std::string::npos) continue;
            std::string current = lines[i].substr(at);
            // Cuts a trailing comment: " true # note" becomes "true". With no '#', find returns
            // npos and substr keeps the whole text.
            current = trimmed(current.substr(0, current.find('#')));
            // Already so: leave the file, its comments and line ends alone.
            if (current == word) return true;
            // The whole line is replaced, including its indentation and any comment after the
            // value.
            lines[i] = new_line;
            replaced = true;
            break;
        }
        if (!replaced) {
            // Steps back over trailing blank lines so that the new key joins the table's content
            // and the gap before the next header is kept. With the header at 0, a key at 1, a
            // blank at 2 and the next header at 3, the key goes in at 2.
            size_t last = end;
            while (last > header + 1 && blank_line(lines[last - 1])) --last;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last), new_line);
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) out += '\n';
            out += lines[i];
        }
        // Joining puts newlines only between lines, so the final one is added back if the original
        // had it.
        if (!text.empty() && text.back() == '\n') out += '\n';
    }
    return psx::atomic_write_file(path, out, nullptr);
}

}  // namespace QuelvaronV4
