/* What the demo draws and where it keeps its state, shared with the tests
   that check its picture, VRAM and RAM. */
#pragma once

#define DEMO_WIDTH 320
#define DEMO_HEIGHT 240
/* 15-bit colours (5 bits each, red lowest) as 24-bit GP0 colours. */
#define DEMO_BACKGROUND 0x00804020u /* fill */
/* The 3-D scene fills the band of rows 0 .. DEMO_SCENE_H - 1 edge to edge
   (scene.c); the 2-D picture lies below it. */
#define DEMO_SCENE_H 144
#define DEMO_SCENE_CX 160 /* the projection's centre (screen offset) */
#define DEMO_SCENE_CY 64
#define DEMO_FLAT 0x0000F8F8u /* flat rectangle */
#define DEMO_FLAT_X 48
#define DEMO_FLAT_Y 152
#define DEMO_FLAT_W 56
#define DEMO_FLAT_H 40
/* Gouraud triangle: red, green and blue corners. */
#define DEMO_TRI_X0 112
#define DEMO_TRI_Y0 152
#define DEMO_TRI_X1 168
#define DEMO_TRI_Y1 152
#define DEMO_TRI_X2 140
#define DEMO_TRI_Y2 196
/* A 16 x 16 checkerboard texture of 4 x 4 squares, uploaded to VRAM at
   (640, 0) and drawn unscaled at (224, 160). */
#define DEMO_TEX_VRAM_X 640
#define DEMO_TEX_SIZE 16
#define DEMO_TEX_X 224
#define DEMO_TEX_Y 160
#define DEMO_TEX_A 0x7FFFu /* 15-bit texels; bit 15 clear */
#define DEMO_TEX_B 0x001Fu

/* The sprite: the checkerboard texture tinted by one of four colours, moved
   by the d-pad DEMO_SPRITE_STEP pixels a frame inside the screen. */
#define DEMO_SPRITE_X 16
#define DEMO_SPRITE_Y 176
#define DEMO_SPRITE_STEP 2
/* Player 2's sprite: drawn from the first frame pad 2, answering as a
   digital pad, holds a button, at this place and tinted DEMO_SPRITE2_TINT;
   its d-pad moves it as pad 1's moves the first. */
#define DEMO_SPRITE2_X 16
#define DEMO_SPRITE2_Y 152
#define DEMO_SPRITE2_TINT 0x0040E0E0u /* 24-bit GP0 colour: yellow */
#define DEMO_NO_SPRITE 0xFFFFFFFFu
/* The movie: its frames decoded side by side into VRAM at
   (DEMO_MOVIE_VRAM_X + frame * width, DEMO_MOVIE_VRAM_Y), one shown at a
   time at (DEMO_MOVIE_X, DEMO_MOVIE_Y), DEMO_MOVIE_HOLD frames each. */
#define DEMO_MOVIE_VRAM_X 320
#define DEMO_MOVIE_VRAM_Y 256
#define DEMO_MOVIE_X 256
#define DEMO_MOVIE_Y 152
#define DEMO_MOVIE_HOLD 8
#define DEMO_MOVIE_W 48 /* as the content tool makes it */
#define DEMO_MOVIE_H 32
/* The compass (lines, hud.c): a circle and a needle showing the scene's
   turn. The mask panel: drawn with the mask bit set, then a rectangle over
   it with the mask checked, which shows only beside and below the panel. */
#define DEMO_COMPASS_X 196
#define DEMO_COMPASS_Y 176
#define DEMO_COMPASS_R 18
#define DEMO_MASK_X 224
#define DEMO_MASK_Y 196
#define DEMO_MASK_W 64
#define DEMO_MASK_H 16
#define DEMO_MASKED_X 256 /* the rectangle drawn over it */
#define DEMO_MASKED_Y 200
#define DEMO_MASKED_W 56
#define DEMO_MASKED_H 16
#define DEMO_MASK_PANEL 0x00603010u /* 24-bit GP0 colours */
#define DEMO_MASK_OVER 0x0000A0F0u
/* The first DEMO_DEPTH24_FRAMES frames show the first movie frame, decoded
   as 24-bit colour and scaled up, in a 24-bit display at (DEMO_DEPTH24_X,
   DEMO_DEPTH24_Y) (depth24.c). */
#define DEMO_DEPTH24_FRAMES 30
#define DEMO_DEPTH24_X 512
#define DEMO_DEPTH24_Y 256
/* The status row: a square per DEMO_CHECK_* bit from the lowest (grey
   pending, green passed, red failed), the last of them the card save's
   result, then one green when the card held a save at the start. */
