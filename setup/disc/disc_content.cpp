/*
 * Decides whether a chosen disc image is one the game accepts, by comparing a fingerprint of its
 * layout and a SHA-256 of its content with two lists. The lists are process-wide and are filled
 * through the references their accessors return; the checks only read them. An image path is first
 * resolved to the files that are mounted and hold the data, then the cheap layout test runs, and
 * the full digest is computed only if that passes and digests are listed. A refusal carries a
 * sentence for the player.
 */
#include "setup/disc/disc_content.h"

#include <algorithm>
#include <cstdint>

#include "runtime/devices/digest.h"
#include "runtime/devices/disc/cue_sheet.h"
#include "runtime/devices/disc/disc_identity.h"
#include "runtime/devices/disc/disc_image.h"
#include "runtime/devices/disc/disc_path.h"
#include "runtime/devices/disc/disc_session.h"
#include "runtime/devices/disc/iso9660.h"

namespace fs = std::filesystem;

namespace {

constexpr char kLayoutUnreadable[] =
    "Cannot verify the required original disc layout. Select the original supported disc image.";
constexpr char kLayoutMismatch[] =
    "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods.";
constexpr char kDigestUnreadable[] = "Cannot verify the required original disc. ";
constexpr char kDigestMismatch[] =
    "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: ";
constexpr char kSelectOriginal[] = "Select the original supported disc image.";

// Writes the high half of each byte first, so 0xA7 becomes "a7".
std::string hex_of(const uint8_t digest[32]) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 32; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0xF]);
    }
    return hex;
}

// Lets a check refuse and explain in one return statement; a null error drops the text.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// The comparison is exact, and hex_of writes lower case, so a listed digest has to be in lower
// case to match.
bool listed(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Only the TOC and the primary volume descriptor are read.
bool layout_fingerprint(const fs::path& image, std::string& fingerprint) {
    if (image.empty()) return false;
    const std::string mount = QuelvaronV4::disc_session_resolve(image).mount_path.string();
    // Used only if the session has no reader to lend for this path; it is declared here because
    // the returned pointer may refer to it until the function ends.
    PS1::ISOReader own;
    PS1::ISOReader* open = QuelvaronV4::disc_session_reader_or_open(mount, own);
    if (!open) return false;
    PS1::ISOReader& reader = *open;
    uint8_t sector[PS1::kCookedSectorBytes];
    if (!reader.ReadSector(PS1::kPrimaryVolumeDescriptorLba, sector)) return false;
    // Byte 6 of an ISO 9660 volume descriptor is its version, which the standard sets to 1.
    if (!PS1::iso_is_primary_volume_descriptor(sector) || sector[6] != 1) return false;
    fingerprint = QuelvaronV4::disc_toc_fingerprint(reader);
    return true;
}

// Hashes the decoded sectors, not the file, because the bytes of a CHD depend on how it was
// compressed. One unreadable sector ends the check with an error, and no partial digest is given
// out.
bool chd_sha256(const fs::path& mount, std::string& digest, std::string* error) {
    PS1::ISOReader reader;
    if (!reader.Open(mount.string()))
        return fail(error, "cannot decode image fingerprint: " + mount.string());
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    uint8_t raw[PS1::kRawSectorBytes] = {};
    const uint32_t count = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < count; ++lba) {
        if (!reader.ReadRawSector(lba, raw))
            return fail(error, "cannot finish decoding image fingerprint: " + mount.string());
        psx_sha256_update(&ctx, raw, sizeof raw);
    }
    uint8_t out[32];
    psx_sha256_final(&ctx, out);
    digest = hex_of(out);
    return true;
}

}  // namespace

namespace QuelvaronV4 {

std::vector<std::string>& required_disc_sha256() {
    // Built at the first call, so code that runs during static initialisation can use it too.
    static std::vector<std::string> list;
    return list;
}

std::vector<std::string>& required_disc_fps() {
    static std::vector<std::string> list;
    return list;
}

bool disc_content_sha256(const fs::path& image, std::string& digest, std::string* error) {
    digest.clear();
    if (image.empty()) return true;
    const DiscPathResolution res = disc_session_resolve(image);
    // The mounted file decides the method, while the hash below reads the data file, so a cue
    // sheet's own text does not enter the digest.
    if (path_has_extension_ci(res.mount_path, ".chd")) return chd_sha256(res.mount_path, digest, error);
    uint8_t out[32];
    switch (psx_sha256_file(res.data_path, out)) {
        case PsxFileHashOk:
            digest = hex_of(out);
            return true;
        case PsxFileHashOpenFailed:
            return fail(error, "cannot fingerprint image: " + res.data_path.string());
        default:
            return fail(error, "cannot finish fingerprinting image: " + res.data_path.string());
    }
}

bool required_disc_content_matches(const fs::path& image, const std::vector<std::string>& digests,
                                   std::string* error, const std::vector<std::string>& fingerprints) {
    if (digests.empty() && fingerprints.empty()) return true;
    if (!fingerprints.empty()) {
        std::string fingerprint;
        if (!layout_fingerprint(image, fingerprint)) return fail(error, kLayoutUnreadable);
        if (!listed(fingerprints, fingerprint)) return fail(error, kLayoutMismatch);
        // With only fingerprints listed the layout is enough; with both lists the image has to
        // pass both tests.
        if (digests.empty()) return true;
    }
    // Must come before the digest: disc_content_sha256 reports success for an empty path, and the
    // player would get a mismatch with no digest after it.
    if (image.empty()) return fail(error, std::string(kDigestUnreadable) + kSelectOriginal);
    std::string digest;
    std::string reason;
    if (!disc_content_sha256(image, digest, &reason))
        return fail(error, std::string(kDigestUnreadable) + (reason.empty() ? kSelectOriginal : reason));
    if (listed(digests, digest)) return true;
    return fail(error, kDigestMismatch + digest);
}

bool required_original_disc_matches(const fs::path& image, std::string* error) {
    return required_disc_content_matches(image, required_disc_sha256(), error, required_disc_fps());
}

}  // namespace QuelvaronV4
