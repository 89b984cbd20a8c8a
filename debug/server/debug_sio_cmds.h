// Serial-port, controller and memory-card commands of the debug server: the
// port's registers and pacing, the pads with the server's own overrides, the
// card images, and the rings the port and the card code keep. The port's
// write hook and the SIO-PC exporter are in debug_sio_hooks.h.
#pragma once

extern "C" {

void handle_sio_state(int id, const char* line);
void handle_mc_status(int id, const char* line);
void handle_pad_status(int id, const char* line);
void handle_pace_state(int id, const char* line);
void handle_sio_burst_stats(int id, const char* line);
void handle_sio_arm_audit(int id, const char* line);
void handle_sio_trace(int id, const char* line);
void handle_sio_trace_window(int id, const char* line);
void handle_sio_irq_dump(int id, const char* line);
void handle_sio_irq_window(int id, const char* line);
void handle_card_txn_dump(int id, const char* line);
void handle_card_handoff(int id, const char* line);
void handle_card_data_writes(int id, const char* line);
void handle_card_data_writes_reset(int id, const char* line);
void handle_card_read_summary(int id, const char* line);
void handle_card_read_summary_reset(int id, const char* line);
void handle_card_buffer_dump(int id, const char* line);
void handle_sio_pc_trace(int id, const char* line);
void handle_sio_pc_window(int id, const char* line);
void handle_chain_trace(int id, const char* line);
void handle_card_trace_dump(int id, const char* line);
void handle_sio_ctrl_reg_trace(int id, const char* line);
void handle_sio_ctrl_reg_window(int id, const char* line);
void handle_sio_ctrl_reg_clear(int id, const char* line);
void handle_card_mgr_trace(int id, const char* line);
void handle_card_mgr_clear(int id, const char* line);

}  // extern "C"
