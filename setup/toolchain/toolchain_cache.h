// Folder operations that change the shared toolchain cache safely while
// other programs of the family may use it: setting a folder aside under a
// name that records the owner process, putting it back, pointing "latest"
// at a pack, and the repairs built on them.
#pragma once

#include <stddef.h>
#include <stdint.h>

// errno of the last failed set-aside move.
extern "C" int32_t g_tc_aside_error;

// Removes the tree at `path` when it is a folder; a link is removed itself,
// never what it points at.
void rmtree_path(const char* path);
// Moves `path` to ".old-<pid>-<name>" (or ".old-<pid>.<k>-<name>", k 1..99)
// beside it. 1 with the new path in out_aside, else 0 with it empty.
int set_dir_aside(const char* path, char* out_aside, size_t size);
// 0: not a set-aside name, or its owner may still run; 1: owner gone and the
// former name free; 2: owner gone and the former name taken again.
// out_former (1,800 bytes) receives dir joined with the former name.
int aside_entry_fate(const char* dir, const char* name, char out_former[1800]);
// Puts back, in every cache base, packs an interrupted install set aside.
void toolchain_put_back_set_aside(void);
// `link` made a link to `target`, unless it already leads to a pack.
int junction_dir(const char* link, const char* target);
// Points cache_root/latest at the pack at or just below `pack`.
void set_toolchain_latest_pointer(const char* cache_root, const char* pack);
// Removes "latest" links that lead nowhere and rejects packs behind
// "latest" that fail the health check (they are never deleted).
void heal_broken_toolchain_pointers(void);
// Links an older release's cache under the current cache root.
void migrate_legacy_quelvaron_toolchain(void);
// Store-Python redirected caches exist only on Windows: always 0 here.
int harvest_store_python_toolchain(int copy_into_cache);
// Copies a folder tree (links kept as links); false when anything failed.
bool toolchain_copy_tree(const char* from, const char* to);

// Test seam: the next set-aside move fails with this errno (0 clears it).
void toolchain_cache_fail_next_aside(int32_t sys_error);
