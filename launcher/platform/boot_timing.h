// Boot timing marks and the launcher's text lookup. With timing switched on
// (PSX_LAUNCHER_BOOT_TIMING, else RUV_BOOT_TIMING; a value beginning with
// "0" is off) every mark prints the time since the previous mark and since
// the first on standard error; the host's marks and the launcher's share
// one time line. Main thread only.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void launcher_boot_timing_mark(const char* label);
// Forgets the decided switch and the time line, so tests can try several
// settings in one process (with plat_env_reset_cache).
void launcher_boot_timing_reset(void);

// The only language of this build, "en".
const char* launcher_i18n_language(void);
// The text itself ("" for null): the hook a translation would use.
const char* launcher_i18n_text(const char* text);

#ifdef __cplusplus
}
#endif
