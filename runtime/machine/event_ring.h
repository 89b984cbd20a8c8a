// The event ring: an always-on record of the last 65,536 interrupt and
// device-timing events (interrupt delivery and gating, I_STAT raises, DMA,
// CD-ROM queue, timers, serial port, GPU), each stamped with the guest cycle,
// I_STAT/I_MASK, the current function, the last store PC, the native unit
// running and the execution mode. Emulation thread only. The debug server
// serves it and writes it to files.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

inline constexpr int kEventRingEntries = 65536;

enum EventRingKind {
    kEventIrqDeliver = 1,
    kEventIrqGate = 2,
    kEventIstatRaise = 3,
    kEventIstatChange = 4,
    kEventDmaKick = 5,
    kEventDmaDone = 6,
    kEventMode = 7,
    kEventDmaSched = 8,
    kEventEnqueue = 9,
    kEventDequeue = 10,
};

enum EventRingMode {
    kEventModeStatic = 1,
    kEventModeNativeOverlay = 2,
    kEventModeInterp = 3,
};

// Appends an event (aux 0); returns the execution mode stored.
int event_ring_record(int kind, int detail);
// Appends an event with an auxiliary word; returns the execution mode stored.
int event_ring_record_aux(int kind, int detail, int aux);
// Sets the count to 0 and zeroes the ring.
void event_ring_clear(void);
// Events ever written.
uint64_t event_ring_total(void);
// The retained events oldest first as a JSON array; the number written, or -1
// without a stream or on a stream error.
int event_ring_dump_stream(FILE* file);
// {"total":N,"events":[...]} with the last n events (n <= 0 means 256),
// oldest first; stops adding once fewer than 600 bytes are left. Returns the
// length.
int event_ring_dump_json(char* buffer, int size, int n);

}  // extern "C"
