// The upload tracking of a numeric-PNG pack as a self-contained "HDT1" blob
// (little-endian), so a save state carries what VRAM's textures came from.
// Everything is checked before anything is used or replaced.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "runtime/textures/hd_texture_pack.h"

namespace {

// The blob is a 24-byte header (magic 4, version 4, next serial 8, upload count 4, reserved 4),
// then 20 bytes per upload (serial 8, key 4, width 2, height 2, fragment count 4), each followed
// by its 12-byte fragments of six 16-bit fields. Writer, size sum and readers all rest on these
// sizes and must change together.
constexpr size_t kHeaderBytes = 24, kUploadBytes = 20, kFragmentBytes = 12;
constexpr uint32_t kMaxUploads = 8192;
constexpr uint64_t kMaxFragments = 262144;
// The two count limits already hold a well-formed blob to 24 + 20 * 8192 + 12 * 262144 = 3,309,592
// bytes, so this cap mainly turns away oversized input before parsing starts.
constexpr uint64_t kMaxBlobBytes = 8388608;
constexpr uint32_t kVramW = 1024, kVramH = 512;

void append_u16_le(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void append_u32_le(std::vector<uint8_t>& bytes, uint32_t value) {
    append_u16_le(bytes, static_cast<uint16_t>(value));
    append_u16_le(bytes, static_cast<uint16_t>(value >> 16));
}

void append_u64_le(std::vector<uint8_t>& bytes, uint64_t value) {
    append_u32_le(bytes, static_cast<uint32_t>(value));
    append_u32_le(bytes, static_cast<uint32_t>(value >> 32));
}

// The unread part of the blob, [p, end). The take functions advance p past what they read and
// refuse to pass end.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;
};

bool take_u16_le(Cursor& c, uint32_t& out) {
    if (c.end - c.p < 2) return false;
    out = uint32_t{c.p[0]} | uint32_t{c.p[1]} << 8;
    c.p += 2;
    return true;
}

// All four bytes are checked up front, so a short read fails without leaving the cursor half a
// value further on.
bool take_u32_le(Cursor& c, uint32_t& out) {
    uint32_t lo = 0, hi = 0;
    if (c.end - c.p < 4 || !take_u16_le(c, lo) || !take_u16_le(c, hi)) return false;
    out = lo | hi << 16;
    return true;
}

bool take_u64_le(Cursor& c, uint64_t& out) {
    uint32_t lo = 0, hi = 0;
    if (c.end - c.p < 8 || !take_u32_le(c, lo) || !take_u32_le(c, hi)) return false;
    out = lo | uint64_t{hi} << 32;
    return true;
}

// The fragment rules shared by saving and reading.
bool fragment_ok(const HdFragment& f, uint32_t width, uint32_t height) {
    // Each start is tested before its subtraction, since an unsigned kVramW - f.x would wrap for a
    // larger x. At x = 1000 the widest fragment allowed is 24, so a piece never crosses the VRAM
    // edge, and its source rectangle stays inside the upload.
    return f.w >= 1 && f.h >= 1 && f.x < kVramW && f.y < kVramH && f.w <= kVramW - f.x && f.h <= kVramH - f.y &&
           f.src_x < width && f.src_y < height && f.w <= width - f.src_x && f.h <= height - f.src_y;
}

bool upload_ok(const HdUpload& u) {
    return u.serial != 0 && u.width >= 1 && u.width <= kVramW && u.height >= 1 && u.height <= kVramH &&
           !u.fragments.empty();
}

// Edges are half-open: x 0, w 32 and x 32, w 32 only touch, which is no overlap.
bool fragments_overlap(const HdFragment& a, const HdFragment& b) {
    return !(a.x >= b.x + b.w || b.x >= a.x + a.w || a.y >= b.y + b.h || b.y >= a.y + a.h);
}

// Overlap within one upload: pairwise for a few fragments; a word bitmap of
// VRAM for many, so a hostile blob of 262,144 fragments stays linear.
class OverlapCheck {
public:
    // Returns false when f overlaps one of the earlier fragments. It must be called once per
    // fragment, in order, with earlier growing by one each time: the bitmap is built in the call
    // where earlier holds exactly 64, and later calls count on it.
    bool add(const std::vector<HdFragment>& earlier, const HdFragment& f) {
        if (earlier.size() < kPairwiseLimit) {
            return std::none_of(earlier.begin(), earlier.end(),
                                [&](const HdFragment& e) { return fragments_overlap(e, f); });
        }
        if (earlier.size() == kPairwiseLimit) {
            // One object serves many uploads, so the bits of the previous large upload are wiped
            // here. The results of marking the first 64 are ignored, as the pairwise test has
            // already found them disjoint.
            bits_.fill(0);
            for (const HdFragment& e : earlier) mark(e);
        }
        return mark(f);
    }

private:
    static constexpr size_t kPairwiseLimit = 64;
    static constexpr uint32_t kRowWords = kVramW / 64;
    // 16 words per row times 512 rows, one bit per VRAM word: 64 KiB, which is why the parser
    // keeps the object on the heap.
    std::array<uint64_t, kRowWords * kVramH> bits_;

