// The instruction fetch histogram for suites that play file routes without
// it: no window ever opens.
#include "debug/server/debug_fetch_histogram.h"

extern "C" void input_instruction_histogram_boundary(uint32_t) {}
