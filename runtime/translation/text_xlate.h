// Guest text translation: the start-up and language calls, the function-entry
// hook that redirects Shift-JIS string arguments to their translations, the
// VRAM upload check and the diagnostic query.
#pragma once

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Language from PSX_LANG (when set and not empty), else `lang` (when given);
// tables from "<base_dir>/translations"; capture from PSX_XLATE_CAPTURE.
void text_xlate_init(const char* base_dir, const char* lang);
// Reloads the tables when the language (PSX_LANG first) changes.
void text_xlate_set_language(const char* lang);
// Non-zero while capture or apply is on: callers on every dispatch test it
// before calling text_xlate_on_dispatch.
extern int g_text_xlate_dispatch_armed;
// At a guest function entry: may replace a0-a3 with translated copies.
void text_xlate_on_dispatch(CPUState* cpu, unsigned func);
// After a CPU-to-VRAM transfer into the rectangle.
void text_xlate_vram_upload(int x, int y, int w, int h);
// "stats" (also for a null query), "reload", "vpatch", "glyph", "todo" or
// any other text for every captured string. Returns the full text's length,
// which exceeds `size` when it was cut; 0 without a buffer.
int text_xlate_debug_json(const char* query, char* buf, int size);

#ifdef __cplusplus
}
#endif
