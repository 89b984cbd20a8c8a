/*
 * Tests listing a library's function exports by name prefix, and loading a library to call one of
 * them. The fixture library stands for real linker output, while make_small_elf builds a tiny
 * image whose fields can be damaged one at a time. The scan takes a path, so each altered image is
 * written to a temporary folder first. Results are checked both ways: the right status, and a name
 * list that is sorted on success and empty on failure.
 */
#include "platform/plat_dynlib.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/plat_constants.h"
#include "support/test_paths.h"
#include "temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fixture defines func_80010010 as weak, and it still belongs here: a weak definition is an
// export like a strong one, while a weak undefined symbol is not.
const std::vector<std::string> kFixtureExports = {"func_80010000", "func_80010010"};

// Callers write images of different lengths to one path, so the old content must be cut off first.
// The stream closes on return, and the path can then be scanned.
bool write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// An unreadable file gives an empty result, so the caller has to check the size.
Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PlatDynlib, FindsExactlyThePrefixedFunctionsOfARealLibrarySorted) {
    std::vector<std::string> names;
    std::string err;
    ASSERT_EQ(plat_dynlib_list_exports(test_paths::plat_dynlib_fixture, "func_", &names, &err),
              PLAT_DYNLIB_OK)
        << err;
    // Not the weak import, the data object or the static helper.
    EXPECT_EQ(names, kFixtureExports);

    // The same vector is passed again without being cleared, so this also shows that a scan
    // replaces the old names instead of adding to them.
    ASSERT_EQ(plat_dynlib_list_exports(test_paths::plat_dynlib_fixture, "func_8001001", &names, &err),
              PLAT_DYNLIB_OK)
        << err;
    EXPECT_EQ(names, std::vector<std::string>{"func_80010010"});
    // A prefix that matches nothing is a success with an empty list. PLAT_DYNLIB_ERR_NO_EXPORTS is
    // for a file that has no dynamic symbol table to search.
    ASSERT_EQ(plat_dynlib_list_exports(test_paths::plat_dynlib_fixture, "nothing_", &names, &err),
              PLAT_DYNLIB_OK)
        << err;
    EXPECT_TRUE(names.empty());
}

TEST(PlatDynlib, LoadsTheLibraryAndCallsAnExport) {
    const std::string path = test_paths::plat_dynlib_fixture;
    EXPECT_EQ(path.substr(path.size() - std::strlen(PLAT_LIB_SUFFIX)), PLAT_LIB_SUFFIX);

    std::string err;
    plat_dynlib* lib = plat_dynlib_open(path, &err);
    ASSERT_NE(lib, nullptr) << err;
    // The cast has to match the C signature in the fixture, int with no parameters, as nothing
    // checks it at run time.
    auto fn = reinterpret_cast<int (*)(void)>(plat_dynlib_symbol(lib, "func_80010000", &err));
    ASSERT_NE(fn, nullptr) << err;
    // 0x1234 is the fixture's fallback: no library provides func_imported_elsewhere, so its weak
    // reference is null and is not called.
    EXPECT_EQ(fn(), 0x1234);

    err.clear();
    EXPECT_EQ(plat_dynlib_symbol(lib, "func_80019999", &err), nullptr);
    EXPECT_NE(err.find("func_80019999"), std::string::npos) << err;
    err.clear();
    // This name does appear in the library's symbol table, but only as an undefined reference, so
    // the lookup must fail and say why.
    EXPECT_EQ(plat_dynlib_symbol(lib, "func_imported_elsewhere", &err), nullptr);
    EXPECT_FALSE(err.empty());
    // Closing comes last because fn points into the loaded library and must not be called
    // afterwards.
    plat_dynlib_close(lib);
}

TEST(PlatDynlib, OpenReportsTheLoaderMessage) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string fake = dir.file("libfake.so");
    // The file exists but is not a library, which takes a different failure path from the missing
    // file below. Both messages must name the file.
    ASSERT_TRUE(write_bytes(fake, Bytes{'n', 'o', 'p', 'e'}));
    std::string err;
    EXPECT_EQ(plat_dynlib_open(fake, &err), nullptr);
    EXPECT_NE(err.find("libfake.so"), std::string::npos) << err;
    EXPECT_EQ(plat_dynlib_open(dir.file("missing.so"), &err), nullptr);
    EXPECT_NE(err.find("missing.so"), std::string::npos) << err;
}

