/* The demo's parts (pads and card, sound, disc, movie, scene, screen) and the I/O
   registers they share. Every part polls its device: only the VBlank
   interrupt is enabled, and the test BIOS's handler counts it. */
#pragma once

#include <stdint.h>

#include "../common/io_regs.h"
#include "demo.h"
#include "demo_content.h"

#define DPCR IO32(0x1F8010F0u)
/* DMA channel n's address, block and control registers. */
#define DMA_MADR(n) IO32(0x1F801080u + (n)*16u)
#define DMA_BCR(n) IO32(0x1F801084u + (n)*16u)
#define DMA_CHCR(n) IO32(0x1F801088u + (n)*16u)

/* Starts a DMA transfer in blocks of `block` words. Control: 0x01000200
   device to RAM, 0x01000201 RAM to device. */
static inline void dma_start(int channel, const volatile void* ram, uint32_t words, uint32_t block,
                             uint32_t control) {
    DPCR |= 8u << (channel * 4);
    DMA_MADR(channel) = (uint32_t)ram & 0x1FFFFFu;
    DMA_BCR(channel) = (words / block) << 16 | block;
    DMA_CHCR(channel) = control;
}

static inline void dma_wait(int channel) {
    while (DMA_CHCR(channel) & 0x01000000u) {
    }
}

static inline void dma_run(int channel, const volatile void* ram, uint32_t words, uint32_t block,
                           uint32_t control) {
    dma_start(channel, ram, words, block, control);
    dma_wait(channel);
}

extern uint32_t g_checks;
extern uint32_t g_failed;
static inline void check(uint32_t bit, int ok) {
    if (ok)
        g_checks |= bit;
    else
        g_failed |= bit;
}

/* Pads and card (pad_card.c). */
void sio_setup(void);
/* The buttons (active low) of pad 1 (`port` 0) or pad 2 (1), or -1 when no
   digital pad answered. */
int32_t pad_read(uint32_t port);
/* 1 when card 1's header frame reads back as a card's. */
int card_probe(void);
/* 1 when pad 1 and card 1's header frame read as they should through the
   BIOS's functions (a VBlank's pad buffer, _card_read). */
int bios_pad_card_check(void);
/* The save count the card's demo save holds, or 0 when it has none. */
uint32_t card_load(const uint8_t* save_template);
/* Saves take eight steps, a frame each (a step within a frame keeps the
   VBlank in the frame loop's wait): each of the save's four frames written,
   then read back. 1 when the step went well. */
#define CARD_SAVE_STEPS 8u
int card_save_step(const uint8_t* save_template, uint32_t step, uint32_t count, uint32_t sprite,
                   uint32_t colour);

/* Sound (sound.c). */
void sound_setup(const DemoContent* c);
void sound_frame(const DemoContent* c, uint32_t frame);
void sound_tone(const DemoContent* c, int on);
/* Peak of the CD capture buffer's latest 512 left samples. */
uint32_t sound_cd_peak(void);

/* Disc (disc.c). */
int disc_setup(void);
/* Reads the root directory's file `name` (with its ";1") into `dst`,
   whole sectors; answers its size, or 0. */
uint32_t disc_load(const char* name, void* dst, uint32_t cap);
/* The audio track, then the XA music: one step a frame. */
void disc_frame(uint32_t frame);
/* Whether both have played (the drive is free for reads). */
int disc_idle(void);
/* Reads every sector of the root directory's file `name` (with its ";1")
   through one sector buffer at double speed, checking each holds its own
   number; answers the sectors read and checked, or 0. */
uint32_t disc_stream(const char* name);

/* Movie (movie.c): decodes every frame into VRAM; 1 when their colours are
   the content's. */
int movie_decode_all(const DemoContent* c);
uint32_t movie_frames(const DemoContent* c);
uint32_t movie_width(const DemoContent* c);
uint32_t movie_height(const DemoContent* c);

/* The line of text (text.c): the string, and its drawing at (x, y). */
extern char g_demo_text[];
void text_draw(const char* s, uint32_t x, uint32_t y);

/* The movie's frame f decoded as 24-bit macroblocks (768 bytes each, in
   the content's order), or 0 when their colours are not the content's. */
const uint8_t* movie_decode_24(const DemoContent* c, uint32_t f);

/* The 3-D scene (scene.c): textures and coprocessor set up once; each
   frame its faces turned by `yaw` into the buffer at `top`. */
void scene_setup(const DemoContent* c);
void scene_frame(uint32_t top, uint32_t yaw);
/* 4.12 sine of DEMO_SCENE_SINES steps a turn. */
int32_t scene_sine(uint32_t angle);

/* Compass lines and mask panel (hud.c). */
void hud_frame(uint32_t yaw);

/* The 24-bit stretch (depth24.c): decoded at set-up; shown, then left. */
int depth24_setup(const DemoContent* c);
void depth24_show(void);
void depth24_end(void);

/* Screen (screen.c). */
void screen_setup(void);
/* `sprite2` is player 2's sprite, or DEMO_NO_SPRITE before pad 2 joined. */
void screen_frame(const DemoContent* c, uint32_t frame, uint32_t sprite, uint32_t colour, uint32_t yaw,
                  uint32_t sprite2);
