// A mod runtime for the console state tests: readiness can be switched off,
// and one snapshot provider can be switched on (layout cookie 0x4D4F4431,
// snapshot "MSNP" plus four bytes).
#pragma once

namespace mod_snapshot_fake {
void reset();
void ready(bool on);
void provider_active(bool on);
int reads();
}  // namespace mod_snapshot_fake
