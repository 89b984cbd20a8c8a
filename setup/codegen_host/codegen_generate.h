// The launcher's Generate job: runs the code generator's "generate"
// subcommand on the user's disc (and BIOS), follows its JSON-lines progress
// and words its failures; and the loop breaker that explains why a recent
// generation still left the launcher asking for one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "setup/toolchain/toolchain_install.h"

inline constexpr char kGenerateStamp[] = ".quelvaron_last_generate";
// The retail image the BIOS adoption search looks for.
inline constexpr uint32_t kBiosCrc = 0x37157331u;
inline constexpr int64_t kLoopBreakerWindowSeconds = 21600;
inline constexpr char kNoPythonMessage[] =
    "No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
    "MORWEND_PYTHON.";
inline constexpr char kNoRootMessage[] = "Project root is not available.";

// What the generator's output left behind in one run.
struct CliTailNote {
    char last_message[480];
    char last_error[480];
    int32_t refused;
};

extern "C" {
extern int32_t g_cli_last_exit_code;
extern int32_t g_cli_refused_given_disc;

int host_prepare_generate(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                          HostProgressFn progress, void* user);
}

void handle_progress_line(const char* line, HostProgressFn progress, void* user);
// 1 when the key's compact string value is found and not empty.
int json_get_string(const char* text, const char* key, char* out, size_t size);
void cli_tail_note(CliTailNote* tail, const char* line);
// The loop-breaker text, or null (the text lives in g_loop_breaker_note).
const char* host_loop_breaker_note(void);
void host_clear_generate_stamp(void);
// The retail BIOS search near the project; 1 with the path of the first
// accepted file.
int find_retail_bios(char out[1300]);
// The marker's last path name (after its last "/" or "\\").
const char* codegen_marker_name(const char* marker);
// Resolves and activates the toolchain pack again and looks for Python
// into g_python; 1 when Python was found.
int refresh_toolchain_and_python(void);
