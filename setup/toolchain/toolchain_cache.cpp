/*
 * Keeps the "latest" entry of the toolchain cache folders leading to a usable pack, as a link
 * where one can be made and as a copy otherwise. A real folder in the way is renamed beside itself
 * under a name that carries this process's pid, and is moved back if its replacement fails. If a
 * run ends in between, a later one sees from the pid that the owner is gone, and the healing pass
 * restores the pack before it checks the pointers. set_dir_aside, junction_dir and rmtree_path do
 * not ask toolchain_readonly themselves, so their callers must do so first.
 */
#include "setup/toolchain/toolchain_cache.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "setup/codegen_host/child_env.h"
#include "setup/codegen_host/host_helpers.h"
#include "setup/codegen_host/host_state.h"
#include "setup/toolchain/toolchain_health.h"
#include "setup/toolchain/toolchain_pack.h"

namespace fs = std::filesystem;

extern "C" {
// Written only when a set-aside move fails and not reset by a later success, so it means something
// only right after a failure.
int32_t g_tc_aside_error = 0;
}

namespace {

constexpr int32_t kAsideRetries = 99;
// Limits how many set-aside folders are examined in each cache base.
constexpr size_t kPutBackScan = 16;
int32_t s_fail_next_aside = 0;

const char* parse_digits(const char* p, uint64_t* value) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
    uint64_t v = 0;
    // Once the value passes UINT32_MAX it stops growing, so the 64-bit sum cannot overflow however
    // long the digits run. The remaining digits are still consumed, and owner_gone treats such a
    // value as no real pid.
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) v = v > UINT32_MAX ? v : v * 10 + (*p - '0');
    *value = v;
    return p;
}

// The owner pid and former name of a set-aside entry's name.
bool parse_aside_name(const char* name, uint64_t* pid, std::string* former) {
    // ".old-412.3-latest" gives pid 412 and former name "latest"; the retry number 3 is checked
    // but not kept. Only the first dash after the numbers separates, so ".old-412-my-pack" gives
    // "my-pack".
    if (std::strncmp(name, ".old-", 5) != 0) return false;
    const char* p = parse_digits(name + 5, pid);
    if (!p) return false;
    if (*p == '.') {
        uint64_t k = 0;
        p = parse_digits(p + 1, &k);
        if (!p) return false;
    }
    if (*p != '-' || p[1] == '\0') return false;
    *former = p + 1;
    return true;
}

bool owner_gone(uint64_t pid) {
    // A pid no process can have is gone; our own pid means a set-aside of
    // ours that this very run did not finish.
    if (pid == 0 || pid > INT32_MAX || pid == static_cast<uint64_t>(getpid())) return true;
    return !plat_process_alive(static_cast<int32_t>(pid));
}

// Takes away the link itself and leaves its target. rmdir would also delete a real empty folder,
// so callers test host_is_link first.
void remove_link(const std::string& path) {
    if (rmdir(path.c_str()) != 0) unlink(path.c_str());
}

bool is_or_wraps_pack(const std::string& dir) {
    return !toolchain_pack_root_at(dir).empty();
}

// Entries of `dir` in name order.
std::vector<std::string> entry_names(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable folder ends the loop with the names gathered so far. Listing
    // everything first also lets the caller rename entries without disturbing the iteration.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Refuses to replace anything, so whatever already stands at the former name survives.
bool move_back(const std::string& aside, const std::string& former) {
    std::string err;
    return plat_move_noreplace(aside, former, &err) == PLAT_MOVE_OK;
}

}  // namespace

// Makes the next set_dir_aside that finds a free name fail with this error instead of moving; it
// works once, and 0 cancels it.
void toolchain_cache_fail_next_aside(int32_t sys_error) {
    s_fail_next_aside = sys_error;
}

// A link loses only itself, a folder goes with its contents, and a plain file is left alone.
// Errors are not reported, so a caller that needs the path free must test it afterwards.
void rmtree_path(const char* path) {
    if (!path || !path[0]) return;
    std::error_code ec;
    if (host_is_link(path)) {
        remove_link(path);
    } else if (host_is_dir(path)) {
        fs::remove_all(path, ec);
    }
}

// Links inside the tree stay links. A file already present at the target counts as an error, and a
// failure can leave part of the tree behind.
bool toolchain_copy_tree(const char* from, const char* to) {
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return !ec;
}

