#include "setup/bios_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "setup/setup_neighbours.h"
#include "test_support.h"

namespace {

using setup_test::SetupTest;
namespace fs = std::filesystem;
using setup_test::standin_module;

class BiosModuleTest : public SetupTest {};

// A module reads this table by byte offset, so the order is part of the interface and swapping two
// entries would make a module call or read the wrong thing.
TEST(BiosModuleLayout, TrapTableFilledInInterfaceOrder) {
    PsxBiosTrapTable t;
    // A slot the fill forgets keeps the 0xAB bytes and fails the comparison; with zeroed memory a
    // forgotten reserved field would pass unnoticed.
    std::memset(&t, 0xAB, sizeof t);
    psx_bios_module_fill_callbacks(&t);
    // The slots start at byte 8 and there are 23 pointers of 8 bytes: 8 + 23 * 8 = 192.
    EXPECT_EQ(t.size, 192u);
    EXPECT_EQ(t.reserved, 0u);
    void* const* slots = reinterpret_cast<void* const*>(reinterpret_cast<const char*>(&t) + 8);
    // Slots 14 to 21 hold addresses of host variables, the others functions. A module therefore
    // sees later changes of such a variable through its pointer; the first of them lies at offset
    // 8 + 8 * 14 = 120.
    const void* expected[23] = {
        reinterpret_cast<void*>(&psx_arith_overflow),
        reinterpret_cast<void*>(&psx_break),
        reinterpret_cast<void*>(&psx_unaligned_access),
        reinterpret_cast<void*>(&psx_rfe_escape_check),
        reinterpret_cast<void*>(&dirty_ram_dispatch),
        reinterpret_cast<void*>(&dirty_ram_is_dirty),
        reinterpret_cast<void*>(&dirty_ram_text_native_ok),
        reinterpret_cast<void*>(&psx_kernel_bless_dispatchable),
        reinterpret_cast<void*>(&psx_game_address_in_text),
        reinterpret_cast<void*>(&fntrace_is_game_started),
        reinterpret_cast<void*>(&fntrace_record),
        reinterpret_cast<void*>(&debug_server_trace_dispatch),
        reinterpret_cast<void*>(&debug_server_log_probe),
        reinterpret_cast<void*>(&psx_segment_miss_record_kind),
        &g_psx_bios_hle_hook,
        &g_psx_dispatch_depth,
        &g_dispatch_static_hits,
        &g_debug_current_func_addr,
        &g_psx_bail_flattened,
        &g_psx_ram_mask,
        &s_frame_count,
        &g_psx_mod_guest_functions,
        reinterpret_cast<void*>(&psx_mod_dispatch_guest_function),
    };
    for (int i = 0; i < 23; ++i) EXPECT_EQ(slots[i], expected[i]) << "slot at offset " << 8 + 8 * i;
}

TEST(BiosModuleTable, KnownImagesAndIds) {
    EXPECT_STREQ(psx_bios_module_known_id(0x37157331u, 524288), "SCPH-1001");
    EXPECT_STREQ(psx_bios_module_known_id(0xD786F0B9u, 524288), "SCPH-5552");
    // Size and CRC-32 must both match: the right CRC with one byte less is no known image.
    EXPECT_EQ(psx_bios_module_known_id(0x37157331u, 524287), nullptr);
    EXPECT_EQ(psx_bios_module_known_id(0x12345678u, 524288), nullptr);
    // The stem is the id without its hyphen; it goes into file names, while the id is what
    // messages and lookups use.
    EXPECT_STREQ(psx_known_bios_images[1].stem, "SCPH5500");
    EXPECT_EQ(psx_known_bios_images[2].crc32, 0x8D8CB7E4u);
}

TEST(BiosModuleCache, PathLayoutAndBufferLimits) {
    char buf[1400];
    ASSERT_EQ(psx_bios_module_cache_path("/opt/game", "SCPH1001", 0x37157331u, buf, sizeof buf), 1);
    // The folder name contains 976cef21, the same value the loader reports as the host's codegen
    // hash when it refuses a module. The file name is the stem and the image's CRC-32.
    EXPECT_STREQ(buf, "/opt/game/cache/bios/linux-x64/bm16_976cef21_f0/SCPH1001_37157331.so");
    // The path has 68 characters, so 69 bytes are just enough. With 68 the call returns 0 instead
    // of handing out a shortened path that would name another file.
    const size_t need = std::strlen(buf) + 1;
    EXPECT_EQ(psx_bios_module_cache_path("/opt/game", "SCPH1001", 0x37157331u, buf, need), 1);
    EXPECT_EQ(psx_bios_module_cache_path("/opt/game", "SCPH1001", 0x37157331u, buf, need - 1), 0);
    EXPECT_EQ(psx_bios_module_cache_path(nullptr, "SCPH1001", 1, buf, sizeof buf), 0);
    EXPECT_EQ(psx_bios_module_cache_path("/x", "S", 1, buf, 0), 0);
    ASSERT_EQ(psx_bios_module_cache_path("/x", "SCPH5500", 0xFF3EEB8Cu, buf, sizeof buf), 1);
    // The image's CRC-32 is printed in upper case, unlike the hash in the folder name; on a
    // case-sensitive file system a change of case would miss modules already cached.
    EXPECT_STREQ(buf, "/x/cache/bios/linux-x64/bm16_976cef21_f0/SCPH5500_FF3EEB8C.so");
}

TEST_F(BiosModuleTest, LoaderRefusalsTable) {
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {exe_dir_.string(), "module file missing"},
        {"", "module file missing"},
        {(exe_dir_ / "absent.so").string(), "module file missing"},
        {standin_module("standin_abi6"), "ABI tag 00000006 != host 00000010"},
        {standin_module("standin_bad_hash"), "codegen hash 12345678 != host 976cef21"},
        {standin_module("standin_init0"), "module init refused the callback tables"},
        {standin_module("standin_no_call"), "module descriptor incomplete"},
    };
    for (const auto& c : cases) {
        // Old text in the buffer shows that each refusal writes its own message.
        char err[256] = "stale";
        EXPECT_EQ(psx_bios_module_load(c.path.c_str(), err, sizeof err), nullptr) << c.path;
        EXPECT_STREQ(err, c.message) << c.path;
    }
    // None of the refused modules may leave an entry behind.
    EXPECT_EQ(psx_bios_registry_seeded_count(), 0u);
    char err[8];
    EXPECT_EQ(psx_bios_module_load(standin_module("standin_abi6").c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "ABI tag");  // cut to the buffer and terminated
    // A caller that wants no message may pass a null buffer of size 0.
    EXPECT_EQ(psx_bios_module_load(nullptr, nullptr, 0), nullptr);
}

TEST_F(BiosModuleTest, NotAnElfLibraryIsRefusedByTheLoader) {
    write_text(exe_dir_ / "junk.so", "not a library");
    char err[256] = {};
    EXPECT_EQ(psx_bios_module_load((exe_dir_ / "junk.so").c_str(), err, sizeof err), nullptr);
    // The text after the bracket comes from the dynamic linker and varies between systems, so only
    // the 15 fixed characters are compared.
    EXPECT_EQ(std::strncmp(err, "dlopen failed (", 15), 0) << err;
}

TEST_F(BiosModuleTest, RefusedModuleIsUnloaded) {
    char err[256];
    const std::string path = standin_module("standin_no_call");
    ASSERT_EQ(psx_bios_module_load(path.c_str(), err, sizeof err), nullptr);
    // With RTLD_NOLOAD dlopen loads nothing and gives a handle only for a library already in the
    // process, so null proves that the loader closed the module it refused.
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(BiosModuleTest, SameFileTwiceGivesOneRegisteredBackEndAndLogsOnStdout) {
    const std::string path = standin_module("standin_ok");
    char err[256] = {};
    setup_test::StdoutCapture stdout1;
    const PsxBiosBackend* a = psx_bios_module_load(path.c_str(), err, sizeof err);
    // The text is taken before the second load, so it holds the output of the first one alone.
    const std::string out = stdout1.text();
    ASSERT_NE(a, nullptr) << err;
    EXPECT_EQ(out, "psx_bios_module: loaded " + path + " (SCPH-1001, CRC 37157331)\n");
    // The stored message is the printed line without its prefix and line end.
    EXPECT_EQ(std::string(psx_bios_module_last_message()), "loaded " + path + " (SCPH-1001, CRC 37157331)");
    // The second load gives the same descriptor address, which the registry already holds, so the
    // count stays at one.
    EXPECT_EQ(psx_bios_module_load(path.c_str(), err, sizeof err), a);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 1u);
    EXPECT_EQ(psx_bios_active, nullptr);  // loading never activates
    EXPECT_GE(g_fake_setup.callbacks_calls, 1);
}

TEST_F(BiosModuleTest, FullRegistryRefusesAndUnloads) {
    // Both vectors get their full size at once, because the registry keeps pointers to the
    // elements and growth would move them.
    std::vector<PsxBiosImageInfo> images(8);
    std::vector<PsxBiosBackend> backends(8);
    for (int i = 0; i < 8; ++i) {
        images[i].crc32 = 0x100u + i;
        backends[i].image = &images[i];
        ASSERT_EQ(psx_bios_register(&backends[i]), 1);
    }
    char err[256] = {};
    const std::string path = standin_module("standin_ok");
    EXPECT_EQ(psx_bios_module_load(path.c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "backend registry full");
}

class BiosModuleCacheTest : public SetupTest {
  protected:
    std::string place_cached(const char* variant) {
        char path[1400];
        EXPECT_EQ(psx_bios_module_cache_path(exe_dir_.c_str(), "SCPH1001", kScph1001Crc(), path, sizeof path),
                  1);
        fs::create_directories(fs::path(path).parent_path());
        fs::copy_file(standin_module(variant), path, fs::copy_options::overwrite_existing);
        return path;
    }
    static uint32_t kScph1001Crc() { return setup_test::kScph1001; }
};

TEST_F(BiosModuleCacheTest, UnknownImageHasNoIdAndIsNeverCached) {
    const std::string bios = forge("bios/odd.bin", setup_test::kUnknownCrc);
    EXPECT_EQ(psx_bios_module_known_id(setup_test::kUnknownCrc, 524288), nullptr);
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), exe_dir_.c_str()), 0);
}

