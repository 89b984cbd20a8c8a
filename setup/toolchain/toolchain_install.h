// The toolchain operations the launcher and the setup host call: find,
// repair, install from a zip, download, update, and report readiness.
// Every failure returns 0 with one message in `err`.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

extern "C" {

// Progress: the caller's pointer, a fraction from 0 to 1 and a text.
typedef void (*HostProgressFn)(void* user, float fraction, const char* text);

// Mode 0 uses and repairs what is there and installs `zip` when given, but
// never downloads; 1 also downloads when nothing usable is found; 2 installs
// the zip or downloads even over a usable pack. 1 when the toolchain is
// ready; `err` is written only on failure.
int host_ensure_toolchain_with_progress(int32_t mode, const char* zip, char* err, size_t err_size,
                                        HostProgressFn progress, void* user);
// A usable pack exists after repairs (or, with no release to download
// from, this machine's own build tools are there); never downloads.
int host_toolchain_is_ready(void);
// 1 when the release names a newer version than the installed one; both
// texts are returned for display.
int host_toolchain_update_available(char* local, size_t local_size, char* remote, size_t remote_size);
// The repair note while the pack needs repair, else null.
const char* host_toolchain_repair_note(void);
int host_install_toolchain_from_zip(const char* zip, HostProgressFn progress, void* user, char* err,
                                    size_t err_size);
int host_download_and_install_toolchain(HostProgressFn progress, void* user, char* err, size_t err_size);
// The latest release's tag.
int host_remote_toolchain_version(char* out, size_t size);
// Why no pack can be downloaded (no release repository is set), or null
// when a download can be tried (it still needs a pinned digest). Without a release, this
// machine's own cmake and compilers count as the toolchain.
const char* host_toolchain_download_unavailable(void);
// What builds the game on this machine, for the build-tools step to show:
// the portable toolchain in use, or this machine's own cmake and compilers
// where they stand in; null when neither is ready. The text lasts until the
// next call.
const char* host_toolchain_found_note(void);
}

// Where releases come from. Each is a build setting that a variable of the
// same name overrides: QUELVARON_TOOLCHAIN_API_BASE (release-query service),
// QUELVARON_TOOLCHAIN_SITE_BASE (release pages and downloads),
// QUELVARON_TOOLCHAIN_REPO ("owner/name") and QUELVARON_TOOLCHAIN_SHA256 (the
// accepted SHA-256 digests of the pack, comma separated). Bases must be
// https; file:// and http on the loopback address are taken as local.
std::string toolchain_setting(const char* name);
