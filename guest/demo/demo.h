/* What the demo draws, shared with the test that computes its picture. */
#pragma once

#define DEMO_WIDTH 320
#define DEMO_HEIGHT 240
/* 15-bit colours (5 bits each, red lowest) as 24-bit GP0 colours. */
#define DEMO_BACKGROUND 0x00804020u /* fill */
#define DEMO_FLAT 0x0000F8F8u       /* flat rectangle */
#define DEMO_FLAT_X 64
#define DEMO_FLAT_Y 48
#define DEMO_FLAT_W 128
#define DEMO_FLAT_H 96
/* Gouraud triangle: red, green and blue corners. */
#define DEMO_TRI_X0 200
#define DEMO_TRI_Y0 40
#define DEMO_TRI_X1 300
#define DEMO_TRI_Y1 40
#define DEMO_TRI_X2 250
#define DEMO_TRI_Y2 130
/* A 16 x 16 checkerboard texture of 4 x 4 squares, uploaded to VRAM at
   (640, 0) and drawn unscaled at (224, 160). */
#define DEMO_TEX_VRAM_X 640
#define DEMO_TEX_SIZE 16
#define DEMO_TEX_X 224
#define DEMO_TEX_Y 160
#define DEMO_TEX_A 0x7FFFu /* 15-bit texels; bit 15 clear */
#define DEMO_TEX_B 0x001Fu
#define DEMO_VBLANKS 10
#define DEMO_RESULT 0x801FF000u /* "PASS", then the VBlank count */
