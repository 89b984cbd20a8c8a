// The cover download: fetches a disc's box art by its serial from the
// cover-art repository with the system's curl, checks that a picture of
// sensible size arrived and saves it in the game folder. One background job
// per process, started and polled by the launcher's game page.
#pragma once

#include <cstddef>
#include <cstdint>

// What a fetch operation answers.
enum : int32_t {
    LAUNCHER_COVER_FETCH_OK = 0,
    LAUNCHER_COVER_FETCH_NOT_FOUND = 1,  // HTTP 404
    LAUNCHER_COVER_FETCH_FAILED = 2,
    LAUNCHER_COVER_FETCH_NO_TOOL = 3,
};

// Job results; launcher_cover_state_text gives their texts.
enum : int32_t {
    LAUNCHER_COVER_RUNNING = 1,
    LAUNCHER_COVER_SAVED = 2,
    LAUNCHER_COVER_NOT_AT_SOURCE = 3,
    LAUNCHER_COVER_NO_NETWORK = 4,
    LAUNCHER_COVER_NOT_A_PICTURE = 5,
    LAUNCHER_COVER_NO_SERIAL = 6,
    LAUNCHER_COVER_NO_TOOL = 7,
    LAUNCHER_COVER_NOT_SAVED = 8,
};

// Downloads `url` into `out_path`; one of LAUNCHER_COVER_FETCH_*.
typedef int32_t (*LauncherCoverFetchFn)(void* user, const char* url, const char* out_path);

extern "C" {

// "abcd_123.45" -> "ABCD-12345" (11 bytes with the NUL into out); 0 when
// the text is not a serial.
int32_t launcher_cover_serial(const char* text, char* out);
// The download address of the serial in `text`; 0 with an empty buf when it
// is not a serial or the address does not fit.
int32_t launcher_cover_url(const char* text, char* buf, size_t size);
// 1 when the curl program exists and is not a folder.
int32_t launcher_cover_tool_available(void);
// Runs curl for one address (user is not used).
int32_t launcher_cover_fetch_curl(void* user, const char* url, const char* out_path);
// 1 with the picture's size when the file is a PNG or JPEG of 1 KiB to
// 8 MiB and 64..4096 pixels each way; reads only headers.
int32_t launcher_cover_check_file(const char* path, int32_t* width, int32_t* height);
// Tries the serials in order and saves the first cover that is a picture;
// a result code 2..8. out_serial (at least 11 bytes, may be null) receives
// the serial that gave the saved cover.
int32_t launcher_cover_fetch_sync(const char* const* serials, int32_t count, const char* destination,
                                  LauncherCoverFetchFn fetch, void* user, char* out_serial);

// The background job. Start: 1 when the worker started; 0 for a bad
// destination, a job already running or a worker that cannot start.
int32_t launcher_cover_job_start(const char* const* serials, int32_t count, const char* destination,
                                 LauncherCoverFetchFn fetch, void* user);
// 0 before any job, 1 while running, else the finished job's code (and its
// serial, 16 bytes, into out_serial when not null).
int32_t launcher_cover_job_poll(char* out_serial);
// 1 exactly once after each finished job.
int32_t launcher_cover_job_take_finished(void);
// Blocks until no cover worker is alive. The launcher calls it before it
// returns, so nothing it does afterwards (the environment it sets for the
// game) races the worker.
void launcher_cover_job_wait(void);
const char* launcher_cover_state_text(int32_t code);

// Tests: the curl program, the address's beginning (the serial and ".jpg"
// follow) and the waits; null or a value below 0 keeps the current one.
void launcher_cover_configure(const char* tool_path, const char* url_prefix, int32_t deadline_ms,
                              int32_t kill_wait_ms);

}  // extern "C"

// Arguments joined by the Windows command-line quoting rules (each one in
// double quotes, a run of backslashes before a quote or the closing quote
// doubled, a quote escaped), one space apart; 0 when the line would not fit
// in `size` bytes. Nothing is run through it: curl gets an argv array.
int32_t launcher_cover_quote_command_line(const char* const* args, int32_t count, char* out, size_t size);
