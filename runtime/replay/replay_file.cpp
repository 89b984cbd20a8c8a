/*
 * Reads and writes the "PSXRTI3" container: a 28-byte header, a block of tagged entries padded to
 * four bytes, then one fixed-size record per frame. Both readers run the same chain, read_header,
 * walk_extensions and check_block, over one ReadState, and fill the caller's buffers only after
 * the last check passes. The route reader stops at the first record, while the replay reader goes
 * on to fold the records into steps and apply the stricter replay rules. The writer builds its
 * entries in memory, writes a temporary, parses it with the replay reader and then moves it to the
 * final name. Errors travel as message pointers, with null for success.
 */
#include "runtime/replay/replay_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "runtime/devices/digest.h"
#include "runtime/replay/replay_bytes.h"
#include "platform/plat_file.h"

namespace {

constexpr uint8_t kMagic[8] = {'P', 'S', 'X', 'R', 'T', 'I', '3', 0};
// Eight magic bytes and five 32-bit fields: version, record size, frame count, flags and extension
// size, so 8 + 5 x 4 = 28.
constexpr uint32_t kHeaderBytes = 28;
constexpr uint32_t kMaxRouteFrames = 4000000;
constexpr uint32_t kMaxExtension = 16777216;
// A checkpoint is 48 fixed bytes (frame, reserved word, cycle, SHA-256) followed by 8 bytes per
// page hash; 4144 - 48 = 4096 bytes, which is 512 hashes.
constexpr uint32_t kCheckpointBytes = 4144;
constexpr uint32_t kReplayRecordBytes = 12;
// Two 16-bit dimensions and four bytes a pixel: 4 + 4 x 65536, so a 256 x 256 picture just fits.
constexpr uint32_t kMaxThumbEntry = 262148;
constexpr uint32_t kMaxConsoleEvents = 256;

// The top bit tells a reader what to do with a tag it does not know: set means the entry may be
// skipped, clear means the file must be refused. The 0x800001xx group is the exception, refused
// when unknown although its top bit is set. The five identity tags must stay consecutive, since
// their distance from kTagPin picks a bit in identity_seen.
enum : uint32_t {
    kTagPin = 0x80000101,
    kTagSerial = 0x80000102,
    kTagDiscDigest = 0x80000103,
    kTagBios = 0x80000104,
    kTagBootMode = 0x80000105,
    kTagMarker = 0x80000110,
    kTagCheckpoint = 0x80000111,
    kTagPortLayout = 0x00000201,
    kTagConsoleEvents = 0x00000202,
    kTagDiscSet = 0x00000203,
    kTagCapacity = 0x00000204,
    kTagAnchor = 0x00000301,
    kTagSettings = 0x00000302,
    kTagDigests = 0x00000303,
    kTagThumb = 0x80000304,
    kTagName = 0x80000305,
    kTagPowerOn = 0x00000306,
    kTagCards = 0x00000307,
    kTagProduct = 0x80000308,
};

using replay_bytes::rd32;
using replay_bytes::rd16;
using replay_bytes::rd64;
using replay_bytes::wr32;
using replay_bytes::wr64;

// Asking for zero bytes succeeds, which the padding read relies on when an entry needs no padding.
bool read_exact(std::FILE* f, void* out, size_t n) {
    return std::fread(out, 1, n, f) == n;
}

// A seek past the end of a file can succeed, so this does not prove that the bytes exist. That
// proof comes from read_header, which matches the whole file size before any entry is skipped.
bool skip(std::FILE* f, int64_t n) {
    return fseeko(f, (off_t)n, SEEK_CUR) == 0;
}

bool printable(uint8_t c) {
    return c >= 32 && c <= 126;
}

// Everything the reader gathers before it is copied out.
struct ReadState {
    ReplayFileIdentity identity{};
    ReplayHeader header{};
    std::vector<ReplayMarker> markers;
    std::vector<ReplayCheckpoint> checkpoints;
    uint32_t identity_seen = 0;  // bit per identity entry
    // Each flag refuses a second entry of its kind and later tells check_block, check_replay or
    // the caller whether the entry was there. The flags are set before the payload is checked,
    // which does no harm because any error ends the whole read.
    bool has_anchor = false, has_settings = false, has_digests = false, has_thumb = false, has_name = false;
    bool has_power_on = false, has_cards = false, has_product = false, has_layout = false;
    bool has_events = false, has_disc_set = false, has_capacity = false;
    // Zero ports means that no layout entry was read; read_port_layout fills both fields and
    // check_block decides which combinations are accepted.
    uint32_t layout_ports = 0;
    uint8_t layout_devices[2] = {};
    uint32_t disc_set_count = 0;
    std::vector<uint8_t> event_kinds, event_discs;
    std::vector<uint32_t> event_frames;
    InputRouteDisc disc_set[8] = {};
    // Offset of the header in the stream. Positions kept in ReplayHeader are relative to it, so a
    // caller must add it back if the stream did not begin at zero.
    int64_t start = 0;
    bool route = false;  // an input route: no replay entries, no end marker, two digital pads
};

// Text payload of the five identity entries' form: 1-127 printable bytes.
const char* read_identity_text(std::FILE* f, uint32_t length, char* out) {
    if (length < 1 || length > 127) return "identity text length";
    return input_route_v3_text(f, length, out);
}

// The caller supplies the three messages so that an error names the entry it came from. The out
// buffer needs max + 1 bytes for the terminator, and it may hold rejected text after a byte error.
const char* read_plain_text(std::FILE* f, uint32_t length, uint32_t max, char* out, const char* length_error,
                            const char* short_error, const char* byte_error, bool allow_newline) {
    if (length < 1 || length > max) return length_error;
    if (!read_exact(f, out, length)) return short_error;
    out[length] = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t c = (uint8_t)out[i];
        if (!(printable(c) || (allow_newline && c == '\n'))) return byte_error;
    }
    return nullptr;
}

