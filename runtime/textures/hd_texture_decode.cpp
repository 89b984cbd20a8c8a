// The decode cache of a numeric-PNG pack: a preload that decodes what a
// byte cap allows on several threads when the pack opens, and an on-demand
// worker (one per pack, below normal priority) whose images live under a
// byte budget with least-recently-used eviction. Pixels leave the cache as
// shared handles, valid after eviction and after the pack is gone.
#include <atomic>
#include <new>

#include "platform/plat_thread.h"
#include "runtime/textures/hash_texture_internal.h"
#include "runtime/textures/hd_texture_pack.h"
#include "runtime/textures/texture_image.h"
#include "runtime/textures/texture_preload.h"

namespace {

using hash_texture::read_image_file;
using hash_texture::report_refused_image;
using Lock = std::unique_lock<std::mutex>;

// Counts only requests still waiting, since the worker pops a key before decoding it. A request
// beyond this limit stores nothing and returns 0, so the caller has to ask again.
constexpr size_t kMaxQueued = 32;

// The texture key fills the high 32 bits and the CLUT key the low 32: 0x12 and 0x34 give
// 0x0000001200000034. index_pngs builds its map keys the same way, and the two must agree.
uint64_t entry_key(uint32_t texture_key, uint32_t clut_key) {
    return uint64_t{texture_key} << 32 | clut_key;
}

// A key claimed by several files counts as unknown here. hd_texture_pack_request_decode calls this
// before taking the cache lock; index_pngs has filled the entries before the pack is handed out.
const EntryRecord* usable_entry(const HdTexturePack& pack, uint64_t key) {
    const auto it = pack.entries.find(key);
    return it == pack.entries.end() || it->second.duplicate ? nullptr : &it->second;
}

std::shared_ptr<DecodedImage> to_image(DecodedTextureImage&& decoded) {
    auto image = std::make_shared<DecodedImage>();
    image->pixels = std::move(decoded.rgba);
    image->width = decoded.width;
    image->height = decoded.height;
    return image;
}

// No image for an unreadable, empty, over-64-MiB or undecodable file.
std::shared_ptr<DecodedImage> decode_file(DecodeCache& cache, const std::string& path) {
    // Nothing may escape from here: the worker is a bare std::thread, and an exception leaving its
    // function would end the process. A failed allocation therefore becomes a null image, like a
    // refused file.
    try {
        std::vector<uint8_t> bytes;
        DecodedTextureImage decoded;
        std::string error;
        if (!read_image_file(path, bytes, true, &error) ||
            !texture_image_decode(bytes.data(), bytes.size(), kTextureImageMaxBytes, decoded, error)) {
            report_refused_image(cache.refusal_reported, path, error);
            return nullptr;
        }
        return to_image(std::move(decoded));
    } catch (...) {
        return nullptr;
    }
}

uint64_t image_bytes(const DecodedImage& image) {
    // Widening before the multiplication keeps large sizes exact; 65536 x 65536 x 4 would come out
    // as 0 in 32 bits.
    return uint64_t{image.width} * image.height * 4;
}

// Makes room for incoming bytes by erasing the least recently used images; the caller holds the
// cache lock. An erased key has no item left, so its next request queues the file again.
void evict_decode_cache(DecodeCache& cache, uint64_t incoming) {
    while (cache.budget < cache.bytes_in_use + incoming) {
        auto victim = cache.items.end();
        for (auto it = cache.items.begin(); it != cache.items.end(); ++it) {
            // Queued, decoding and failed items hold no counted bytes. Preloaded ones are not in
            // bytes_in_use either, so subtracting their size would corrupt the total.
            if (it->second.state != 2 || it->second.preloaded) continue;
            if (victim == cache.items.end() || it->second.last_use < victim->second.last_use) victim = it;
        }
        if (victim == cache.items.end()) return;
        cache.bytes_in_use -= victim->second.bytes;
        cache.items.erase(victim);
    }
}

// The worker gave up the lock while decoding, so the item is looked up afresh by key. With a
// budget of 64 MiB, 60 in use and an 8 MiB image, eviction runs until at most 56 remain.
void store_decoded(DecodeCache& cache, uint64_t key, std::shared_ptr<DecodedImage> image) {
    const auto it = cache.items.find(key);
    if (it == cache.items.end()) return;
    const uint64_t size = image ? image_bytes(*image) : 0;
    if (image && cache.budget >= size) {
        evict_decode_cache(cache, size);
        // Eviction never removes this item: it is not ready yet.
        if (cache.bytes_in_use + size <= cache.budget) {
            it->second.image = std::move(image);
            it->second.bytes = size;
            it->second.last_use = ++cache.use_clock;
            it->second.state = 2;
            cache.bytes_in_use += size;
            return;
        }
    }
    // Reached by a failed decode and by an image larger than the whole budget. Later requests then
    // get -1 without another try, though publish_preload can still replace the item.
    it->second.state = 3;
}

void decode_worker(DecodeCache* cache) {
    plat_thread_set_name("texture decode");
    plat_thread_lower_priority();
    Lock lock(cache->lock);
    for (;;) {
        cache->wake.wait(lock, [cache] { return cache->stop || !cache->queue.empty(); });
        // Stop is tested before the queue is touched, so requests still waiting when the pack is
        // destroyed are dropped, not decoded.
        if (cache->stop) return;
        const uint64_t key = cache->queue.front();
        cache->queue.pop_front();
        const auto it = cache->items.find(key);
        if (it == cache->items.end()) continue;
        // Set before the lock is released: requests for this key then return 0 instead of queueing
        // it twice, and publish_preload leaves the item to the worker.
        it->second.state = 1;
        const std::string path = it->second.path;
        // Reading and decoding run unlocked so that requests and acquisitions need not wait for a
        // file. The path was copied while the lock was still held.
        lock.unlock();
        std::shared_ptr<DecodedImage> image = decode_file(*cache, path);
        lock.lock();
        store_decoded(*cache, key, std::move(image));
    }
}

// plan_preload fills key and path, run_preload_job sets image and mark, and publish_preload moves
// the image into the cache.
struct PreloadJob {
    uint64_t key = 0;
    std::string path;
    std::shared_ptr<DecodedImage> image;
    int mark = 0;  // 0 failed, 1 done, 2 over the cap
};

// One preload job: header first, then a reservation from the shared
// allowance, then the pixels.
void run_preload_job(DecodeCache& cache, PreloadJob& job, uint64_t budget, uint64_t allowance,
                     std::atomic<uint64_t>& used) {
    job.mark = 0;
    std::vector<uint8_t> bytes;
    TextureImageProbe probe{};
    std::string error;
    if (!read_image_file(job.path, bytes, true, &error) ||
        !texture_image_probe(bytes.data(), bytes.size(), kTextureImageMaxBytes, probe, error)) {
        report_refused_image(cache.refusal_reported, job.path, error);
        return;
    }
    const uint64_t size = uint64_t(probe.width) * uint64_t(probe.height) * 4;
    // The mark stays 0, so an image larger than the decode budget is counted as failed, not as
    // over the cap.
    if (size > budget) return;
    uint64_t seen = used.load();
    do {
        // Subtracting avoids an overflow in seen + size. With an allowance of 100 and 70 used, a
        // size of 40 is refused because 60 < 70, while 30 fits exactly.
        if (allowance < size || allowance - size < seen) {
            job.mark = 2;
            return;
        }
    } while (!used.compare_exchange_weak(seen, seen + size));
    DecodedTextureImage decoded;
    // The reservation was made from the header's size, so the decoded image must match it exactly.
    // Otherwise the reserved bytes go back for other jobs.
    if (!texture_image_decode(bytes.data(), bytes.size(), kTextureImageMaxBytes, decoded, error) ||
        uint64_t{decoded.width} * decoded.height * 4 != size) {
        report_refused_image(cache.refusal_reported, job.path, error);
        used.fetch_sub(size);
        return;
    }
    job.image = to_image(std::move(decoded));
    job.mark = 1;
}

struct PreloadCounts {
    uint32_t considered = 0, resident = 0, over_cap = 0, worker_errors = 0;
    uint64_t bytes = 0;
};

// Failed is what remains: 10 considered, 7 resident and 2 over the cap leave 1.
void fill_stats(HdTexturePreloadStats* stats, const PreloadCounts& c) {
    if (!stats) return;
    *stats = HdTexturePreloadStats{c.considered, c.resident, c.over_cap, c.considered - c.resident - c.over_cap,
                                   c.worker_errors, c.bytes};
}

// Step one of a preload, under the lock: what is resident and what to do.
uint64_t plan_preload(HdTexturePack& pack, PreloadCounts& counts, std::vector<PreloadJob>& jobs) {
    DecodeCache& cache = pack.decode;
    uint64_t preloaded_bytes = 0;
    for (const auto& [key, item] : cache.items) {
        if (item.preloaded) preloaded_bytes += item.bytes;
    }
    counts.bytes = preloaded_bytes;
    for (const auto& [key, entry] : pack.entries) {
        if (entry.duplicate) continue;
        ++counts.considered;
        const auto it = cache.items.find(key);
        // An image the worker decoded on demand does not count as resident. It gets a job as well
        // and becomes a preloaded item when published.
        if (it != cache.items.end() && it->second.preloaded) {
            ++counts.resident;
        } else {
            jobs.push_back(PreloadJob{key, entry.path, nullptr, 0});
        }
    }
    return preloaded_bytes;
}

void publish_preload(DecodeCache& cache, std::vector<PreloadJob>& jobs, PreloadCounts& counts) {
    for (PreloadJob& job : jobs) {
        if (job.mark == 2) ++counts.over_cap;
        if (job.mark != 1) continue;
        const auto it = cache.items.find(job.key);
        if (it != cache.items.end() && (it->second.preloaded || it->second.state == 0 || it->second.state == 1))
            continue;  // preloaded meanwhile, or the worker owns it
        DecodeItem& item = it == cache.items.end() ? cache.items[job.key] : it->second;
        // The item may be an on-demand image charged to the budget. Preloaded images are not
        // charged, so its old bytes must be taken off before item.bytes is overwritten.
        if (item.state == 2 && item.image) cache.bytes_in_use -= item.bytes;
        const uint64_t size = image_bytes(*job.image);
        item.state = 2;
        item.path = job.path;
        item.image = std::move(job.image);
        item.bytes = size;
        item.last_use = ++cache.use_clock;
        item.preloaded = true;
        counts.bytes += size;
        ++counts.resident;
    }
}

}  // namespace

