/* DEMO.DAT, the demo's generated content (tools/democontent/content.py
   writes it): the sound bank with the jingle, the movie, the save template
   and the 3-D scene. Offsets are from the file's start. */
#pragma once

#include <stdint.h>

#define DEMO_CONTENT_MAGIC 0x4D445651u /* "QVDM" */
#define DEMO_SPU_BANK 0x1000u          /* sound RAM address of the bank */

typedef struct DemoNote {
    uint8_t frame; /* the loop frame it starts on */
    uint8_t voice;
    uint8_t length; /* frames until key off */
    uint8_t pad;
    uint16_t pitch;
    uint16_t pad2;
} DemoNote;

typedef struct DemoContent {
    uint32_t magic;
    uint32_t sound_offset, sound_bytes; /* bytes: a multiple of 64 */
    uint16_t tone_start, tone_pitch;    /* start in 8-byte units */
    uint16_t note_start, note_count;    /* the jingle's instrument and notes */
    DemoNote notes[8];
    uint32_t movie_offset;
    uint32_t save_offset; /* directory, title and icon frames */
    uint32_t scene_offset;
} DemoContent;

/* The scene (tools/democontent/scene.py): model-space vertices, faces with
   their corners in the GPU's order, textures, palettes and sines. */
#define DEMO_SCENE_SINES 256 /* steps a turn, 4.12 fixed point */
#define DEMO_KIND_FLOOR 0    /* shaded textured quad, shaded by depth */
#define DEMO_KIND_CRATE 1    /* textured quad, tinted, culled from behind */
#define DEMO_KIND_PYRAMID 2  /* shaded textured triangle, culled from behind */
#define DEMO_KIND_SAIL 3     /* Gouraud triangle, both sides */
#define DEMO_KIND_WALL 4     /* shaded textured quad in the viewer's space, both sides */
#define DEMO_KINDS 5
#define DEMO_FLOOR_TEX_W 16 /* halfwords a row (64 4-bit texels) */
#define DEMO_FLOOR_TEX_H 64
#define DEMO_CRATE_TEX 32 /* 15-bit texels a side */

typedef struct DemoScene {
    uint16_t vertices, faces;
    uint32_t vertex_offset, face_offset, sine_offset;
    uint32_t floor_offset, floor_clut_offset, sand_clut_offset, crate_offset;
} DemoScene;

typedef struct DemoVertex {
    int16_t x, y, z, pad;
} DemoVertex;

typedef struct DemoFace {
    uint8_t kind, corners;
    uint8_t v[4];
    uint8_t uv[4][2];
    uint16_t pad;
    uint32_t colour[4];
} DemoFace;

/* The movie's header, then per frame a DemoMovieFrame, then per frame and
   macroblock (decoding order) its mean colour as 5-bit r, g, b, 0. */
typedef struct DemoMovie {
    uint16_t frames, mb_w, mb_h, pad;
    uint8_t quant[64];
    uint16_t scale[64];
} DemoMovie;

typedef struct DemoMovieFrame {
    uint32_t offset; /* from the movie's start */
    uint32_t words;  /* a multiple of 32 */
} DemoMovieFrame;
