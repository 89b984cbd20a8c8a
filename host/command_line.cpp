/*
 * Turns argv into start-up options and a few process-wide globals in one pass. Each argument is
 * tried as an option with a value, then as a switch, then as a BIOS path, and the first reading
 * that matches consumes it. A cursor carries the position, so a row that uses several arguments
 * moves the loop past them. Joined paths are stored in the options object, which must therefore
 * outlive the pointers handed out.
 */
#include "host/command_line.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/process_state/process_state.h"
#include "platform/plat_env.h"

namespace {

// Matches the whole text, so "--disc=game.cue" is not --disc and is ignored as unknown.
bool is_option(const char* arg, const char* name) {
    return std::strcmp(arg, name) == 0;
}

bool starts_with_two_hyphens(const char* arg) {
    return arg[0] == '-' && arg[1] == '-';
}

bool names_existing_entry(const std::string& text) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(text, ec);
    // Directories count as well as files; a failed lookup counts as missing instead of throwing.
    return !ec && st.type() != std::filesystem::file_type::not_found;
}

// atoi's reading (leading blanks, a sign, leading digits, 0 when none)
// without its undefined overflow: out-of-range values saturate.
int32_t decimal_int(const char* text) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text) return 0;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Leading digits only: a sign would make strtoull wrap "-1" to 2^64 - 1.
uint64_t decimal_u64(const char* text) {
    uint64_t v = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tests before multiplying, as the product could wrap: 1844674407370955161 may still take
        // a 5 but not a 6.
        if (v > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        v = v * 10 + digit;
    }
    return v;
}

void copy_address(char (&dst)[64], const char* text) {
    // Cuts the text to 63 characters and keeps the terminator.
    std::snprintf(dst, sizeof dst, "%s", text);
}

// The option rows that take an argument; `arg` is argv[i + 1].
struct Cursor {
    int argc;
    char** argv;
    // Index of the option being read; a row leaves it on the last element it used, and the main
    // loop then steps past.
    int i;
    HostStartupOptions* o;
};

// Moves the cursor itself, so callers must return without the shared step at the end of
// read_option_with_argument, or an argument would be skipped.
const char* take_spaced(Cursor* c) {
    int last = c->i + 1;
    c->o->arg_strings.push_back(host_spaced_path(c->argc, c->argv, c->i, &last));
    c->i = last;
    return c->o->arg_strings.back().c_str();
}

bool read_option_with_argument(Cursor* c) {
    const char* opt = c->argv[c->i];
    // The caller guarantees i + 1 < argc. The next element is taken even if it looks like an
    // option: "--window-title --launcher" sets the title to "--launcher".
    const char* arg = c->argv[c->i + 1];
    HostStartupOptions* o = c->o;
    if (is_option(opt, "--replay")) {
        g_replay_cli_path = arg;
    } else if (is_option(opt, "--replay-verdict")) {
        g_replay_cli_verdict = arg;
    } else if (is_option(opt, "--bios")) {
        o->bios_path = take_spaced(c);
        o->bios_chosen = true;
        return true;
    } else if (is_option(opt, "--game")) {
        o->game_config_path = take_spaced(c);
        return true;
    } else if (is_option(opt, "--disc")) {
        o->disc_path = take_spaced(c);
        return true;
    } else if (is_option(opt, "--debug-port")) {
        // Accepted for old shortcuts; this host never starts the debug server.
    } else if (is_option(opt, "--memcard-dir")) {
        o->memcard_dir = take_spaced(c);
        return true;
    } else if (is_option(opt, "--renderer")) {
        // An unknown name is consumed but leaves the earlier request in place.
        if (is_option(arg, "software"))
            o->renderer_request = 0;
        else if (is_option(arg, "opengl"))
            o->renderer_request = 1;
        else if (is_option(arg, "vulkan"))
            o->renderer_request = 2;
    } else if (is_option(opt, "--window-title")) {
        o->window_title = arg;
    } else if (is_option(opt, "--netplay-query")) {
        o->netplay_query_path = arg;
        o->launcher_requested = true;
    } else if (is_option(opt, "--net-slot")) {
        o->netplay.local_slot = decimal_int(arg);
        o->netplay.enabled = 1;
    } else if (is_option(opt, "--net-input-player")) {
        o->netplay.input_player = decimal_int(arg);
        o->netplay.enabled = 1;
    } else if (is_option(opt, "--net-bind")) {
        copy_address(o->netplay.bind, arg);
        o->netplay.enabled = 1;
    } else if (is_option(opt, "--net-peer")) {
        copy_address(o->netplay.peer, arg);
        o->netplay.enabled = 1;
    } else if (is_option(opt, "--net-delay")) {
        o->netplay.input_delay = decimal_int(arg);
        o->netplay.enabled = 1;
    } else if (is_option(opt, "--net-session-id")) {
        const uint64_t id = decimal_u64(arg);  // saturated, as the other numbers are
        // 5000000000 becomes 4294967295, not its low 32 bits.
        o->netplay.session_id = id > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(id);
        o->netplay.enabled = 1;
    } else {
        // The cursor is unmoved here, so the caller can still try the argument as a switch.
        return false;
    }
    c->i += 1;
    return true;
}

