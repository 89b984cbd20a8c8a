/*
 * These definitions answer calls from the runtime with values read from shared globals, and record
 * what they were told in the same globals. Settings and records persist between tests until
 * reset() runs.
 */
#include "state_test_hooks.h"

#include <stdlib.h>
#include <string.h>

#include "runtime/state/rewind.h"

namespace state_hooks {
jmp_buf resume_jump;
uint32_t resumed_at = 0;
int netplay = 0;
int mod_entry_active = 0;
int fail_thumb_alloc = 0;
std::string mount_refusal;
std::vector<std::string> refusals;
std::vector<std::string> notices;

// Leaves resume_jump alone, since only a setjmp can make it valid.
void reset() {
    resumed_at = 0;
    netplay = 0;
    mod_entry_active = 0;
    fail_thumb_alloc = 0;
    mount_refusal = "no second drive";
    refusals.clear();
    notices.clear();
}
}  // namespace state_hooks

using namespace state_hooks;

extern "C" {

[[noreturn]] void __wrap_psx_scheduler_resume_at(uint32_t pc) {
    // Stored before the jump, as nothing after longjmp runs. The setjmp in STATE_RESUMES must
    // still be on the stack.
    resumed_at = pc;
    longjmp(resume_jump, 1);
}
int __wrap_psx_netplay_active(void) {
    return netplay;
}
void* __real_calloc(size_t count, size_t size);
void* __wrap_calloc(size_t count, size_t size) {
    // Matches on element size alone, whatever the count; other sizes still reach the real
    // allocator.
    if (fail_thumb_alloc && size == sizeof(RewindThumb)) return nullptr;
    return __real_calloc(count, size);
}

int psx_mod_function_entry_active(void) {
    return mod_entry_active;
}
void psx_frontend_on_savestate_refused(int is_load, int slot, const char* text) {
    (void)is_load;
    (void)slot;
    // Copied into a std::string, so the caller's buffer may be reused.
    refusals.push_back(text);
}
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    notices.push_back(std::string(is_load ? "load " : "save ") + std::to_string(slot) + " " +
                      std::to_string(ok));
}
int psx_frontend_savestate_mount_disc(int, char* reason, size_t reason_size) {
    // A reason longer than reason_size - 1 characters is cut.
    snprintf(reason, reason_size, "%s", mount_refusal.c_str());
    return 0;
}
void psx_frontend_savestate_mount_result(int, int) {}

}  // extern "C"
