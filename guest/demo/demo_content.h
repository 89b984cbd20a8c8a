/* DEMO.DAT, the demo's generated content (tools/democontent/content.py
   writes it): the sound bank with the jingle, the movie and the save
   template. Offsets are from the file's start. */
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
} DemoContent;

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
