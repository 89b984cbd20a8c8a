/*
 * Plays the neighbours that the DMA controller moves words to and from, backed by one State that a
 * test fills beforehand and inspects afterwards. Outgoing words are appended to vectors and
 * incoming ones are popped from scripted deques, so order is kept both ways. GP0 and GPUREAD
 * accesses also go to the call log of machine_fakes, where they interleave with the other devices'
 * calls. That log is cleared by machine_fakes::reset(), not by the reset() here.
 */
#include "fakes/machine/dma_fakes.h"

#include "fakes/machine/machine_fakes.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/neighbours.h"

namespace dma_fakes {
namespace {
State s_state;
}

State& state() {
    return s_state;
}
void reset() {
    s_state = State{};
}

}  // namespace dma_fakes

using dma_fakes::s_state;

extern "C" {

// ---- GPU ----
void gpu_write_gp0(uint32_t word) {
    machine_fakes::state().calls.push_back({"gpu_write_gp0", word, 0});
    s_state.gp0.push_back(word);
    // Pushed in step with gp0, so entry i of both vectors describes the same word.
    s_state.gp0_cycles.push_back(psx_get_cycle_count());
    // Counts down to 0 and stops there, while a negative value is left alone as unlimited. With
    // fifo_space 2, two words bring it to 0 and gpu_queue_has_space() then answers 0; a third word
    // would still be logged.
    if (s_state.fifo_space > 0) s_state.fifo_space--;
}
void gpu_set_gp0_source(uint32_t address) {
    machine_fakes::state().calls.push_back({"gpu_set_gp0_source", address, 0});
    s_state.gp0_sources.push_back(address);
}
void gpu_write_gp0_untimed(uint32_t address, uint32_t word) {
    // The source goes first so it stands before its word in the call log. Words sent through
    // gpu_write_gp0 alone add no source entry, so gp0_sources can be shorter than gp0.
    gpu_set_gp0_source(address);
    gpu_write_gp0(word);
}
uint32_t gpu_read_gpuread(void) {
    machine_fakes::state().calls.push_back({"gpu_read_gpuread", 0x1F801810, 0});
    if (!s_state.gpuread.empty()) {
        uint32_t w = s_state.gpuread.front();
        s_state.gpuread.pop_front();
        return w;
    }
    // Once the queue is drained, the value scripted for the register address answers every further
    // read, or 0 if there is none.
    auto it = machine_fakes::state().reads.find(0x1F801810);
    return it == machine_fakes::state().reads.end() ? 0 : it->second;
}
int gpu_queue_has_space(void) {
    return s_state.fifo_space != 0;
}
int gpu_queue_untimed(void) {
    return s_state.fifo_space < 0;
}
int gpu_dma_source_ll_ready(void) {
    // Each query uses up one scripted answer. With the script {0, 0} and ll_ready 1, the first two
    // polls say not ready and later ones say ready.
    if (s_state.ll_ready_script.empty()) return s_state.ll_ready;
    int r = s_state.ll_ready_script.front();
    s_state.ll_ready_script.pop_front();
    return r;
}
uint32_t gpu_dma_vram_upload_words(void) {
    return s_state.vram_upload_words;
}
void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t words) {
    s_state.ll_nodes.push_back({address, words});
}
void gpu_timeline_note(int kind, int32_t a, int32_t b) {
    s_state.timeline.push_back({kind, a, b});
}
void gpu_ws_begin_linked_list(void) {
    s_state.ws_calls.push_back("begin");
}
void gpu_ws_end_linked_list(void) {
    s_state.ws_calls.push_back("end");
}
void gpu_ws_prepass_linked_list(uint32_t address) {
    s_state.ws_calls.push_back("prepass " + std::to_string(address));
}
void gpu_ws_restore_linked_list_rank(int32_t rank) {
    s_state.ws_calls.push_back("rank " + std::to_string(rank));
}
const int kNoPrepassItems = 0;
const int* const gpu_ws_prepass_items = &kNoPrepassItems;
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}

// ---- CD-ROM ----
int cdrom_dma_ready(void) {
    return !s_state.cd_words.empty();
}
uint32_t cdrom_dma_read(void) {
    if (s_state.cd_words.empty()) return 0;
    uint32_t w = s_state.cd_words.front();
    s_state.cd_words.pop_front();
    return w;
}
uint32_t cdrom_dma_read_padded(void) {
    return cdrom_dma_read();
}
int cdrom_dma_sector_word_count(void) {
    return s_state.cd_sector_words;
}
int cdrom_get_setloc_lba(void) {
    return s_state.setloc_lba;
}
// The drive as the CD-ROM history sees it: the Setloc target stands for the last sector,
// the scripted words for the FIFO. Weak, so suites with the real drive use its record.
__attribute__((weak)) CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (!out) return nullptr;
    *out = CdromDebugSnapshot{};
    out->last_block = uint32_t(s_state.setloc_lba);
    out->fifo_size = uint32_t(s_state.cd_sector_words) * 4;
    out->fifo_has_data = s_state.cd_words.empty() ? 0 : 1;
    // Bytes already taken from the sector: with 512 sector words and 500 still queued, 2048 - 2000
    // = 48. This needs cd_words to hold no more than cd_sector_words entries, as the subtraction
    // is unsigned.
    out->fifo_pos = out->fifo_size - uint32_t(s_state.cd_words.size()) * 4;
    return out;
}

// ---- overlay capture and the reference runtime ----
void overlay_capture_before_dma(uint32_t address, uint32_t length) {
    s_state.captures.push_back({"before", address, length});
}
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t*) {
    s_state.captures.push_back({"on", address, length});
}
void source_gpu_runtime_dma_write(void) {
    s_state.runtime_dma_writes++;
}

}  // extern "C"
