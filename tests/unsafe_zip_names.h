// Archive member names that would land outside the folder an archive is
// unpacked into. Every reader of downloaded archives refuses each of them.
#pragma once

namespace zip_names {

inline constexpr const char* kLeavingNames[] = {"/etc/evil", "../evil", "pack/../../evil", "..\\evil",
                                                "C:evil",    "\\evil",  "pack/.."};

}  // namespace zip_names
