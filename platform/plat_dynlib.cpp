/*
 * Loads shared libraries through the dynamic loader, and separately lists a library's exported
 * functions by parsing its ELF file without running any of it. The listing opens the file, reads
 * the section table, then follows the dynamic symbol table to its string table and filters the
 * names. Every offset and length taken from the file passes one range check before it is read, and
 * sizes are bounded before memory is allocated for them. Parser steps return a status code and put
 * the path and reason in the optional err string.
 */
#include "platform/plat_dynlib.h"
#include "platform/plat_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

void set_error(std::string* err, std::string text) {
    if (err) *err = std::move(text);
}

// dlerror hands out its message once and may reuse the buffer, so the text is copied at once. The
// fallback covers the case where no message is pending.
std::string take_dlerror(const char* fallback) {
    const char* e = dlerror();
    return e ? std::string(e) : std::string(fallback);
}

// Closes the descriptor on every return path of the parser.
struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0) close(fd);
    }
};

// Borrows the descriptor; size is the length measured once after opening, and all range checks use
// it.
struct ElfFile {
    int fd;
    uint64_t size;
};

// Written so that no offset/length pair from the file can overflow.
bool in_file(const ElfFile& f, uint64_t off, uint64_t len) {
    // With size 100, offset 90 and length 20, the test is 20 <= 10 and fails. Adding off + len
    // instead could wrap around to a small number; the subtraction cannot, because off <= size was
    // tested first.
    return off <= f.size && len <= f.size - off;
}

// Fills out completely or returns false, in which case out may be partly written. A length of 0
// inside the file succeeds without reading.
bool read_exact(const ElfFile& f, uint64_t off, void* out, uint64_t len) {
    if (!in_file(f, off, len)) return false;
    auto* p = static_cast<char*>(out);
    while (len > 0) {
        ssize_t n = pread(f.fd, p, len, static_cast<off_t>(off));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // the file shrank under us
        p += n;
        off += static_cast<uint64_t>(n);
        len -= static_cast<uint64_t>(n);
    }
    return true;
}

// Returns the status it was given, so that an error path can report and return in one statement.
int32_t fail(std::string* err, int32_t status, const std::string& path, const char* why) {
    set_error(err, path + ": " + why);
    return status;
}

// The fields are later used straight from memory as Elf64 structures, which fits only 64-bit files
// in little-endian order.
bool header_is_supported(const Elf64_Ehdr& eh) {
    return std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64 &&
           eh.e_ident[EI_DATA] == ELFDATA2LSB;
}

// An undefined section index marks a symbol the library imports, not one it provides. Hidden and
// internal symbols cannot be reached from outside even when their binding is global.
bool exported_function(const Elf64_Sym& s) {
    const unsigned bind = ELF64_ST_BIND(s.st_info);
    const unsigned vis = ELF64_ST_VISIBILITY(s.st_other);
    return s.st_shndx != SHN_UNDEF && ELF64_ST_TYPE(s.st_info) == STT_FUNC &&
           (bind == STB_GLOBAL || bind == STB_WEAK) && vis != STV_HIDDEN && vis != STV_INTERNAL;
}

int32_t read_sections(const ElfFile& f, const std::string& path, std::vector<Elf64_Shdr>* out,
                      std::string* err) {
    Elf64_Ehdr eh{};
    if (!read_exact(f, 0, &eh, sizeof eh))
        return fail(err, PLAT_DYNLIB_ERR_FORMAT, path, "too short for an ELF header");
    if (!header_is_supported(eh))
        return fail(err, PLAT_DYNLIB_ERR_FORMAT, path, "not a 64-bit little-endian ELF file");
    // A section table offset of 0 means the file has no such table; that is reported as missing
    // exports, not as damage.
    if (eh.e_shoff == 0)
        return fail(err, PLAT_DYNLIB_ERR_NO_EXPORTS, path, "no export dir (no section table)");
    if (eh.e_shentsize != sizeof(Elf64_Shdr))
        return fail(err, PLAT_DYNLIB_ERR_FORMAT, path, "bad section header size");

    // The header's count has only 16 bits, so 0 can mean that the number did not fit.
    uint64_t count = eh.e_shnum;
    if (count == 0) {
        // More than 0xff00 sections: the real count lives in section 0.
        Elf64_Shdr first{};
        if (!read_exact(f, eh.e_shoff, &first, sizeof first))
            return fail(err, PLAT_DYNLIB_ERR_FORMAT, path, "section table outside the file");
        count = first.sh_size;
    }
    // Bounds the allocation below by what the file could hold: with 64-byte headers, a 6400-byte
    // file allows at most 100. It also keeps count * sizeof from overflowing.
    if (count == 0 || count > f.size / sizeof(Elf64_Shdr))
        return fail(err, PLAT_DYNLIB_ERR_FORMAT, path, "bad section count");
    out->resize(count);
    if (!read_exact(f, eh.e_shoff, out->data(), count * sizeof(Elf64_Shdr)))
        return fail(err, PLAT_DYNLIB_ERR_FORMAT, path, "section table outside the file");
    return PLAT_DYNLIB_OK;
}

