// Post-effect presets: the "pfx 1" text format, its reader, the shader
// loaders and the built-in presets and pass shaders. Pure text work; running
// a parsed chain on the GPU belongs to the post-processing chain.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : int32_t {
    PFX_MAX_PASSES = 16,
    PFX_MAX_INPUTS = 4,
    PFX_MAX_UNIFORMS = 8,
    PFX_NAME_SIZE = 32,  // 31 characters and the terminator
    PFX_FILE_MAX = 1024 * 1024,
};

// Input sources; k >= 0 is the output of the earlier pass k.
enum : int32_t {
    PFX_SRC_SOURCE = -1,
    PFX_SRC_MASK = -2,
    PFX_SRC_SOURCE_DOWN = -3,
    PFX_SRC_DEPTH = -4,
    PFX_SRC_HISTORY = -5,
};

struct PfxInput {
    char sampler[PFX_NAME_SIZE];
    int32_t source;
};

struct PfxUniform {
    char name[PFX_NAME_SIZE];
    int32_t count;  // 1..4
    float v[4];
};

struct PfxPass {
    char name[PFX_NAME_SIZE];
    char* shader;       // fragment body, owned by the chain
    float scale;        // output size relative to the destination, (0, 4]
    int32_t format;     // 0 rgba8, 1 rgba16f
    int32_t nearest;    // 1 nearest filtering, 0 linear
    int32_t gen_reuse;  // 1: generated frames keep the real frame's output
    int32_t blend;      // 1 screen, 0 replace
    int32_t input_count;
    PfxInput inputs[PFX_MAX_INPUTS];
    int32_t uniform_count;
    PfxUniform uniforms[PFX_MAX_UNIFORMS];
};

struct PfxChain {
    char name[PFX_NAME_SIZE];
    int32_t pass_count;
    int32_t uses_mask, uses_depth;
    PfxPass passes[PFX_MAX_PASSES];
};

// Returns the shader text to own (malloc'ed), or null with a message in err.
typedef char* (*PfxShaderLoader)(const char* arg, const char* base_dir, char* err, size_t size);

extern "C" {
int pfx_chain_parse(const char* text, const char* name, PfxShaderLoader loader, const char* base_dir,
                    PfxChain* out, char* err, size_t size);
int pfx_chain_load_file(const char* path, PfxChain* out, char* err, size_t size);
int pfx_chain_builtin(const char* name, PfxChain* out, char* err, size_t size);
const char* pfx_builtin_shader(const char* name);
void pfx_chain_free(PfxChain* chain);
int pfx_chain_set_uniform(PfxChain* chain, const char* name, int32_t count, float x, float y, float z, float w);

// Writes "line %d: <message>" into err; returns 0.
int pfx_fail(char* err, size_t size, int32_t line, const char* format, ...) __attribute__((format(printf, 4, 5)));
// The whole file with a terminating zero (caller frees), at most 1 MiB.
char* pfx_read_file(const char* path, char* err, size_t size);
// User presets: "builtin:" names, or files inside the preset's own folder.
char* pfx_file_loader(const char* name, const char* base_dir, char* err, size_t size);
// Built-in presets: "builtin:" names only.
char* pfx_builtin_only(const char* name, const char* base_dir, char* err, size_t size);
}