// A minimal ELF holding only what the export scan reads: header, .dynsym,
// .dynstr and a section table, with symbols covering each filter rule.
struct SmallElf {
    // The accessors compute their address from this buffer at each call, so a reference from them
    // is good only until the buffer is resized or replaced.
    Bytes bytes;
    // Offsets as built. They are kept apart from the ELF header, so a damage function can spoil
    // e_shoff or sh_offset and the accessors still find the real tables.
    size_t shdr_off = 0;
    size_t sym_off = 0;
    size_t str_off = 0;
    size_t str_size = 0;

    Elf64_Ehdr& ehdr() { return *reinterpret_cast<Elf64_Ehdr*>(bytes.data()); }
    Elf64_Shdr& shdr(size_t i) { return reinterpret_cast<Elf64_Shdr*>(bytes.data() + shdr_off)[i]; }
    // Index 0 is the null symbol, so sym(1) is func_b, the first entry of symbol_defs.
    Elf64_Sym& sym(size_t i) { return reinterpret_cast<Elf64_Sym*>(bytes.data() + sym_off)[i]; }
};

// Builds the two tables first, because their sizes fix where everything after them goes. The
// strings take 52 bytes from offset 64 and end at 116, the symbols start at 120, and 7 symbols of
// 24 bytes put the section table at 288. Three section headers of 64 bytes bring the image to 480
// bytes.
SmallElf make_small_elf() {
    struct SymbolDef {
        const char* name;
        unsigned type;
        unsigned bind;
        uint16_t shndx;
    };
    // Only the first two may be listed, and they stand in reverse order so that sorting is tested.
    // Each of the others breaks one rule: undefined, not a function, local, or without the prefix.
    // Section index 7 does not exist in this image; it only has to differ from SHN_UNDEF.
    const SymbolDef symbol_defs[] = {
        {"func_b", STT_FUNC, STB_GLOBAL, 7},
        {"func_a", STT_FUNC, STB_WEAK, 7},
        {"func_undef", STT_FUNC, STB_GLOBAL, SHN_UNDEF},
        {"func_obj", STT_OBJECT, STB_GLOBAL, 7},
        {"func_local", STT_FUNC, STB_LOCAL, 7},
        {"other", STT_FUNC, STB_GLOBAL, 7},
    };
    // ELF string tables begin with a zero byte, so that name offset 0 means no name.
    std::string strtab(1, '\0');
    std::vector<Elf64_Sym> syms(1);  // index 0 is the null symbol
    for (const SymbolDef& s : symbol_defs) {
        Elf64_Sym sym{};
        // The offset is taken before the name is appended, so it points at the name's first
        // character.
        sym.st_name = static_cast<uint32_t>(strtab.size());
        sym.st_info = static_cast<unsigned char>(ELF64_ST_INFO(s.bind, s.type));
        sym.st_shndx = s.shndx;
        syms.push_back(sym);
        strtab += s.name;
        strtab += '\0';
    }

    SmallElf e;
    e.str_off = sizeof(Elf64_Ehdr);
    e.str_size = strtab.size();
    // Rounds up to a multiple of 8, since sym() reads the entries in place as structs with 64-bit
    // fields: 116 becomes 120.
    e.sym_off = (e.str_off + e.str_size + 7) & ~size_t{7};
    e.shdr_off = e.sym_off + syms.size() * sizeof(Elf64_Sym);
    // The new bytes are zero, which leaves section 0 as the null section and every header field
    // not set below at 0. Nothing resizes the buffer after this, so the references taken below
    // stay good.
    e.bytes.resize(e.shdr_off + 3 * sizeof(Elf64_Shdr));

    Elf64_Ehdr& eh = e.ehdr();
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_DYN;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof(Elf64_Ehdr);
    eh.e_shoff = e.shdr_off;
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = 3;

    std::memcpy(e.bytes.data() + e.str_off, strtab.data(), strtab.size());
    std::memcpy(e.bytes.data() + e.sym_off, syms.data(), syms.size() * sizeof(Elf64_Sym));
    Elf64_Shdr& dynsym = e.shdr(1);
    // Neither section gets a name, so the scan has to find the symbol table by its type.
    dynsym.sh_type = SHT_DYNSYM;
    dynsym.sh_offset = e.sym_off;
    dynsym.sh_size = syms.size() * sizeof(Elf64_Sym);
    dynsym.sh_entsize = sizeof(Elf64_Sym);
    // Index of the section that holds the symbol names, set up as shdr(2) below.
    dynsym.sh_link = 2;
    Elf64_Shdr& dynstr = e.shdr(2);
    dynstr.sh_type = SHT_STRTAB;
    dynstr.sh_offset = e.str_off;
    dynstr.sh_size = e.str_size;
    return e;
}