const char* read_identity_entry(ReadState& st, std::FILE* f, uint32_t tag, uint32_t length) {
    // One bit per identity tag, counted from kTagPin: the boot mode is 4 tags further on and gets
    // 1 << 4 = 0x10. All five together make the 0x1F that check_block looks for.
    const uint32_t bit = 1u << (tag - kTagPin);
    if (st.identity_seen & bit) return "duplicate identity tag";
    st.identity_seen |= bit;
    ReplayIdentity& id = st.identity.id;
    char text[128];
    switch (tag) {
        case kTagPin: {
            if (const char* e = read_identity_text(f, length, text)) return e;
            // The text helper accepts 1 to 127 bytes, so the exact length is checked here. The
            // copy of 41 bytes below takes the 40 lowercase hex digits and the terminator.
            if (length != 40) return "pin length";
            for (uint32_t i = 0; i < 40; ++i)
                if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))) return "pin hex";
            std::memcpy(id.build_pin, text, 41);
            return nullptr;
        }
        case kTagSerial:
        case kTagBios:
            if (const char* e = read_identity_text(f, length, text)) return e;
            std::memcpy(tag == kTagSerial ? id.disc_serial : id.bios_name, text, length + 1);
            return nullptr;
        case kTagBootMode: {
            if (const char* e = read_identity_text(f, length, text)) return e;
            const std::string mode = text;
            if (mode != "hle" && mode != "lle" && mode != "hle-calls" && mode != "hle-boot") return "boot mode";
            std::memcpy(id.boot_mode, text, length + 1);
            return nullptr;
        }
        // Only the disc digest is left, because read_entry sends just the five identity tags here.
        // Its payload is binary: a kind byte of 1 or 2, three zero bytes and a 32-byte digest, 36
        // in all.
        default: {
            if (length != 36) return "disc digest length";
            uint8_t p[36];
            if (!read_exact(f, p, 36)) return "short extension payload";
            if ((p[0] != 1 && p[0] != 2) || p[1] || p[2] || p[3]) return "disc digest kind";
            id.digest_kind = p[0];
            std::memcpy(id.disc_digest, p + 4, 32);
            return nullptr;
        }
    }
}

const char* read_marker(ReadState& st, std::FILE* f, uint32_t length) {
    if (length != 8) return "marker length";
    uint8_t p[8];
    if (!read_exact(f, p, 8)) return "short extension payload";
    const ReplayMarker m{rd32(p), p[4]};
    // A replay also accepts the END kind, which check_replay later demands as the last marker; in
    // a route that kind is an error.
    const uint8_t last_kind = st.route ? kReplayMarkerGameplay : kReplayMarkerEnd;
    if (m.kind < 1 || m.kind > last_kind || p[5] || p[6] || p[7]) return "marker kind";
    if (m.frame > st.identity.frame_count) return "marker frame";
    // Frames must rise strictly, so two markers cannot share a frame. A marker may stand on
    // frame_count itself, which is where a replay's END marker goes.
    if (!st.markers.empty() && m.frame <= st.markers.back().frame) return "marker order";
    if (st.markers.size() >= kReplayMaxMarkers) return "marker capacity";
    st.markers.push_back(m);
    return nullptr;
}

const char* read_checkpoint(ReadState& st, std::FILE* f, uint32_t length) {
    if (length != kCheckpointBytes) return "checkpoint length";
    uint8_t p[kCheckpointBytes];
    if (!read_exact(f, p, sizeof p)) return "short checkpoint";
    if (rd32(p + 4)) return "checkpoint reserved";
    ReplayCheckpoint c{};
    c.frame = rd32(p);
    c.cycle = rd64(p + 8);
    std::memcpy(c.ram_sha256, p + 16, 32);
    // The hashes start at byte 48, after the frame (0), the reserved word (4), the cycle (8) and
    // the SHA-256 (16). encode_checkpoint writes the same offsets, so the two must change
    // together.
    for (uint32_t i = 0; i < kReplayRamPages; ++i) c.page_hashes[i] = rd64(p + 48 + 8 * i);
    if (c.frame > st.identity.frame_count) return "checkpoint frame";
    if (!st.checkpoints.empty() && c.frame <= st.checkpoints.back().frame) return "checkpoint order";
    if (st.checkpoints.size() >= kReplayMaxCheckpoints) return "checkpoint capacity";
    st.checkpoints.push_back(c);
    return nullptr;
}

const char* read_port_layout(ReadState& st, std::FILE* f, uint32_t length) {
    if (st.has_layout) return "duplicate port layout";
    st.has_layout = true;
    if (length != 5 && length != 6) return "port layout length";
    uint8_t p[6];
    if (!read_exact(f, p, length)) return "short extension payload";
    // Four leading bytes and one device byte per port: length 5 must declare one port and length 6
    // two. This also keeps the loop below within the bytes that were read.
    if (length != 4u + p[0]) return "port layout length";
    if ((p[0] != 1 && p[0] != 2) || p[1] || p[2] || p[3]) return "port layout";
    uint32_t record = 4;
    for (uint32_t i = 0; i < p[0]; ++i) {
        if (p[4 + i] > 2) return "port device";
        st.layout_devices[i] = p[4 + i];
        // A record is the 4-byte frame number plus 4 bytes for device 1, 8 for device 2 and none
        // for device 0. One device 2 gives 12, and so do two of device 1, which is why the record
        // size alone cannot tell these layouts apart.
        record += p[4 + i] == 1 ? 4 : p[4 + i] == 2 ? 8 : 0;
    }
    st.layout_ports = p[0];
    if (record != st.identity.record_size) return "port record size";
    return nullptr;
}

const char* read_console_events(ReadState& st, std::FILE* f, uint32_t length) {
    if (st.has_events) return "duplicate console events";
    st.has_events = true;
    uint8_t c[4];
    if (length < 4) return "console events length";
    if (!read_exact(f, c, 4)) return "short console event";
    const uint32_t count = rd32(c);
    // The count is bounded and the length compared in 64 bits, so three events need exactly 4 + 8
    // x 3 = 28 bytes.
    if (count > kMaxConsoleEvents || (uint64_t)length != 4 + 8ull * count) return "console events length";
    uint32_t last = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t e[8];
        if (!read_exact(f, e, 8)) return "short console event";
        const uint32_t frame = rd32(e);
        if (frame > st.identity.frame_count) return "console event frame";
        if (e[6] || e[7]) return "console event reserved";
        // Events may share a frame and then keep their file order; only a step backwards is
        // refused.
        if (i && frame < last) return "console event order";
        if (e[4] < 1 || e[4] > 4) return "console event kind";
        // Kinds 1 and 2 carry no disc, so the byte must be zero. The disc number of kinds 3 and 4
        // is checked in check_block instead, because the disc set may come later in the file than
        // the events.
        if (e[4] <= 2 && e[5]) return "console event disc";
        last = frame;
        st.event_frames.push_back(frame);
        st.event_kinds.push_back(e[4]);
        st.event_discs.push_back(e[5]);
    }
    return nullptr;
}

