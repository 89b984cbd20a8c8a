// Resident pack files ("PSXRES01"): the cache of prepared packs on disk.
// A 64-byte header, the file, derived and blob record tables, a SHA-256 of
// all of that, then the 16-aligned payload. Files are published atomically
// into a per-user folder (mode 0700) and loaded only when they are regular
// files of this user that nobody else may write; every count, offset and
// length is checked before use and every blob against its digest.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "mods/runtime/resident/resident_pack.h"

namespace QuelvaronV4 {

// Writes a built pack to "<path>.<pid>.tmp" beside `path`, then moves it
// over `path`; `path` is either the old file or the complete new one.
// False with "cannot write <temp>", "cannot publish <path>" or the folder's
// creation error.
bool resident_publish(const std::string& path, const PSXResidentPack& pack, const ResidentDigest& key,
                      std::string* error);

// The pack in the file when it is a sound pack file for `key` with
// `expected_files` file records; null for anything else.
std::unique_ptr<PSXResidentPack> resident_load(const std::string& path, const ResidentDigest& key,
                                               uint32_t expected_files);

// Deletes the pack files of `format` in the folder of `pack_path` beyond the
// `keep` newest, never `pack_path` itself. False only when the folder
// cannot be walked.
bool resident_prune(const std::string& pack_path, const std::string& format, uint32_t keep, std::string* error);

// The cache folder of a title: $PSX_RESIDENT_CACHE/<title>, else
// <cache base>/<title>/seamless with the cache base $XDG_CACHE_HOME or
// ~/.cache; false with "no cache directory" when none is set.
bool resident_cache_dir(const std::string& title, std::string* dir, std::string* error);
// "<format>-<first 16 key bytes in hex>.pack"
std::string resident_pack_name(const std::string& format, const ResidentDigest& key);

// Creates the folder and its missing ancestors, each new one with mode 0700.
bool resident_make_private_dirs(const std::string& dir, std::string* error);

}  // namespace QuelvaronV4
