// Refused starts and player-facing warnings: one record, at most one box,
// one line on standard error, exit status 1.
#pragma once

#include <cstdint>
#include <string>

// Shows a warning box; the product uses SDL's simple message box.
typedef void (*HostMessageBoxFn)(const char* title, const char* text);
// Installs `fn` (null restores SDL's box) and returns the previous one.
HostMessageBoxFn host_set_message_box(HostMessageBoxFn fn);

// Whether a refusal may show a box; `main` decides it twice during start-up.
void host_set_start_interactive(bool interactive);
bool host_start_interactive(void);
bool start_is_interactive(bool launcher_forced, bool launcher_suppressed, bool skip);

// Read before a step that may warn and then fail, and passed to refuse_start.
uint32_t host_player_message_seq(void);

// Records the refusal (or the warning shown since `seq_before`), shows a box
// when allowed, prints the refusal line and returns 1 for `main` to return.
int refuse_start(const char* kind, const char* title, const std::string& text, uint32_t seq_before);
// The netplay start's variant: the player sees `shown_text`, the record
// keeps `recorded_text`. The caller returns 1 itself.
void refuse_start_reported(const char* kind, const char* title, const std::string& shown_text,
                           const std::string& recorded_text);
void launcher_warning(const char* title, const std::string& text);
// A refusal the player must read before the start goes on: kept as the latest player message
// and printed as "<title>: <text>"; the box only in an interactive, windowed start.
void player_refusal_notice(const char* title, const std::string& text);
