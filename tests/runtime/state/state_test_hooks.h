// Link-time hooks of the console state suite: the scheduler's resume unwinds
// back to the test, netplay, a mod function entry and the thumbnail
// allocation can be switched, and the front end's save-state notices are
// recorded.
#pragma once

#include <setjmp.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace state_hooks {

extern jmp_buf resume_jump;
extern uint32_t resumed_at;
extern int netplay;
extern int mod_entry_active;
extern int fail_thumb_alloc;
// What psx_frontend_savestate_mount_disc answers: 0 with this reason.
extern std::string mount_refusal;
extern std::vector<std::string> refusals;  // texts of refused requests
extern std::vector<std::string> notices;   // "save 3 1" and the like
void reset();

}  // namespace state_hooks

// Runs `call`; true when it ended in the scheduler's resume.
#define STATE_RESUMES(call) (setjmp(state_hooks::resume_jump) == 0 ? ((call), false) : true)
