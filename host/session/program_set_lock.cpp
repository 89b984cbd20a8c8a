#include "host/session/program_set_lock.h"

#include <cstring>

#include "platform/plat_file.h"

namespace {

constexpr size_t kLockPathLimit = 1200;
constexpr size_t kLockNameRoom = 20;  // separator, ".program-set.lock" and the terminator
bool s_held = false;

}  // namespace

std::string program_set_lock_path(const char* folder) {
    if (!folder || !*folder) return {};
    const size_t len = std::strlen(folder);
    if (len + kLockNameRoom > kLockPathLimit) return {};
    std::string path(folder, len);
    const char last = path.back();
    if (last != '/' && last != '\\') path += '/';
    return path + ".program-set.lock";
}

extern "C" int32_t psx_program_set_lock_acquire(const char* folder) {
    const std::string path = program_set_lock_path(folder);
    if (path.empty()) return -1;
    // A rematch starts a new session in the same process; the lock from the
    // first one still holds.
    if (s_held) return 1;
    const int32_t status = plat_lock_file_for_process(path);
    if (status == PLAT_LOCK_HELD) s_held = true;
    return status;
}
