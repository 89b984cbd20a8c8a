// The launcher's disc check asks here whether a picked disc belongs to this
// executable; kept apart from the start-up so the launcher's tests can put
// their own answer in its place.
#include <cstdio>
#include <stdexcept>

#include "host/regional/regional_launch.h"

namespace fs = std::filesystem;

namespace QuelvaronV4::regional {

int picked(const fs::path& disc) {
    try {
        if (profiles.empty()) return 0;
        const std::string abs = normal_absolute_disc(disc.string());
        const Profile* p = identify(abs, true);
        if (!p) return -1;
        if (same_path(p->backend, self)) {
            std::string error;
            if (!remember(*p, abs, &error)) throw std::runtime_error(error);
            return 0;
        }
        set_pending(p, abs);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional selection: %s\n", e.what());
        return -1;
    }
}

}  // namespace QuelvaronV4::regional
