// Stand-in for text translation's start until it is built: guest text stays
// as the game wrote it. Weak, so the translation module replaces it.
#include "host/config_layer/config_neighbours.h"

extern "C" {
__attribute__((weak)) void text_xlate_init(const char*, const char*) {}
}
