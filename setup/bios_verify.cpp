/*
 * Picks the BIOS image for a game start, activates the back end compiled for it, and answers the
 * launcher's questions about a named file. A start enters at resolve_bios_for_runtime, which
 * stores the executable's folder in s_bios_exe_dir before validate_bios_for_launch reads it to
 * look for modules. Validation tries the registered back ends first, then a module compiled from
 * the player's own image. The launcher's check only fills in a record and activates nothing, while
 * its prepare step acquires the module without activating it.
 */
#include "setup/bios_verify.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "host/host_paths.h"
#include "host/host_picker.h"
#include "host/host_refusal.h"
#include "host/start_refusal.h"
#include "platform/plat_constants.h"
#include "runtime/devices/digest.h"
#include "setup/bios_acquire.h"
#include "setup/bios_image.h"
#include "setup/bios_module.h"
#include "setup/bios_registry.h"
#include "setup/codegen_host/project_paths.h"
#include "setup/path_caches.h"
#include "setup/setup_neighbours.h"

namespace fs = std::filesystem;

namespace {

// verify_named compares against this value. A mismatch changes the message and sets
// checksum_warning, but does not decide alone whether the image is usable.
constexpr uint32_t kScph1001Crc = 0x37157331u;
constexpr size_t kMismatchTextMax = 511;
constexpr char kBiosCache[] = "bios.cfg";

// The error_code overload makes an unreadable location count as absent instead of throwing. An
// empty path is absent too.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

bool interactive() {
    return g_headless == 0 && g_hidden_window == 0;
}

// Printed in every case; the box only when someone can see it.
void info_notice(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    if (interactive()) setup_show_info_box(title.c_str(), text.c_str());
}

std::string game_name() {
    return s_picker_game_name.empty() ? std::string("Quelvaron") : s_picker_game_name;
}

std::string exe_dir_text(const char* argv0) {
    return exe_dir_from_argv(argv0).string();
}

// Needs a crc and size that psx_bios_module_known_id recognises, because id goes straight into a
// std::string, which must not be built from null. validate_bios_for_launch makes that check before
// calling.
bool activate_known_module(const fs::path& bios_path, uint32_t crc, uint64_t size) {
    const char* id = psx_bios_module_known_id(crc, size);
    // The notice has to come before the acquire call, which blocks while it compiles. With a
    // cached module there is no long wait to explain, so nothing is shown.
    if (!psx_bios_module_is_cached(bios_path.c_str(), s_bios_exe_dir.c_str())) {
        info_notice(
            "Preparing your BIOS",
            std::string(id) +
                " is not part of this build, so it will be compiled from your own image now. This happens "
                "once and can take a minute; the game starts when it finishes.");
    }
    // Zeroed so that the warning below gets a terminated string even when no reason is written.
    char reason[256] = {};
    const PsxBiosBackend* b =
        psx_bios_module_acquire(bios_path.c_str(), s_bios_exe_dir.c_str(), 1, reason, sizeof reason);
    if (b) return psx_bios_activate(b) != 0;
    launcher_warning("BIOS Not Prepared",
                     std::string("Could not build a backend for this BIOS: ") + reason +
                         "\n\nSee the log beside the executable. Clear the BIOS field to play on "
                         "the bundled OpenBIOS.");
    return false;
}

// Returns the bundled image's path with its back end active, or an empty path after a warning. The
// tests short-circuit in order, so activation is tried only when the file exists and maps to this
// very back end, compared by pointer.
fs::path shipped_bios(const PsxBiosBackend* shipped, const char* argv0) {
    const char* rel = s_bundled_bios_rel ? s_bundled_bios_rel : "";
    // With no relative path configured the result stays empty, which path_exists rejects, so the
    // function ends in the warning.
    const fs::path path = *rel ? resolve_bios_path(rel, argv0) : fs::path();
    if (shipped && path_exists(path) && bios_backend_for_file(path, nullptr, nullptr) == shipped &&
        psx_bios_activate(shipped))
        return path;
    const char* id = (shipped && shipped->image->image_id) ? shipped->image->image_id : "";
    launcher_warning("Bundled BIOS Missing",
                     std::string("This build ships its own BIOS (") + id +
                         "), but the bundled image is missing or does not match.\n\nExpected "
                         "next to the executable:\n" +
                         (*rel ? rel : "(default path)") + "\n\nReinstall or rebuild.");
    return {};
}

// Loops until a pick validates or the picker is cancelled, and only cancelling gives an empty
// path. A rejected pick has already had its warning from validation, and then the picker opens
// again.
fs::path ask_for_bios(const char* argv0) {
    const std::string accepted = bios_accepted_images();
    const std::string name = game_name();
    info_notice(
        name + " — PlayStation BIOS needed",
        name +
            " requires a PlayStation BIOS.\n\nStep 1 of 2 — PlayStation BIOS\n\nIn the next window, select "
            "your PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
            accepted + ". Usually named " + psx_expected_bios_label() +
            " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This is NOT "
            "the game disc — that is asked for next.)");
    const std::string title = name + " — Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
    // Label and pattern pairs separated by NULs. The literal's own terminator supplies the second
    // NUL that ends the list, so it must be passed on as a raw array, not through a std::string
    // built from it.
    static const char kFilter[] = "PlayStation BIOS (*.bin)\0*.bin\0All Files (*.*)\0*.*\0";
    for (;;) {
        std::string picked;
        if (!pick_runtime_file(title.c_str(), kFilter, &picked, "--bios")) return {};
        // The path is cached only after validation succeeds, so a rejected pick is not offered
        // again at the next start.
        if (validate_bios_for_launch(picked)) {
            write_cached_path(argv0, kBiosCache, picked);
            return picked;
        }
    }
}

// The attribute lets the compiler check the arguments against the format: r is parameter 1, format
// is 2 and the variable part begins at 3. Text too long for the message array is cut, still
// terminated.
void put_message(DorvikLauncherCBiosVerify* r, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put_message(DorvikLauncherCBiosVerify* r, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(r->message, sizeof r->message, format, args);
    va_end(args);
}

// With no file named, the answer rests on what is linked in. A bundled back end is usable at once,
// and a registry with other back ends needs a file. An empty registry, the setup host's case, is
// usable because the rebuild will produce OpenBIOS.
void verify_empty_name(DorvikLauncherCBiosVerify* r) {
    const char* label = psx_expected_bios_label();
    if (!s_openbios_allowed) {
        put_message(r, "PlayStation BIOS required (%s).", label);
    } else if (psx_bios_bundled()) {
        r->usable = 1;
        put_message(r, "Using bundled OpenBIOS.");
    } else if (psx_bios_registry_seeded_count() != 0) {
        put_message(r, "PlayStation BIOS required (%s).", label);
    } else {
        r->usable = 1;
        put_message(
            r,
            "OpenBIOS will be emitted on Generate & rebuild (optional: pick %s). Play uses build-release/ "
            "after rebuild.",
            label);
    }
}

// Expects a zeroed record: each early return sets only the message and so leaves the image marked
// unusable.
void verify_named(const char* name, DorvikLauncherCBiosVerify* r) {
    const char* argv0 = g_lnch_argv0 ? g_lnch_argv0 : "";
    const std::string exe_dir = exe_dir_text(argv0);
    const bool module_support = psx_bios_module_supported(exe_dir.c_str()) != 0;
    const bool registry_empty = psx_bios_registry_seeded_count() == 0;
    // Refuses before touching the disk when no route could accept a retail image: no rebuild, no
    // module support, and a filled registry with nothing selectable in it.
    if (!g_lnch_can_regen && !module_support && !registry_empty && !psx_bios_has_selectable()) {
        put_message(
            r,
            "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS "
            "field to play.");
        return;
    }
    // If resolution finds nothing, the name is tried as typed, so that the message below concerns
    // the player's own path.
    fs::path path = resolve_bios_path(name, argv0);
    if (path.empty()) path = name;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        put_message(r, "BIOS file not found.");
        return;
    }
    const uintmax_t size = fs::file_size(path, ec);
    // The size is tested before reading, so a wrongly chosen large file is never loaded. If the
    // size cannot be read, the message reports 0 bytes.
    if (ec || size != kPsxBiosImageBytes) {
        put_message(r, "BIOS must be exactly %lld bytes (got %lld). Use %s.", (long long)kPsxBiosImageBytes,
                    (long long)(ec ? 0 : size), psx_expected_bios_label());
        return;
    }
    std::vector<uint8_t> image;
    // The length is tested again because the file may change between the size query and the read.
    if (!psx_bios_read_image(path.string(), &image, nullptr) || image.size() != kPsxBiosImageBytes) {
        put_message(r, "Failed to read BIOS file.");
        return;
    }
    const uint32_t crc = crc32_compute(image.data(), image.size());
    // This message and warning are provisional: the branches below may replace them once it is
    // known whether a back end or module fits.
    if (crc == kScph1001Crc) {
        put_message(r, "%s (CRC OK).", psx_expected_bios_label());
    } else {
        r->checksum_warning = 1;
        put_message(r, "CRC32 %08X (this build expects %s, CRC32 %08X).", crc, "SCPH-1001", kScph1001Crc);
    }
    // An empty registry accepts an image of the right size whatever its CRC, since there is no
    // compiled code to match yet. With another CRC the record then holds usable = 1,
    // checksum_warning = 1 and the CRC text from above.
    if (registry_empty || bios_backend_for_file(path, nullptr, nullptr)) {
        r->usable = 1;
        return;
    }
    const char* id = psx_bios_module_known_id(crc, kPsxBiosImageBytes);
    if (module_support && id) {
        // The image is recognised by its own CRC, so the warning raised for differing from
        // kScph1001Crc no longer applies.
        r->checksum_warning = 0;
        if (psx_bios_module_is_cached(path.c_str(), exe_dir.c_str())) {
            r->usable = 1;
            put_message(r, "%s (CRC OK, ready).", id);
        } else {
            r->needs_preparation = 1;
            put_message(r,
                        "%s (CRC OK). Prepare it once for this build (about a minute); then it is ready "
                        "every launch.",
                        id);
        }
    } else if (g_lnch_can_regen) {
        // Preparation here means a full rebuild, not a module, so usable stays 0 until the new
        // build exists.
        r->needs_preparation = 1;
        put_message(r,
                    "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use "
                    "OpenBIOS).");
    } else {
        put_message(r,
                    "This BIOS is not compiled into this build and cannot be added to it. Use one this build "
                    "accepts, or clear the field for OpenBIOS.");
    }
}

}  // namespace

