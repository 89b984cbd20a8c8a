// Stand-in for the mod runtime's fingerprint, which replays compare as their "mods" setting:
// without a mod runtime no mod plan is active.
#include "host/replay/replay_host.h"

namespace QuelvaronV4 {
__attribute__((weak)) std::string mod_runtime_fingerprint() {
    return {};
}
}  // namespace QuelvaronV4