int set_dir_aside(const char* path, char* out_aside, size_t size) {
    if (out_aside && size) out_aside[0] = '\0';
    const std::string name = host_last_name(path ? path : "");
    if (name.empty()) return 0;
    const std::string folder = host_parent(path);
    const std::string pid = std::to_string(getpid());
    for (int32_t k = 0; k <= kAsideRetries; ++k) {
        // With pid 412, /c/latest becomes /c/.old-412-latest, or /c/.old-412.1-latest if that is
        // taken. Staying in the same folder keeps the move a plain rename.
        const std::string aside =
            host_join(folder, ".old-" + pid + (k == 0 ? "" : "." + std::to_string(k)) + "-" + name);
        if (host_exists(aside)) continue;
        if (s_fail_next_aside) {
            g_tc_aside_error = s_fail_next_aside;
            s_fail_next_aside = 0;
            return 0;
        }
        std::string err;
        int32_t why = 0;
        // Only an occupied name leads to another try; a failed move ends the attempt and leaves
        // the folder where it was.
        if (plat_move_noreplace(path, aside, &err, &why) != PLAT_MOVE_OK) {
            g_tc_aside_error = why;
            return 0;
        }
        if (out_aside && size) host_copy_fit(out_aside, size, aside);
        return 1;
    }
    return 0;
}

// 0 means leave the entry alone: not a set-aside name, its owner still runs, or the path does not
// fit. 1 means the former name is free, 2 that something stands there again.
int aside_entry_fate(const char* dir, const char* name, char out_former[1800]) {
    out_former[0] = '\0';
    uint64_t pid = 0;
    std::string former;
    if (!dir || !name || !parse_aside_name(name, &pid, &former) || !owner_gone(pid)) return 0;
    if (!host_copy_fit(out_former, 1800, host_join(dir, former))) return 0;
    return host_exists(out_former) ? 2 : 1;
}

void toolchain_put_back_set_aside(void) {
    for (const std::string& base : collect_toolchain_cache_bases()) {
        size_t scanned = 0;
        // Name order puts ".old-412-latest" before ".old-412.1-latest". Once the first is moved
        // back, the former name is taken and the second gets fate 2, so it stays put.
        for (const std::string& name : entry_names(base)) {
            if (name.compare(0, 5, ".old-") != 0 || !host_is_dir(host_join(base, name))) continue;
            if (++scanned > kPutBackScan) break;
            char former[1800];
            const std::string aside = host_join(base, name);
            if (aside_entry_fate(base.c_str(), name.c_str(), former) != 1 ||
                !pack_root_has_cmake_direct(aside.c_str()))
                continue;
            if (toolchain_readonly()) {
                toolchain_readonly_note("put back a pack an interrupted install left set aside",
                                        aside.c_str());
            } else if (!host_exists(former) && move_back(aside, former)) {
                std::fprintf(
                    stderr,
                    "quelvaron-codegen: an install was interrupted; the toolchain pack it had set aside is "
                    "put back: %s\n",
                    former);
            }
        }
    }
}

// A pack already at the link's place counts as success even if it is not the target, so a caller
// that wants to repoint must clear the place first. Anything else there is removed, a real folder
// with all its contents.
int junction_dir(const char* link, const char* target) {
    if (!link || !link[0] || !target || !host_is_dir(target)) return 0;
    const std::string l = link;
    if (host_exists(l)) {
        if (is_or_wraps_pack(l)) return 1;
        if (host_is_link(l)) {
            remove_link(l);
        } else if (host_is_dir(l)) {
            rmtree_path(link);
        }
    }
    mkdir_p(host_parent(l).c_str());
    std::error_code ec;
    // A relative link target would be resolved from the link's own folder, not from the working
    // directory.
    const fs::path to = fs::absolute(target, ec);
    if (ec || symlink(to.c_str(), link) != 0) return 0;
    return host_is_dir(l) ? 1 : 0;
}

