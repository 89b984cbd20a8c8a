/*
 * Finds the high-resolution frame that matches the movie picture on screen. A lookup shrinks the
 * picture to a grey thumbnail, compares it with stored ones, first near the last match and then
 * across all movies, and turns guest time into a frame number. It queues frames ahead in a ring
 * that worker threads decode and returns a copy of the nearest ready one. The mutex guards the
 * ring, the decoded-byte count and the stop flag; matching state is used without it, so the entry
 * points must not run concurrently. Movies are loaded before the workers start and dropped after
 * they are joined.
 */
#include "runtime/textures/fmv_hd.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_file.h"
#include "platform/plat_thread.h"
#include "runtime/textures/hash_texture_internal.h"
#include "runtime/textures/texture_image.h"

namespace {

using hash_texture::read_image_file;

constexpr size_t kMaxMovies = 16;
constexpr size_t kMaxPath = 1024;
constexpr uint64_t kMaxFileBytes = 67108864;  // an index file, also with its parts
constexpr uint64_t kMaxIndexBytes = 67108864;  // all movies' thumbnails and sector tables
constexpr uint64_t kMaxDecodedBytes = 268435456;
constexpr size_t kRingSlots = 32;
constexpr int kDecoders = 6;
// Four fewer than the ring has slots, which leaves room for frames just behind the wanted one that
// ready_slot can fall back on.
constexpr int32_t kAhead = 28;
constexpr uint64_t kCyclesPerSecond = 33868800;
// Mean grey difference per thumbnail cell, from 0 to 255. Staying with the current movie is
// allowed a looser match (14) than a full search (9); above 27 at the first offset the other
// offsets are skipped, and 4 or less ends the search over offsets.
constexpr uint32_t kPass1Limit = 14, kPass2Limit = 9, kAbandonAbove = 27, kGoodEnough = 4;
// Added to the movie's last good offset; 0 comes first so that the known position is tried before
// the others.
constexpr int32_t k_dys[] = {0, -8, 8, -16, 16, -4, 4};
constexpr uint32_t kNoDistance = 4294967295u;
// A source frame stands for at most this many HD frames (a one-frame-per-
// second source shown at 60 frames per second), and a movie's HD frames are
// named by six digits.
constexpr uint32_t kMaxPerSource = 60;
constexpr uint64_t kMaxHdFrames = 1000000;

// A slot goes from requested to decoding to ready or failed. A failed slot keeps its movie and
// frame, so that frame is not requested again until the slot is reused.
enum SlotState : uint32_t { kEmpty = 0, kRequested = 1, kReady = 2, kFailed = 3, kDecoding = 4 };

// Header words after the magic, in file order; version 2 leaves the last two 0.
enum HeaderWord {
    kCount, kThumbW, kThumbH, kPerSource, kRateNum, kRateDen, kRegionW, kRegionH, kRefW, kRefH, kLeft, kTop,
    kFirstLba, kLastLba
};

// One movie's index. The thumbnails lie one after another, a byte per cell; the sector table holds
// the first sector of each source frame; dy is the vertical offset, in reference lines, of the
// last accepted full search.
struct Movie {
    std::string folder;
    uint32_t header[16] = {};
    std::vector<uint8_t> thumbs;
    std::vector<int32_t> sectors;
    bool has_sectors = false;
    int32_t dy = 0;
    int32_t word(int i) const { return static_cast<int32_t>(header[i]); }
};

// The stamp is the time of last use on the state's own counter, and the lowest is reused first.
// The byte count is this slot's share of the decoded total and must go back when the pixels are
// freed.
struct Slot {
    int32_t movie = -1;
    int32_t frame = -1;
    uint32_t state = kEmpty;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    uint64_t stamp = 0;
    uint64_t bytes = 0;
};

struct FmvHdState {
    bool init = false;
    bool enabled = false;
    std::vector<Movie> movies;
    Slot ring[kRingSlots];
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::thread> workers;
    bool stopping = false;
    uint64_t decoded_bytes = 0;
    uint64_t index_bytes = 0;
    uint64_t clock = 0;
    // The matched movie and source frame, -1 for none, and below them the guest cycle from which
    // the position within that source frame is timed.
    int32_t cur_movie = -1, cur_src = -1;
    uint64_t cur_since = 0;
    int32_t shown_movie = -1, shown_frame = -1;
    // A copy of the frame handed out, so the caller's pointer outlives the reuse of its ring slot.
    std::vector<uint8_t> shown;
    uint32_t shown_w = 0, shown_h = 0;
    uint64_t shown_serial = 0;
    FmvHdTimeline last_timeline{};
    bool have_timeline = false;
    uint64_t queries = 0, hd_frames = 0, misses = 0;
    int32_t dbg_src_w = 0, dbg_src_h = 0;
    uint32_t dbg_best = kNoDistance;
    int32_t dbg_frame = -1;
};

FmvHdState s;

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool legacy_allowed() {
    const char* v = std::getenv("PSX_FMV_HD_LEGACY");
    return v && std::strcmp(v, "1") == 0;
}

bool in_range(int32_t v, int32_t lo, int32_t hi) {
    return v >= lo && v <= hi;
}

bool header_ok(const Movie& m, bool v3) {
    const uint32_t* h = m.header;
    const auto dim = [](uint32_t v) { return v <= 8192; };
    // An edge of -1 asks for a centred region.
    const auto edge = [](int32_t v) { return v == -1 || in_range(v, 0, 8192); };
    if (h[kCount] < 1 || h[kThumbW] < 1 || h[kThumbW] > 64 || h[kThumbH] < 1 || h[kThumbH] > 64) return false;
    if (h[kPerSource] < 1 || h[kPerSource] > kMaxPerSource) return false;
    // This bound also keeps the 32-bit product of the two in the lookup from overflowing.
    if (uint64_t{h[kCount]} * h[kPerSource] > kMaxHdFrames) return false;
    if (!dim(h[kRegionW]) || !dim(h[kRegionH]) || !dim(h[kRefW]) || !dim(h[kRefH])) return false;
    if (!edge(m.word(kLeft)) || !edge(m.word(kTop))) return false;
    return !v3 || (m.word(kFirstLba) >= 0 && m.word(kLastLba) >= m.word(kFirstLba));
}

// Sizes in 64 bits: C x TW x TH and the sector table could wrap in 32.
bool load_index(const std::vector<uint8_t>& file, Movie& m) {
    if (file.size() < 56) return false;
    const bool v3 = std::memcmp(file.data(), "FMVHD003", 8) == 0;
    const bool v2 = std::memcmp(file.data(), "FMVHD002", 8) == 0 && legacy_allowed();
    if (!v3 && !v2) return false;
    const size_t header_bytes = v3 ? 64 : 56;
    // The 56 bytes tested above cover the magic and a version 2 header; version 3 has two more
    // words.
    if (file.size() < header_bytes) return false;
    // The words start after the 8-byte magic: (56 - 8) / 4 = 12 for version 2 and 14 for version
    // 3.
    for (size_t i = 0; i < (header_bytes - 8) / 4; ++i) m.header[i] = le32(file.data() + 8 + 4 * i);
    if (!header_ok(m, v3)) return false;
    const uint64_t thumbs = uint64_t{m.header[kCount]} * m.header[kThumbW] * m.header[kThumbH];
    const uint64_t table = v3 ? uint64_t{m.header[kCount]} * 4 : 0;
    if (header_bytes + thumbs > kMaxFileBytes || header_bytes + thumbs + table > kMaxFileBytes) return false;
    if (file.size() < header_bytes + thumbs + table) return false;
    if (s.index_bytes + thumbs + table > kMaxIndexBytes) return false;
    m.thumbs.assign(file.begin() + header_bytes, file.begin() + header_bytes + thumbs);
    if (v3) {
        m.sectors.resize(m.header[kCount]);
        const uint8_t* p = file.data() + header_bytes + thumbs;
        for (size_t j = 0; j < m.sectors.size(); ++j) {
            m.sectors[j] = static_cast<int32_t>(le32(p + 4 * j));
            // frame_at_sector searches this table by halves, so it has to rise strictly.
            if (m.sectors[j] > 1073741824 || (j > 0 && m.sectors[j] <= m.sectors[j - 1])) return false;
        }
        m.has_sectors = true;
    }
    // Charged only once the whole index is accepted, so a rejected one uses none of the shared
    // budget.
    s.index_bytes += thumbs + table;
    return true;
}

bool acceptable_name(const std::string& line) {
    // Together with the separator test below, this keeps each movie folder directly under the
    // root.
    if (line.empty() || line[0] == '#' || line == "." || line == "..") return false;
    return line.find_first_of("/\\:") == std::string::npos;
}

void load_movies(const std::string& root) {
    std::vector<uint8_t> list;
    if (!read_image_file(root + "/liste.txt", list)) return;
    std::string line;
    // Runs at each line end and once more after the loop for a last line without one. CR LF yields
    // an extra empty line, which acceptable_name drops.
    auto take = [&] {
        if (s.movies.size() < kMaxMovies && acceptable_name(line)) {
            Movie m;
            m.folder = root + "/" + line;
            std::vector<uint8_t> index;
            if (m.folder.size() < kMaxPath && read_image_file(m.folder + "/index.bin", index, false) &&
                load_index(index, m))
                s.movies.push_back(std::move(m));
        }
        line.clear();
    };
    for (uint8_t c : list) {
        if (c == '\r' || c == '\n') {
            take();
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    take();
}

std::string frame_path(const Movie& m, int32_t frame, const char* ext) {
    char name[32];
    // Frame 42 becomes /frames/000042.jpg.
    std::snprintf(name, sizeof name, "/frames/%06d.%s", frame, ext);
    return m.folder + name;
}

// Call with the mutex held. The swap gives the memory back, which clear() would not.
void free_slot_pixels(Slot& slot) {
    s.decoded_bytes -= slot.bytes;
    slot.bytes = 0;
    std::vector<uint8_t>().swap(slot.pixels);
    slot.width = slot.height = 0;
}

// One decode outside the lock; the reservation is taken and returned under it.
void decode_slot(std::unique_lock<std::mutex>& lock, size_t index, int32_t movie, int32_t frame) {
    Slot& slot = s.ring[index];
    // request_ahead passes over decoding slots, so in practice it is a stop that turns this false.
    const auto still_ours = [&] { return !s.stopping && slot.movie == movie && slot.frame == frame; };
    lock.unlock();
    // Read without the lock, which works because the movie list does not change while workers run.
    const Movie& m = s.movies[static_cast<size_t>(movie)];
    std::vector<uint8_t> file;
    TextureImageProbe probe{};
    std::string error;
    const bool readable = read_image_file(frame_path(m, frame, "jpg"), file, false) ||
                          read_image_file(frame_path(m, frame, "png"), file, false);
    const bool sized = readable && texture_image_probe(file.data(), file.size(), kTextureImageMaxBytes, probe, error);
    const uint64_t bytes = sized ? uint64_t(probe.width) * uint64_t(probe.height) * 4 : 0;
    lock.lock();
    bool reserved = false;
    // The budget is reserved from the probed size before the pixels are decoded, so workers
    // decoding at once cannot exceed it together. A 1920 x 1080 frame takes 8294400 bytes, and 32
    // of them, a full ring, fit.
    if (sized && !s.stopping && s.decoded_bytes + bytes <= kMaxDecodedBytes) {
        s.decoded_bytes += bytes;
        reserved = true;
    }
    DecodedTextureImage image;
    bool decoded = false;
    if (reserved) {
        lock.unlock();
        // The reservation was worked out from the probed size, so an image that decodes to another
        // size is rejected.
        decoded = texture_image_decode(file.data(), file.size(), kTextureImageMaxBytes, image, error) &&
                  image.width == uint32_t(probe.width) && image.height == uint32_t(probe.height);
        lock.lock();
    }
    // From here the reservation is either returned or passed to the slot through its byte count,
    // which free_slot_pixels later gives back.
    if (!still_ours() || slot.state != kDecoding) {
        if (reserved) s.decoded_bytes -= bytes;
        return;
    }
    if (!decoded) {
        if (reserved) s.decoded_bytes -= bytes;
        slot.state = kFailed;
        return;
    }
    slot.pixels = std::move(image.rgba);
    slot.width = image.width;
    slot.height = image.height;
    slot.bytes = bytes;
    slot.state = kReady;
}

void decoder_main() {
    plat_thread_set_name("psx-fmv-hd");
    plat_thread_lower_priority();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        size_t index = kRingSlots;
        // The test leaves the first requested slot in index. It runs before each sleep, so a
        // request made while all workers were busy is still found.
        s.cond.wait(lock, [&] {
            if (s.stopping) return true;
            for (index = 0; index < kRingSlots && s.ring[index].state != kRequested; ++index) {
            }
            return index < kRingSlots;
        });
        if (s.stopping) return;
        Slot& slot = s.ring[index];
        // Set under the lock, so no other worker picks the same slot.
        slot.state = kDecoding;
        decode_slot(lock, index, slot.movie, slot.frame);
    }
}

void stop_everything() {
    s.enabled = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Set under the mutex so that a worker between its test and its sleep cannot miss the
        // wake-up.
        s.stopping = true;
    }
    s.cond.notify_all();
    // The workers hold references into the ring and the movie list, so all must have ended before
    // either is cleared.
    for (std::thread& t : s.workers) {
        if (t.joinable()) t.join();
    }
    s.workers.clear();
    for (Slot& slot : s.ring) slot = Slot{};
    s.movies.clear();
    std::vector<uint8_t>().swap(s.shown);
    s.shown_w = s.shown_h = 0;
    s.stopping = false;
    // The query, hit and miss counters are left out and keep counting across a shutdown.
    s.decoded_bytes = s.index_bytes = s.clock = s.shown_serial = 0;
    s.cur_movie = s.cur_src = s.shown_movie = s.shown_frame = -1;
    s.cur_since = 0;
    s.last_timeline = FmvHdTimeline{};
    s.have_timeline = false;
}

std::string default_root() {
    const char* env = std::getenv("PSX_FMV_HD_DIR");
    // "0" turns the feature off, while an empty value falls through to the folder beside the
    // executable.
    if (env && std::strcmp(env, "0") == 0) return std::string();
    if (env && *env) return env;
    std::string dir, error;
    if (!plat_executable_dir(&dir, &error)) return std::string();
    return dir + "/fmv_hd";
}

void initialise() {
    // Set first, so a missing folder is looked for once and not at each lookup.
    s.init = true;
    const std::string root = default_root();
    if (root.empty() || root.size() >= kMaxPath) return;
    load_movies(root);
    if (s.movies.empty()) return;
    // Starting a thread can throw; the ones already running must be joined before the state is
    // dropped.
    try {
        for (int i = 0; i < kDecoders; ++i) s.workers.emplace_back(decoder_main);
    } catch (...) {
        stop_everything();
        s.init = true;  // off until the next shutdown
        return;
    }
    s.enabled = true;
}

// The movies keep their vertical offsets, so the next full search starts from the ones that last
// matched.
void forget_match() {
    s.cur_movie = s.cur_src = -1;
    s.shown_movie = s.shown_frame = -1;
}

// The picture's region and thumbnail for one movie at one vertical offset;
// false when the region leaves the picture.
struct Picture {
    const uint32_t* pixels;
    int64_t stride, height, width;
};

// Header sizes are in reference units and are scaled to the picture. With a reference height of
// 240, a centred region 160 high and offset -8, a picture 480 high gives rh = 320, region_top = 40
// and top = 480 * 32 / 240 = 64.
bool picture_thumb(const Picture& p, const Movie& m, int32_t offset, std::vector<uint8_t>& thumb) {
    const int64_t tw = m.header[kThumbW], th = m.header[kThumbH];
    const int64_t w0 = m.header[kRefW] ? m.header[kRefW] : p.width;
    const int64_t h0 = m.header[kRefH] ? m.header[kRefH] : p.height;
    int64_t rw = p.width * m.header[kRegionW] / w0, rh = p.height * m.header[kRegionH] / h0;
    // A region of 0 in the header ends up here and means the full width; the height works the same
    // way.
    if (rw < 1 || rw > p.width) rw = p.width;
    if (rh < 1 || rh > p.height) rh = p.height;
    int64_t left = m.word(kLeft) == -1 ? (p.width - rw) / 2 : int64_t{m.word(kLeft)} * p.width / w0;
    left = std::max<int64_t>(0, std::min(left, p.width - rw));
    const int64_t ref_rh = m.header[kRegionH] == 0 || m.header[kRegionH] > h0 ? h0 : m.header[kRegionH];
    const int64_t region_top = m.word(kTop) == -1 ? (h0 - ref_rh) / 2 : m.word(kTop);
    if (region_top + offset < 0) return false;
    const int64_t top = p.height * (region_top + offset) / h0;
    if (top + rh > p.height) return false;
    thumb.resize(static_cast<size_t>(tw * th));
    for (int64_t r = 0; r < th; ++r) {
        const int64_t y0 = top + r * rh / th, y1 = top + (r + 1) * rh / th;
        for (int64_t c = 0; c < tw; ++c) {
            const int64_t x0 = left + c * rw / tw, x1 = left + (c + 1) * rw / tw;
            uint64_t sum = 0;
            for (int64_t y = y0; y < y1; ++y) {
                const uint32_t* row = p.pixels + y * p.stride;
                for (int64_t x = x0; x < x1; ++x) {
                    const uint32_t v = row[x];
                    // The weights add up to 256, so the shift keeps the grey value within 0 to
                    // 255.
                    sum += (77 * ((v >> 16) & 255) + 150 * ((v >> 8) & 255) + 29 * (v & 255)) >> 8;
                }
            }
            const uint64_t n = uint64_t(y1 - y0) * uint64_t(x1 - x0);
            thumb[static_cast<size_t>(r * tw + c)] = static_cast<uint8_t>(n ? sum / n : 0);
        }
    }
    return true;
}

// The mean absolute difference, rounded down. header_ok requires at least one cell, so the
// division is defined.
uint32_t distance(const Movie& m, int32_t frame, const std::vector<uint8_t>& thumb) {
    const size_t n = thumb.size();
    const uint8_t* stored = m.thumbs.data() + size_t(frame) * n;
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<uint64_t>(std::abs(int(stored[i]) - int(thumb[i])));
    return static_cast<uint32_t>(sum / n);
}

// The one source frame whose sector range holds the delivered sector.
int32_t frame_at_sector(const Movie& m, int32_t lba) {
    // With frames starting at 100, 110 and 125, sector 112 gives frame 1, sector 99 gives -1 and
    // anything from 125 on gives the last frame.
    const auto it = std::upper_bound(m.sectors.begin(), m.sectors.end(), lba);
    return it == m.sectors.begin() ? -1 : static_cast<int32_t>(it - m.sectors.begin()) - 1;
}

struct Best {
    uint32_t dist = kNoDistance;
    int32_t frame = -1;
};

Best best_frame(const Movie& m, int32_t lo, int32_t hi, const std::vector<uint8_t>& thumb,
                const FmvHdTimeline& tl) {
    Best best;
    if (m.has_sectors) {
        const int32_t j = frame_at_sector(m, tl.delivered_lba);
        // A sector table narrows the range to one frame, or to nothing when that frame lies
        // outside it; the thumbnail then only confirms the choice.
        lo = std::max(lo, j);
        hi = std::min(hi, j);
        if (j < 0) return best;
    }
    for (int32_t f = lo; f <= hi; ++f) {
        const uint32_t d = distance(m, f, thumb);
        // The strict comparison keeps the earliest of equally near frames.
        if (d < best.dist) best = Best{d, f};
    }
    if (best.dist < s.dbg_best) {
        s.dbg_best = best.dist;
        s.dbg_frame = best.frame;
    }
    return best;
}

bool movie_in_stream(const Movie& m, const FmvHdTimeline& tl) {
    // Without a sector table there is nothing to rule the movie out by, so it stays a candidate
    // for any stream.
    return !m.has_sectors || (m.word(kFirstLba) <= tl.stream_lba && tl.stream_lba <= m.word(kLastLba));
}

struct Accepted {
    int32_t movie = -1;
    int32_t frame = -1;
    uint32_t dist = kNoDistance;
};

void pass1(const Picture& p, const FmvHdTimeline& tl, Accepted& acc) {
    if (s.cur_movie < 0) return;
    Movie& m = s.movies[size_t(s.cur_movie)];
    if (!movie_in_stream(m, tl)) return;
    std::vector<uint8_t> thumb;
    if (!picture_thumb(p, m, m.dy, thumb)) return;
    const int32_t last = int32_t(m.header[kCount]) - 1;
    // From source frame 100 the window is 97 to 116, cut to the movie's ends. If nothing in it is
    // near enough, acc stays empty and the lookup goes on to pass2.
    const Best b = best_frame(m, std::max(0, s.cur_src - 3), std::min(last, s.cur_src + 16), thumb, tl);
    if (b.frame >= 0 && b.dist <= kPass1Limit) acc = Accepted{s.cur_movie, b.frame, b.dist};
}

void pass2(const Picture& p, const FmvHdTimeline& tl, Accepted& acc) {
    std::vector<uint8_t> thumb;
    for (size_t i = 0; i < s.movies.size(); ++i) {
        Movie& m = s.movies[i];
        if (!movie_in_stream(m, tl)) continue;
        const int32_t last = int32_t(m.header[kCount]) - 1;
        Best best;
        int32_t best_dy = m.dy;
        for (size_t k = 0; k < std::size(k_dys); ++k) {
            const int32_t dy = m.dy + k_dys[k];
            if (!picture_thumb(p, m, dy, thumb)) {
                // If the movie's last good offset does not fit the picture, the movie is given up;
                // any other offset that does not fit is only skipped.
                if (k == 0) break;
                continue;
            }
            const Best b = best_frame(m, 0, last, thumb, tl);
            if (b.frame >= 0 && b.dist < best.dist) {
                best = b;
                best_dy = dy;
            }
            // This also ends the search when no frame was compared, since the distance is then
            // still kNoDistance.
            if (k == 0 && best.dist > kAbandonAbove) break;
            if (b.frame >= 0 && b.dist <= kGoodEnough) break;
        }
        // All movies are compared and the nearest wins; on a tie the earlier one in the list
        // stays.
        if (best.frame >= 0 && best.dist <= kPass2Limit && best.dist < acc.dist) {
            acc = Accepted{int32_t(i), best.frame, best.dist};
            m.dy = best_dy;
        }
    }
}

int32_t hd_frame_number(const Movie& m, int32_t src, const FmvHdTimeline& tl) {
    const uint32_t per = m.header[kPerSource], num = m.header[kRateNum];
    const uint32_t den = m.header[kRateDen] ? m.header[kRateDen] : 1;
    int64_t sub = 0;
    if (per >= 2 && num != 0) {
        // cur_since is not later than the current cycle: follow_timeline drops the match when
        // guest time runs back, and the lookup then sets it anew. The unsigned difference
        // therefore does not wrap.
        const double elapsed = double(tl.guest_cycle - s.cur_since) / double(kCyclesPerSecond);
        const double v = elapsed * num / den * per;
        // With 4 HD frames per source frame at 15 per second, 1354752 cycles are 0.04 s and v =
        // 2.4, so source frame 10 gives HD frame 42. The cap holds the last of the four until
        // another source frame matches.
        sub = v >= per ? per - 1 : v <= 0 ? 0 : static_cast<int64_t>(v);
    }
    return static_cast<int32_t>(int64_t{src} * per + sub);
}

Slot* find_slot(int32_t movie, int32_t frame) {
    for (Slot& slot : s.ring) {
        if (slot.movie == movie && slot.frame == frame) return &slot;
    }
    return nullptr;
}

// Call with the mutex held. From frame 100 it covers 100 to 127, stopping at the movie's end.
void request_ahead(int32_t movie, int32_t first, int32_t total) {
    for (int32_t f = first; f < first + kAhead && f < total; ++f) {
        if (Slot* slot = find_slot(movie, f)) {
            // Renewing the stamp keeps a frame that is still wanted from being evicted for a later
            // one in this loop.
            slot->stamp = ++s.clock;
            continue;
        }
        Slot* victim = nullptr;
        for (Slot& slot : s.ring) {
            // Slots waiting for or held by a worker are not taken. Empty slots have stamp 0 and so
            // go first.
            if (slot.state == kRequested || slot.state == kDecoding) continue;
            if (!victim || slot.stamp < victim->stamp) victim = &slot;
        }
        // No slot is free; the remaining frames are asked for again by a later lookup.
        if (!victim) return;
        free_slot_pixels(*victim);
        victim->movie = movie;
        victim->frame = f;
        victim->state = kRequested;
        victim->stamp = ++s.clock;
        s.cond.notify_one();
    }
}

// The ready frame nearest at or below `frame`, at most 2 x `per` back, from
// one pass over the ring: the cost does not grow with the movie. The frames
// looked at on the way, newest first, have their stamps renewed.
Slot* ready_slot(int32_t movie, int32_t frame, int32_t per) {
    // With 4 per source frame, frame 42 may fall back as far as 34.
    const int64_t lowest = std::max<int64_t>(0, int64_t{frame} - 2 * int64_t{per});
    Slot* near[kRingSlots];
    size_t n = 0;
    for (Slot& slot : s.ring) {
        if (slot.movie == movie && slot.frame <= frame && slot.frame >= lowest) near[n++] = &slot;
    }
    std::sort(near, near + n, [](const Slot* a, const Slot* b) { return a->frame > b->frame; });
    for (size_t i = 0; i < n; ++i) {
        near[i]->stamp = ++s.clock;
        if (near[i]->state == kReady) return near[i];
    }
    return nullptr;
}

void copy_out(const Slot& slot, FmvHdFrame& out) {
    // Pixels are copied only when the frame changes, and the serial rises with each copy, so an
    // unchanged serial means an unchanged image.
    if (s.shown_movie != slot.movie || s.shown_frame != slot.frame) {
        s.shown.assign(slot.pixels.begin(), slot.pixels.end());
        s.shown_w = slot.width;
        s.shown_h = slot.height;
        s.shown_movie = slot.movie;
        s.shown_frame = slot.frame;
        ++s.shown_serial;
    }
    out = FmvHdFrame{s.shown.data(), s.shown_w, s.shown_h, s.shown_serial};
}

// Continuity of the time line; true when the match must restart.
bool follow_timeline(const FmvHdTimeline& tl) {
    const FmvHdTimeline& last = s.last_timeline;
    // A new epoch or stream, or a cycle or frame count that runs backwards, means the old match
    // says nothing about this picture.
    const bool continues = s.have_timeline && last.epoch == tl.epoch &&
                           last.stream_generation == tl.stream_generation && tl.guest_cycle >= last.guest_cycle &&
                           tl.frame_count >= last.frame_count;
    if (!continues) forget_match();
    // A new decode serial restarts the timing within the source frame even if the same frame
    // matches again.
    const bool restart = !s.have_timeline || last.decode_serial != tl.decode_serial;
    s.last_timeline = tl;
    s.have_timeline = true;
    return restart;
}

}  // namespace