const char* read_disc_set(ReadState& st, std::FILE* f, uint32_t length) {
    if (st.has_disc_set) return "duplicate disc set";
    st.has_disc_set = true;
    uint8_t c[4];
    if (length < 4) return "disc set length";
    if (!read_exact(f, c, 4)) return "short disc set";
    const uint32_t count = rd32(c);
    // One to eight discs of 36 bytes each, so a two-disc set is 4 + 72 = 76 bytes long. The upper
    // bound also keeps the writes within the eight slots of disc_set.
    if (count < 1 || count > 8 || (uint64_t)length != 4 + 36ull * count) return "disc set length";
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t d[36];
        if (!read_exact(f, d, 36)) return "short disc set";
        if (d[0] != 1 && d[0] != 2) return "disc set kind";
        if (d[1] || d[2] || d[3]) return "disc set reserved";
        st.disc_set[i].kind = d[0];
        std::memcpy(st.disc_set[i].digest, d + 4, 32);
    }
    st.disc_set_count = count;
    return nullptr;
}

const char* read_capacity(ReadState& st, std::FILE* f, uint32_t length) {
    if (st.has_capacity) return "duplicate capacity admission";
    st.has_capacity = true;
    // The entry has one valid form: the value 1 followed by the highest frame count this reader
    // accepts. It lets check_block pass a route longer than kReplayMaxFrames.
    uint8_t p[8];
    if (length != 8 || !read_exact(f, p, 8) || rd32(p) != 1 || rd32(p + 4) != kMaxRouteFrames)
        return "capacity admission";
    return nullptr;
}

int64_t position(ReadState& st, std::FILE* f) {
    return (int64_t)ftello(f) - st.start;
}

// Large payloads (anchor, digests, thumbnail and cards) are not loaded: their position and size go
// into the header and the stream moves on. Short ones are read and checked on the spot. Whichever
// way is taken, the stream must end up exactly at the end of the payload, because walk_extensions
// compares the position.
const char* read_replay_entry(ReadState& st, std::FILE* f, uint32_t tag, uint32_t length) {
    ReplayHeader& h = st.header;
    switch (tag) {
        case kTagAnchor:
            if (st.has_anchor) return "duplicate replay anchor";
            st.has_anchor = true;
            if (length < 1) return "replay anchor length";
            h.anchor_pos = position(st, f);
            h.anchor_size = length;
            return skip(f, length) ? nullptr : "short replay anchor";
        case kTagSettings:
            if (st.has_settings) return "duplicate replay settings";
            st.has_settings = true;
            return read_plain_text(f, length, kReplayMaxSettings, h.settings, "replay settings length",
                                   "short replay settings", "replay settings byte", true);
        case kTagDigests: {
            if (st.has_digests) return "duplicate replay digests";
            st.has_digests = true;
            uint8_t c[4];
            if (length < 4) return "replay digests length";
            if (!read_exact(f, c, 4)) return "short replay digests";
            const uint32_t count = rd32(c);
            // At most one digest for each frame plus one more. The count is widened before the
            // multiplication, so a large value cannot wrap round to a matching length.
            if ((uint64_t)count > (uint64_t)st.identity.frame_count + 1 || (uint64_t)length != 4 + 20ull * count)
                return "replay digests length";
            h.digest_count = count;
            // The position is taken after the count, so it points at the first 20-byte digest
            // record and digest_length leaves the count out.
            h.digest_pos = position(st, f);
            h.digest_length = length - 4;
            return skip(f, length - 4) ? nullptr : "short replay digests";
        }
        case kTagThumb: {
            if (st.has_thumb) return "duplicate replay thumbnail";
            st.has_thumb = true;
            uint8_t s[4];
            if (length < 4) return "replay thumbnail length";
            if (!read_exact(f, s, 4)) return "short replay thumbnail";
            const uint16_t w = rd16(s), hgt = rd16(s + 2);
            // 64-bit product: 65,535 x 65,535 x 4 does not fit 32 bits.
            const uint64_t want = 4 + 4ull * w * hgt;
            if (!w || !hgt || want != length || want > kMaxThumbEntry) return "replay thumbnail length";
            h.thumb_width = w;
            h.thumb_height = hgt;
            h.thumb_pos = position(st, f);
            return skip(f, length - 4) ? nullptr : "short replay thumbnail";
        }
        case kTagName: {
            if (st.has_name) return "duplicate replay name";
            st.has_name = true;
            if (length < 1 || length > kReplayMaxName) return "replay name length";
            if (!read_exact(f, h.name, length)) return "short extension payload";
            h.name[length] = 0;
            for (uint32_t i = 0; i < length; ++i) {
                const uint8_t c = (uint8_t)h.name[i];
                // Bytes of 128 and above are allowed, unlike in printable(), because names hold
                // UTF-8; replay_compose_name puts a two-byte middle dot in each name. Control
                // bytes and 127 are refused.
                if (c < 32 || c == 127) return "replay name byte";
            }
            return nullptr;
        }
        case kTagPowerOn: {
            if (st.has_power_on) return "duplicate replay power-on";
            st.has_power_on = true;
            uint8_t p[4];
            if (length != 4) return "replay power-on length";
            if (!read_exact(f, p, 4)) return "short extension payload";
            if (rd32(p)) return "replay power-on vblank";
            h.power_on = 1;
            return nullptr;
        }
        case kTagCards: {
            if (st.has_cards) return "duplicate replay cards";
            st.has_cards = true;
            uint8_t p[4];
            if (length < 4) return "replay cards length";
            if (!read_exact(f, p, 4)) return "short replay cards";
            const uint32_t mask = rd32(p);
            // Counts the two low mask bits: mask 2 means one card and mask 3 two. The payload
            // holds just the cards that are present, packed, so the length follows from this count
            // and not from the highest slot.
            const uint64_t cards = (mask & 1) + (mask >> 1 & 1);
            if (mask >= 4 || (uint64_t)length != 4 + (uint64_t)kReplayCardBytes * cards) return "replay cards length";
            h.card_mask = mask;
            h.cards_pos = position(st, f);
            return skip(f, length - 4) ? nullptr : "short replay cards";
        }
        default:
            if (st.has_product) return "duplicate replay product";
            st.has_product = true;
            return read_plain_text(f, length, kReplayMaxProduct, h.product, "replay product length",
                                   "short extension payload", "replay product byte", true);
    }
}

