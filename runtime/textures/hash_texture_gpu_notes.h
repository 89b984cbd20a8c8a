// The GPU's VRAM-write notes applied to the hash-named pack a texture
// replacement session has open: uploads, copies and other writes keep the
// pack's upload tracking true to VRAM.
#pragma once

#include "runtime/textures/hash_texture_pack.h"

extern "C" {

// The pack the notes go to (null: none; the GPU then sends none).
void hash_texture_gpu_notes_attach(HashTexturePack* pack);
HashTexturePack* hash_texture_gpu_notes_pack(void);
}
