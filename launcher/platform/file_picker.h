// The operating system's file dialogs through SDL3 (desktop portal or
// zenity on Linux): each picker empties the caller's buffer, copies the
// chosen path into it (cut to the buffer) and refuses a file whose
// extension does not match its filter. Main thread only; each dialog
// blocks the caller until it closes.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Whether SDL can show a dialog here; an SDL dialog error makes it 0 for
// the rest of the run, so the pages fall back to typed paths.
int32_t launcher_native_file_picker_available(void);
// "try" forms: -1 for a null buffer or size 0, 0 cancelled or refused, 1 chosen.
int32_t launcher_pick_rom(char* buf, size_t size);
int32_t launcher_try_pick_folder(const char* title, char* buf, size_t size);
int32_t launcher_pick_folder(const char* title, char* buf, size_t size);
int32_t launcher_try_pick_folder_in(const char* title, const char* start, char* buf, size_t size);
int32_t launcher_try_pick_file(const char* title, const char* const* patterns, int32_t count, const char* description,
                               char* buf, size_t size);
int32_t launcher_pick_file(const char* title, const char* const* patterns, int32_t count, const char* description,
                           char* buf, size_t size);
int32_t launcher_try_pick_save_file(const char* title, const char* const* patterns, int32_t count,
                                    const char* description, char* buf, size_t size);
int32_t launcher_pick_save_file(const char* title, const char* const* patterns, int32_t count,
                                const char* description, char* buf, size_t size);
// DORVIK_UI_PICKER_SELFTEST: reports availability, opens the game-file
// dialog and prints its answer; 1 when it ran.
int32_t launcher_file_picker_selftest(void);

}  // extern "C"

// True when the file name's extension matches one of the filter patterns
// ("*", "*.*" or "*.ext", without regard to case).
bool launcher_picker_extension_allowed(const char* path, const char* const* patterns, int32_t count);
// Refused files since the process started (each also shown in a message
// box, except under test answers).
int32_t launcher_picker_refusals(void);
// Tests answer the dialogs: the chosen path, or null for a cancel.
void launcher_picker_set_answer_for_test(bool enabled, const char* path);