bool known_replay_tag(uint32_t tag) {
    switch (tag) {
        case kTagAnchor:
        case kTagSettings:
        case kTagDigests:
        case kTagThumb:
        case kTagName:
        case kTagPowerOn:
        case kTagCards:
        case kTagProduct:
            return true;
        default:
            return false;
    }
}

// The order of the tests matters. A route skips the thumbnail, name and product unchecked, but an
// anchor, settings, digests, power-on or cards entry falls through to the mandatory-tag refusal,
// since a route cannot honour it. A replay sends all eight to read_replay_entry.
const char* read_entry(ReadState& st, std::FILE* f, uint32_t tag, uint32_t length) {
    if (tag >= kTagPin && tag <= kTagBootMode) return read_identity_entry(st, f, tag, length);
    if (tag == kTagMarker) return read_marker(st, f, length);
    if (tag == kTagCheckpoint) return read_checkpoint(st, f, length);
    if (tag == kTagPortLayout) return read_port_layout(st, f, length);
    if (tag == kTagConsoleEvents) return read_console_events(st, f, length);
    if (tag == kTagDiscSet) return read_disc_set(st, f, length);
    if (tag == kTagCapacity) return read_capacity(st, f, length);
    if (st.route && (tag == kTagThumb || tag == kTagName || tag == kTagProduct))
        return skip(f, length) ? nullptr : "short extension payload";
    if (!st.route && known_replay_tag(tag)) return read_replay_entry(st, f, tag, length);
    if (!(tag & 0x80000000u)) return "unsupported mandatory extension tag";
    if ((tag & 0xFFFFFF00u) == 0x80000100u) return "unsupported identity/marker tag";
    return skip(f, length) ? nullptr : "short extension payload";
}

const char* read_header(ReadState& st, std::FILE* f, uint32_t& extension) {
    const off_t start = ftello(f);
    if (start < 0) return "unseekable route";
    st.start = start;
    uint8_t h[kHeaderBytes];
    if (!read_exact(f, h, sizeof h)) return "short header";
    if (std::memcmp(h, kMagic, 8) != 0 || rd32(h + 8) != 3) return "header identity";
    st.identity.record_size = rd32(h + 12);
    st.identity.frame_count = rd32(h + 16);
    if (st.identity.frame_count < 1 || st.identity.frame_count > kMaxRouteFrames) return "frame count";
    if (rd32(h + 20)) return "flags";
    extension = rd32(h + 24);
    // Entries are padded to four bytes, so a block that is not a multiple of four could not be
    // walked down to exactly zero.
    if (extension % 4 || extension > kMaxExtension) return "extension size";
    if (fseeko(f, 0, SEEK_END) != 0) return "unseekable route";
    const off_t end = ftello(f);
    if (end < 0) return "unseekable route";
    // The sum is done in 64 bits and must match exactly: 100 records of 12 bytes with a 40-byte
    // block need 28 + 40 + 1200 = 1268 bytes. Later seeks over payloads depend on this check, and
    // so does the rule that nothing follows the last record.
    const uint64_t expected =
        kHeaderBytes + (uint64_t)extension + (uint64_t)st.identity.record_size * st.identity.frame_count;
    if ((uint64_t)(end - start) != expected) return "file size";
    // Finding the size left the stream at the end; walk_extensions expects it right after the
    // header.
    if (fseeko(f, start + kHeaderBytes, SEEK_SET) != 0) return "unseekable route";
    return nullptr;
}

const char* walk_extensions(ReadState& st, std::FILE* f, uint32_t extension) {
    uint64_t left = extension;
    while (left) {
        uint8_t e[8];
        if (left < 8 || !read_exact(f, e, 8)) return "short extension entry";
        const uint32_t tag = rd32(e), length = rd32(e + 4);
        // Rounded up in 64 bits, since a length near the 32-bit limit would wrap to a small
        // number. A length of 5 pads to 8, so the entry takes 16 bytes of the block with its
        // 8-byte head.
        const uint64_t padded = ((uint64_t)length + 3) & ~3ull;
        if (8 + padded > left) return "extension length";
        const int64_t payload_start = position(st, f);
        if (const char* error = read_entry(st, f, tag, length)) return error;
        // Every reader must consume precisely the declared length. A new entry type that reads
        // less or more would otherwise shift all the entries after it.
        if (position(st, f) != payload_start + (int64_t)length) return "short extension payload";
        uint8_t pad[3] = {};
        const size_t pad_bytes = (size_t)(padded - length);
        if (!read_exact(f, pad, pad_bytes)) return "short extension payload";
        if (pad[0] || pad[1] || pad[2]) return "extension padding";
        left -= 8 + padded;
    }
    return nullptr;
}

// Holds the rules that span several entries. They have to wait until the whole block is read,
// because entries may come in any order.
const char* check_block(ReadState& st) {
    if (st.identity.frame_count > kReplayMaxFrames && !st.has_capacity) return "long route lacks capacity admission";
    if (st.has_layout) {
        // A single port must hold a real device, as device 0 adds nothing to the record. Two ports
        // are accepted just for a route with device 1 in both.
        const bool one_pad = st.layout_ports == 1 && st.layout_devices[0] >= 1;
        const bool two_digital =
            st.route && st.layout_ports == 2 && st.layout_devices[0] == 1 && st.layout_devices[1] == 1;
        if (!one_pad && !two_digital) return "declared port layout not supported";
    } else if (st.identity.record_size != 8 && st.identity.record_size != 12) {
        return "record size";
    }
    if (st.has_events && !st.has_disc_set) return "console events require disc set";
    for (size_t i = 0; i < st.event_kinds.size(); ++i)
        if (st.event_kinds[i] >= 3 && (st.event_discs[i] < 1 || st.event_discs[i] > st.disc_set_count))
            return "console event disc index";
    // The identity is all or nothing: none of the five entries is fine here, some of them is an
    // error. check_replay then insists that a replay has it.
    if (st.identity_seen && st.identity_seen != 0x1F) return "partial identity";
    st.identity.id.present = st.identity_seen == 0x1F;
    for (const ReplayCheckpoint& c : st.checkpoints) {
        bool marked = false;
        for (const ReplayMarker& m : st.markers) marked |= m.frame == c.frame;
        if (!marked) return "checkpoint without marker";
    }
    return nullptr;
}

