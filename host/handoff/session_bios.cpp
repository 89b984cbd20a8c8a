/*
 * Turns the BIOS token settled for a match into a result code, a path and a label. The token alone
 * selects the branch; only "scph1001" goes through candidate files, each tested by one shared
 * check, and the first that passes ends the search.
 */
#include "host/handoff/session_bios.h"

#include <cstring>

#include "host/host_paths.h"
#include "host/process_state/process_state.h"
#include "setup/bios_image.h"
#include "setup/path_caches.h"

namespace fs = std::filesystem;

namespace {

// Only files are read: the match must boot the very image the others boot.
bool matches(const fs::path& candidate, uint32_t crc, const char** label) {
    if (candidate.empty()) return false;
    uint32_t file_crc = 0;
    const PsxBiosBackend* b = retail_bios_backend_for_file(candidate, &file_crc);
    // With crc 0 any known retail image passes; otherwise the file's own CRC must equal it. The
    // label is written only past this line, so a failed candidate leaves it null.
    if (!b || (crc != 0 && file_crc != crc)) return false;
    *label = b->image->image_id;
    return true;
}

fs::path anchored_argument(const char* bios_arg, const char* exe_dir) {
    // An empty result is refused by matches(), so a missing argument simply passes the turn to the
    // next candidate.
    if (!bios_arg || !*bios_arg) return {};
    return QuelvaronV4::host_resolve(fs::path(exe_dir ? exe_dir : ""), fs::path(bios_arg));
}

}  // namespace

int resolve_match_session_bios_path(const char* token, uint32_t crc, const fs::path& preferred, const char* bios_arg,
                                    const char* exe_dir, fs::path* out_path, const char** out_label) {
    *out_label = nullptr;
    // On 0 the label is already null but out_path keeps its old content.
    if (!token || !*token) return 0;
    if (std::strcmp(token, "openbios") == 0) {
        out_path->clear();
        return 1;
    }
    if (std::strcmp(token, "scph1001") != 0) return 0;
    out_path->clear();
    const char* argv0 = host_program_path();
    // Each later candidate is looked for only when the earlier ones failed:
    // the search near the executable walks folders.
    if (matches(preferred, crc, out_label)) {
        *out_path = preferred;
    } else if (const fs::path arg = anchored_argument(bios_arg, exe_dir); matches(arg, crc, out_label)) {
        *out_path = arg;
    } else if (const fs::path cached = read_cached_path(argv0, "bios.cfg"); matches(cached, crc, out_label)) {
        *out_path = cached;
    } else if (const fs::path near = discover_retail_bios_near(argv0); matches(near, crc, out_label)) {
        *out_path = near;
    }
    return 1;
}