// Returns 1 when the image is ready, 0 while it is pending or the queue is full, and -1 when it
// cannot be had. Asking for a ready image also renews its last use.
extern "C" int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t texture_key, uint32_t clut_key) {
    if (!pack) return -1;
    const uint64_t key = entry_key(texture_key, clut_key);
    const EntryRecord* entry = usable_entry(*pack, key);
    if (!entry) return -1;
    DecodeCache& cache = pack->decode;
    Lock lock(cache.lock);
    const auto it = cache.items.find(key);
    if (it != cache.items.end()) {
        if (it->second.state == 2) {
            it->second.last_use = ++cache.use_clock;
            return 1;
        }
        return it->second.state == 3 ? -1 : 0;
    }
    // Tested after the item lookup, so images that are already preloaded are still served under a
    // zero budget.
    if (cache.budget == 0) return -1;
    if (cache.queue.size() >= kMaxQueued) return 0;
    DecodeItem item;
    item.path = entry->path;
    cache.items.emplace(key, std::move(item));
    cache.queue.push_back(key);
    // The thread starts with the first queued request. It blocks on the lock held here, so it sees
    // the queue and worker_started in their final state.
    if (!cache.worker_started) {
        try {
            cache.worker = std::thread(decode_worker, &cache);
        } catch (...) {
            // Both insertions are undone; a leftover item would report 0 for ever with nobody to
            // decode it.
            cache.queue.pop_back();
            cache.items.erase(key);
            return -1;  // no thread to decode with
        }
        cache.worker_started = true;
    }
    cache.wake.notify_one();
    return 0;
}