// Needs the stream at the first record, where walk_extensions leaves it, and 12-byte records,
// which the caller ensures by refusing 8-byte ones. Frame numbers must run 1, 2, 3 and so on
// without a gap.
const char* read_records(ReadState& st, std::FILE* f, std::vector<ReplayStep>& steps) {
    uint8_t r[kReplayRecordBytes];
    for (uint32_t i = 0; i < st.identity.frame_count; ++i) {
        if (!read_exact(f, r, sizeof r)) return "short record";
        if (rd32(r) != i + 1 || r[10] > 1 || r[11]) return "record sequence/button/reserved";
        // Both stick pairs are swapped on the way in: file bytes 6, 7, 8, 9 become sticks 7, 6, 9,
        // 8. Code that compares steps with raw records has to allow for this.
        const ReplayStep s{1, rd16(r + 4), {r[7], r[6], r[9], r[8]}, r[10]};
        if (!steps.empty()) {
            ReplayStep& last = steps.back();
            // Equal neighbours fold into one step with a higher repeat, so three frames A, A, B
            // become A x 2 and B x 1. The step limit therefore counts changes of input, not
            // frames.
            if (last.buttons == s.buttons && std::memcmp(last.sticks, s.sticks, 4) == 0 && last.mode == s.mode) {
                ++last.repeat;
                continue;
            }
        }
        if (steps.size() >= kReplayMaxSteps) return "step capacity";
        steps.push_back(s);
    }
    if (std::fgetc(f) != EOF || std::ferror(f)) return "trailing bytes/read error";
    return nullptr;
}

// A replay starts from either an anchor or power-on, not both, and a power-on start must state its
// cards even if the mask is empty. The last marker and the last checkpoint must both stand on the
// final frame, so the end state can be compared.
const char* check_replay(const ReadState& st) {
    if (!st.has_anchor && !st.has_power_on) return "replay anchor missing";
    if (st.has_anchor && st.has_power_on) return "replay has an anchor and a power-on start";
    if (st.has_power_on && !st.has_cards) return "replay cards missing";
    if (!st.identity.id.present) return "replay identity missing";
    const uint32_t end = st.identity.frame_count;
    if (st.markers.empty() || st.markers.back().kind != kReplayMarkerEnd || st.markers.back().frame != end)
        return "replay END marker missing";
    if (st.checkpoints.empty() || st.checkpoints.back().frame != end) return "replay END checkpoint missing";
    return nullptr;
}

// The records into the caller's array; nothing at all for none (memcpy's
// pointers must be valid even for no bytes, and an empty vector's may not be).
template <typename T>
void copy_out(T* to, const std::vector<T>& from) {
    if (!from.empty()) std::memcpy(to, from.data(), from.size() * sizeof(T));
}

}  // namespace

extern "C" {

bool input_route_v3_put_entry(std::FILE* file, uint32_t tag, const void* data, uint32_t length) {
    uint8_t head[8];
    wr32(head, tag);
    wr32(head + 4, length);
    static const uint8_t kZeros[3] = {};
    // The outer remainder turns a padding of 4 into 0: a length of 5 gets 3 zero bytes and a
    // length of 8 none. The length field holds the unpadded size. Data may be null when the length
    // is zero.
    const size_t pad = (4 - length % 4) % 4;
    return std::fwrite(head, 1, 8, file) == 8 && (!length || std::fwrite(data, 1, length, file) == length) &&
           std::fwrite(kZeros, 1, pad, file) == pad;
}

// Reads into a local array first, so the buffer stays an empty string on any failure. It needs
// room for length + 1 bytes, at most 128. A length of zero is valid here, though
// read_identity_text refuses it.
const char* input_route_v3_text(std::FILE* file, uint32_t length, char* buffer) {
    buffer[0] = 0;
    if (length > 127) return "identity text length";
    char text[128];
    if (!read_exact(file, text, length)) return "short identity text";
    for (uint32_t i = 0; i < length; ++i)
        if (!printable((uint8_t)text[i])) return "identity text byte";
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
    return nullptr;
}

// On success the stream stands at the first record, ready for the caller to read the records
// itself, and identity.step_count is not set. The marker and checkpoint arrays need room for
// kReplayMaxMarkers and kReplayMaxCheckpoints entries.
const char* input_route_v3_read_block(std::FILE* file, InputRouteBlock* block, ReplayMarker* markers,
                                      ReplayCheckpoint* checkpoints) {
    std::unique_ptr<ReadState> st(new (std::nothrow) ReadState());
    if (!st) return "checkpoint memory";
    st->route = true;
    uint32_t extension = 0;
    if (const char* e = read_header(*st, file, extension)) return e;
    if (const char* e = walk_extensions(*st, file, extension)) return e;
    if (const char* e = check_block(*st)) return e;
    InputRouteBlock& b = *block;
    b = InputRouteBlock{};
    b.identity = st->identity;
    b.identity.marker_count = (uint32_t)st->markers.size();
    b.identity.checkpoint_count = (uint32_t)st->checkpoints.size();
    b.capacity_admitted = st->has_capacity ? 1 : 0;
    b.port_count = st->has_layout ? (uint8_t)st->layout_ports : 0;
    b.port_devices[0] = st->layout_devices[0];
    b.port_devices[1] = st->layout_devices[1];
    b.event_count = (uint32_t)st->event_kinds.size();
    for (uint32_t i = 0; i < b.event_count; ++i)
        b.events[i] = InputRouteEvent{st->event_frames[i], st->event_kinds[i], st->event_discs[i]};
    b.disc_set_count = st->has_disc_set ? st->disc_set_count : 0;
    std::memcpy(b.disc_set, st->disc_set, sizeof b.disc_set);
    copy_out(markers, st->markers);
    copy_out(checkpoints, st->checkpoints);
    return nullptr;
}

const char* input_route_v3_read_impl_capacity(std::FILE* file, ReplayFileIdentity* identity, ReplayStep* steps,
                                              ReplayMarker* markers, ReplayCheckpoint* checkpoints,
                                              ReplayHeader* header) {
    std::unique_ptr<ReadState> st(new (std::nothrow) ReadState());
    if (!st) return "checkpoint memory";
    uint32_t extension = 0;
    if (const char* e = read_header(*st, file, extension)) return e;
    if (const char* e = walk_extensions(*st, file, extension)) return e;
    if (const char* e = check_block(*st)) return e;
    // check_block lets through just 8 or 12 bytes for a replay, so 12 is all that remains after
    // this line and read_records can use a fixed record size.
    if (st->identity.record_size == 8) return "digital records not admitted";
    std::vector<ReplayStep> folded;
    if (const char* e = read_records(*st, file, folded)) return e;
    if (const char* e = check_replay(*st)) return e;
    // The counts are filled in before the identity is copied out, as the caller has no other way
    // to know how much of each array is valid. The steps array needs room for kReplayMaxSteps.
    st->identity.step_count = (uint32_t)folded.size();
    st->identity.marker_count = (uint32_t)st->markers.size();
    st->identity.checkpoint_count = (uint32_t)st->checkpoints.size();
    *identity = st->identity;
    *header = st->header;
    copy_out(steps, folded);
    copy_out(markers, st->markers);
    copy_out(checkpoints, st->checkpoints);
    return nullptr;
}

}  // extern "C"

