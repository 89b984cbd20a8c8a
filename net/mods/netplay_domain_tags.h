// Fixed texts that start the digests peers compare: the title profile's
// content identity, the title settings fingerprint and the save-state scope
// of live immediate values. Every peer must hash the same bytes, so they are
// spelled here once and never changed without changing the version in them.
#pragma once

#include <cstddef>

// Hashed with its terminator (31 bytes).
inline constexpr char kNetplayProfileDomainTag[] = "quelvaron-netplay-profile-v1.0";
// The first line of the settings text: the tag and a newline (24 bytes).
inline constexpr char kNetplaySettingsDomainLine[] = "quelvaron-settings-v1.0\n";
// The first line of the save-state scope text over immediates (30 bytes).
inline constexpr char kSavestateImmediatesDomainLine[] = "quelvaron-savestate-immediate\n";

static_assert(sizeof(kNetplayProfileDomainTag) == 31, "profile tag: 30 characters and a terminator");
static_assert(sizeof(kNetplaySettingsDomainLine) == 25, "settings line: 23 characters and a newline");
static_assert(sizeof(kSavestateImmediatesDomainLine) == 31, "immediates line: 29 characters and a newline");
