/*
 * Checks the ZIP reader in its two stages: zip_read_directory, which judges the whole directory,
 * and zip_entry_data, which fetches one entry's bytes. Tests build an archive with ZipBuilder,
 * bend a field or two and compare the outcome as text, so the verdict and the exact message are
 * both pinned. The payload test needs the directory to pass first, so that a failure can be put
 * down to the second stage.
 */
#include "mods/mod_packages/install/mod_zip.h"

#include <gtest/gtest.h>

#include <string>

#include "mods/mod_packages/install/zip_fixture.h"
#include "unsafe_zip_names.h"

using namespace QuelvaronV4;
using namespace zip_test;

namespace {

// Folds a directory read into one string, either the error or the manifest's entry index, so a
// table can hold both kinds of result. `out` is filled on success alone.
std::string read_directory(const Bytes& archive, std::vector<ZipEntry>* out = nullptr) {
    std::vector<ZipEntry> entries;
    size_t manifest = 0;
    std::string error;
    if (!zip_read_directory(archive, entries, manifest, &error)) return error;
    if (out) *out = entries;
    return "ok, manifest at " + std::to_string(manifest);
}

// The manifest is entry 0 with 6 bytes of data, so entries a test adds start at index 1 and size
// sums include those 6.
ZipBuilder with_manifest() {
    ZipBuilder zip;
    zip.add("manifest.toml", "id = 1");
    return zip;
}

// Where the first central directory record starts.
size_t directory_of(const Bytes& archive) {
    // Counts back the 22 bytes of an end record, so the archive must have no comment or trailing
    // bytes. The offset's top byte is left out, which holds for archives under 16 MiB.
    const size_t end = archive.size() - 22;
    return size_t(archive[end + 16]) | size_t(archive[end + 17]) << 8 | size_t(archive[end + 18]) << 16;
}

}  // namespace

TEST(ModZipTest, ArchiveStructureChecks) {
    struct Case {
        const char* what;
        Bytes archive;
        std::string expected;
    };
    std::vector<Case> cases;
    // One byte less than the smallest possible archive, a bare 22-byte end record.
    cases.push_back({"21 bytes", Bytes(21, 0), "not a ZIP archive"});
    cases.push_back({"empty end record only", ZipBuilder().build(), "archive root does not contain manifest.toml"});
    {
        ZipBuilder zip = with_manifest();
        // 65535 is the most a 16-bit comment length can state, which puts the end record 65557
        // bytes before the end of the file.
        zip.comment = std::string(65535, 'c');
        cases.push_back({"longest comment", zip.build(), "ok, manifest at 0"});
    }
    {
        ZipBuilder zip = with_manifest();
        // One byte more than the longest comment, so the end record lies just out of reach of a
        // backward search.
        zip.trailing = Bytes(65536, 'j');
        cases.push_back({"junk past the search", zip.build(), "ZIP end record is missing"});
    }
    for (uint32_t count : {4096u, 4097u}) {
        ZipBuilder zip = with_manifest();
        for (uint32_t i = 1; i < count; ++i) zip.add("d" + std::to_string(i) + "/");
        cases.push_back({"entry count", zip.build(),
                         count == 4096 ? "ok, manifest at 0" : "ZIP central directory is invalid"});
    }
    {
        ZipBuilder zip = with_manifest();
        zip.directory_size_override = 1000;
        cases.push_back({"directory beyond the file", zip.build(), "ZIP central directory is invalid"});
    }
    {
        ZipBuilder zip = with_manifest();
        // The second record would start at the 22-byte end record, which is shorter than a
        // record's fixed 46 bytes and has another signature.
        zip.total = 2;  // only one record follows
        cases.push_back({"record cut short", zip.build(), "ZIP entry record is invalid"});
    }
    {
        ZipBuilder zip = with_manifest();
        zip.directory_offset = 0;  // a local header where a record should be
        cases.push_back({"record signature", zip.build(), "ZIP entry record is invalid"});
    }
    {
        ZipBuilder zip = with_manifest();
        zip.add("late.txt", "x").flags = 1;
        cases.push_back({"encrypted entry", zip.build(), "encrypted ZIP entries are not supported"});
    }
    {
        ZipBuilder zip = with_manifest();
        zip.add("b.bin", "x", 12);
        cases.push_back({"method 12", zip.build(), "ZIP compression method is not supported"});
    }
    {
        Bytes archive = with_manifest().build();
        archive[directory_of(archive) + 28] = 0xFF;  // the name runs past the end
        archive[directory_of(archive) + 29] = 0xFF;
        cases.push_back({"name beyond the file", archive, "ZIP entry name is truncated"});
    }
    {
        ZipBuilder zip = with_manifest();
        // Clears the manifest's 6 bytes so that the two big entries add up to exactly 2^32. Their
        // real data is empty, but a stored entry's size mismatch is reported later, by
        // zip_entry_data.
        zip.members[0].uncompressed_size = 0;
        zip.add("big1").uncompressed_size = 0x80000000u;
        zip.add("big2").uncompressed_size = 0x80000000u;
        // 2^31 + 2^31 wraps to 0 in 32 bits: the total must be kept wider.
        cases.push_back({"declared sizes wrapping", zip.build(), "expanded archive exceeds the size limit"});
    }
    for (uint32_t extra : {0u, 1u}) {
        ZipBuilder zip = with_manifest();
        // The manifest claims 268435450 bytes, so adding 6 gives 268435456, which is still
        // allowed, and adding 7 goes one over.
        zip.members[0].uncompressed_size = 268435456u - 6;
        zip.add("six").uncompressed_size = 6 + extra;
        cases.push_back({"sizes at the limit", zip.build(),
                         extra == 0 ? "ok, manifest at 0" : "expanded archive exceeds the size limit"});
    }
    {
        ZipBuilder zip;
        zip.add("top/manifest.toml", "x");
        zip.add("manifest.toml/");
        cases.push_back({"no root manifest", zip.build(), "archive root does not contain manifest.toml"});
    }
    {
        ZipBuilder zip;
        zip.add("a/");
        zip.add("manifest.toml", "x");
        zip.add("manifest.toml", "y");
        cases.push_back({"first manifest counts", zip.build(), "ok, manifest at 1"});
    }
    for (const Case& c : cases) EXPECT_EQ(read_directory(c.archive), c.expected) << c.what;
}

