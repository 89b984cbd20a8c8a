/*
 * Keeps one interpreter position and one carried load delay in static storage and turns both into
 * a byte record and back. Saving only copies them out; loading validates the record, installs it
 * and marks a resume. That mark stays set until the precise run takes the position, which empties
 * both. There is a single slot, so a second enter replaces the first and a leave clears whatever
 * is there.
 */
#include "runtime/execution/precise/checkpoints.h"

#include <string.h>

#include "runtime/execution/precise/precise_slice.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

namespace {

struct CarriedLoad {
    uint32_t rt, value, age, armed;
};

InterpCheckpoint s_checkpoint = {};
uint32_t s_checkpoint_resume = 0;
CarriedLoad s_ld_pend = {};

// Views the checkpoint as five consecutive words, so the field order in InterpCheckpoint is also
// the word order of the record.
const uint32_t* words_of(const InterpCheckpoint& c) {
    return &c.active;
}

bool flag(uint32_t v) {
    return v <= 1;
}

void carried_load_of(const uint8_t* record, CarriedLoad* out) {
    out->rt = psx_le_load(record + 20, 4);
    out->value = psx_le_load(record + 24, 4);
    out->age = psx_le_load(record + 28, 4);
    out->armed = psx_le_load(record + 32, 4);
}

}  // namespace

extern "C" {

void dirty_ram_checkpoint_enter(uint32_t pc, uint32_t in_slot, uint32_t target, uint32_t taken) {
    s_checkpoint = {1, pc, in_slot, target, taken};
}

void dirty_ram_checkpoint_leave(void) {
    s_checkpoint = {};
}

uint32_t dirty_ram_checkpoint_pc(uint32_t pc) {
    return s_checkpoint.active ? s_checkpoint.pc : pc;
}

// A cycle-faithful state never carries a load delay: the step boundary sits
// between instructions, where the interpreter has already committed it.
uint32_t dirty_ram_checkpoint_write(uint8_t out[kCheckpointRecordBytes]) {
    // Zeroing first is what leaves the four load words 0 on the early return below.
    memset(out, 0, kCheckpointRecordBytes);
    const uint32_t* w = words_of(s_checkpoint);
    for (uint32_t i = 0; i < 5; i++) psx_le_store(out + 4 * i, w[i], 4);
    if (source_gpu_runtime_active()) return 0;
    const uint32_t load[4] = {s_ld_pend.rt, s_ld_pend.value, s_ld_pend.age, s_ld_pend.armed};
    for (uint32_t i = 0; i < 4; i++) psx_le_store(out + 20 + 4 * i, load[i], 4);
    return s_ld_pend.armed;
}

int dirty_ram_checkpoint_validate(const uint8_t* record, uint32_t size) {
    if (!record || size != kCheckpointRecordBytes) return 0;
    InterpCheckpoint c;
    uint32_t* w = &c.active;
    for (uint32_t i = 0; i < 5; i++) w[i] = psx_le_load(record + 4 * i, 4);
    if (!flag(c.active) || !flag(c.in_slot) || !flag(c.taken)) return 0;
    if ((c.pc & 3) || (c.target & 3)) return 0;
    // An inactive checkpoint has one accepted form, all zero.
    if (!c.active && (c.pc || c.in_slot || c.target || c.taken)) return 0;
    CarriedLoad load;
    carried_load_of(record, &load);
    if (source_gpu_runtime_active()) return (load.rt | load.value | load.age | load.armed) == 0;
    if (load.rt > 31 || !flag(load.age) || !flag(load.armed)) return 0;
    // Of the flag pairs only age 1 with armed 0 is refused; an unarmed load may still hold a
    // register and a value.
    return (load.age && !load.armed) ? 0 : 1;
}

int dirty_ram_checkpoint_read(const uint8_t* record, uint32_t size) {
    // Nothing is changed until the whole record has passed, so a refused one leaves the present
    // state intact.
    if (!dirty_ram_checkpoint_validate(record, size)) return 0;
    if (!source_gpu_runtime_active()) carried_load_of(record, &s_ld_pend);
    uint32_t* w = &s_checkpoint.active;
    for (uint32_t i = 0; i < 5; i++) w[i] = psx_le_load(record + 4 * i, 4);
    s_checkpoint_resume = s_checkpoint.active;
    return 1;
}

uint32_t dirty_ram_checkpoint_resume_pending(void) {
    return s_checkpoint_resume;
}

int dirty_ram_checkpoint_resume(CPUState* cpu) {
    if (!s_checkpoint_resume) return 0;
    psx_run_precise(cpu);
    return 1;
}

int dirty_ram_checkpoint_take_resume(InterpCheckpoint* out) {
    if (!s_checkpoint_resume) return 0;
    if (out) *out = s_checkpoint;
    s_checkpoint_resume = 0;
    s_checkpoint = {};
    return 1;
}

void dirty_ram_ld_delay_save(uint32_t out[4]) {
    out[0] = s_ld_pend.rt;
    out[1] = s_ld_pend.value;
    out[2] = s_ld_pend.age;
    out[3] = s_ld_pend.armed;
}

void dirty_ram_ld_delay_restore(const uint32_t in[4]) {
    s_ld_pend = {in[0], in[1], in[2], in[3]};
}

uint32_t dirty_ram_ld_delay_flush(CPUState* cpu) {
    uint32_t carried = 0;
    if (s_ld_pend.armed) {
        // The restore above stores its words unchecked, so the register number is cut to 0..31
        // here; 33 would become 1.
        carried = s_ld_pend.rt & 31;
        if (carried) cpu->gpr[carried] = s_ld_pend.value;
    }
    s_ld_pend = {};
    // Comes second, so when both loads name the same register the CPU's own value wins.
    if (cpu->load_delay_reg) cpu->gpr[cpu->load_delay_reg] = cpu->load_delay_value;
    cpu->gpr[0] = 0;
    cpu->load_delay_reg = 0;
    cpu->load_delay_pending = 0;
    return carried;
}

void dirty_ram_ld_delay_discard(void) {
    s_ld_pend = {};
}

int dirty_ram_ld_delay_armed(void) {
    return s_ld_pend.armed ? 1 : 0;
}

}  // extern "C"