// One way to spoil the image, with the status the scan must then return.
struct ScanCase {
    const char* name;
    std::function<void(SmallElf&)> damage;
    int32_t expected;
};

TEST(PlatDynlib, ScanOfDamagedFilesFailsWithTheRightKind) {
    // The two wrap cases pick values whose end, offset plus size, overflows to a small number that
    // looks in range. Offset 2^64 - 9 plus 192 bytes of section headers gives 183, and symbol
    // offset 120 plus size 2^64 - 16 gives 104, both below the file's 480 bytes. That symbol size
    // is also a multiple of 24, so a check for whole entries alone would let it through.
    const ScanCase cases[] = {
        {"intact", [](SmallElf&) {}, PLAT_DYNLIB_OK},
        {"section count in section 0",
         [](SmallElf& e) {
             // ELF stores a section count too large for e_shnum in the sh_size of section 0 and
             // leaves e_shnum at 0. This image uses that form for its 3 sections and must still be
             // accepted.
             e.ehdr().e_shnum = 0;
             e.shdr(0).sh_size = 3;
         },
         PLAT_DYNLIB_OK},
        {"empty file", [](SmallElf& e) { e.bytes.clear(); }, PLAT_DYNLIB_ERR_FORMAT},
        {"not ELF",
         [](SmallElf& e) {
             e.bytes.assign({'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
         },
         PLAT_DYNLIB_ERR_FORMAT},
        {"truncated header", [](SmallElf& e) { e.bytes.resize(40); }, PLAT_DYNLIB_ERR_FORMAT},
        {"32-bit", [](SmallElf& e) { e.ehdr().e_ident[EI_CLASS] = ELFCLASS32; }, PLAT_DYNLIB_ERR_FORMAT},
        {"big endian", [](SmallElf& e) { e.ehdr().e_ident[EI_DATA] = ELFDATA2MSB; }, PLAT_DYNLIB_ERR_FORMAT},
        {"section table past end", [](SmallElf& e) { e.ehdr().e_shoff = e.bytes.size(); },
         PLAT_DYNLIB_ERR_FORMAT},
        {"section table offset wraps", [](SmallElf& e) { e.ehdr().e_shoff = ~uint64_t{0} - 8; },
         PLAT_DYNLIB_ERR_FORMAT},
        {"section table cut short", [](SmallElf& e) { e.bytes.resize(e.bytes.size() - 1); },
         PLAT_DYNLIB_ERR_FORMAT},
        {"section count huge", [](SmallElf& e) { e.ehdr().e_shnum = 0xffff; }, PLAT_DYNLIB_ERR_FORMAT},
        {"section entry size", [](SmallElf& e) { e.ehdr().e_shentsize = 40; }, PLAT_DYNLIB_ERR_FORMAT},
        {"symbols past end", [](SmallElf& e) { e.shdr(1).sh_offset = e.bytes.size() - 8; },
         PLAT_DYNLIB_ERR_FORMAT},
        {"symbol size wraps", [](SmallElf& e) { e.shdr(1).sh_size = ~uint64_t{0} / 24 * 24; },
         PLAT_DYNLIB_ERR_FORMAT},
        {"symbol entry size", [](SmallElf& e) { e.shdr(1).sh_entsize = 16; }, PLAT_DYNLIB_ERR_FORMAT},
        {"string link out of range", [](SmallElf& e) { e.shdr(1).sh_link = 99; }, PLAT_DYNLIB_ERR_FORMAT},
        {"string link to itself", [](SmallElf& e) { e.shdr(1).sh_link = 1; }, PLAT_DYNLIB_ERR_FORMAT},
        {"strings past end", [](SmallElf& e) { e.shdr(2).sh_size = e.bytes.size(); }, PLAT_DYNLIB_ERR_FORMAT},
        {"name past strings", [](SmallElf& e) { e.sym(1).st_name = static_cast<uint32_t>(e.str_size); },
         PLAT_DYNLIB_ERR_FORMAT},
        // The last name ("other") runs into the end of the table.
        {"unterminated name", [](SmallElf& e) { e.bytes[e.str_off + e.str_size - 1] = 'x'; },
         PLAT_DYNLIB_ERR_FORMAT},
        {"no .dynsym", [](SmallElf& e) { e.shdr(1).sh_type = SHT_PROGBITS; }, PLAT_DYNLIB_ERR_NO_EXPORTS},
        {"no section table",
         [](SmallElf& e) {
             // With the offset at 0 as well there is no section table at all, unlike the case
             // above that keeps its offset and stores the count in section 0.
             e.ehdr().e_shoff = 0;
             e.ehdr().e_shnum = 0;
         },
         PLAT_DYNLIB_ERR_NO_EXPORTS},
    };

    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("lib.so");
    for (const ScanCase& c : cases) {
        // Each case starts from a fresh image, so damage does not add up.
        SmallElf elf = make_small_elf();
        c.damage(elf);
        ASSERT_TRUE(write_bytes(path, elf.bytes));
        // The old entry must be gone after the scan, on failure as well as on success.
        std::vector<std::string> names{"stale"};
        std::string err;
        EXPECT_EQ(plat_dynlib_list_exports(path, "func_", &names, &err), c.expected) << c.name << ": " << err;
        if (c.expected == PLAT_DYNLIB_OK) {
            EXPECT_EQ(names, (std::vector<std::string>{"func_a", "func_b"})) << c.name;
        } else {
            EXPECT_TRUE(names.empty()) << c.name;
            EXPECT_NE(err.find(path), std::string::npos) << c.name << ": " << err;
        }
    }

    std::vector<std::string> names;
    std::string err;
    // A path that cannot be read, a folder included, is an I/O error and must not be reported as a
    // bad format.
    EXPECT_EQ(plat_dynlib_list_exports(dir.file("absent.so"), "func_", &names, &err), PLAT_DYNLIB_ERR_IO);
    EXPECT_EQ(plat_dynlib_list_exports(dir.path(), "func_", &names, &err), PLAT_DYNLIB_ERR_IO);
}

TEST(PlatDynlib, EveryTruncationOfARealLibraryIsAnError) {
    // The section table sits at the end of a linked library, so any cut loses it.
    const Bytes whole = read_bytes(test_paths::plat_dynlib_fixture);
    // Also catches a fixture that could not be read, which would leave the loop below with nothing
    // to test.
    ASSERT_GT(whole.size(), sizeof(Elf64_Ehdr));
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("cut.so");
    // Each length up to 256 is tried, which covers every cut inside the 64-byte ELF header. After
    // that the step is 509, an odd number, so the cuts fall at changing alignments.
    for (size_t len = 0; len < whole.size(); len += (len < 256 ? 1 : 509)) {
        ASSERT_TRUE(
            write_bytes(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(len))));
        std::vector<std::string> names;
        std::string err;
        EXPECT_EQ(plat_dynlib_list_exports(path, "func_", &names, &err), PLAT_DYNLIB_ERR_FORMAT)
            << "length " << len;
    }
}

TEST(PlatDynlib, RandomlyCorruptedFilesNeverCrashTheScan) {
    // Run under the sanitizer build this is where an unchecked offset shows up.
    const SmallElf intact = make_small_elf();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("noise.so");
    // The fixed seed makes a failure repeatable. The raw generator output is used because its
    // sequence is set by the C++ standard, while that of the standard distributions is not.
    std::mt19937 rng(20240601);
    int accepted = 0;
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes = intact.bytes;
        // One to four single-bit flips keep most of the image intact, so the damage can get past
        // the first header checks. Two flips may hit the same bit and cancel out.
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i)
            bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        ASSERT_TRUE(write_bytes(path, bytes));
        std::vector<std::string> names;
        std::string err;
        const int32_t status = plat_dynlib_list_exports(path, "func_", &names, &err);
        // The file itself is readable, so PLAT_DYNLIB_ERR_IO would be wrong here.
        ASSERT_TRUE(status == PLAT_DYNLIB_OK || status == PLAT_DYNLIB_ERR_FORMAT ||
                    status == PLAT_DYNLIB_ERR_NO_EXPORTS)
            << status;
        if (status == PLAT_DYNLIB_OK) {
            ++accepted;
            // A flip can change a name or a symbol's type, so the exact list is not known; only
            // the prefix can be relied on.
            for (const std::string& n : names) EXPECT_EQ(n.rfind("func_", 0), 0u) << n;
        }
    }
    // Flips in unread padding and symbol values leave the file valid.
    EXPECT_GT(accepted, 0);
}

}  // namespace