TEST(ModZipTest, NamesMustStayInside) {
    std::vector<std::string> unsafe(std::begin(zip_names::kLeavingNames), std::end(zip_names::kLeavingNames));
    for (const char* name : {"/abs", "C:x", "a/../../b", "", "/", "a//"}) unsafe.emplace_back(name);
    unsafe.push_back(std::string(513, 'n'));
    // The explicit length 3 keeps the NUL and the b; built from the literal alone, the string
    // would stop at an acceptable "a".
    unsafe.push_back(std::string("a\0b", 3));
    unsafe.push_back("tab\there");
    unsafe.push_back("del\x7f");
    for (const std::string& name : unsafe) {
        ZipBuilder zip = with_manifest();
        zip.add(name, "");
        std::string shown = name;
        for (char& c : shown)
            if (c == '\\') c = '/';
        EXPECT_EQ(read_directory(zip.build()), "unsafe ZIP path: " + shown) << name;
    }

    ZipBuilder zip = with_manifest();
    zip.add("tex\\a.png", "png");
    // Goes down one level and back up, so it stays under the root, unlike a/../../b above. The
    // name is kept as written, not shortened to b.
    zip.add("a/../b", "b");
    zip.add("dir\\");
    std::vector<ZipEntry> entries;
    ASSERT_EQ(read_directory(zip.build(), &entries), "ok, manifest at 0");
    EXPECT_EQ(entries[1].name, "tex/a.png");
    EXPECT_EQ(entries[2].name, "a/../b");
    EXPECT_EQ(entries[3].name, "dir/");
    EXPECT_TRUE(entries[3].directory);
    EXPECT_FALSE(entries[1].directory);
}

TEST(ModZipTest, EntryPayloadChecks) {
    const std::string text = "payload text payload text payload text";
    struct Case {
        const char* what;
        std::function<void(ZipMember&)> change;
        std::string expected;
    };
    // The local offset 0xFFFFFFF0 plus a 30-byte header would wrap to 14 in 32 bits, so that case
    // also needs a wider sum.
    const Case cases[] = {
        {"stored", [](ZipMember&) {}, "ok"},
        {"deflated", [](ZipMember& m) { m.method = 8; }, "ok"},
        {"stored sizes differ", [](ZipMember& m) { m.compressed_size = 5; }, "stored ZIP entry has inconsistent size"},
        {"inflates to fewer bytes",
         [&](ZipMember& m) {
             // The stream yields 38 bytes while 39 are declared; the next case declares 37.
             m.method = 8;
             m.uncompressed_size = uint32_t(text.size() + 1);
         },
         "cannot inflate ZIP entry: e.txt"},
        {"inflates to more bytes",
         [&](ZipMember& m) {
             m.method = 8;
             m.uncompressed_size = uint32_t(text.size() - 1);
         },
         "cannot inflate ZIP entry: e.txt"},
        {"corrupt stream",
         [](ZipMember& m) {
             // The first three bits are all ones: a final block of type 3, which DEFLATE reserves.
             m.method = 8;
             m.payload = Bytes{0xFF, 0xFF, 0xFF};
         },
         "cannot inflate ZIP entry: e.txt"},
        {"wrong CRC-32", [](ZipMember& m) { m.crc = 1234; }, "ZIP entry checksum failed: e.txt"},
        {"local header beyond the file", [](ZipMember& m) { m.local_offset = 0xFFFFFFF0u; }, "ZIP local entry is invalid"},
        {"local signature", [](ZipMember& m) { m.local_signature = 0x02014B50; }, "ZIP local entry is invalid"},
        {"payload beyond the file",
         [](ZipMember& m) {
             // Both sizes are raised together so that the stored-size check passes and the range
             // check is the one to fail.
             m.compressed_size = 0x00FFFFFF;
             m.uncompressed_size = 0x00FFFFFF;
         },
         "ZIP entry payload is invalid"},
    };
    for (const Case& c : cases) {
        ZipBuilder zip = with_manifest();
        ZipMember& member = zip.add("e.txt", text);
        c.change(member);
        const Bytes archive = zip.build();
        std::vector<ZipEntry> entries;
        size_t manifest = 0;
        std::string error;
        ASSERT_TRUE(zip_read_directory(archive, entries, manifest, &error)) << c.what << ": " << error;
        ZipEntryData data;
        const bool ok = zip_entry_data(archive, entries[1], data, &error);
        EXPECT_EQ(ok ? "ok" : error, c.expected) << c.what;
        if (ok) {
            EXPECT_EQ(std::string(data.bytes, data.bytes + data.size), text) << c.what;
        }
    }
}
