// One program of a multi-program set per memory-card folder: the programs
// share card images, so a second one on the same folder must not start.
#pragma once

#include <cstdint>
#include <string>

extern "C" {

// 1: held by this process (newly, or from an earlier session); 0: another
// process holds it; -1: no folder, a path over the limit, or the lock file
// could not be opened (the caller goes on unlocked).
int32_t psx_program_set_lock_acquire(const char* folder);

}  // extern "C"

// The lock file of a folder: the folder, "/" unless it already ends in a
// separator, then ".program-set.lock"; empty when the folder is missing,
// empty or too long for the path limit.
std::string program_set_lock_path(const char* folder);