extern "C" int gpu_fmv_hd_lookup(const uint32_t* pixels, int32_t stride, int32_t height, int32_t width,
                                 const FmvHdTimeline* timeline, FmvHdFrame* out) {
    if (!s.init) initialise();
    if (!s.enabled || !pixels || !timeline || !out || stride < 1 || stride > 16384 || height < 1 || height > 16384)
        return 0;
    // A width of 0, or one beyond the stride, stands for the whole stride.
    if (width < 1 || width >= stride) width = stride;
    const FmvHdTimeline tl = *timeline;
    const bool restart = follow_timeline(tl);
    ++s.queries;
    s.dbg_src_w = stride;
    s.dbg_src_h = height;
    s.dbg_best = kNoDistance;
    s.dbg_frame = -1;
    const Picture picture{pixels, stride, height, width};
    Accepted acc;
    pass1(picture, tl, acc);
    if (acc.movie < 0) pass2(picture, tl, acc);
    if (acc.movie < 0) {
        ++s.misses;
        forget_match();
        return 0;
    }
    if (acc.movie != s.cur_movie || acc.frame != s.cur_src || restart) {
        s.cur_movie = acc.movie;
        s.cur_src = acc.frame;
        s.cur_since = tl.guest_cycle;
        // Makes copy_out take a fresh copy and raise the serial.
        s.shown_movie = s.shown_frame = -1;
    }
    const Movie& m = s.movies[size_t(acc.movie)];
    const int32_t wanted = hd_frame_number(m, acc.frame, tl);
    // Only the ring needs the lock; the matching above touches nothing the workers write.
    std::lock_guard<std::mutex> lock(s.mutex);
    request_ahead(acc.movie, wanted, static_cast<int32_t>(m.header[kCount] * m.header[kPerSource]));
    const Slot* slot = ready_slot(acc.movie, wanted, static_cast<int32_t>(m.header[kPerSource]));
    // The match is kept although no frame is ready, so its timing runs on while the workers catch
    // up.
    if (!slot) return 0;
    copy_out(*slot, *out);
    ++s.hd_frames;
    return 1;
}

