// Serial-port diagnostics: the byte and interrupt traces, the memory-card transaction log,
// the summary of the first card reads, the watch that finds where the guest stores the bytes
// it read from a card, the synchronous-pad arming audit and the pacing view. Written on the
// main thread; nothing here changes what the port does.
#pragma once

#include <cstdint>

// The rings are written in every run, whether anything reads them or not, so
// they hold what their readers show (minutes of pad traffic, thousands of
// card commands), not more: docs/diagnostics.md has the budget.
constexpr uint32_t kSioTraceRing = 65536;
constexpr uint32_t kSioIrqRing = 65536;
constexpr uint32_t kSioTxnRing = 4096;
constexpr uint32_t kSioTxnBytes = 256;
constexpr uint32_t kCardReadSummaryMax = 32;
constexpr uint32_t kCardDataWatchRing = 4096;

struct SioTraceRecord {
    uint32_t seq;
    uint8_t tx;
    uint8_t rx;
    uint8_t card_before;
    uint8_t card_after;
    uint8_t device_before;
    uint8_t device_after;
    uint16_t ctrl;
    uint32_t function;
    uint8_t aborted;
    uint8_t legacy_countdown;  // 255 when larger
    uint8_t in_exception;
    uint8_t ram_7514;
    uint32_t sr;
    uint8_t slot_state[2];
};

struct SioIrqRecord {
    uint32_t seq;
    uint32_t byte_seq;
    uint32_t i_stat_before;
    uint32_t i_stat_after;
    uint32_t card_state;
    uint32_t device;
    uint32_t ctrl;
    uint32_t function;
    uint8_t ram_7514;
    uint8_t source;  // 1 card, 2 pad
    uint8_t slot;
    uint16_t ack_delay;
};

// Transaction types.
enum {
    kSioTxnCompleted = 1,
    kSioTxnReselected = 2,
    kSioTxnPortReset = 3,
    kSioTxnOtherSlot = 4,
    kSioTxnRefused = 5,
    kSioTxnOtherAbort = 6,
};

struct SioCardTxn {
    uint32_t number;
    uint32_t seq_open;
    uint32_t seq_last;
    uint32_t function_open;
    uint32_t function_close;
    uint8_t slot;
    uint8_t command;  // the first non-zero byte after the card address
    int16_t sector;   // -1 until the sector has been sent
    uint16_t acked;
    uint8_t end_state;
    uint8_t type;
    uint16_t logged;
    uint8_t sent[kSioTxnBytes];
    uint8_t replies[kSioTxnBytes];
};

struct SioCardReadSummary {
    uint64_t seq;
    uint64_t cycle;
    uint32_t function;
    uint32_t store_pc;
    uint16_t sector;
    uint8_t slot;
    uint8_t command;
    uint8_t checksum;
    uint8_t data_index;
    int32_t destination;
    uint8_t data[16];
};

struct SioCardDataWrite {
    uint64_t seq;
    uint64_t cycle;
    uint32_t address;
    uint32_t store_pc;
    uint32_t function;
    uint32_t value;
    uint16_t card_state;
    uint8_t data_index;
    uint8_t width;
    uint8_t slot;
};

struct SioArmAuditRecord {
    uint32_t exchanges;
    uint32_t armed;
    uint32_t no_ack;
    uint32_t ack_without_irq_enable;
    uint16_t last_ctrl;
    uint16_t last_stat_before;
    uint16_t last_stat_after;
    uint32_t last_countdown;
};

// In the order card, pad, no device.
struct SioArmAudit {
    SioArmAuditRecord kinds[3];
};
enum { kSioAuditNone = 0, kSioAuditPad = 1, kSioAuditCard = 2 };

extern "C" {

// Each getter stores the ring and its write index in the outputs given (any may be null)
// and answers the records ever written.
uint32_t sio_get_trace(const SioTraceRecord** ring, uint32_t* index);
uint32_t sio_get_irq_ring(const SioIrqRecord** ring, uint32_t* index);
uint32_t sio_get_card_txns(const SioCardTxn** ring, uint32_t* index, int* open);
const SioCardTxn* sio_get_card_txn_live(void);

void sio_get_card_arm_audit(SioArmAudit* out);
uint32_t sio_get_card_arm_countdown_after(void);
// kind: kSioAuditNone, kSioAuditPad or kSioAuditCard.
void sio_card_arm_audit_record(int kind, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int armed,
                               uint32_t countdown);

// Burst statistics are not kept: the 80-byte record is zero-filled.
void sio_get_burst_stats(void* out);
// Sixteen values: 1, 64, shift active, shift remainder, byte buffered, /ACK pending, /ACK delay
// left, bus owner, byte index of the select period, writes buffered, writes dropped while
// busy, 0, buffered bytes moved into the shifter, of those while the card owned the bus,
// 0x01 bytes during card data, 0.
void sio_get_pace_state(uint64_t out[16]);

// Appends while fewer than 32 are held; `data` (16 bytes are kept) may be null.
void card_read_summary_record(uint32_t slot, uint8_t command, uint16_t sector, uint8_t checksum,
                              uint32_t data_index, const uint8_t* data);
uint32_t card_read_summary_get(const SioCardReadSummary** out);
void card_read_summary_reset(void);
void card_read_summary_set_dest(int32_t destination);

// Arms the store watch with a byte the guest read from the data register during a card read.
void card_data_writes_arm(uint8_t byte, uint32_t card_state, uint32_t data_index, uint32_t slot);
// The bus calls it on guest stores: while armed, the first store whose low byte is the armed
// byte is recorded and disarms the watch; answers 1 when recorded.
int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width);
// The watch's armed flag, for code that stores to RAM without the call above.
const bool* card_data_writes_armed(void);
// Answers the records held (at most 4,096); `sequence` gets the number ever recorded and
// `head` the next slot.
uint32_t card_data_writes_get(const SioCardDataWrite** ring, uint64_t* sequence, uint32_t* head);
void card_data_writes_reset(void);

}  // extern "C"
