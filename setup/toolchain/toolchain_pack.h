// The portable cmake/clang pack ("cmake-clang-v1") the setup host builds the
// product with: its layout, where packs are looked for and in which order,
// version rules, the rejected list and read-only mode. A pack root holds
// bin/cmake; bin also holds clang and ld.lld (or lld); an optional python
// folder holds the pack's interpreter; "morwend-toolchain.json" its version.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

inline constexpr char kToolchainMinVersion[] = "1.0.14";
inline constexpr char kToolchainVersionFile[] = "morwend-toolchain.json";
inline constexpr size_t kToolchainPathSize = 1400;
inline constexpr size_t kToolchainMaxBases = 12;
inline constexpr int32_t kToolchainMaxRejected = 8;

extern "C" {
// Bin folders that failed the health check in this process, with the reason
// each failed with. Emptied only by an installation.
extern char g_tc_rejected[kToolchainMaxRejected][kToolchainPathSize];
extern char g_tc_rejected_step[kToolchainMaxRejected][128];
extern int32_t g_tc_rejected_n;
// The reason the last health check failed with ("" after a check that got
// past its first step).
extern char g_tc_check_step[128];
// Shown by the launcher while the pack needs repair.
extern char g_tc_repair_note[320];
}

// The toolchain operations run on the launcher's preparation job and on the
// launcher's own thread; each entry point holds this lock for its whole run.
void toolchain_lock(void);
void toolchain_unlock(void);
struct ToolchainGuard {
    ToolchainGuard() { toolchain_lock(); }
    ~ToolchainGuard() { toolchain_unlock(); }
    ToolchainGuard(const ToolchainGuard&) = delete;
    ToolchainGuard& operator=(const ToolchainGuard&) = delete;
};

// "cmake" and friends with this platform's executable suffix.
std::string toolchain_exe(const char* base);

// -1, 0 or 1: `a` older, equal, newer. Null counts as empty.
int version_cmp(const char* a, const char* b);
// The "version" text of morwend-toolchain.json in `pack_root` (at most 63
// characters). 0 when the file, key or value is missing.
int read_pack_version(const char* pack_root, char out[64]);
// The text after "version" and its next double quote, read from the file's
// first `limit` bytes up to the following quote or, unless the closing
// quote is required, the end; "" when there is none.
std::string read_version_field(const std::string& pack_root, size_t limit, bool need_closing_quote);
// MORWEND_TOOLCHAIN_MIN_VERSION is "0", "off" or "none".
int toolchain_min_version_off(void);
// The pack of g_toolchain_bin (resolved first when empty) meets the minimum.
int active_toolchain_meets_min(void);

int pack_root_has_cmake_direct(const char* dir);
// `bin` is not rejected and holds cmake; copied to out.
int toolchain_bin_has_cmake(const char* bin, char* out, size_t size);
// The bin folder of the pack at `dir` or one level below it.
int resolve_toolchain_bin_under(const char* dir, char* out, size_t size);
// The pack root at or just below `dir`.
int unwrap_toolchain_pack_root(const char* dir, char out_root[kToolchainPathSize]);
// The pack at `dir` or just below it, as a root; "" when none.
std::string toolchain_pack_root_at(const std::string& dir);

// Redirected Store-Python copies exist only on Windows: never here.
int store_python_localcache_mirror(const char* path, char out[kToolchainPathSize]);
int python_path_is_store(const char* path);
// The interpreter in a python folder: python, python3, bin/python3, bin/python.
int python_exe_under_py_root(const char* dir, char* out, size_t size);

// Distinct cache bases in search order; the cache root is the first whose
// text contains "morwend", else the first. Empty when there is no base.
std::vector<std::string> collect_toolchain_cache_bases();
std::string toolchain_cache_root();
// The project toolchain folder and its stamp; "" without a project root.
std::string project_toolchain_dir();
std::string project_toolchain_stamp();

// The bin folder to use: the preferred bin, the four variables, the project
// stamp and folder, then each cache base's "latest", "offline" and the base.
int resolve_toolchain_bin(char* out, size_t size);

int toolchain_bin_rejected(const char* bin);
// The recorded reason, or null when `bin` is not on the list.
const char* toolchain_rejected_reason(const char* bin);
void toolchain_reject_bin(const char* bin, const char* reason);
void toolchain_clear_rejected(void);
// Empties g_toolchain_bin, g_cli_toolchain_bin and g_cmake.
void toolchain_forget_active(void);

// QUELVARON_TOOLCHAIN_READONLY is set and does not begin with "0".
int toolchain_readonly(void);
// What read-only mode left undone, on standard error.
void toolchain_readonly_note(const char* action, const char* path);