namespace {

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr uint32_t kPageBytes = 4096;

struct Writer {
    std::FILE* file = nullptr;
    std::string path;
};

bool put(std::FILE* f, const void* data, size_t n) {
    return std::fwrite(data, 1, n, f) == n;
}

const char* validate(const ReplayRecordingView& r, const std::string& name, uint64_t extension) {
    // The writer has no capacity entry to write, so it must stay within the frame count that
    // check_block accepts without one.
    if (r.frame_count < 1 || r.frame_count > kReplayMaxFrames) return "frame count";
    if (!r.frames) return "record layout";
    if (r.anchor_size && r.power_on) return "replay anchor and power-on";
    if (r.card_mask >= 4 || (r.card_mask && !r.cards)) return "replay cards";
    for (const char* p = r.product; p && *p; ++p)
        if (!(printable((uint8_t)*p) || *p == '\n')) return "replay product byte";
    for (unsigned char c : name)
        if (c < 32 || c == 127) return "replay name";
    if (extension > kMaxExtension) return "extension size";
    return nullptr;
}

// Size of an entry on disk, head and padding included. It must agree with
// input_route_v3_put_entry, or the extension size in the header is wrong and the read-back fails
// on the file size.
uint64_t entry_bytes(uint64_t length) {
    return 8 + ((length + 3) & ~3ull);
}

size_t text_length(const char* text) {
    return text ? std::strlen(text) : 0;
}

std::vector<uint8_t> encode_digests(const ReplayRecordingView& r) {
    std::vector<uint8_t> out(4 + 20ull * r.digest_count);
    wr32(out.data(), r.digest_count);
    for (uint32_t i = 0; i < r.digest_count; ++i) {
        const ReplayDigestRecord& d = r.digests[i];
        uint8_t* p = out.data() + 4 + 20 * i;
        wr32(p, d.frame);
        wr32(p + 4, d.core);
        wr32(p + 8, d.av);
        wr32(p + 12, d.aux);
        wr32(p + 16, d.ext);
    }
    return out;
}

std::vector<uint8_t> encode_checkpoint(const ReplayRecordingView& r) {
    // Filled with zeros so that the reserved word at byte 4, which is not written below, is zero
    // as read_checkpoint requires.
    std::vector<uint8_t> out(kCheckpointBytes, 0);
    wr32(out.data(), r.frame_count);
    wr64(out.data() + 8, r.end_cycle);
    uint64_t pages[kReplayRamPages];
    replay_ram_checkpoint(r.end_ram, out.data() + 16, pages);
    for (uint32_t i = 0; i < kReplayRamPages; ++i) wr64(out.data() + 48 + 8 * i, pages[i]);
    return out;
}

std::vector<uint8_t> encode_thumb(const uint32_t* thumb) {
    std::vector<uint8_t> out(4 + 4ull * kReplayThumbWidth * kReplayThumbHeight);
    out[0] = (uint8_t)kReplayThumbWidth;
    out[1] = (uint8_t)(kReplayThumbWidth >> 8);
    out[2] = (uint8_t)kReplayThumbHeight;
    out[3] = (uint8_t)(kReplayThumbHeight >> 8);
    for (uint32_t i = 0; i < kReplayThumbWidth * kReplayThumbHeight; ++i) wr32(out.data() + 4 + 4 * i, thumb[i]);
    return out;
}

// The entries in file order: tag, payload.
struct Entry {
    uint32_t tag;
    // Borrowed, not copied: the buffers behind it must stay alive and unmoved until write_body
    // returns. The error text is what write_body gives back if this entry cannot be written.
    const void* data;
    uint32_t length;
    const char* error;
};

const char* write_records(std::FILE* f, const ReplayRecordingView& r) {
    // Records are gathered in blocks of 4096 to save calls, and the last block may be short: 5000
    // frames go out as 4096 and then 904.
    std::vector<uint8_t> block(kReplayRecordBytes * 4096ull);
    uint32_t filled = 0;
    for (uint32_t i = 0; i < r.frame_count; ++i) {
        uint8_t* p = block.data() + kReplayRecordBytes * filled;
        // The recording keeps 6 bytes a frame, the buttons and four stick bytes already in file
        // order, so they are copied as they are. The frame number in front and the two zero bytes
        // behind make up the 12.
        const uint8_t* src = r.frames + 6ull * i;
        wr32(p, i + 1);
        std::memcpy(p + 4, src, 6);
        p[10] = 0;
        p[11] = 0;
        if (++filled == 4096 || i + 1 == r.frame_count) {
            if (!put(f, block.data(), kReplayRecordBytes * filled)) return "write record";
            filled = 0;
        }
    }
    return nullptr;
}

const char* write_body(std::FILE* f, const ReplayRecordingView& r, const std::vector<Entry>& entries,
                       uint32_t extension) {
    uint8_t h[kHeaderBytes];
    std::memcpy(h, kMagic, 8);
    wr32(h + 8, 3);
    wr32(h + 12, kReplayRecordBytes);
    wr32(h + 16, r.frame_count);
    wr32(h + 20, 0);
    wr32(h + 24, extension);
    if (!put(f, h, sizeof h)) return "write header";
    for (const Entry& e : entries)
        if (!input_route_v3_put_entry(f, e.tag, e.data, e.length)) return e.error;
    return write_records(f, r);
}

// Runs the finished temporary through the same reader that playback uses, so limits the writer
// does not test itself, such as the number of steps, the 40-digit pin or a missing identity, stop
// the replay here.
const char* read_back(const std::string& path, const ReplayRecordingView& r) {
    std::unique_ptr<ReplayFileIdentity> id(new (std::nothrow) ReplayFileIdentity());
    std::unique_ptr<ReplayHeader> header(new (std::nothrow) ReplayHeader());
    std::unique_ptr<ReplayStep[]> steps(new (std::nothrow) ReplayStep[kReplayMaxSteps]);
    std::unique_ptr<ReplayMarker[]> markers(new (std::nothrow) ReplayMarker[kReplayMaxMarkers]);
    std::unique_ptr<ReplayCheckpoint[]> checkpoints(new (std::nothrow) ReplayCheckpoint[kReplayMaxCheckpoints]);
    if (!id || !header || !steps || !markers || !checkpoints) return "cannot reopen the replay";
    std::FILE* f = plat_fopen_regular(path);
    if (!f) return "cannot reopen the replay";
    const char* error =
        input_route_v3_read_impl_capacity(f, id.get(), steps.get(), markers.get(), checkpoints.get(), header.get());
    std::fclose(f);
    if (error) return error;
    // An anchored recording must come with a card mask of zero: its cards are not written, so the
    // header reads back zero and any other mask fails this comparison.
    if (id->frame_count != r.frame_count || header->anchor_size != r.anchor_size ||
        header->digest_count != r.digest_count || header->power_on != (r.power_on ? 1 : 0) ||
        header->card_mask != r.card_mask)
        return "the replay does not read back identically";
    return nullptr;
}

}  // namespace

