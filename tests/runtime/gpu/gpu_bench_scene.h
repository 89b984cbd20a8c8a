// The frame both renderers' benchmarks draw: a 320 x 240 frame covered three
// times by small Gouraud-shaded textured triangles and 16 x 16 sprites.
#pragma once

#include "golden_harness.h"

// The GP0 words of one frame.
Gp0Stream bench_scene();
// Its texture and palette uploads, sent once before the frames.
Gp0Stream bench_scene_textures();
// Pixels drawn per frame at factor 1.
double bench_scene_pixels();
