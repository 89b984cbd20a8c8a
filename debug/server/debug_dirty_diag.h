// Dirty-RAM and instruction diagnostics of the debug server: the
// interpreter's statistics and per-entry-PC counters, its last unsupported
// instruction, the one-record instruction, flow and block logs, the
// instruction-freeze latch, the one-shot dirty-RAM break and two watches.
#pragma once

#include <cstdint>
#include <cstdio>

struct CPUState;

extern "C" {

// Freeze-dump exporter of the block log ("[]" while it holds nothing).
void debug_server_freeze_dump_dirty_block_json(FILE* file, unsigned count);
// Called at a dispatch of dirty-RAM code: runs the cycle-watch step, then
// returns 1 once when addr falls in the armed break range (the break fires
// once and captures the CPU's registers).
int debug_server_dirty_break_maybe_pause(uint32_t addr, CPUState* cpu);

void handle_dirty_ram_stats(int id, const char* line);
void handle_dirty_ram_unsupported(int id, const char* line);
void handle_dirty_insn_log(int id, const char* line);
void handle_dirty_flow_log(int id, const char* line);
void handle_dirty_block_log(int id, const char* line);
void handle_dirty_insn_dump_file(int id, const char* line);
void handle_dirty_block_dump_file(int id, const char* line);
void handle_dirty_insn_gate(int id, const char* line);
void handle_insn_freeze(int id, const char* line);
void handle_insn_freeze_status(int id, const char* line);
void handle_insn_freeze_target(int id, const char* line);
void handle_insn_freeze_snapshot(int id, const char* line);
void handle_ra_load_watch(int id, const char* line);
void handle_s3_smear_watch(int id, const char* line);
void handle_dirty_break_range(int id, const char* line);
void handle_dirty_break_clear(int id, const char* line);
void handle_dirty_break_state(int id, const char* line);

}  // extern "C"
