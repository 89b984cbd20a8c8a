// A scripted PGXP engine for the debug server's PGXP commands: settings
// normalised to 0 or 1, register shadows (34 CPU, 32 GTE; key k holds value
// k), memory shadows in main RAM only, store, triangle and word-miss rings
// filled on request (the store ring exists only once armed), and NCLIP
// tables that a reset empties.
#pragma once

#include <cstdint>

void fake_pgxp_arm_store_ring(void);
// Store i: address 0x1000 + 4i, pc 0x80010000 + (i % 2) * 4, frame i / 10.
void fake_pgxp_add_stores(int n);
// Triangle i: frame i, pass i % 2, vertices at (10i, 10i) and beyond.
void fake_pgxp_add_triangles(int n);
void fake_pgxp_add_misses(int n);
void fake_pgxp_add_nclip(int funcs, int sites);
float fake_pgxp_tolerance(void);
void fake_pgxp_reset(void);
