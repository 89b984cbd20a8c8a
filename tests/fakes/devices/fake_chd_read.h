// Spy on libchdr's hunk decompression. The test binary links with -Wl,--wrap=chd_read.
#pragma once

int fake_chd_read_calls();
void fake_chd_read_reset();
// The next `count` hunk reads fail without touching the file.
void fake_chd_read_fail_next(int count);
