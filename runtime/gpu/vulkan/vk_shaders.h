// The renderer's shader programs, compiled from shaders/*.glsl at build time
// into SPIR-V 1.3 word arrays.
#pragma once

#include <stdint.h>

#include "spv_blit_frag.h"
#include "spv_blit_vert.h"
#include "spv_geo_frag.h"
#include "spv_geo_tex_frag.h"
#include "spv_geo_tex_vert.h"
#include "spv_geo_vert.h"
#include "spv_pack_comp.h"
#include "spv_present_frag.h"
#include "spv_present_vert.h"
