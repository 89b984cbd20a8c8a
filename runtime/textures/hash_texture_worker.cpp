// The hash-named pack's decode cache and its worker thread: requests from
// the render path return at once, the worker decodes in the background and
// writes queued dumps first; a preload decodes images up front on several
// threads and pins them for the life of the pack.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/plat_file.h"
#include "platform/plat_thread.h"
#include "runtime/textures/hash_texture_internal.h"
#include "runtime/textures/texture_image.h"
#include "runtime/textures/texture_preload.h"

namespace hash_texture {

namespace {

constexpr size_t kMaxQueuedRequests = 32;
// Queued, ready and failed records without a pin all count towards this. Pinned ones don't, so
// preloading more than 512 images doesn't block later requests.
constexpr size_t kMaxUnpinnedRecords = 512;

using Lock = std::unique_lock<std::mutex>;

// The least recently used record `eligible` accepts; ties go to the first
// found in the map's order.
template <typename Eligible>
std::unordered_map<uint64_t, Decode>::iterator least_used(Worker& w, Eligible eligible) {
    auto chosen = w.decode_map.end();
    for (auto it = w.decode_map.begin(); it != w.decode_map.end(); ++it) {
        if (!eligible(it->second)) continue;
        if (chosen == w.decode_map.end() || it->second.last_use < chosen->second.last_use) chosen = it;
    }
    return chosen;
}

// A queued, decoding or failed record holds no pixels, so dropping it would free no budget; a
// pinned one stays.
bool ready_unpinned(const Decode& d) {
    return d.state == Decode::kReady && !d.pinned;
}

// Drops one ready, unpinned image to make room; false when none is left.
bool evict_one(Worker& w) {
    const auto it = least_used(w, ready_unpinned);
    if (it == w.decode_map.end()) return false;
    w.cached_bytes -= std::min(w.cached_bytes, it->second.image ? it->second.image->bytes() : 0);
    ++w.eviction_count;
    w.decode_map.erase(it);
    return true;
}

// Runs without the worker's lock, so the one thing it touches in w is refusal_reported, which is
// atomic.
std::shared_ptr<Image> load_image(Worker& w, const std::string& path, uint64_t budget) {
    std::vector<uint8_t> bytes;
    DecodedTextureImage decoded;
    std::string error;
    if (!read_image_file(path, bytes, true, &error) ||
        !texture_image_decode(bytes.data(), bytes.size(), budget, decoded, error)) {
        report_refused_image(w.refusal_reported, path, error);
        return nullptr;
    }
    auto image = std::make_shared<Image>();
    image->rgba = std::move(decoded.rgba);
    image->width = decoded.width;
    image->height = decoded.height;
    return image;
}

void store_decoded(Worker& w, uint64_t entry, std::shared_ptr<Image> image) {
    const auto it = w.decode_map.find(entry);
    if (it == w.decode_map.end()) return;
    Decode& record = it->second;
    if (!image) {
        record.state = Decode::kFailed;
        return;
    }
    const uint64_t bytes = image->bytes();
    // Least recently used images leave until this one fits: with a budget of 100 bytes, 90 cached
    // and 20 coming in, until 80 or fewer are cached.
    while (w.cached_bytes + bytes > w.decode_budget && evict_one(w)) {
    }
    // Possible when, for example, the budget was lowered while the decode ran unlocked. The
    // failure stays on record, so requests get -1 until that record is dropped or replaced.
    if (w.cached_bytes + bytes > w.decode_budget) {
        record.state = Decode::kFailed;
        return;
    }
    w.cached_bytes += bytes;
    record.image = std::move(image);
    ++w.decode_count;
    record.state = Decode::kReady;
    record.last_use = ++w.use_clock;
}

void run_decode_job(Worker& w, Lock& lock) {
    const uint64_t entry = w.decode_queue.front();
    w.decode_queue.pop_front();
    const auto it = w.decode_map.find(entry);
    if (it == w.decode_map.end()) return;
    it->second.state = Decode::kDecoding;
    // Path and budget are copied while the lock is held. store_decoded looks the entry up again,
    // since a map that grows meanwhile can make this iterator invalid.
    const std::string path = it->second.path;
    const uint64_t budget = w.decode_budget;
    lock.unlock();
    std::shared_ptr<Image> image;
    try {
        image = load_image(w, path, budget);
    } catch (...) {
        // An exception leaving the thread would end the process; here it turns into a null image
        // and so into a failed record.
        image.reset();
    }
    lock.lock();
    store_decoded(w, entry, std::move(image));
}

void worker_main(Worker* w) {
    plat_thread_set_name("texture worker");
    plat_thread_lower_priority();
    Lock lock(w->mutex);
    for (;;) {
        w->cond.wait(lock, [w] { return w->stopping || !w->decode_queue.empty() || !w->dump_queue.empty(); });
        // Dumps come before the stop check, so a stopping worker writes what is queued and then
        // leaves; decodes still queued are abandoned.
        if (!w->dump_queue.empty()) {
            run_dump_job(*w, lock);
        } else if (w->stopping) {
            return;
        } else {
            run_decode_job(*w, lock);
        }
    }
}

const Entry* decodable(const HashTexturePack* pack, uint64_t entry) {
    if (!pack || entry == 0 || entry > pack->entries.size()) return nullptr;
    const Entry& e = pack->entries[entry - 1];
    return e.ambiguous ? nullptr : &e;
}

}  // namespace

bool read_image_file(const std::string& path, std::vector<uint8_t>& bytes, bool follow_links, std::string* reason) {
    bytes.clear();
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the regular-file test then
    // turns away. O_NOFOLLOW refuses a link in the last part of the path, not in the folders
    // before it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW));
    const auto refuse = [&](const char* why) {
        if (reason) *reason = why;
        if (fd >= 0) ::close(fd);
        bytes.clear();
        return false;
    };
    if (fd < 0) return refuse(std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse("not a regular file");
    if (st.st_size <= 0) return refuse("empty file");
    // Tested before the buffer is sized, so a huge file costs no memory.
    if (uint64_t(st.st_size) > kTextureImageMaxBytes) return refuse("larger than 64 MiB");
    bytes.resize(static_cast<size_t>(st.st_size));
    if (!plat_read_exact(fd, 0, bytes.data(), bytes.size())) return refuse("came up short while reading");
    ::close(fd);
    return true;
}

void report_refused_image(std::atomic<bool>& reported, const std::string& path, const std::string& reason) {
    if (reported.exchange(true)) return;
    std::fprintf(stderr, "quelvaron: texture pack: %s refused: %s (further refusals are only counted)\n", path.c_str(),
                 reason.c_str());
}

void start_worker(Worker& worker) {
    // Started on first need. request_decode holds the lock at this point, and worker_main waits
    // for it before looking at the queues.
    if (!worker.thread.joinable()) worker.thread = std::thread(worker_main, &worker);
}

void stop_worker(Worker& worker) {
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        // Set under the lock, or the worker could miss the wake-up between testing its condition
        // and going to sleep. The lock is given up before the join, because the worker needs it to
        // finish.
        worker.stopping = true;
    }
    worker.cond.notify_all();
    if (worker.thread.joinable()) worker.thread.join();
}

}  // namespace hash_texture

