// Shared by the config tests: temp folders, file writing, generated PS-X EXE
// images and the text of a thrown error.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/psx_exe.h"
#include "config/runtime_reader.h"
#include "config/toml_access.h"
#include "platform/temp_dir.h"

namespace config_test {

// The fixed text for "nothing was thrown" lets one EXPECT_EQ cover both a missing and a wrong
// error. Exceptions not derived from std::exception pass through.
template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// Binary mode keeps "\r\n" and "\n" exactly as the test wrote them. The temporary stream closes at
// the end of the statement, so the text is written out before the caller goes on.
inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// `size` is both the value written to the header and the number of program bytes; `trailing` adds
// bytes that the header does not mention.
struct ExeSpec {
    uint32_t load = 0x80010000;
    uint32_t entry = 0x80010000;
    uint32_t size = 0x800;
    uint32_t stack = 0;
    uint32_t trailing = 0;  // bytes beyond the declared program
};

inline std::vector<uint8_t> make_exe(const ExeSpec& spec) {
    Quelvaron::PS1ExeHeader h;
    std::memcpy(h.bytes.data(), "PS-X EXE", 8);
    h.set_word(Quelvaron::kExeEntryOffset, spec.entry);
    h.set_word(Quelvaron::kExeLoadOffset, spec.load);
    h.set_word(Quelvaron::kExeSizeOffset, spec.size);
    h.set_word(Quelvaron::kExeStackOffset, spec.stack);
    std::vector<uint8_t> bytes(h.bytes.begin(), h.bytes.end());
    // With size 0x800 and trailing 0x10, 0x810 filler bytes follow the header while its size word
    // still says 0x800.
    bytes.resize(bytes.size() + spec.size + spec.trailing, 0x11);
    return bytes;
}

inline QuelvaronV4::RuntimeConfig runtime_of(const std::string& text) {
    return QuelvaronV4::parse_runtime_block(QuelvaronV4::toml_parse_text(text, "game.toml"), "/project");
}

inline std::string runtime_error_of(const std::string& text) {
    return error_of([&] { runtime_of(text); });
}

// A [game] with every header value given and the required [recompiler] key.
inline const char* const kMinimalGame =
    "[game]\nname = \"Test\"\nexe = \"GAME.EXE\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
    "text_size = \"1000\"\nstack_base = \"801FFFF0\"\n";
// Leaves [recompiler] as the open table, so keys appended directly after it belong to [recompiler]
// until another header follows.
inline const char* const kMinimalRecompiler = "[recompiler]\nseeds = \"seeds.txt\"\n";

// kMinimalGame and kMinimalRecompiler followed by `tables`.
inline std::string minimal_with(const std::string& tables) {
    std::string text = kMinimalGame;
    text += kMinimalRecompiler;
    return text + tables;
}

// A project folder holding one game.toml.
class GameDir {
  public:
    bool ok() const { return dir_.ok(); }
    std::string path() const { return dir_.file("game.toml"); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string& root() const { return dir_.path(); }

    // Replaces game.toml on every call, while other files in the folder, such as a GAME.EXE, stay
    // for the next load.
    QuelvaronV4::GameConfig load(const std::string& text) const {
        write_file(path(), text);
        return QuelvaronV4::load_game_config(path());
    }
    std::string error(const std::string& text) const {
        return error_of([&] { load(text); });
    }

  private:
    TempDir dir_;
};

}  // namespace config_test