extern "C" {

void replay_compose_name(const char* title, uint32_t frames, uint32_t frame_rate, int64_t start_time, char* out,
                         size_t size) {
    // A frame rate of zero counts as 60. Minutes are not split into hours: 3661 frames at 60 are
    // 61 seconds, shown as 1:01, and two hours show as 120:00.
    const uint32_t seconds = frames / (frame_rate ? frame_rate : 60);
    char date[32] = {};
    const time_t t = (time_t)start_time;
    struct tm local;
    if (localtime_r(&t, &local)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, " \xC2\xB7 %u:%02u \xC2\xB7 %s", seconds / 60, seconds % 60, date);
    std::string head = title && *title ? title : "Replay";
    // The title gives way, not the suffix, so length and date survive a long title. The limit
    // counts bytes, not characters.
    const size_t room = kReplayMaxName - std::strlen(suffix);
    if (head.size() > room) {
        // Steps back while the first dropped byte is a UTF-8 continuation byte, so no character is
        // cut in half. With room for 100 bytes and a two-byte character at 99 and 100, the cut
        // moves to 99.
        size_t cut = room;
        while (cut > 0 && ((uint8_t)head[cut] & 0xC0) == 0x80) --cut;
        head.resize(cut);
    }
    std::snprintf(out, size, "%s%s", head.c_str(), suffix);
}

// One SHA-256 covers the whole RAM, and a 64-bit FNV-1a hash covers each 4096-byte page, so a
// mismatch can be narrowed down to its page. The ram pointer must give kReplayRamBytes bytes.
void replay_ram_checkpoint(const uint8_t* ram, uint8_t sha256[32], uint64_t pages[kReplayRamPages]) {
    psx_sha256_compute(ram, kReplayRamBytes, sha256);
    for (uint32_t p = 0; p < kReplayRamPages; ++p) {
        uint64_t h = kFnvBasis;
        const uint8_t* page = ram + (size_t)p * kPageBytes;
        for (uint32_t i = 0; i < kPageBytes; ++i) h = (h ^ page[i]) * kFnvPrime;
        pages[p] = h;
    }
}

const char* replay_file_write(const char* path, const ReplayRecordingView* rec) {
    const ReplayRecordingView& r = *rec;
    if (!r.end_ram && r.frame_count) return "record layout";
    std::vector<uint8_t> checkpoint, digests, thumb, power_on(4, 0), cards;
    // All large buffers are built before the file is created, so running out of memory here leaves
    // nothing to delete.
    try {
        if (r.end_ram) checkpoint = encode_checkpoint(r);
        digests = encode_digests(r);
        if (r.thumb && !r.power_on) thumb = encode_thumb(r.thumb);
        if (r.power_on) {
            const uint32_t n = (r.card_mask & 1) + (r.card_mask >> 1 & 1);
            cards.resize(4 + (size_t)kReplayCardBytes * n);
            wr32(cards.data(), r.card_mask);
            if (n && r.cards) {
                size_t at = 4;
                // The source has a fixed place for each slot, while the file packs the cards. With
                // mask 2 the data is taken from one card size into r.cards but lands right after
                // the mask, at byte 4.
                for (uint32_t c = 0; c < 2; ++c)
                    if (r.card_mask >> c & 1) {
                        std::memcpy(cards.data() + at, r.cards + (size_t)c * kReplayCardBytes, kReplayCardBytes);
                        at += kReplayCardBytes;
                    }
            }
        }
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
    uint8_t marker[8] = {};
    wr32(marker, r.frame_count);
    marker[4] = kReplayMarkerEnd;

    // Written under a temporary beside the name and moved to it only when
    // complete and read back: a kill, a crash or a full disk never leaves a
    // half-written replay under the name (and a killed write's temporary is
    // removed by the next write). A taken name is refused before anything
    // is written, and again at the move.
    struct stat taken {};
    // lstat looks at the name itself, so a symbolic link counts as taken even if its target is
    // gone.
    if (::lstat(path, &taken) == 0) return "the file already exists or cannot be created";
    // Every boot recording has a name of its own, so what a killed write
    // left is looked for by the suffix (".psxrpl", or ".psxrpl.tmp" for the
    // temporary of a partial copy), not the name.
    const char* slash = std::strrchr(path, '/');
    // The search starts at the last slash, so a folder with ".psxrpl" in its name is not mistaken
    // for the suffix. The folder is "." for a bare name and "/" for a file in the root, where the
    // part before the slash would be empty.
    if (const char* suffix = std::strstr(slash ? slash : path, ".psxrpl"))
        plat_remove_stale_temps_ending(
            slash ? std::string(path, size_t(slash == path ? 1 : slash - path)) : std::string("."), suffix);
    std::string tmp;
    const int fd = plat_create_temp_beside(path, 0600, &tmp);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        // If fdopen fails, the descriptor is still open and the temporary exists, so both are
        // cleaned up by hand; the fail helper below does not exist yet.
        if (fd >= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
        }
        return "the file already exists or cannot be created";
    }
    auto fail = [&](const char* error) {
        // f must be null once the stream has been closed, or it would be closed a second time
        // here.
        if (f) std::fclose(f);
        ::unlink(tmp.c_str());
        return error;
    };
    // A failed write or sync names the system's reason ("No space left on
    // device"); the text lives until the next write on this thread.
    thread_local char io_error[160];
    // The error number is passed by value, so closing and deleting the temporary cannot change the
    // reason that is reported. A zero becomes EIO, because a step can fail without setting errno.
    auto fail_io = [&](const char* step, int why) {
        std::snprintf(io_error, sizeof io_error, "%s: %s", step, std::strerror(why ? why : EIO));
        return fail(io_error);
    };

    char name[kReplayMaxName + 8];
    replay_compose_name(r.title, r.frame_count, r.frame_rate, r.start_time, name, sizeof name);
    // Declared outside the block that fills it, since the entry list keeps a pointer to it until
    // the body is written. Bytes 1 to 3 stay zero, as the reader demands.
    uint8_t digest_entry[36] = {};
    std::vector<Entry> entries;
    // Without a complete identity no identity entries are written, and the read-back then refuses
    // the file with "replay identity missing".
    if (r.identity && r.identity->present) {
        const ReplayIdentity& id = *r.identity;
        entries.push_back({kTagPin, id.build_pin, (uint32_t)std::strlen(id.build_pin), "write identity"});
        entries.push_back({kTagSerial, id.disc_serial, (uint32_t)std::strlen(id.disc_serial), "write identity"});
        entries.push_back({kTagBios, id.bios_name, (uint32_t)std::strlen(id.bios_name), "write identity"});
        entries.push_back({kTagBootMode, id.boot_mode, (uint32_t)std::strlen(id.boot_mode), "write identity"});
        digest_entry[0] = (uint8_t)id.digest_kind;
        std::memcpy(digest_entry + 4, id.disc_digest, 32);
        entries.push_back({kTagDiscDigest, digest_entry, 36, "write identity"});
    }
    if (!r.power_on && r.anchor_size) entries.push_back({kTagAnchor, r.anchor, r.anchor_size, "write replay anchor"});
    if (r.power_on) {
        entries.push_back({kTagPowerOn, power_on.data(), 4, "write replay power-on"});
        entries.push_back({kTagCards, cards.data(), (uint32_t)cards.size(), "write replay cards"});
        if (text_length(r.product))
            entries.push_back({kTagProduct, r.product, (uint32_t)text_length(r.product), "write replay product"});
    }
    if (text_length(r.settings))
        entries.push_back({kTagSettings, r.settings, (uint32_t)text_length(r.settings), "write replay settings"});
    if (r.digest_count)
        entries.push_back({kTagDigests, digests.data(), (uint32_t)digests.size(), "write replay digests"});
    if (!thumb.empty()) entries.push_back({kTagThumb, thumb.data(), (uint32_t)thumb.size(), "write replay thumbnail"});
    entries.push_back({kTagName, name, (uint32_t)std::strlen(name), "write replay name"});
    entries.push_back({kTagMarker, marker, 8, "write marker"});
    if (!checkpoint.empty()) entries.push_back({kTagCheckpoint, checkpoint.data(), kCheckpointBytes, "write checkpoint"});

    // The header comes first in the file and states the size of the entry block, so the sum is
    // needed before anything is written.
    uint64_t extension = 0;
    for (const Entry& e : entries) extension += entry_bytes(e.length);
    if (text_length(r.settings) > kReplayMaxSettings || text_length(r.product) > kReplayMaxProduct)
        return fail("extension size");
    if (r.anchor_size > kReplayMaxAnchorBytes) return fail("extension size");
    // This has to precede the write: its limit on the extension size is what makes the cast to 32
    // bits below lossless.
    if (const char* e = validate(r, name, extension)) return fail(e);
    // Cleared so that a failure which sets no error number is not blamed on an older one.
    errno = 0;
    if (const char* e = write_body(f, r, entries, (uint32_t)extension)) return fail_io(e, errno);
    // The order counts: fflush hands the stream's buffer to the system and fsync then puts it on
    // the disk. The chain stops at the first failure, which leaves that step's errno for the
    // message.
    const bool stream_ok = std::fflush(f) == 0 && !std::ferror(f) && ::fsync(fileno(f)) == 0;
    if (!stream_ok) return fail_io("write error", errno);
    const int closed = std::fclose(f);
    // Comes before the test because fclose ends the stream even when it reports an error, and
    // fail_io would close it again.
    f = nullptr;
    if (closed != 0) return fail_io("close error", errno);
    if (const char* e = read_back(tmp, r)) return fail(e);
    std::string why;
    int32_t move_error = 0;
    // The name may have been taken since the lstat above, so the move itself must refuse to
    // replace a file. On every failure the temporary is removed.
    const int32_t moved = plat_move_noreplace(tmp, path, &why, &move_error);
    if (moved == PLAT_MOVE_EXISTS) return fail("the file already exists or cannot be created");
    if (moved != PLAT_MOVE_OK) return fail_io("move into place", move_error);
    // The file's own data was synced earlier; this is for the folder entry, so the new name also
    // survives a power cut.
    plat_sync_folder_of(path);
    return nullptr;
}

}  // extern "C"
