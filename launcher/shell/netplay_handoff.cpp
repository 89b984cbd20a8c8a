/*
 * Starts a match from a launch record on disk: the record is read, the game's netplay callbacks
 * take it in and fill a launch from it, and that launch is copied into the settings. The steps run
 * in a fixed order and the first failure ends them, with the settings and output path untouched.
 * Either way the outcome goes to stderr and to a small JSON status file next to the record.
 */
#include "launcher/shell/netplay_handoff.h"
#include "platform/plat_file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// The size the helpers assume for `why`, so a buffer passed to them must hold this many bytes.
constexpr size_t kMessageBytes = 512;

bool read_record(const char* path, std::unique_ptr<char[]>* text, char* why) {
    FILE* f = plat_fopen_regular(path);
    if (!f) {
        std::snprintf(why, kMessageBytes, "cannot read the launch record %s", path);
        return false;
    }
    // Stays -1 if the seek fails, which the size check then refuses like an empty file.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size <= 0 || size > kNetplayRecordMaxBytes) {
        std::fclose(f);
        std::snprintf(why, kMessageBytes, "the launch record %s is empty or too large", path);
        return false;
    }
    std::rewind(f);
    // The extra byte is for the terminator, as the text is passed on without a length. A failed
    // allocation leaves null, and the test below then skips the read.
    text->reset(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    const bool ok = *text && std::fread(text->get(), 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    std::fclose(f);
    if (!ok) {
        std::snprintf(why, kMessageBytes, "cannot read the launch record %s", path);
        return false;
    }
    (*text)[static_cast<size_t>(size)] = '\0';
    return true;
}

// A null `why` means success. Quotes and backslashes are escaped and control characters become
// spaces, since JSON strings cannot hold them raw. If the file cannot be opened, nothing is
// reported.
void write_status(const char* record_path, const char* why) {
    std::string body = why ? "{\"ok\":false,\"why\":\"" : "{\"ok\":true}\n";
    if (why) {
        for (const char* p = why; *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x20) body += ' ';
            else if (c == '"' || c == '\\') body += '\\', body += static_cast<char>(c);
            else body += static_cast<char>(c);
        }
        body += "\"}\n";
    }
    const std::string status = std::string(record_path) + ".status";
    FILE* f = plat_fopen_regular_mode(status, "wb");
    if (!f) return;
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
}

// The match, settled by the host; false with the reason in `why`.
bool settle(const char* path, const DorvikLauncherCGameInfo* g, const char* media_path,
            DorvikLauncherCNetplayLaunch* launch, char* why) {
    const DorvikLauncherCNetplayCallbacks* np = g ? g->netplay : nullptr;
    if (!np || !np->ingest_launch || !np->fill_launch) {
        std::snprintf(why, kMessageBytes, "%s",
                      "this build of the game cannot start a match it did not negotiate itself; update the game");
        return false;
    }
    std::unique_ptr<char[]> text;
    if (!read_record(path, &text, why)) return false;
    why[0] = '\0';
    // The callbacks differ in their results: here non-zero is a failure, while zero is one for
    // fill_launch and commit_netplay.
    if (np->ingest_launch(np->user, text.get(), why, kMessageBytes) != 0) {
        why[kMessageBytes - 1] = '\0';
        if (!why[0]) std::snprintf(why, kMessageBytes, "%s", "the game refused the launch record");
        return false;
    }
    // Zeroed first, so `valid` stays 0 unless the game sets it.
    std::memset(launch, 0, sizeof *launch);
    if (np->fill_launch(np->user, launch) == 0 || launch->valid == 0) {
        const char* detail = np->last_error ? np->last_error(np->user) : nullptr;
        const bool has = detail && *detail;
        std::snprintf(why, kMessageBytes, "the game could not settle the match%s%s", has ? ": " : "",
                      has ? detail : "");
        return false;
    }
    const DorvikLauncherCModProvider* mods = g->mods;
    if (mods && mods->commit_netplay && mods->commit_netplay(mods->user, media_path ? media_path : "") == 0) {
        std::snprintf(why, kMessageBytes, "%s", "the game's mods could not be cleared for the match");
        return false;
    }
    // Reached just when all the steps before succeeded; a failure leaves the pending launch as it
    // was.
    if (np->clear_launch_pending) np->clear_launch_pending(np->user);
    return true;
}

}  // namespace

// Returns 0 on success and 1 on failure. `record_path` must not be null; `settings` and `out_path`
// may be.
int32_t launcher_netplay_handoff(const char* record_path, DorvikLauncherCSettings* settings,
                                 const DorvikLauncherCGameInfo* game_info, const char* media_path, char* out_path,
                                 int32_t out_size) {
    char why[kMessageBytes] = "";
    DorvikLauncherCNetplayLaunch launch{};
    if (!settle(record_path, game_info, media_path, &launch, why)) {
        std::fprintf(stderr, "netplay handoff: %s\n", why);
        write_status(record_path, why);
        return 1;
    }
    if (settings) settings->NetplayLaunch = launch;
    if (out_path && out_size > 0) std::snprintf(out_path, static_cast<size_t>(out_size), "%s", media_path ? media_path : "");
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record_path, launch.session_id,
                 launch.local_slot);
    write_status(record_path, nullptr);
    return 0;
}
