// Whether a found pack works (cmake and clang run, a one-line program
// compiles and links), the search for cmake, the readiness test that gates
// every build, and activation: the pack's folders in front of PATH and its
// variables set for the children the host starts (never in this process's
// own environment), the preferred bin folder and the project stamp.
#pragma once

#include <stddef.h>

// `exe --version` runs and exits with 0.
int cmake_path_runs(const char* exe);
// The six-step check; on failure g_tc_check_step names the failed step.
int toolchain_bin_is_healthy(const char* bin);
// g_cmake: CMAKE, the resolved pack's cmake, else the bare name when cmake
// is on the children's PATH.
int find_cmake(void);
int host_portable_cmake_ready(void);
// This machine's own build tools: a cmake on the children's PATH that runs,
// and a C and a C++ compiler there (cc, gcc or clang; c++, g++ or clang++).
int host_system_build_tools_ready(void);
// The tools of this machine that build the game, as the build-tools step
// names them ("cmake at /usr/bin/cmake, cc at ..., c++ at ..."); empty when
// one is missing.
std::string host_system_build_tools_text(void);
// Activates the pack of g_toolchain_bin for child processes.
void activate_toolchain_path(void);
// Makes the pack at or just below `dir` the preferred one, activates and
// checks it; 1 when it is healthy.
int activate_installed_pack_root(const char* dir);
void write_project_toolchain_stamp(const char* bin);
void clear_project_toolchain_stamp(void);
// Resolves and activates, then copies the pack's version (up to size - 1
// characters); out stays empty when there is none.
int host_local_toolchain_version(char* out, size_t size);
