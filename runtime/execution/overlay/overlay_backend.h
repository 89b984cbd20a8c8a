// Which compiler tier background compilation uses ("gcc" preferred, "tcc"
// when no gcc toolchain is found), and the code provider: the one
// operations table through which the runtime drives background compilation.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kOverlayBackendAuto = 0,
    kOverlayBackendGcc = 1,
    kOverlayBackendTcc = 3,
    kOverlayBackendAutoNoGcc = 4,
    kOverlayBackendMessageSize = 256,
};

int overlay_backend_resolve(const char* requested, int gcc_toolchain_available);
const char* overlay_backend_name(int kind);
// Resolved kind (1 or 3), 0 before resolution.
int overlay_backend_active(void);
// The last resolution log line.
const char* overlay_backend_message(void);

typedef struct CodeProviderOps {
    const char* name;
    int (*autocompile_configured)(void);
    int (*autocompile_request)(void);
    int (*autocompile_busy)(void);
    void (*autocompile_poll_main)(void);
    void* reserved;  // always null
} CodeProviderOps;

void code_provider_init(const char* requested, int gcc_toolchain_available);
// Never null: the gcc provider, also before initialisation.
const CodeProviderOps* code_provider_active(void);

// Where another platform would scan folders and load shared objects; shards
// are loaded by the loader's own paths here, so nothing calls these.
int psx_overlay_posix_scan_cache_dir(const char* dir);
int psx_overlay_posix_find_other_cache_tag(const char* dir);
void* psx_overlay_posix_library_open(const char* path);
void* psx_overlay_posix_library_symbol(void* library, const char* name);
void* psx_overlay_posix_library_entry(void* library, uint32_t address);
void psx_overlay_posix_library_close(void* library);

// Test support: forget the resolution and cached environment answers.
void overlay_backend_reset(void);

#ifdef __cplusplus
}
#endif
