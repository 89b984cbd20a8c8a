// Environment options (PSX_*, QUELVARON_*, ...): each variable is read once
// and cached for the process, so hot paths never call getenv and a value
// changed by a child-process helper mid-run cannot flip behaviour.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Value at the first read, or null when unset. The pointer stays valid for
// the life of the process (until plat_env_reset_cache).
const char* plat_env_cached(const char* name);

// The common switch rule: unset, empty or beginning with "0" is off;
// anything else is on.
int plat_env_flag(const char* name);
int plat_env_text_is_on(const char* value);

// 1 when the variable is set and its first character is `first`: for
// switches whose rule is "on only when it begins with 1" or "off only when
// it begins with 0".
int plat_env_starts_with(const char* name, char first);

// Integer value (decimal, or hex with 0x), or `fallback` when unset, empty or
// not a number.
long long plat_env_int(const char* name, long long fallback);

// Forgets every cached answer. Start-up code never needs it; tests use it to
// try several settings in one process.
void plat_env_reset_cache(void);

#ifdef __cplusplus
}
#endif