// Tries the registered back ends first. On a miss, the same crc and size are used to look up a
// known module image, and then to fill the mismatch text.
bool validate_bios_for_launch(const fs::path& bios_path) {
    uint32_t crc = 0;
    uint64_t size = 0;
    if (const PsxBiosBackend* b = bios_backend_for_file(bios_path, &crc, &size))
        return psx_bios_activate(b) != 0;
    // An empty s_bios_exe_dir skips modules altogether, so a caller that has not been through
    // resolve_bios_for_runtime can match only registered back ends.
    if (!s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str()) &&
        psx_bios_module_known_id(crc, size))
        return activate_known_module(bios_path, crc, size);
    // snprintf cuts a long list of accepted images to 511 characters plus the terminator.
    char text[kMismatchTextMax + 1];
    std::snprintf(
        text, sizeof text,
        "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build "
        "accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
        (unsigned long long)size, crc, bios_accepted_images().c_str());
    launcher_warning("BIOS Mismatch", text);
    return false;
}

// Order of preference: the player's choice or the cached path, then the bundled image, then the
// picker. An empty result means the start must not go on.
fs::path resolve_bios_for_runtime(const char* chosen, bool chosen_given, const char* argv0) {
    const PsxBiosBackend* shipped = psx_bios_bundled();
    s_bios_exe_dir = exe_dir_text(argv0);
    const bool shipped_allowed = shipped && s_openbios_allowed;
    // False only when the bundled BIOS is allowed and nothing else could be run. Without an
    // allowed bundled BIOS it is true, so that the player can still be asked for a file.
    const bool selectable =
        psx_bios_has_selectable() || psx_bios_module_supported(s_bios_exe_dir.c_str()) || !shipped_allowed;
    // No seeded back ends means no BIOS code is linked, so no image could run. The warning depends
    // on whether a project was found that could be rebuilt.
    if (psx_bios_registry_seeded_count() == 0) {
        // A setup host outside any game's project has nothing to start.
        if (!g_project_root[0]) {
            launcher_warning(codegen_no_project_title(), codegen_no_project_text(g_cfg));
            return {};
        }
        launcher_warning(
            "Setup host — finish Generate & rebuild",
            "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & "
            "rebuild in the launcher. After that succeeds, open this same shortcut again — it starts the "
            "game from build-release/ (where bios/, mods/, and settings live).\n\nOr run "
            "build-release/<game>" +
                std::string(PLAT_EXE_SUFFIX) + " directly.");
        return {};
    }
    // Skips the chosen and cached paths, since no other image could be activated in this build.
    if (!selectable) return shipped_bios(shipped, argv0);
    fs::path candidate;
    // A named choice that does not exist does not fall back to the cached path: candidate fails
    // the test below, and the bundled image or the picker is next.
    if (chosen_given && chosen && *chosen) {
        candidate = resolve_bios_path(chosen, argv0);
    } else {
        const fs::path cached = read_cached_path(argv0, kBiosCache);
        if (path_exists(cached)) candidate = cached;
    }
    // A file that exists but is rejected does not lead to the picker: the start uses the bundled
    // image if allowed, otherwise it ends.
    if (path_exists(candidate)) {
        if (validate_bios_for_launch(candidate)) return candidate;
        return shipped_allowed ? shipped_bios(shipped, argv0) : fs::path();
    }
    if (shipped_allowed) return shipped_bios(shipped, argv0);
    return ask_for_bios(argv0);
}

