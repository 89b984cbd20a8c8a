// The one disc image a session mounts: from the command line, game.toml, the disc.cfg cache
// beside the executable or the player's pick, each normalised and validated; and the host's
// part of a disc change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The validated image to mount, or an empty path (s_wrong_disc_sentence then holds the last
// refusal, if any).
std::filesystem::path resolve_disc_for_runtime(const std::filesystem::path& configured,
                                               const char* command_line, const std::string& expected_serial,
                                               const char* argv0);

// What a disc change updates in the session.
struct DiscChangeContext {
    int32_t* disc_number;
    std::string* disc_path_text;
    std::filesystem::path* disc_path;
    std::filesystem::path settings_path;  // settings.toml
};

// The disc tray's host hook; `context` is a DiscChangeContext.
void on_disc_inserted(void* context, int disc, const char* path);

// After any disc change (the tray's, a save state's mount, an input route's disc event): the
// replay and input-route identities take the new disc, its serial names later replay exports,
// and its digest is prefetched.
extern "C" void replay_identity_follow_disc(const char* serial, const char* image_path);
