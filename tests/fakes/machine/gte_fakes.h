// Stand-ins of the geometry coprocessor's neighbours for its tests: the
// GPU's widescreen and precision queries with settable answers, a settable
// netplay flag, the render-pass projection hook (null), and recorders of
// the projection notes and the latency charge.
#pragma once

#include <stdint.h>

#include <vector>

namespace gte_fakes {

struct State {
    int native_43 = 0;
    int precise_nclip = 0;
    int projective = 0;
    int netplay = 0;
    int texture_correction = 0;
    int rederives = 0;
    int projected_vertices = 0;  // sum of psx_ws_note_gte_project counts
    int sxy_notes = 0;           // gpu_ws_note_gte_sxy calls
    int last_sx = 0, last_sy = 0;
    std::vector<uint32_t> latencies;  // psx_gte_set
};

State& state();
// Fakes back to defaults and every GTE/PGXP module back to its start state.
void reset();

}  // namespace gte_fakes