// Expects the table from read_sections. On an error part way through, names may hold some entries;
// the caller clears them.
int32_t collect_exports(const ElfFile& f, const std::string& path, const std::vector<Elf64_Shdr>& sections,
                        const std::string& prefix, std::vector<std::string>* names, std::string* err) {
    auto dynsym = std::find_if(sections.begin(), sections.end(),
                               [](const Elf64_Shdr& s) { return s.sh_type == SHT_DYNSYM; });
    if (dynsym == sections.end())
        return fail(err, PLAT_DYNLIB_ERR_NO_EXPORTS, path, "no export dir (.dynsym)");
    if (dynsym->sh_entsize != sizeof(Elf64_Sym) || dynsym->sh_size % sizeof(Elf64_Sym) != 0)
        return fail(err, PLAT_DYNLIB_ERR_FORMAT, path, "bad .dynsym entry size");
    // sh_link is an index taken from the file, so it is checked against the table before it is
    // used.
    if (dynsym->sh_link >= sections.size() || sections[dynsym->sh_link].sh_type != SHT_STRTAB)
        return fail(err, PLAT_DYNLIB_ERR_FORMAT, path, ".dynsym does not link to a string table");
    const Elf64_Shdr& strsec = sections[dynsym->sh_link];

    // A table that lies outside the file gets an empty buffer instead of one of its claimed size;
    // read_exact then refuses the same range, so nothing is written to it.
    std::vector<Elf64_Sym> syms(
        in_file(f, dynsym->sh_offset, dynsym->sh_size) ? dynsym->sh_size / sizeof(Elf64_Sym) : 0);
    std::string strtab(in_file(f, strsec.sh_offset, strsec.sh_size) ? strsec.sh_size : 0, '\0');
    if (!read_exact(f, dynsym->sh_offset, syms.data(), dynsym->sh_size) ||
        !read_exact(f, strsec.sh_offset, strtab.data(), strsec.sh_size))
        return fail(err, PLAT_DYNLIB_ERR_FORMAT, path, "symbol or string table outside the file");

    names->clear();
    for (const Elf64_Sym& s : syms) {
        if (!exported_function(s)) continue;
        // Both name checks come after the export filter, so a bad name offset on a skipped symbol
        // does not fail the file.
        if (s.st_name >= strtab.size())
            return fail(err, PLAT_DYNLIB_ERR_FORMAT, path, "symbol name outside the string table");
        const size_t end = strtab.find('\0', s.st_name);
        if (end == std::string::npos)
            return fail(err, PLAT_DYNLIB_ERR_FORMAT, path, "unterminated symbol name");
        // The length test keeps the comparison inside this name: for "ab" and prefix "abc" it
        // would otherwise run over the terminator into the next string.
        if (end - s.st_name < prefix.size() || strtab.compare(s.st_name, prefix.size(), prefix) != 0)
            continue;
        names->emplace_back(strtab, s.st_name, end - s.st_name);
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(names->begin(), names->end());
    names->erase(std::unique(names->begin(), names->end()), names->end());
    return PLAT_DYNLIB_OK;
}

}  // namespace

plat_dynlib* plat_dynlib_open(const std::string& path, std::string* err) {
    // The loader's own open blocks on a FIFO: a path is first opened without
    // blocking and must be a regular file.
    if (path.find('/') != std::string::npos) {
        // A path without a slash skips this check, because dlopen looks such a name up in its own
        // search path.
        std::string why;
        const int fd = plat_open_regular(path, O_RDONLY, 0, &why);
        if (fd < 0) {
            set_error(err, "dlopen failed: " + path + ": " + why);
            return nullptr;
        }
        close(fd);
    }
    // Clears any message left by an earlier call.
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        set_error(err, take_dlerror("dlopen failed"));
        return nullptr;
    }
    // plat_dynlib is never defined here: the pointer is the loader's handle under another type,
    // and goes back unchanged to dlsym and dlclose.
    return static_cast<plat_dynlib*>(handle);
}

void* plat_dynlib_symbol(plat_dynlib* lib, const char* name, std::string* err) {
    // Null can be a symbol's real value, so dlsym's result alone does not show failure. The old
    // message is cleared first, and one present afterwards belongs to this lookup.
    dlerror();
    void* sym = dlsym(lib, name);
    if (const char* e = dlerror()) {
        set_error(err, e);
        return nullptr;
    }
    // An unresolved weak symbol comes back as null without an error; callers
    // want something they can call.
    if (!sym) set_error(err, std::string(name) + ": resolves to null");
    return sym;
}

void plat_dynlib_close(plat_dynlib* lib) {
    if (lib) dlclose(lib);
}

int32_t plat_dynlib_list_exports(const std::string& path, const std::string& prefix,
                                 std::vector<std::string>* names, std::string* err) {
    names->clear();
    std::string why;
    // The guard owns the descriptor from here on, including when the open failed and it holds a
    // negative number.
    FdGuard guard{plat_open_regular(path, O_RDONLY, 0, &why)};
    if (guard.fd < 0) return fail(err, PLAT_DYNLIB_ERR_IO, path, why.c_str());
    struct stat st {};
    if (fstat(guard.fd, &st) != 0) return fail(err, PLAT_DYNLIB_ERR_IO, path, std::strerror(errno));

    const ElfFile f{guard.fd, static_cast<uint64_t>(st.st_size)};
    std::vector<Elf64_Shdr> sections;
    int32_t status = read_sections(f, path, &sections, err);
    if (status != PLAT_DYNLIB_OK) return status;
    status = collect_exports(f, path, sections, prefix, names, err);
    // Callers get either the complete list or an empty one, never a partial list.
    if (status != PLAT_DYNLIB_OK) names->clear();
    return status;
}
