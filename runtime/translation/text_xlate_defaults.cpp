// Stand-in for text translation's start until it is built: guest text stays
// as the game wrote it. Weak, so the translation module replaces it.
#include "host/config_layer/config_neighbours.h"

extern "C" {
__attribute__((weak)) void text_xlate_init(const char*, const char*) {}
}

#include "host/session/session_neighbours.h"

extern "C" {
__attribute__((weak)) void text_xlate_set_language(const char*) {}
}

// Uploads to VRAM are not scanned for text until translation is built.
#include "runtime/gpu/gpu_neighbours.h"

extern "C" {
__attribute__((weak)) void text_xlate_vram_upload(int, int, int, int) {}
}
