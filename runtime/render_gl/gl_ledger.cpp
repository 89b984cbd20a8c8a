// The dynamic-resolution cost ledger: idle, render-pass, present work and
// swap ticks, presents and swaps, written by the interpolated present, the
// swap and the pass cost notes while dynamic resolution is on. Apart from
// the other read-outs so a host test can stand in for it alone.
#include <cstdint>
#include <cstring>

uint64_t s_dyn_ledger[6] = {};

extern "C" void gl_renderer_host_ledger(uint64_t out[6]) {
    if (out) std::memcpy(out, s_dyn_ledger, sizeof(s_dyn_ledger));
}