#define DEMO_STATUS_X 8
#define DEMO_STATUS_Y 222
#define DEMO_STATUS_STEP 30
/* The line of text under the status squares (text.c): DEMO_TEXT in RAM,
   5 x 5 glyphs every DEMO_TEXT_ADVANCE pixels. The bundled translation
   table (translations/demo.toml) replaces it. */
#define DEMO_TEXT "KONNICHIWA"
#define DEMO_TEXT_X 8
#define DEMO_TEXT_Y 232
#define DEMO_TEXT_ADVANCE 6
#define DEMO_TEXT_COLOUR 0x00F8F8F8u
/* Frames alternate between the buffers at y 0 and DEMO_BUFFER_Y, each
   shown once drawn; both hold the whole picture. */
#define DEMO_BUFFER_Y 256
/* The picture without the sprite, movie and status, kept off screen. */
#define DEMO_TEMPLATE_X 320
#define DEMO_TEMPLATE_Y 0

/* The result block: "PASS" once every check passed, then the words below. */
#define DEMO_RESULT 0x801FF000u
#define DEMO_WORD_FRAMES 1  /* frames the demo's loop ran */
#define DEMO_WORD_CHECKS 2  /* DEMO_CHECK_* bits passed */
#define DEMO_WORD_FAILED 3  /* DEMO_CHECK_* bits failed */
#define DEMO_WORD_SPRITE 4  /* x | y << 16 */
#define DEMO_WORD_PAD 5     /* buttons (active low) | pad ID << 16 */
#define DEMO_WORD_CD_PEAK 6 /* CD-DA peak | XA peak << 16, from the CD capture */
#define DEMO_WORD_SAVES 7   /* save count read at start | count last saved << 16 */
#define DEMO_WORD_COLOUR 8  /* sprite colour index */
#define DEMO_WORD_YAW 9     /* the scene's turn, DEMO_SCENE_STEPS a full turn */
#define DEMO_WORD_PROBE 10  /* screen x | y << 16 of the pyramid's tip, this frame */
#define DEMO_WORD_FACES 11  /* faces drawn | faces culled << 16, this frame */
#define DEMO_WORD_SPRITE2 12 /* x | y << 16 of player 2's sprite; DEMO_NO_SPRITE before it joined */
#define DEMO_WORD_PAD2 13    /* pad 2 as DEMO_WORD_PAD */
#define DEMO_WORD_LEVEL 14   /* sectors of LEVEL.DAT the last Select load read | loads << 16 */
#define DEMO_VBLANKS 10     /* the loop's first PASS comes later than this */

#define DEMO_CHECK_PAD 0x01    /* pad 1 answered as a digital pad */
#define DEMO_CHECK_SPU 0x02    /* the sound bank read back from sound RAM */
#define DEMO_CHECK_VOICE 0x04  /* a jingle voice's envelope rose */
#define DEMO_CHECK_REVERB 0x08 /* the reverb wrote its work area */
#define DEMO_CHECK_CDDA 0x10   /* audio track samples in the CD capture */
#define DEMO_CHECK_XA 0x20     /* XA samples in the CD capture */
#define DEMO_CHECK_MDEC 0x40   /* the movie decoded to its colours */
#define DEMO_CHECK_CARD 0x80   /* card 1's header frame read, and through the BIOS with pad 1 */
#define DEMO_CHECK_ALL 0xFF
#define DEMO_CHECK_SAVE 0x100 /* a save written and read back (on a button) */

/* Buttons (active low in the pad's word). */
#define DEMO_PAD_SELECT 0x0001 /* stream the level from the disc (once the audio has played) */
#define DEMO_PAD_UP 0x0010
#define DEMO_PAD_RIGHT 0x0020
#define DEMO_PAD_DOWN 0x0040
#define DEMO_PAD_LEFT 0x0080
#define DEMO_PAD_TRIANGLE 0x1000 /* save to card 1 */
#define DEMO_PAD_CIRCLE 0x2000   /* next sprite colour */
#define DEMO_PAD_CROSS 0x4000    /* tone while held */
#define DEMO_PAD_L1 0x0400       /* turn the scene left while held */
#define DEMO_PAD_R1 0x0800       /* turn it right */
#define DEMO_SCENE_STEPS 256     /* a full turn */
#define DEMO_TURN_STEP 2         /* a frame while held */