bool read_switch(const char* opt, HostStartupOptions* o) {
    if (is_option(opt, "--replay-fast")) {
        g_replay_cli_fast = true;
    } else if (is_option(opt, "--launcher-disc-check")) {
        o->disc_check_mode = true;
    } else if (is_option(opt, "--launcher")) {
        // The launcher reads this when it opens: it starts on the pre-game page.
        setenv("DORVIK_LAUNCHER_PREGAME", "1", 1);
        o->launcher_requested = true;
    } else if (is_option(opt, "--no-launcher")) {
        o->no_launcher = true;
    } else if (is_option(opt, "--game-mode")) {
        o->game_mode_request = 1;
    } else if (is_option(opt, "--no-game-mode")) {
        o->game_mode_request = 0;
    } else if (is_option(opt, "--headless-opengl")) {
        g_headless = 1;
        g_headless_opengl = 1;
        o->no_launcher = true;
    } else if (is_option(opt, "--headless")) {
        g_headless = 1;
        o->no_launcher = true;
    } else if (is_option(opt, "--hidden-window")) {
        g_hidden_window = 1;
        o->no_launcher = true;
    } else if (is_option(opt, "--netplay")) {
        o->netplay.enabled = 1;
    } else {
        return false;
    }
    return true;
}

void read_positional(const char* arg, HostStartupOptions* o) {
    // Tests bios_chosen rather than the path because bios_path starts with a default. A later
    // --bios still replaces a positional choice.
    if (!o->bios_chosen) {
        o->bios_path = arg;
        o->bios_chosen = true;
        return;
    }
    std::fprintf(stderr, "quelvaron: ignoring unexpected positional argument after BIOS selection: %s\n",
                 arg);
}

}  // namespace

std::string host_spaced_path(int argc, char** argv, int index, int* last) {
    std::string text = argv[index + 1];
    std::string best;
    int best_last = -1;
    for (int j = index + 1;;) {
        // Keeps going after a match so the longest existing path wins: for "My Game.cue" split in
        // two, an existing folder "My" does not end the search.
        if (names_existing_entry(text)) {
            best = text;
            best_last = j;
        }
        // Only two hyphens end the path, so a name such as "Game - Disc 1.cue" stays whole.
        if (j + 1 >= argc || starts_with_two_hyphens(argv[j + 1])) break;
        ++j;
        text += ' ';
        text += argv[j];
    }
    if (best_last < 0) {
        *last = index + 1;
        // Nothing exists: the first element is returned alone and the others are read as separate
        // arguments.
        return argv[index + 1];
    }
    *last = best_last;
    return best;
}

void host_command_line_read(int argc, char** argv, HostStartupOptions* options) {
    Cursor c{argc, argv, 1, options};
    for (; c.i < argc; ++c.i) {
        const char* arg = argv[c.i];
        // An option whose argument is missing matches no row: it falls
        // through to the unknown-option rule below.
        if (c.i + 1 < argc && read_option_with_argument(&c)) continue;
        if (read_switch(arg, options)) continue;
        // An unknown option is dropped alone; a value after it is read as an argument of its own.
        if (arg[0] != '-') read_positional(arg, options);
    }
}

void host_env_switches_apply(HostStartupOptions* options) {
    // The variables only add to the command line's choices; an unset one changes nothing.
    if (plat_env_flag("PSX_HEADLESS")) {
        g_headless = 1;
        options->no_launcher = true;
    }
    // Unlike --hidden-window, the variable leaves the launcher decision to
    // the other switches.
    if (plat_env_flag("PSX_HIDDEN_WINDOW")) g_hidden_window = 1;
}