    // Sets the fragment's bits; false when one was already set.
    bool mark(const HdFragment& f) {
        bool clear = true;
        for (uint32_t y = f.y; y < f.y + f.h; ++y) {
            uint64_t* row = bits_.data() + size_t{y} * kRowWords;
            for (uint32_t x = f.x; x < f.x + f.w;) {
                // Handles the run up to the next 64-bit boundary. With x = 60 and w = 10 the first
                // pass sets 4 bits at bit 60, the second 6 bits at bit 0 of the next word.
                const uint32_t bit = x & 63u, n = std::min(64 - bit, f.x + f.w - x);
                // A full word needs its own case because shifting a 64-bit value by 64 is
                // undefined.
                const uint64_t mask = (n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1)) << bit;
                clear = clear && (row[x >> 6] & mask) == 0;
                row[x >> 6] |= mask;
                x += n;
            }
        }
        return clear;
    }
};

bool read_fragment(Cursor& c, const HdUpload& u, OverlapCheck& overlap, HdFragment& f) {
    uint32_t v[6];
    for (uint32_t& field : v) {
        if (!take_u16_le(c, field)) return false;
    }
    f = HdFragment{v[0], v[1], v[2], v[3], v[4], v[5]};
    // The range test has to come first: mark indexes the bitmap straight from the fragment's
    // coordinates.
    return fragment_ok(f, u.width, u.height) && overlap.add(u.fragments, f);
}

bool read_upload(Cursor& c, uint64_t& fragment_total, OverlapCheck& overlap, HdUpload& u) {
    uint32_t key = 0, width = 0, height = 0, count = 0;
    if (!take_u64_le(c, u.serial) || !take_u32_le(c, key) || !take_u16_le(c, width) || !take_u16_le(c, height) ||
        !take_u32_le(c, count))
        return false;
    u.texture_key = key;
    u.width = static_cast<uint16_t>(width);
    u.height = static_cast<uint16_t>(height);
    if (u.serial == 0 || width < 1 || width > kVramW || height < 1 || height > kVramH || count < 1) return false;
    fragment_total += count;
    // The total runs across all uploads of the blob. It is 64-bit, so adding a 32-bit count to a
    // total within the limit cannot overflow.
    if (fragment_total > kMaxFragments) return false;
    // The claimed count must be backed by bytes that are really there before reserve allocates for
    // it.
    if (static_cast<uint64_t>(c.end - c.p) < uint64_t{count} * kFragmentBytes) return false;
    u.fragments.reserve(count);
    HdRect bounds;
    for (uint32_t i = 0; i < count; ++i) {
        HdFragment f;
        if (!read_fragment(c, u, overlap, f)) return false;
        u.fragments.push_back(f);
        // The far edges are taken from the old bounds, before bounds.x and bounds.y move; computed
        // afterwards, they would be too small whenever the origin shifts left or up.
        const uint32_t x1 = std::max(bounds.x + bounds.w, f.x + f.w), y1 = std::max(bounds.y + bounds.h, f.y + f.h);
        if (i == 0) {
            bounds = HdRect{f.x, f.y, f.w, f.h};
        } else {
            bounds.x = std::min(bounds.x, f.x);
            bounds.y = std::min(bounds.y, f.y);
            bounds.w = x1 - bounds.x;
            bounds.h = y1 - bounds.y;
        }
    }
    u.bounds = bounds;
    return true;
}

// Parses into local containers and writes the outputs only after the last check, so a failed parse
// leaves them untouched. Either output may be null, which makes the call a pure validation.
bool parse_tracking_state(const uint8_t* data, size_t size, uint64_t* out_next, std::list<HdUpload>* out_uploads) {
    if (!data || size < kHeaderBytes || size > kMaxBlobBytes) return false;
    if (std::memcmp(data, "HDT1", 4) != 0) return false;
    Cursor c{data + 4, data + size};
    uint32_t version = 0, count = 0, reserved = 0;
    uint64_t next = 0;
    if (!take_u32_le(c, version) || version != 1 || !take_u64_le(c, next) || next == 0 || !take_u32_le(c, count) ||
        !take_u32_le(c, reserved) || reserved != 0 || count > kMaxUploads)
        return false;
    std::list<HdUpload> uploads;
    std::unordered_set<uint64_t> serials;
    uint64_t fragment_total = 0, largest = 0;
    auto overlap = std::make_unique<OverlapCheck>();
    for (uint32_t i = 0; i < count; ++i) {
        HdUpload u;
        // Serials are the keys of the upload index, so a repeated one fails the whole blob.
        if (!read_upload(c, fragment_total, *overlap, u) || !serials.insert(u.serial).second) return false;
        largest = std::max(largest, u.serial);
        uploads.push_back(std::move(u));
    }
    // Trailing bytes are refused. The next serial must also lie above every stored one, or a later
    // upload could be given a serial already in use; with no uploads, largest is 0 and any nonzero
    // next passes.
    if (c.p != c.end || largest >= next) return false;
    if (out_next) *out_next = next;
    if (out_uploads) *out_uploads = std::move(uploads);
    return true;
}