using namespace hash_texture;

namespace {

using SharedImage = std::shared_ptr<const Image>;

struct PreloadItem {
    uint64_t entry = 0;
    std::string path;
    uint8_t status = 0;  // 0 untried, 1 loaded, 2 failed, 3 over budget
    std::shared_ptr<Image> image;
};

// The image of one item, read and decoded within what is left of the
// preload's budget; bytes are reserved before the decode and kept on success.
void preload_item(PreloadItem& item, uint64_t probe_limit, uint64_t remaining, std::atomic<uint64_t>& reserved) {
    // Counts as failed until proved otherwise, so early returns and exceptions leave the right
    // status behind.
    item.status = 2;
    std::vector<uint8_t> bytes;
    if (!read_image_file(item.path, bytes)) return;
    TextureImageProbe probe;
    std::string error;
    if (!texture_image_probe(bytes.data(), bytes.size(), probe_limit, probe, error)) return;
    const uint64_t need = uint64_t(probe.width) * uint64_t(probe.height) * 4;
    uint64_t held = reserved.load();
    // The compare-and-swap keeps threads from overshooting together: with 1000 bytes remaining and
    // 700 held, a need of 400 is refused and reserves nothing, while a later need of 300 still
    // fits. When another thread got in first, held is refreshed and the test repeated.
    do {
        if (need > remaining || held + need > remaining) {
            item.status = 3;
            return;
        }
    } while (!reserved.compare_exchange_weak(held, held + need));
    DecodedTextureImage decoded;
    bool ok = false;
    try {
        // The size must equal the reservation, so that reserved matches the bytes to be pinned.
        ok = texture_image_decode(bytes.data(), bytes.size(), need, decoded, error) && decoded.rgba.size() == need;
    } catch (...) {
        // Gives the bytes back before passing the exception on; otherwise other images would be
        // refused for memory nobody uses.
        reserved.fetch_sub(need);
        throw;
    }
    if (!ok) {
        reserved.fetch_sub(need);
        return;
    }
    auto image = std::make_shared<Image>();
    image->rgba = std::move(decoded.rgba);
    image->width = decoded.width;
    image->height = decoded.height;
    item.image = std::move(image);
    item.status = 1;
}

// failed is what remains: 10 candidates with 7 resident and 2 over budget leave 1. An image that
// was decoded but not published, because the worker was busy with its entry, is counted there too.
void fill_stats(HashTexturePreloadStats* out, uint32_t candidates, uint32_t resident, uint32_t over_budget,
                uint32_t errors, uint64_t pinned_bytes) {
    if (!out) return;
    *out = HashTexturePreloadStats{candidates, resident, over_budget, candidates - resident - over_budget, errors,
                                   pinned_bytes};
}

// Pins the loaded images, in entry order; a record the worker is busy with
// or one pinned meanwhile keeps what it has.
void publish_preload(Worker& w, std::vector<PreloadItem>& items, uint32_t& resident, uint32_t& over_budget,
                     uint64_t& pinned_bytes) {
    for (PreloadItem& item : items) {
        if (item.status == 3) ++over_budget;
        if (item.status != 1) continue;
        auto it = w.decode_map.find(item.entry);
        if (it != w.decode_map.end()) {
            const Decode& d = it->second;
            // Overwriting a queued or decoding record would let the worker later store its own
            // image in a pinned record and charge it to cached_bytes.
            if (d.pinned || d.state == Decode::kQueued || d.state == Decode::kDecoding) continue;
        } else {
            it = w.decode_map.emplace(item.entry, Decode{}).first;
        }
        Decode& record = it->second;
        // The image being replaced was unpinned and counted in cached_bytes; pinned bytes are not,
        // so its share comes off.
        if (record.image && record.state == Decode::kReady) {
            w.cached_bytes -= std::min(w.cached_bytes, record.image->bytes());
        }
        const uint64_t bytes = item.image->bytes();
        record = Decode{Decode::kReady, item.path, std::move(item.image), ++w.use_clock, true};
        ++resident;
        pinned_bytes += bytes;
        ++w.pinned_count;
        ++w.decode_count;
    }
}

}  // namespace

