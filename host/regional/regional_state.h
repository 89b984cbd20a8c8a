#pragma once
// The regional pre-launcher's shared objects. They are inline variables: every module that
// includes this header shares one object of each, constructed once before `main`.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuelvaronV4::regional {

// One regional release of the package: its disc and the executable for it.
struct Profile {
    std::string id;
    std::string sha256;
    int64_t size = 0;
    std::filesystem::path backend;
};

// The folder of the regional catalogue; empty without one.
inline std::filesystem::path root;
// This executable, canonical.
inline std::filesystem::path self;
// The catalogue's profiles (empty without a catalogue).
inline std::vector<Profile> profiles;
// The disc the regional catalogue assigned to this executable, or empty.
inline std::string selected_disc;
// The disc picked for a hand-off to another executable.
inline std::string pending_disc;
// Set when the regional start-up fixed the disc: the launcher offers no other.
inline uint8_t disc_selection_locked = 0;
// The arguments passed on at a hand-off.
inline std::vector<std::string> launch_flags;

}  // namespace QuelvaronV4::regional
