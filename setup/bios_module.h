// BIOS modules: a dynamic library holding one back end, built once on the
// player's machine from their own retail image and kept in a cache folder
// beside the executable. What host and module agree on (known images, cache
// path, exports, version checks, the trap table) and the loader.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "setup/bios_registry.h"

#ifdef __cplusplus
#include <string>
#include <vector>
extern "C" {
#endif

enum : uint32_t {
    kPsxBiosModuleAbi = PSX_BIOS_MODULE_ABI,  // the modules this host loads
    kPsxBiosCodegenHash = 0x976CEF21u,
    kPsxBiosModuleFlavor = 0,
    kPsxBiosImageBytes = 524288,
    kPsxBiosFileMaxBytes = 8388608,  // the largest file the host will read whole
    kPsxBiosPathCapacity = 1400,     // longer paths are unusable, never cut
};

typedef struct PsxKnownBiosImage {
    const char* stem;
    const char* id;
    uint32_t crc32;
    uint32_t size;
} PsxKnownBiosImage;
extern const PsxKnownBiosImage psx_known_bios_images[4];

typedef uint32_t (*PsxBiosModuleAbiFn)(void);
typedef uint32_t (*PsxBiosModuleHashFn)(void);
typedef int (*PsxBiosModuleInitFn)(void* const* callbacks, const PsxBiosTrapTable* traps);
typedef const PsxBiosBackend* (*PsxBiosModuleBackendFn)(void);

typedef void (*PsxBiosProgressFn)(void* context, float fraction, const char* text);

// The module's back end, registered (not activated), or null with the reason
// in `err`. A refused library is unloaded before this returns.
const PsxBiosBackend* psx_bios_module_load(const char* path, char* err, size_t err_size);
void psx_bios_module_fill_callbacks(PsxBiosTrapTable* table);
int psx_bios_module_cache_path(const char* exe_dir, const char* stem, uint32_t crc, char* out, size_t size);
// The folder whose cache/ holds the modules built for the program in
// `exe_dir`: the player's cache folder (host_user_dir_for; the program's own
// folder when that is portable). The text lasts until the next call.
const char* psx_bios_module_cache_base(const char* exe_dir);
int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir);
const char* psx_bios_module_known_id(uint32_t crc, uint64_t size);
const PsxKnownBiosImage* psx_bios_module_known_image(uint32_t crc, uint64_t size);
void psx_bios_module_set_progress(PsxBiosProgressFn fn, void* context);
const char* psx_bios_module_last_message(void);

// Formats into the last message and prints "psx_bios_module: <text>".
void psx_bios_module_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Calls the progress hook when one is installed.
int psx_bios_module_progress_installed(void);
void psx_bios_module_report(float fraction, const char* text);

// The cache is only trusted with its digest: a build seals the module with
// a "<module>.sha256" sidecar, and loading from the cache checks the folders
// from `cache_root` down, the file and the sidecar before the library's
// constructors can run; the checked file itself is what gets loaded.
int psx_bios_module_seal(const char* module_path, char* err, size_t err_size);
const PsxBiosBackend* psx_bios_module_load_sealed(const char* module_path, const char* cache_root, char* err,
                                                  size_t err_size);

// Copies `text` into `buf` cut to `size` - 1 and terminated; null or 0-size
// buffers are left alone.
void psx_bios_copy_message(char* buf, size_t size, const char* text);

#ifdef __cplusplus
}

// Reads a BIOS file whole when it is 1 to 8 MiB; `size` gets the file's size
// whenever it could be examined.
bool psx_bios_read_image(const std::string& path, std::vector<uint8_t>* out, uint64_t* size);
#endif