extern "C" int hash_texture_pack_request_decode(HashTexturePack* pack, uint64_t entry) {
    const Entry* e = decodable(pack, entry);
    if (!e) return -1;
    Worker& w = pack->worker;
    try {
        std::lock_guard<std::mutex> lock(w.mutex);
        const auto it = w.decode_map.find(entry);
        // Existing records answer before the budget is looked at, so pinned images stay ready with
        // a budget of 0.
        if (it != w.decode_map.end()) {
            it->second.last_use = ++w.use_clock;
            return it->second.state == Decode::kReady ? 1 : it->second.state == Decode::kFailed ? -1 : 0;
        }
        if (w.decode_budget == 0) return -1;
        if (w.decode_queue.size() >= kMaxQueuedRequests) return 0;
        if (w.decode_map.size() - w.pinned_count >= kMaxUnpinnedRecords) {
            // Queued and decoding records are spared, as the worker still has to find them. If
            // nothing else is left, the request is put off.
            const auto victim = least_used(w, [](const Decode& d) {
                return !d.pinned && (d.state == Decode::kReady || d.state == Decode::kFailed);
            });
            if (victim == w.decode_map.end()) return 0;
            if (victim->second.image) w.cached_bytes -= std::min(w.cached_bytes, victim->second.image->bytes());
            w.decode_map.erase(victim);
        }
        // Comes before the record is added: if the thread can't start, no entry is left queued
        // with nobody to decode it.
        start_worker(w);
        w.decode_map.emplace(entry, Decode{Decode::kQueued, e->path, nullptr, 0, false});
        w.decode_queue.push_back(entry);
        w.cond.notify_one();
        return 0;
    } catch (...) {
        return -1;
    }
}

