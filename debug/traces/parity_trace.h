// The parity trace: follows one guest thread of the kernel through
// dispatches and yields and watches up to six guest words, recording at
// every event the current thread, the watched thread's saved EPC and state
// word, the watched words and who last wrote each (PC, cycle, frame,
// thread), so two runs can be compared event by event. A dispatch of the
// trigger address freezes it. Emulation thread only.
#pragma once

#include <cstdint>

struct CPUState;

extern "C" {

inline constexpr uint32_t kParityEntries = 131072;
inline constexpr int kParityWatches = 6;

enum ParityKind {
    kParityDispatch = 0,
    kParityChangeThread = 1,
    kParityRfe = 2,
    kParityYield = 3,
    kParitySave = 4,
    kParityRestore = 5,
    kParityTrigger = 6,
};

struct ParityRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint64_t cycle;
    uint32_t cur_tcb, pc, ra, sp, epc, state, target;
    uint32_t value[kParityWatches];
    uint32_t wpc[kParityWatches];
    uint64_t wcycle[kParityWatches];
    uint32_t wframe[kParityWatches];
    uint32_t wtcb[kParityWatches];
};

typedef uint32_t (*PsxParityReader)(CPUState* cpu, uint32_t address);

// Stores the configuration (n clamped to 0..6, the other watches 0) and
// clears the watched-write state and the read count; the armed flag and
// the event ring stay.
void parity_trace_config(uint32_t tcb, uint32_t trigger, int epc_off, int state_off, const uint32_t* watch,
                         int n);
// Read in place by the dispatch hook.
extern int g_parity_trace_armed;
void parity_trace_arm(int on);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
// Empties both rings and the watched-write state and unfreezes; the
// configuration and the armed flag stay.
void parity_trace_reset(void);
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         PsxParityReader read_word, CPUState* cpu);
// Every guest store (len bytes at addr, by pc).
void parity_trace_note_write(uint32_t addr, uint32_t len, uint32_t pc);
void parity_trace_note_read(uint32_t addr, uint32_t value, uint32_t pc);
uint64_t parity_trace_reads_total(void);
int parity_trace_reads_get(ParityRecord* out, int n);
// The last min(total, 131,072, n) events, oldest first; returns how many.
int parity_trace_get(ParityRecord* out, int n);
// Time stamps of this trace and the device trace.
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);
const char* parity_kind_str(int kind);

}  // extern "C"
