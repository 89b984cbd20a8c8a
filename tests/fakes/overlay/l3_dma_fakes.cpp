// The machine's DMA-side fakes for the capture suite, minus their stand-ins
// of the two load hooks: in this suite the capture module under test is the
// one that defines them.
#define overlay_capture_before_dma l3_unused_fake_capture_before_dma
#define overlay_capture_on_dma l3_unused_fake_capture_on_dma
#include "fakes/machine/dma_fakes.cpp"