extern "C" int hash_texture_pack_acquire_decoded(HashTexturePack* pack, uint64_t entry, HashTexturePixels* out) {
    if (out) *out = HashTexturePixels{};
    if (!pack || !out) return -1;
    Worker& w = pack->worker;
    try {
        std::lock_guard<std::mutex> lock(w.mutex);
        const auto it = w.decode_map.find(entry);
        if (it == w.decode_map.end()) return 0;
        if (it->second.state == Decode::kFailed) return -1;
        if (it->second.state != Decode::kReady) return 0;
        const SharedImage& image = it->second.image;
        // A shared pointer of the caller's own, on the heap so that it fits the plain void
        // pointer; it keeps the pixels alive through an eviction.
        out->holder = new SharedImage(image);
        out->pixels = image->rgba.data();
        out->width = image->width;
        out->height = image->height;
        out->stride = image->width * 4;
        it->second.last_use = ++w.use_clock;
        return 1;
    } catch (...) {
        *out = HashTexturePixels{};
        return -1;
    }
}

extern "C" void hash_texture_pixels_release(HashTexturePixels* out) {
    if (!out) return;
    // Clearing the struct afterwards makes a second release of it do nothing. A copy of the struct
    // holds the same pointer and must not be released as well.
    delete static_cast<SharedImage*>(out->holder);
    *out = HashTexturePixels{};
}

extern "C" void hash_texture_pack_set_decode_budget(HashTexturePack* pack, uint64_t bytes) {
    if (!pack) return;
    Worker& w = pack->worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    w.decode_budget = bytes;
    // Ends early when no unpinned image is left. An image being decoded now meets the new budget
    // in store_decoded.
    while (w.cached_bytes > w.decode_budget && evict_one(w)) {
    }
}

extern "C" int hash_texture_pack_preload(HashTexturePack* pack, uint64_t budget, uint32_t threads,
                                         HashTexturePreloadStats* out) {
    if (out) *out = HashTexturePreloadStats{};
    if (!pack) return -1;
    Worker& w = pack->worker;
    uint32_t candidates = 0, resident = 0, over_budget = 0, errors = 0;
    uint64_t pinned_bytes = 0;
    try {
        std::vector<PreloadItem> items;
        uint64_t probe_limit = 0;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            for (const auto& [entry, record] : w.decode_map) {
                if (record.pinned && record.image) pinned_bytes += record.image->bytes();
            }
            probe_limit = w.decode_budget;
            for (uint64_t entry = 1; entry <= pack->entries.size(); ++entry) {
                const Entry& e = pack->entries[entry - 1];
                if (e.ambiguous) continue;
                ++candidates;
                const auto it = w.decode_map.find(entry);
                if (it != w.decode_map.end() && it->second.pinned) {
                    ++resident;
                } else {
                    items.push_back(PreloadItem{entry, e.path, 0, nullptr});
                }
            }
            // Pins are not undone, so a budget below them can't be met. The test also keeps the
            // subtraction below from wrapping.
            if (budget < pinned_bytes) {
                fill_stats(out, candidates, resident, 0, 0, pinned_bytes);
                return -1;
            }
        }
        const uint64_t remaining = budget - pinned_bytes;
        std::atomic<uint64_t> reserved{0};
        // Decodes without the lock, so requests and the worker carry on meanwhile; that is why
        // publish_preload looks at each record afresh.
        errors = psx_texpreload::run(items.size(), threads, [&](uint64_t i) {
            preload_item(items[i], probe_limit, remaining, reserved);
        });
        std::lock_guard<std::mutex> lock(w.mutex);
        publish_preload(w, items, resident, over_budget, pinned_bytes);
    } catch (...) {
        fill_stats(out, candidates, resident, over_budget, errors, pinned_bytes);
        return -1;
    }
    fill_stats(out, candidates, resident, over_budget, errors, pinned_bytes);
    // A pack without candidates counts as fully resident.
    return resident == candidates ? 1 : 0;
}
