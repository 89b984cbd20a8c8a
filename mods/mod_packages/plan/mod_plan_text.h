// The canonical text of a resolved plan and its SHA-256 fingerprint, which
// netplay peers compare before a match and isolated saves are tied to. Every
// byte of the text is part of that contract: a change to its layout changes
// every fingerprint.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mod_packages/plan/mod_resolution.h"

namespace QuelvaronV4 {

// Two lower-case hex digits per byte, no separators.
std::string hex_bytes(const std::vector<uint8_t>& bytes);
// SHA-256 of the text's bytes exactly as they are, as 64 lower-case hex
// digits; also the digest that payload files are checked against.
std::string fingerprint_text(std::string_view text);

// The plan's lines, each ended by a line feed: the source disc, each package
// version with every counted feature's state and option values, then the
// writes, overlays, derived discs, plug-ins (host-only ones left out) and
// resources in plan order. Inserted texts are written as they are except
// that a line feed, a carriage return and "%" become "%0a", "%0d" and
// "%25", so no value or path can forge a line of its own.
std::string canonical_resolution(const std::vector<const ModPackage*>& packages,
                                 const std::map<std::string, ModSelection>& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources,
                                 const std::string& source_disc);

}  // namespace QuelvaronV4
