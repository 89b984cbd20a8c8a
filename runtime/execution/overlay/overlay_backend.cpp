#include "runtime/execution/overlay/overlay_backend.h"

#include <stdio.h>
#include <string.h>

#include "platform/plat_env.h"
#include "runtime/execution/overlay/overlay_autocompile.h"

namespace {

struct BackendState {
    int active;
    char message[kOverlayBackendMessageSize];
};

BackendState s_backend;

const CodeProviderOps kGccProvider = {
    "gcc", &autocompile_configured, &autocompile_request, &autocompile_busy, &autocompile_poll_main, nullptr,
};

const CodeProviderOps* s_provider = &kGccProvider;

int classify(const char* name) {
    if (!name) return kOverlayBackendAuto;
    if (strcmp(name, "gcc") == 0) return kOverlayBackendGcc;
    if (strcmp(name, "tcc") == 0) return kOverlayBackendTcc;
    if (strcmp(name, "auto-no-gcc") == 0) return kOverlayBackendAutoNoGcc;
    return kOverlayBackendAuto;
}

int auto_rule(int gcc) {
    return gcc ? kOverlayBackendGcc : kOverlayBackendTcc;
}

// Effective tier for a wanted kind: auto-no-gcc never picks gcc.
int effective_for(int want, int gcc) {
    if (want == kOverlayBackendGcc) return kOverlayBackendGcc;
    if (want == kOverlayBackendTcc || want == kOverlayBackendAutoNoGcc) return kOverlayBackendTcc;
    return auto_rule(gcc);
}

bool known_override(const char* v) {
    return strcmp(v, "gcc") == 0 || strcmp(v, "tcc") == 0 || strcmp(v, "auto-no-gcc") == 0 ||
           strcmp(v, "auto") == 0;
}

}  // namespace

extern "C" {

int overlay_backend_resolve(const char* requested, int gcc_toolchain_available) {
    int want = classify(requested);
    const char* env = plat_env_cached("PSX_OVERLAY_BACKEND");
    if (env && *env && known_override(env)) want = classify(env);
    const int effective = effective_for(want, gcc_toolchain_available);
    s_backend.active = effective;
    snprintf(s_backend.message, sizeof(s_backend.message),
             "backend resolved: want=%s effective=%s (gcc_toolchain=%d)", overlay_backend_name(want),
             overlay_backend_name(effective), gcc_toolchain_available ? 1 : 0);
    fprintf(stderr, "[overlay] %s\n", s_backend.message);
    return effective;
}

const char* overlay_backend_name(int kind) {
    switch (kind) {
        case kOverlayBackendTcc:
            return "tcc";
        case kOverlayBackendAutoNoGcc:
            return "auto-no-gcc";
        case kOverlayBackendGcc:
            return "gcc";
        default:
            return "auto";
    }
}

int overlay_backend_active(void) {
    return s_backend.active;
}

const char* overlay_backend_message(void) {
    return s_backend.message;
}

void code_provider_init(const char* requested, int gcc_toolchain_available) {
    overlay_backend_resolve(requested, gcc_toolchain_available);
    s_provider = &kGccProvider;
}

const CodeProviderOps* code_provider_active(void) {
    return s_provider;
}

int psx_overlay_posix_scan_cache_dir(const char*) {
    return 0;
}
int psx_overlay_posix_find_other_cache_tag(const char*) {
    return 0;
}
void* psx_overlay_posix_library_open(const char*) {
    return nullptr;
}
void* psx_overlay_posix_library_symbol(void*, const char*) {
    return nullptr;
}
void* psx_overlay_posix_library_entry(void*, uint32_t) {
    return nullptr;
}
void psx_overlay_posix_library_close(void*) {}

void overlay_backend_reset(void) {
    s_backend = BackendState{};
    s_provider = &kGccProvider;
}

}  // extern "C"