TEST_F(BiosModuleCacheTest, CachedNeedsTheModuleAndItsDigest) {
    const std::string bios = forge("bios/scph1001.bin", setup_test::kScph1001);
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), exe_dir_.c_str()), 0);
    const std::string module = place_cached("standin_ok");
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), exe_dir_.c_str()), 0);  // no digest yet
    ASSERT_EQ(psx_bios_module_seal(module.c_str(), nullptr, 0), 1);
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), exe_dir_.c_str()), 1);
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), nullptr), 0);
    // The image itself has to be read to know which module belongs to it, so a missing image
    // counts as not cached.
    EXPECT_EQ(psx_bios_module_is_cached((exe_dir_ / "none.bin").c_str(), exe_dir_.c_str()), 0);
}

TEST_F(BiosModuleCacheTest, SealedLoadChecksDigestAndFolders) {
    const std::string module = place_cached("standin_ok");
    const std::string cache_root = (exe_dir_ / "cache").string();
    char err[256] = {};
    // The library is valid and in its place, yet without a digest beside it the sealed load
    // refuses it.
    EXPECT_EQ(psx_bios_module_load_sealed(module.c_str(), cache_root.c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "module digest missing");

    ASSERT_EQ(psx_bios_module_seal(module.c_str(), err, sizeof err), 1);
    // Swapped after sealing: a different library under the sealed name.
    fs::copy_file(standin_module("standin_init0"), module, fs::copy_options::overwrite_existing);
    EXPECT_EQ(psx_bios_module_load_sealed(module.c_str(), cache_root.c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "module digest mismatch");

    // The sealed bytes are back, so the old digest fits again without a new seal and the next
    // refusal can come from the folder alone.
    fs::copy_file(standin_module("standin_ok"), module, fs::copy_options::overwrite_existing);
    const fs::path bios_dir = exe_dir_ / "cache" / "bios";
    // This folder lies between the cache root and the module's own folder, so the check has to
    // cover the folders on the way too.
    fs::permissions(bios_dir, fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(psx_bios_module_load_sealed(module.c_str(), cache_root.c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "cache folder is writable by others");
    fs::permissions(bios_dir, fs::perms::others_write, fs::perm_options::remove);

    const PsxBiosBackend* b =
        psx_bios_module_load_sealed(module.c_str(), cache_root.c_str(), err, sizeof err);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(b->image->crc32, setup_test::kScph1001);
    // The message names the cache path the caller passed.
    EXPECT_EQ(std::string(psx_bios_module_last_message()), "loaded " + module + " (SCPH-1001, CRC 37157331)");
}

// A library loaded elsewhere through "/proc/self/fd/N" whose descriptor was
// closed again: the next module opened on the same number must still be
// itself, not the library that carries that name.
TEST_F(BiosModuleCacheTest, SealedLoadIsNotFooledByAReusedDescriptorName) {
    const int fd = ::open(standin_module("standin_ok").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The linker keeps the library under this path name. Once the descriptor is closed, its number
    // is free, and open hands out the lowest free number, so the same name can soon stand for
    // another file.
    void* other = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(other, nullptr);
    ::close(fd);

    char path[1400];
    ASSERT_EQ(
        psx_bios_module_cache_path(exe_dir_.c_str(), "SCPH5500", setup_test::kScph5500, path, sizeof path),
        1);
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(standin_module("standin_scph5500"), path);
    ASSERT_EQ(psx_bios_module_seal(path, nullptr, 0), 1);
    char err[256] = {};
    const PsxBiosBackend* b =
        psx_bios_module_load_sealed(path, (exe_dir_ / "cache").c_str(), err, sizeof err);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(b->image->crc32, setup_test::kScph5500);
    EXPECT_STREQ(b->image->image_id, "SCPH-5500");
    // The first library stays loaded up to here; closing it before the sealed load would free the
    // name and the case would prove nothing.
    dlclose(other);
}

TEST(BiosModuleProgress, HookInstalledAndRemoved) {
    struct Seen {
        int calls = 0;
        float fraction = 0;
    } seen;
    // Without a hook a report is dropped.
    psx_bios_module_report(0.5f, "dropped");
    psx_bios_module_set_progress(
        [](void* ctx, float f, const char*) {
            auto* s = static_cast<Seen*>(ctx);
            ++s->calls;
            s->fraction = f;
        },
        &seen);
    EXPECT_EQ(psx_bios_module_progress_installed(), 1);
    psx_bios_module_report(0.25f, "x");
    // The hook holds a pointer to the local seen, so it must be removed before that goes out of
    // scope.
    psx_bios_module_set_progress(nullptr, nullptr);
    psx_bios_module_report(0.75f, "dropped");
    // Of the three reports only the one between installing and removing counts.
    EXPECT_EQ(seen.calls, 1);
    EXPECT_FLOAT_EQ(seen.fraction, 0.25f);
}

}  // namespace
