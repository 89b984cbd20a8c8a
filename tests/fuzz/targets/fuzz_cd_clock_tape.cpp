// The CD clock tape the reference timing model draws from
// (PSX_CD_SOURCE_CLOCK_TAPE): header, word count against the file's size,
// the words and the tape's identity.
#include <cstdint>

#include "runtime/devices/cdrom/cdrom_source.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CdClockTape tape{};
    if (cd_tape_load(&tape, fuzz_scratch_file("clock.tape", data, size).c_str())) {
        (void)cd_tape_identity_matches(&tape, tape.identity, tape.count, 0);
        (void)cd_tape_identity_matches(&tape, tape.identity, tape.count / 2, tape.count / 4);
    }
    cd_tape_free(&tape);
    return 0;
}
