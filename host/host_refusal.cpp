/*
 * Reports refused starts and warnings to the player, and keeps the latest message so that one
 * problem does not raise two boxes. Each warning or notice advances a counter and saves its title
 * and text. A caller reads the counter before a risky step and hands it to refuse_start, which
 * compares it to learn whether the player was told in between. Boxes go through a replaceable
 * function pointer.
 */
#include "host/host_refusal.h"

#include <SDL3/SDL_messagebox.h>

#include <cstdio>

#include "host/host_neighbours.h"
#include "host/process_state/process_state.h"
#include "host/start_refusal.h"
#include "platform/plat_env.h"

namespace {

void sdl_warning_box(const char* title, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
}

HostMessageBoxFn s_message_box = sdl_warning_box;
bool s_start_interactive = false;
uint32_t s_player_message_seq = 0;
std::string s_player_message_title;
std::string s_player_message_text;

bool box_allowed_for_refusal() {
    // The flag holds what was decided when it was last set, so g_headless is read again here.
    return s_start_interactive && g_headless == 0;
}

const char* or_empty(const char* text) {
    return text ? text : "";
}

// Ends nothing itself: it prints the line and marks the exit origin, and the caller still has to
// return.
void finish_refusal(const char* kind) {
    std::fprintf(stderr, "quelvaron: start refused (%s)\n", or_empty(kind));
    psx_crash_trace_set_exit_origin("start_refused");
}

}  // namespace

HostMessageBoxFn host_set_message_box(HostMessageBoxFn fn) {
    HostMessageBoxFn previous = s_message_box;
    s_message_box = fn ? fn : sdl_warning_box;
    return previous;
}

void host_set_start_interactive(bool interactive) {
    s_start_interactive = interactive;
}

bool host_start_interactive(void) {
    return s_start_interactive;
}

bool start_is_interactive(bool launcher_forced, bool launcher_suppressed, bool skip) {
    if (g_hidden_window != 0 || g_headless != 0) return false;
    // A forced launcher wins even when it is also suppressed, but neither outranks a hidden or
    // headless run, which has already returned.
    if (launcher_forced || launcher_suppressed) return launcher_forced;
    return !skip && plat_env_cached("PSX_NO_LAUNCHER") == nullptr;
}

uint32_t host_player_message_seq(void) {
    return s_player_message_seq;
}

int refuse_start(const char* kind, const char* title, const std::string& text, uint32_t seq_before) {
    // If the caller read 3 and a warning has since made it 4, the record takes that warning's
    // title and text, and this call's own are dropped.
    if (s_player_message_seq == seq_before) {
        psx_start_refusal_set(kind, title, text.c_str());
        if (box_allowed_for_refusal()) s_message_box(or_empty(title), text.c_str());
    } else {
        // The player has just seen the warning that explains this refusal;
        // a second box would only repeat it.
        psx_start_refusal_set(kind, s_player_message_title.c_str(), s_player_message_text.c_str());
    }
    finish_refusal(kind);
    return 1;
}

void refuse_start_reported(const char* kind, const char* title, const std::string& shown_text,
                           const std::string& recorded_text) {
    // The message counter is neither checked nor advanced here, so an earlier warning does not
    // hold this box back.
    psx_start_refusal_set(kind, title, recorded_text.c_str());
    if (box_allowed_for_refusal()) s_message_box(or_empty(title), shown_text.c_str());
    finish_refusal(kind);
}

void launcher_warning(const char* title, const std::string& text) {
    // Counted even when no box follows, so a later refuse_start still reuses this text.
    ++s_player_message_seq;
    s_player_message_title = or_empty(title);
    s_player_message_text = text;
    std::fprintf(stderr, "%s: %s\n", s_player_message_title.c_str(), text.c_str());
    // Unlike the refusals, this box does not depend on the interactive flag.
    if (g_hidden_window == 0 && g_headless == 0) s_message_box(s_player_message_title.c_str(), text.c_str());
}

void player_refusal_notice(const char* title, const std::string& text) {
    ++s_player_message_seq;
    s_player_message_title = or_empty(title);
    s_player_message_text = text;
    std::fprintf(stderr, "%s: %s\n", s_player_message_title.c_str(), text.c_str());
    if (box_allowed_for_refusal()) s_message_box(s_player_message_title.c_str(), text.c_str());
}