// Applies the reader's count, range and serial limits before encoding, which also ensures that the
// narrowing casts in encode lose nothing. total_bytes is set only once every upload has passed.
bool save_checks(const HdTexturePack& pack, uint64_t& total_bytes) {
    if (pack.next_serial == 0 || pack.uploads.size() > kMaxUploads) return false;
    uint64_t fragments = 0;
    for (const HdUpload& u : pack.uploads) {
        if (!upload_ok(u) || u.serial >= pack.next_serial) return false;
        fragments += u.fragments.size();
        if (fragments > kMaxFragments) return false;
        for (const HdFragment& f : u.fragments) {
            if (!fragment_ok(f, u.width, u.height)) return false;
        }
    }
    total_bytes = kHeaderBytes + kUploadBytes * pack.uploads.size() + kFragmentBytes * fragments;
    return total_bytes <= kMaxBlobBytes;
}

std::vector<uint8_t> encode(const HdTexturePack* pack, uint64_t total_bytes) {
    std::vector<uint8_t> bytes;
    bytes.reserve(total_bytes);
    bytes.insert(bytes.end(), {'H', 'D', 'T', '1'});
    // The version is written as two 16-bit halves, 1 and 0, which the parser reads back as the
    // 32-bit value 1.
    append_u16_le(bytes, 1);
    append_u16_le(bytes, 0);
    // A null pack is written as an empty state of just the header. Its next serial is 1 because
    // the parser rejects 0.
    append_u64_le(bytes, pack ? pack->next_serial : 1);
    append_u32_le(bytes, pack ? static_cast<uint32_t>(pack->uploads.size()) : 0);
    append_u32_le(bytes, 0);
    if (!pack) return bytes;
    for (const HdUpload& u : pack->uploads) {
        append_u64_le(bytes, u.serial);
        append_u32_le(bytes, u.texture_key);
        append_u16_le(bytes, u.width);
        append_u16_le(bytes, u.height);
        append_u32_le(bytes, static_cast<uint32_t>(u.fragments.size()));
        for (const HdFragment& f : u.fragments) {
            for (uint32_t v : {f.x, f.y, f.w, f.h, f.src_x, f.src_y}) append_u16_le(bytes, static_cast<uint16_t>(v));
        }
    }
    return bytes;
}

}  // namespace

// On success the caller owns a malloc block holding the blob; on failure the outputs are null and
// 0, provided both pointers were given.
extern "C" int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, uint8_t** out_data,
                                                   size_t* out_size) {
    if (!out_data || !out_size) return 0;
    *out_data = nullptr;
    *out_size = 0;
    // Allocation failures in the vector become a 0 result, so no exception crosses the C
    // interface.
    try {
        uint64_t total = kHeaderBytes;
        if (pack && !save_checks(*pack, total)) return 0;
        const std::vector<uint8_t> bytes = encode(pack, total);
        auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
        if (!block) return 0;
        std::memcpy(block, bytes.data(), bytes.size());
        *out_data = block;
        *out_size = bytes.size();
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" int hd_texture_pack_tracking_state_check(const uint8_t* data, size_t size) {
    try {
        return parse_tracking_state(data, size, nullptr, nullptr) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

extern "C" int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const uint8_t* data, size_t size) {
    try {
        uint64_t next = 0;
        std::list<HdUpload> uploads;
        if (!parse_tracking_state(data, size, &next, &uploads)) return 0;
        // Without a pack the call still reports whether the blob is valid.
        if (!pack) return 1;
        // Build the new index aside so a failure leaves the pack as it was.
        std::list<HdUpload> previous = std::move(pack->uploads);
        const uint64_t previous_next = pack->next_serial;
        try {
            pack->uploads = std::move(uploads);
            pack->next_serial = next;
            // The index holds iterators into the list and serials per cell, so it has to be
            // rebuilt whenever the list is replaced, both here and after the rollback below.
            hd_upload_index_rebuild(*pack);
        } catch (...) {
            pack->uploads = std::move(previous);
            pack->next_serial = previous_next;
            hd_upload_index_rebuild(*pack);
            // Passed on to the outer handler, which turns it into a 0 result.
            throw;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}
