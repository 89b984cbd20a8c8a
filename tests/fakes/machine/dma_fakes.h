// Stand-ins of what the DMA controller moves data through: a GPU with a
// FIFO of settable space, a GP0 word and source log, scripted linked-list
// readiness and GPUREAD words; a CD-ROM with sector words and a Setloc
// target; SPU RAM; an MDEC with ready flags, word sinks and sources and its
// reference decoder switch; a recorder of overlay-capture calls.
#pragma once

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

namespace dma_fakes {

struct Capture {
    std::string kind;  // "before" or "on"
    uint32_t address;
    uint32_t length;
    bool operator==(const Capture&) const = default;
};

struct Note {
    int kind;
    int32_t a;
    int32_t b;
    bool operator==(const Note&) const = default;
};

struct State {
    // GPU
    int fifo_space = -1;                // words the FIFO still takes; -1 = unlimited
    std::vector<uint32_t> gp0;          // GP0 words in order
    std::vector<uint32_t> gp0_sources;  // the source named before each word
    std::vector<uint64_t> gp0_cycles;   // the guest cycle each word arrived at
    std::deque<uint32_t> gpuread;       // GPUREAD words, then 0
    std::deque<int> ll_ready_script;    // linked-list readiness answers, then ll_ready
    int ll_ready = 1;
    uint32_t vram_upload_words = 0;
    std::vector<std::pair<uint32_t, uint32_t>> ll_nodes;  // (address, words)
    std::vector<Note> timeline;
    std::vector<std::string> ws_calls;
    // CD-ROM
    std::deque<uint32_t> cd_words;
    int cd_sector_words = 512;
    int setloc_lba = -1;
    // SPU
    std::vector<uint32_t> spu_ram = std::vector<uint32_t>(0x20000);
    uint32_t spu_address = 0;
    std::vector<Note> audio;
    // MDEC
    bool mdec_in_ready = true;
    std::vector<uint32_t> mdec_in;
    std::deque<uint32_t> mdec_out;
    bool mdec_source = false;
    uint64_t mdec_source_cycles = 0;
    uint32_t mdec_source_offset = 0;
    // Overlay capture and the reference runtime
    std::vector<Capture> captures;
    uint32_t runtime_dma_writes = 0;
};

State& state();
void reset();

}  // namespace dma_fakes