void set_toolchain_latest_pointer(const char* cache_root, const char* pack) {
    const std::string root = toolchain_pack_root_at(pack ? pack : "");
    if (root.empty() || !cache_root) return;
    const std::string latest = host_join(cache_root, "latest");
    // The given pack is the latest folder itself; going on would move it away and then link it to
    // its own empty place.
    if (pack_root_has_cmake_direct(latest.c_str()) && latest == root) return;
    if (toolchain_readonly()) {
        toolchain_readonly_note("move the latest pointer", latest.c_str());
        return;
    }
    // Stays empty when latest was a link or absent; the later steps read it as whether there is an
    // old folder to restore or delete.
    char aside[1800] = "";
    if (host_is_link(latest)) {
        remove_link(latest);
    } else if (host_is_dir(latest) && !set_dir_aside(latest.c_str(), aside, sizeof aside)) {
        return;
    }
    if (!junction_dir(latest.c_str(), root.c_str())) {
        mkdir_p(latest.c_str());
        const bool copied = toolchain_copy_tree(root.c_str(), latest.c_str());
        if ((!copied || !pack_root_has_cmake_direct(latest.c_str())) && aside[0]) {
            // The incomplete copy has to go first, because move_back will not replace an existing
            // entry.
            if (host_is_link(latest)) {
                remove_link(latest);
            } else if (host_is_dir(latest) && !pack_root_has_cmake_direct(latest.c_str())) {
                rmtree_path(latest.c_str());
            }
            if (!host_exists(latest)) move_back(aside, latest);
        }
        return;
    }
    // The old folder is deleted only now that the new link is known to lead to a folder.
    if (aside[0]) rmtree_path(aside);
}

void heal_broken_toolchain_pointers(void) {
    const std::vector<std::string> bases = collect_toolchain_cache_bases();
    // Runs before the loop so that a restored latest is checked in the same pass.
    toolchain_put_back_set_aside();
    std::string failed_reason;
    bool failed = false;
    for (const std::string& base : bases) {
        const std::string latest = host_join(base, "latest");
        if (!host_exists(latest)) continue;
        const std::string root = toolchain_pack_root_at(latest);
        if (root.empty()) {
            // A link that leads nowhere is removed; a real folder is the
            // user's and stays.
            if (host_is_link(latest)) {
                if (toolchain_readonly()) {
                    toolchain_readonly_note("remove a latest pointer that points at nothing", latest.c_str());
                } else {
                    remove_link(latest);
                }
            }
            continue;
        }
        const std::string bin = host_join(root, "bin");
        // A bin already rejected is not checked again. Reasons are copied as text, and when
        // several bases fail, the note names the last one.
        if (const char* reason = toolchain_rejected_reason(bin.c_str())) {
            failed = true;
            failed_reason = reason[0] ? reason : g_tc_check_step;
        } else if (!toolchain_bin_is_healthy(bin.c_str())) {
            toolchain_reject_bin(bin.c_str(), g_tc_check_step);
            failed = true;
            failed_reason = g_tc_check_step;
        }
    }
    // Missing and dangling pointers do not count as failures, so they leave the stamp, the active
    // toolchain and the note untouched.
    if (!failed) return;
    clear_project_toolchain_stamp();
    toolchain_forget_active();
    std::snprintf(
        g_tc_repair_note, sizeof g_tc_repair_note,
        "The portable toolchain did not pass its check: %s. It was not removed. Download the latest pack "
        "to replace it.",
        failed_reason.c_str());
    // A long reason can be cut by the buffer in the middle of a multi-byte character.
    psx_text_drop_cut_character(g_tc_repair_note);
}

// Makes an older cache's pack available as latest in the current cache root, by link or else by
// copy. A pack already at the destination wins, and the old cache is left in place.
void migrate_legacy_quelvaron_toolchain(void) {
    const std::string appdata = host_env_text("LOCALAPPDATA");
    if (appdata.empty()) return;
    const std::string legacy = host_join(appdata, "quelvaron/toolchains/cmake-clang-v1/latest");
    if (!is_or_wraps_pack(legacy)) return;
    const std::string cache_root = toolchain_cache_root();
    if (cache_root.empty()) return;
    const std::string dest = host_join(cache_root, "latest");
    if (is_or_wraps_pack(dest)) return;
    if (toolchain_readonly()) {
        toolchain_readonly_note("promote the legacy toolchain cache", dest.c_str());
        return;
    }
    mkdir_p(cache_root.c_str());
    if (!junction_dir(dest.c_str(), legacy.c_str())) {
        mkdir_p(dest.c_str());
        toolchain_copy_tree(legacy.c_str(), dest.c_str());
    }
}

int harvest_store_python_toolchain(int) {
    return 0;
}
