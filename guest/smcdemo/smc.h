/* What the self-modifying demo draws, shared with the tests that check it. */
#pragma once

#define SMC_WIDTH 320
#define SMC_HEIGHT 240
/* The routine the demo writes into RAM at run time, above its own text, and
   calls through a pointer. It computes (n << 5) ^ key; the demo writes
   it with the first key and rewrites it with the second at the given
   frame. */
#define SMC_ROUTINE 0x80100000u
#define SMC_KEY_FIRST 0x1234u
#define SMC_KEY_SECOND 0x4C21u
#define SMC_REWRITE_FRAME 30u
/* The box whose bands' colours are the routine's results for frame x bands
   + band: eight calls a frame, so that once the program's text runs as
   shards, its calls into the routine are dispatched often enough to ask for
   the next capture. */
#define SMC_BOX_X 96
#define SMC_BOX_Y 64
#define SMC_BOX_W 128
#define SMC_BANDS 8u
#define SMC_BAND_H 14u
#define SMC_BACKGROUND 0x00402010u
/* The frame at which the result block says "PASS" (when the disc read of
   the volume descriptor at the rewrite found "CD001"). */
#define SMC_PASS_FRAME 40u
#define SMC_RESULT 0x801FF000u /* "PASS", then the frame count so far */