extern "C" void gpu_fmv_hd_reset_tracking(void) {
    // Decoded frames stay in the ring and can be used again if the same movie matches.
    forget_match();
}

extern "C" void gpu_fmv_hd_shutdown(void) {
    stop_everything();
    // Lets the next lookup read the movie folder again.
    s.init = false;
}

extern "C" void gpu_fmv_hd_stats(uint64_t* hd_frames, uint64_t* queries, uint64_t* misses) {
    if (hd_frames) *hd_frames = s.hd_frames;
    if (queries) *queries = s.queries;
    if (misses) *misses = s.misses;
}

// Writes JSON members without the enclosing braces. The result is snprintf's, the length the full
// text needs, so a value of size or more means the text was cut.
extern "C" int gpu_fmv_hd_debug_json(char* buf, size_t size) {
    const int32_t dy = s.cur_movie >= 0 ? s.movies[size_t(s.cur_movie)].dy : 0;
    const FmvHdTimeline& tl = s.last_timeline;
    return std::snprintf(
        buf, size,
        "\"init\":%d,\"enabled\":%d,\"movies\":%zu,\"queries\":%llu,\"hd_frames\":%llu,\"misses\":%llu,"
        "\"last_src\":[%d,%d],\"last_best_dist\":%u,\"last_best_frame\":%d,\"cur_src\":%d,\"dy\":%d,"
        "\"guest_cycle\":%llu,\"epoch\":%llu,\"stream_generation\":%llu,\"stream_lba\":%d,\"delivered_lba\":%d,"
        "\"decode_serial\":%u",
        s.init ? 1 : 0, s.enabled ? 1 : 0, s.movies.size(), static_cast<unsigned long long>(s.queries),
        static_cast<unsigned long long>(s.hd_frames), static_cast<unsigned long long>(s.misses), s.dbg_src_w,
        s.dbg_src_h, s.dbg_best, s.dbg_frame, s.cur_src, dy, static_cast<unsigned long long>(tl.guest_cycle),
        static_cast<unsigned long long>(tl.epoch), static_cast<unsigned long long>(tl.stream_generation),
        tl.stream_lba, tl.delivered_lba, tl.decode_serial);
}