extern "C" int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t texture_key, uint32_t clut_key,
                                               HdTexturePixels* out) {
    // The output is cleared before any other exit, so a result of 0 or -1 leaves a null handle
    // that hd_texture_pixels_release accepts.
    if (!out) return -1;
    *out = HdTexturePixels{};
    if (!pack) return -1;
    DecodeCache& cache = pack->decode;
    Lock lock(cache.lock);
    const auto it = cache.items.find(entry_key(texture_key, clut_key));
    if (it == cache.items.end()) return 0;
    DecodeItem& item = it->second;
    if (item.state == 3) return -1;
    if (item.state != 2 || !item.image) return 0;
    // The handle is a heap-allocated shared_ptr of its own, and this extra reference keeps the
    // pixel pointer valid until release.
    auto* handle = new (std::nothrow) std::shared_ptr<DecodedImage>(item.image);
    if (!handle) return -1;
    item.last_use = ++cache.use_clock;
    const DecodedImage& image = *item.image;
    *out = HdTexturePixels{image.pixels.data(), image.width, image.height, image.width * 4, handle};
    return 1;
}

extern "C" void hd_texture_pixels_release(HdTexturePixels* out) {
    if (!out) return;
    // Deleting a null handle does nothing, and clearing the struct makes a second release through
    // it harmless.
    delete static_cast<std::shared_ptr<DecodedImage>*>(out->handle);
    *out = HdTexturePixels{};
}

extern "C" void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes) {
    if (!pack) return;
    Lock lock(pack->decode.lock);
    pack->decode.budget = bytes;
    // A smaller budget takes effect at once; zero drops every ready image except the preloaded
    // ones.
    evict_decode_cache(pack->decode, 0);
}

// Returns 1 when every usable entry is resident, 0 when some are not, and -1 for a null pack, an
// exception or a cap below what is already preloaded.
extern "C" int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap_bytes, uint32_t threads,
                                       HdTexturePreloadStats* stats) {
    if (stats) *stats = HdTexturePreloadStats{};
    if (!pack) return -1;
    PreloadCounts counts;
    try {
        DecodeCache& cache = pack->decode;
        std::vector<PreloadJob> jobs;
        Lock lock(cache.lock);
        const uint64_t budget = cache.budget;
        const uint64_t preloaded_bytes = plan_preload(*pack, counts, jobs);
        if (cap_bytes < preloaded_bytes) {
            fill_stats(stats, counts);
            return -1;
        }
        lock.unlock();
        std::atomic<uint64_t> used{0};
        // The cap covers earlier preloads too: with a cap of 100 MiB and 30 resident, new images
        // may take 70. The check above keeps this from wrapping.
        const uint64_t allowance = cap_bytes - preloaded_bytes;
        counts.worker_errors = psx_texpreload::run(jobs.size(), threads, [&](uint64_t i) {
            run_preload_job(cache, jobs[i], budget, allowance, used);
        });
        lock.lock();
        publish_preload(cache, jobs, counts);
        fill_stats(stats, counts);
        return counts.resident == counts.considered ? 1 : 0;
    } catch (...) {
        fill_stats(stats, counts);
        return -1;
    }
}