extern "C" {

// Returns 0 only for a null record. Every other outcome, failures included, is 1 with the verdict
// in the record, so callers must read its fields.
int ae_bios_verify(const char* name, DorvikLauncherCBiosVerify* record) {
    if (!record) return 0;
    *record = DorvikLauncherCBiosVerify{};
    // Strings, paths and the image buffer can throw, and an exception must not cross the C
    // interface.
    try {
        if (!name || !*name) {
            verify_empty_name(record);
        } else {
            verify_named(name, record);
        }
    } catch (const std::exception& e) {
        *record = DorvikLauncherCBiosVerify{};
        // The record was reset just before, so flags set ahead of the exception cannot survive
        // beside the failure text.
        put_message(record, "BIOS check failed: %s", e.what());
    } catch (...) {
        *record = DorvikLauncherCBiosVerify{};
        put_message(record, "BIOS check failed.");
    }
    psx_start_note_launcher("bios", record->message);
    return 1;
}

// Adapts the module builder's callback to the caller's. The context is the struct on
// ae_bios_prepare's stack, so it is valid only during that call.
void ae_bios_prepare_progress(void* context, float fraction, const char* text) {
    auto* ctx = static_cast<AeBiosPrepareContext*>(context);
    if (ctx && ctx->fn) ctx->fn(ctx->user, fraction, text);
}

// Returns 1 with err empty, or 0 with a reason. progress may be null, and both uses of it test for
// that.
int ae_bios_prepare(const char* name, char* err, size_t err_size, AeBiosProgressFn progress, void* user) {
    if (err && err_size) err[0] = '\0';
    if (!name || !*name) {
        psx_bios_copy_message(err, err_size, "No BIOS selected.");
        return 0;
    }
    const char* argv0 = g_lnch_argv0 ? g_lnch_argv0 : "";
    fs::path path = resolve_bios_path(name, argv0);
    if (path.empty()) path = name;
    const std::string exe_dir = exe_dir_text(argv0);
    AeBiosPrepareContext ctx{progress, user};
    psx_bios_module_set_progress(ae_bios_prepare_progress, &ctx);
    char reason[256] = {};
    const PsxBiosBackend* b =
        psx_bios_module_acquire(path.c_str(), exe_dir.c_str(), 1, reason, sizeof reason);
    // Must be unregistered before returning, because ctx dies with this frame and a later report
    // would use a dangling pointer.
    psx_bios_module_set_progress(nullptr, nullptr);
    if (b) {
        if (progress) progress(user, 1.0f, "BIOS ready.");
        return 1;
    }
    if (err && err_size) std::snprintf(err, err_size, "%s", reason);
    return 0;
}

}  // extern "C"
