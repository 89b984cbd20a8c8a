// The record of a refused start, the launcher's last BIOS and disc verdicts
// and the mounted-disc warning, read back as JSON by the run report. Every
// text is stored with the folder parts of paths removed, so reports name
// files but never the folders of the player's machine.
#pragma once

#include <cstddef>

#ifdef __cplusplus
extern "C" {
#endif

// Only the first refusal of a start is kept; null or empty `kind` is ignored.
void psx_start_refusal_set(const char* kind, const char* title, const char* text);
// The recorded kind, or null when none.
const char* psx_start_refusal_kind(void);
// `row` is "bios" or "disc"; null or empty `text` clears the row.
void psx_start_note_launcher(const char* row, const char* text);
// Empties the refusal and both launcher rows (not the disc warning).
void psx_start_refusal_reset(void);
void psx_disc_warning_set(const char* text);

void psx_start_refusal_without_folders(char* dst, size_t capacity, const char* text);

// Each writes one JSON value and returns its length; a value that does not
// fit becomes null, and a buffer under 5 bytes gets the empty string.
size_t psx_start_refusal_json(char* buf, size_t size);
size_t psx_start_launcher_status_json(char* buf, size_t size);
size_t psx_disc_warning_json(char* buf, size_t size);

// Appends `text` as a JSON string at *pos; 1 with *pos on the closing NUL,
// or 0 when it does not fit in `size`.
int put_json_string(char* dst, size_t size, size_t* pos, const char* text);

#ifdef __cplusplus
}
#endif
