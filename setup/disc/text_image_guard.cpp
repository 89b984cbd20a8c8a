/*
 * Finds the bytes of the boot program's text and registers them under the text's physical address.
 * A local executable is tried first; if it yields nothing, the disc is read and the boot file is
 * looked up there, by the local file's name and then by what SYSTEM.CNF names. Both routes cut off
 * the header and refuse a file with nothing after it, so an empty text is never registered. The
 * first route that succeeds ends the search; when both fail, a warning is printed and nothing is
 * registered.
 */
#include "setup/disc/text_image_guard.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/plat_file.h"
#include "runtime/devices/disc/disc_image.h"
#include "runtime/devices/disc/disc_session.h"
#include "runtime/machine/dirty_ram.h"

namespace {

constexpr uint32_t kExeHeaderBytes = 2048;
// Drops the top three address bits, so the cached and uncached views of one RAM byte agree:
// 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr uint64_t kLocalTextMaxBytes = 8 * 1024 * 1024;  // the RAM backing: no program text is larger
constexpr size_t kSystemCnfRead = 2047;
// Counted before folders are cut off, so a long folder path uses up part of the limit.
constexpr size_t kBootNameLimit = 65;

bool boot_name_end(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Text that ends in a separator gives an empty name, which the callers test for.
std::string after_last_separator(const std::string& text) {
    const size_t sep = text.find_last_of("/\\");
    return sep == std::string::npos ? text : text.substr(sep + 1);
}

void register_text(uint32_t text_address, const std::vector<uint8_t>& text) {
    dirty_ram_register_text_image(text_address & kPhysicalMask, text.data(), uint32_t(text.size()));
}

bool arm_from_local(const std::string& path, uint32_t text_address) {
    if (path.empty()) return false;
    // A program's text fits the RAM it is loaded into; a FIFO is never waited on.
    std::string file;
    if (!plat_read_regular_file(path, kExeHeaderBytes + kLocalTextMaxBytes, &file, nullptr) ||
        file.size() <= kExeHeaderBytes)
        return false;
    const std::vector<uint8_t> text(file.begin() + kExeHeaderBytes, file.end());
    register_text(text_address, text);
    std::printf("quelvaron: text image guard armed (0x%08X..0x%08X, local EXE)\n", text_address,
                uint32_t(text_address + uint32_t(text.size())));
    return true;
}

// The file SYSTEM.CNF boots: after the first "cdrom:" (any letter case), without leading
// separators, folders or the ";1" version.
std::string boot_name_from_cnf(PS1::ISOReader& reader) {
    std::vector<char> cnf(kSystemCnfRead + 1, '\0');
    const uint64_t got =
        reader.ReadFile("SYSTEM.CNF", reinterpret_cast<uint8_t*>(cnf.data()), kSystemCnfRead);
    if (got == 0) return {};
    static constexpr char kDevice[] = "cdrom:";
    // Built from the count actually read, so the zero padding of the buffer is not searched.
    const std::string text(cnf.data(), size_t(got));
    size_t at = std::string::npos;
    for (size_t i = 0; i + 6 <= text.size() && at == std::string::npos; ++i) {
        size_t k = 0;
        while (k < 6 && lower(text[i + k]) == kDevice[k]) ++k;
        if (k == 6) at = i + 6;
    }
    if (at == std::string::npos) return {};
    while (at < text.size() && (text[at] == '\\' || text[at] == '/')) ++at;
    std::string name;
    // For "cdrom:\GAME\MAIN.EXE;1" this collects "GAME\MAIN.EXE" and stops at the semicolon; the
    // last step then leaves "MAIN.EXE".
    while (at < text.size() && !boot_name_end(text[at]) && name.size() < kBootNameLimit)
        name.push_back(text[at++]);
    return after_last_separator(name);
}

// The local file's name counts even when that file could not be read, as long as the disc holds a
// file of that name. Empty means neither source named a file that is on the disc.
std::string boot_name_on_disc(PS1::ISOReader& reader, const std::string& local_exe) {
    PS1::ISOFileEntry entry;
    if (!local_exe.empty()) {
        const std::string name = after_last_separator(local_exe);
        if (!name.empty() && reader.FindFile(name, &entry)) return name;
    }
    const std::string name = boot_name_from_cnf(reader);
    if (!name.empty() && reader.FindFile(name, &entry)) return name;
    return {};
}

bool arm_from_disc(const std::string& disc_image, const std::string& local_exe, uint32_t text_address) {
    if (disc_image.empty()) return false;
    // Must outlive every use of the pointer below, which may refer to it when the session has no
    // reader to lend.
    PS1::ISOReader own;
    PS1::ISOReader* open = QuelvaronV4::disc_session_reader_or_open(disc_image, own);
    if (!open) return false;
    PS1::ISOReader& reader = *open;
    const std::string name = boot_name_on_disc(reader, local_exe);
    PS1::ISOFileEntry entry;
    // The directory's size is the disc's word: nothing larger than a program
    // can be is allocated for it.
    if (name.empty() || !reader.FindFile(name, &entry) || entry.size <= kExeHeaderBytes ||
        entry.size > kExeHeaderBytes + kLocalTextMaxBytes)
        return false;
    std::vector<uint8_t> file(entry.size);
    const uint64_t got = reader.ReadFile(name, file.data(), file.size());
    if (got <= kExeHeaderBytes) return false;
    // A short read is accepted: the text ends at the last byte received, not at the size the
    // directory gave.
    const std::vector<uint8_t> text(file.begin() + kExeHeaderBytes, file.begin() + std::ptrdiff_t(got));
    register_text(text_address, text);
    std::printf("quelvaron: text image guard armed (0x%08X..0x%08X, disc %s)\n", text_address,
                uint32_t(text_address + uint32_t(text.size())), name.c_str());
    return true;
}

}  // namespace

void arm_text_image_guard(const std::string& local_exe, uint32_t text_address,
                          const std::string& disc_image) {
    if (arm_from_local(local_exe, text_address)) return;
    if (arm_from_disc(disc_image, local_exe, text_address)) return;
    std::printf(
        "quelvaron: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text "
        "dispatch "
        "will be conservative\n");
}
