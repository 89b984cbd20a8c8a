/*
 * Counts the chd_read calls the linker redirects here and passes them to libchdr, unless failures
 * are still queued.
 */
#include "fakes/devices/fake_chd_read.h"

#include <libchdr/chd.h>

namespace {
int s_calls = 0;
int s_fail = 0;
}  // namespace

int fake_chd_read_calls() {
    return s_calls;
}
void fake_chd_read_reset() {
    s_calls = 0;
    s_fail = 0;
}
void fake_chd_read_fail_next(int count) {
    s_fail = count;
}

extern "C" {
chd_error __real_chd_read(chd_file* chd, uint32_t hunknum, void* buffer);

chd_error __wrap_chd_read(chd_file* chd, uint32_t hunknum, void* buffer) {
    ++s_calls;
    // A failed read uses up one queued failure, is counted as well and leaves the buffer
    // unwritten.
    if (s_fail > 0) {
        --s_fail;
        return CHDERR_READ_ERROR;
    }
    return __real_chd_read(chd, hunknum, buffer);
}
}
