// The player's own moderation list: lobby-server account ids they ignore
// (level 1: chat hidden) or block (level 2: hidden everywhere, and the
// matchmaker is asked not to pair). One process-wide table, mirrored into
// "moderation.ini" in the executable's folder after every change. The stored
// name is only a label; entries follow the account. Launcher main thread.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum : int32_t { kModerationMaxEntries = 512, kModerationIdBytes = 40, kModerationLabelBytes = 64 };

// Forgets the table, remembers "<folder>/moderation.ini" ("." for a null or
// empty folder) and reads it: 1 when the file was read, 0 when it could not be
// opened (the list stays empty; the next change creates it).
int32_t dorvik_moderation_load(const char* folder);
// Writes the whole file (to a temporary, then moved over); 0 on success, -1
// before a load or when it cannot be written.
int32_t dorvik_moderation_save(void);
int32_t dorvik_moderation_level(const char* id);
int32_t dorvik_moderation_is_ignored(const char* id);
int32_t dorvik_moderation_is_blocked(const char* id);
// Sets, changes (level 1 or 2) or removes (level 0) an entry and saves. An id
// the file could not hold as a key (over 39 characters, ";", "=", control
// characters, or a leading "[", "#" or ";") is refused; control characters
// are left out of the label.
void dorvik_moderation_set(const char* id, const char* label, int32_t level);
int32_t dorvik_moderation_count(void);
int32_t dorvik_moderation_get(int32_t index, char* id, size_t id_size, char* label, size_t label_size,
                              int32_t* level);
// The blocked ids joined by ";", whole ids only; returns the length the whole
// list needs (without the terminating zero).
size_t dorvik_moderation_blocked_list(char* buffer, size_t size);

}  // extern "C"
