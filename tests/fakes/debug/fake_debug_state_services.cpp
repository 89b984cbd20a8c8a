/*
 * Serves the state, netplay and mod commands from one shared record that tests fill in and read
 * back. Requests, buffer sizes and translation queries are logged there as they arrive, and the
 * scripted fields decide many of the answers. The rewind and resume-point probes return constants
 * instead. The record lasts for the whole process and nothing here clears it, so a test that needs
 * a fresh start has to assign one.
 */
#include "tests/fakes/debug/fake_debug_state_services.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

FakeStateServices& fake_state_services() {
    static FakeStateServices services;
    return services;
}

namespace {
// This is another name for the object fake_state_services returns, not a copy, so a field set by a
// test takes effect at the next call.
FakeStateServices& S = fake_state_services();

int record_request(const char* what, int slot) {
    // The request is logged before the result is looked up, so a refused one shows as well. The
    // prefix tells the netplay route from the local one: slot 2 gives "np_load 2" or "load 2".
    S.requests.push_back(std::string(what) + " " + std::to_string(slot));
    return S.request_result;
}
}  // namespace

extern "C" {

int savestate_request_save(int slot) {
    return record_request("save", slot);
}
int savestate_request_load(int slot) {
    return record_request("load", slot);
}
int psx_netplay_request_save(int slot) {
    return record_request("np_save", slot);
}
int psx_netplay_request_load(int slot) {
    return record_request("np_load", slot);
}
void savestate_status_json(char* buffer, size_t size) {
    std::snprintf(buffer, size, "\"generation\":1,\"pending\":0");
}
int psx_rewind_enabled(void) {
    return 1;
}
int psx_rewind_is_open(void) {
    return 0;
}
int psx_rewind_title_blocked(void) {
    return 0;
}
int psx_rewind_snap_count(void) {
    return 7;
}
int psx_mod_function_entry_active(void) {
    return 0;
}
uint32_t psx_snapshot_host_call_depth(void) {
    return 2;
}
uint32_t psx_irq_resume_context_snapshot_site(void) {
    return 3;
}
uint32_t psx_irq_resume_context_snapshot_pc(void) {
    return 0x80012340u;
}
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    // Only the exact address that psx_irq_resume_context_snapshot_pc reports passes, so the two
    // constants must stay equal.
    return pc == 0x80012340u;
}

int psx_netplay_active(void) {
    return S.netplay_active;
}
int psx_netplay_is_host(void) {
    return S.netplay_host;
}
int psx_netplay_rollback_mode(void) {
    return 1;
}
int32_t psx_netplay_diag_snapshot(char* buf, size_t size, int32_t* max_players, int32_t* players) {
    std::snprintf(buf, size, "p2p");
    *max_players = 2;
    *players = 2;
    return 1;
}
void psx_netplay_admit_wait_info(char* buf, size_t cap, uint32_t* tick, int32_t* lead) {
    std::snprintf(buf, cap, "waiting peer");
    *tick = 120;
    *lead = -1;
}
uint32_t psx_netplay_resolved_through(void) {
    return 118;
}
int psx_netplay_input_desync(uint32_t* tick, uint32_t* local, uint32_t* remote) {
    *tick = 0;
    *local = 0;
    *remote = 0;
    return 0;
}

uint64_t psx_mod_counters_snapshot(const char** names, uint64_t* values, uint64_t* last, uint64_t capacity,
                                   uint64_t* overflow) {
    const uint64_t n = S.counter_names.size();
    // Writing stops at the capacity but the result is the full number of counters: with 5 names
    // and room for 3, three rows are filled and 5 is returned. A caller must not read as many rows
    // as the result says without comparing it to its capacity.
    for (uint64_t i = 0; i < n && i < capacity; ++i) {
        // The pointers refer to strings inside the shared record and hold only until a test
        // changes the list of names.
        names[i] = S.counter_names[i].c_str();
        // Values count from 1 and the last column goes up in tens, so the third counter reads 3
        // and 20 and a swapped column shows.
        values[i] = i + 1;
        last[i] = 10 * i;
    }
    if (overflow) *overflow = S.counter_overflow;
    return n;
}
int psx_mod_run_command(const char* name, const char* arguments, char* reply, int reply_size) {
    // Only "echo" is known. Any other name gives -1 and leaves the reply buffer and the recorded
    // arguments as they were.
    if (std::strcmp(name, "echo") != 0) return -1;
    S.mod_last_args = arguments;
    // The reply passes through "%s", so a percent sign in it stays plain text, and a reply too
    // long for the buffer is cut.
    std::snprintf(reply, static_cast<size_t>(reply_size), "%s", S.mod_reply.c_str());
    return S.mod_result;
}

int psx_resident_status_json(char* dst, uint32_t dst_size) {
    // The size is logged before the fit test, so sizes that turned out too small are in the list
    // too and a caller's retries can be followed.
    S.resident_sizes.push_back(dst_size);
    // The terminator needs one byte more than the text: the default "[]" is refused with 2 bytes
    // and fits in 3. A refusal writes nothing to dst.
    if (S.resident_status.size() + 1 > dst_size) return 0;
    std::memcpy(dst, S.resident_status.c_str(), S.resident_status.size() + 1);
    return 1;
}
int psx_resident_events_json(char* dst, uint32_t dst_size, uint64_t first, uint64_t last, uint32_t max) {
    // The arguments are echoed in the text, so a test can see which range and limit the command
    // passed on.
    std::snprintf(dst, dst_size, "{\"first\":%llu,\"last\":%llu,\"max\":%u,\"entries\":[]}",
                  static_cast<unsigned long long>(first), static_cast<unsigned long long>(last), max);
    return 1;
}
int32_t game_options_debug_json(char* buffer, int32_t size) {
    // The result is the text length plus 2, so these 12 characters give 14; it does not mark where
    // the terminator sits.
    return std::snprintf(buffer, static_cast<size_t>(size), "{\"fields\":0}") + 2;
}
int text_xlate_debug_json(const char* query, char* buf, int size) {
    // A null query is logged as "(null)" but echoed as an empty string, so the log tells it from a
    // query that was really empty.
    S.xlate_queries.push_back(query ? query : "(null)");
    return std::snprintf(buf, static_cast<size_t>(size), "{\"q\":\"%s\"}", query ? query : "");
}

}  // extern "C"
