// The setup host's linked back-end table: it carries no BIOS code, so its
// registry starts empty. The product links its generated table instead.
#include "setup/bios_registry.h"

extern "C" {
const PsxBiosBackend* psx_bios_builtin_registry[1] = {nullptr};
uint32_t psx_bios_builtin_registry_count = 0;
}
