// Background shard compilation: runs the outside code generator as a child
// process while the game plays, reads the lines it prints, has every shard
// it announces prepared off the emulation thread and committed on it (at most
// one per frame), and spaces out failed runs with an exponential back-off.
//
// The child is always started from an argv array in its own process group,
// never through a shell:
//  - the built-in command (start-up worker) hands its argv over as it is
//    (`autocompile_configure_argv`), so paths may hold spaces and quotes;
//  - a configured command string (game.toml overlay_autocompile_cmd[_tcc] or
//    PSX_OVERLAY_AUTOCOMPILE_CMD, `autocompile_configure`) is split into argv
//    by this rule: arguments are separated by runs of spaces, tabs, carriage
//    returns or line feeds; a double quotation mark opens or closes a group in
//    which white space is kept (the marks themselves are removed, and a group
//    may join plain text: a"b c"d is one argument `ab cd`); a backslash
//    followed by a double quotation mark or a backslash stands for that
//    character, in or out of a group, and is otherwise an ordinary character;
//    apostrophes, `$`, `;`, `|`, `*` and the like have no meaning. An
//    unterminated group makes the command unusable: the configuration sets
//    the degraded reason and every start fails.
// The first argument names the program: with a '/' it is a path (relative to
// the working folder), without one it is looked up on PATH.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Longest accepted command, in characters (the built-in one is measured as
// its quoted display form).
#define AUTOCOMPILE_CMD_MAX 8191u

// Run states reported by `autocompile_busy` and the status document.
#define AUTOCOMPILE_STATE_IDLE 0
#define AUTOCOMPILE_STATE_RUNNING 1
#define AUTOCOMPILE_STATE_DONE 2

void autocompile_configure(const char* command, const char* cwd);
void autocompile_configure_argv(const char* const* argv, uint32_t argc, const char* cwd);
void autocompile_set_cache_paths(const char* cache_dir, const char* captures);
int autocompile_check_toolchain_hash(const char* include_dir, uint32_t codegen_hash);
int autocompile_toolchain_available(void);
int autocompile_configured(void);
int autocompile_request(void);
int autocompile_busy(void);
void autocompile_poll_main(void);
void autocompile_shutdown(void);
const char* autocompile_degraded_reason(void);
int autocompile_status_json(char* buffer, int size);
int autocompile_report_json(char* buffer, int size);

// Test seam: the millisecond clock the back-off reads (null = the monotonic
// tick count), and a reset to the never-configured state of a fresh process.
void autocompile_set_clock_for_tests(uint64_t (*now_ms)(void));
void autocompile_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>
#include <vector>

// The configured-command rule above; false (and *error set) for an
// unterminated group.
bool autocompile_split_command(const std::string& command, std::vector<std::string>* argv,
                               std::string* error);
#endif
