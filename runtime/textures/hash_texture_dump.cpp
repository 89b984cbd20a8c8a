// Texture dumps: in dump mode every textured draw is recorded against the
// tracked upload or captured texture page it sampled, one record per source
// and palette. Records become RGBA images named so that a pack can replace
// them when their source leaves tracking, at checkpoints and at a flush; the
// worker writes them. Runs on the thread that drives the pack.
#include <new>
#include <stdexcept>

#include "runtime/textures/hash_texture_internal.h"

namespace hash_texture {

namespace {

// Draws enter through hash_texture_pack_dump_draw, which finds the sources they touch, and
// record_usage merges each use into a matching PaletteRecord or adds a new one. finalize_source
// later turns records into keys, names and images through dump_record, and queue_dump hands those
// over under the worker's mutex. Three pieces of state tie the steps together:
// pack.palette_record_count follows the number of records held, `unwritten` marks the sources a
// checkpoint must visit, and the dump history keeps a remembered name from being queued again.
// Failures land in pack.dump_error or the worker's error and reach the caller as -1.
constexpr uint64_t kMaxPaletteRecords = 8192;
constexpr size_t kMaxHistory = 8192;
constexpr size_t kMaxQueuedDumps = 8;
// Applies together with kMaxQueuedDumps: queue_dump waits as long as either the image count or the
// byte total would go over its limit.
constexpr uint64_t kMaxPendingDumpBytes = 32 * kMiB;
constexpr uint32_t kCheckpointDraws = 256;
constexpr uint8_t kSemiTransparentAlpha = 143;

bool palettised(uint32_t mode) {
    return mode < 2;
}

// Width of a texture page in 16-bit VRAM words. With 4, 8 or 16 bits per texel, 64, 128 and 256
// words all come to 256 texels.
uint32_t page_words(uint32_t mode) {
    return mode == 0 ? 64u : mode == 1 ? 128u : 256u;
}

// Right and bottom edges are exclusive, so rectangles that only touch give an empty Rect. The
// edges are compared before subtracting because the unsigned difference would wrap. Spans 0-64 and
// 48-80 give x 48, width 16.
Rect intersect(const Rect& a, const Rect& b) {
    const uint32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const uint32_t x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

// The palette's place in VRAM counts as well as its colours, except in direct-colour modes, where
// the CLUT position means nothing. The full comparison of entries at the end keeps two palettes
// with equal hashes apart.
bool same_palette(const PaletteRecord& a, const PaletteRecord& b) {
    if (a.mode != b.mode || a.palette_hash != b.palette_hash) return false;
    if (palettised(a.mode) && (a.clut_x != b.clut_x || a.clut_y != b.clut_y)) return false;
    return std::equal(std::begin(a.palette), std::end(a.palette), std::begin(b.palette));
}

// Widens a known record; 1 when it grew or became semi-transparent.
int widen(Source& source, PaletteRecord& known, const PaletteRecord& use) {
    // The old rectangle is kept to tell whether the union grew. A known 16x16 use at 0,0 joined
    // with a 16x16 use at 8,8 becomes 24x24 at 0,0 and returns 1; repeating either use then
    // returns 0 and leaves `unwritten` alone.
    const int32_t old[4] = {known.x, known.y, known.width, known.height};
    // A record without area takes over the new rectangle as it stands; a union would stretch it to
    // the empty record's corner.
    if (known.width != 0 && known.height != 0) {
        const uint32_t x0 = std::min(uint32_t(known.x), uint32_t(use.x));
        const uint32_t y0 = std::min(uint32_t(known.y), uint32_t(use.y));
        const uint32_t x1 = std::max(uint32_t(known.x) + uint32_t(known.width), uint32_t(use.x) + uint32_t(use.width));
        const uint32_t y1 =
            std::max(uint32_t(known.y) + uint32_t(known.height), uint32_t(use.y) + uint32_t(use.height));
        known.x = int32_t(x0), known.y = int32_t(y0), known.width = int32_t(x1 - x0), known.height = int32_t(y1 - y0);
    } else {
        known.x = use.x, known.y = use.y, known.width = use.width, known.height = use.height;
    }
    const bool grew = old[0] != known.x || old[1] != known.y || old[2] != known.width || old[3] != known.height;
    const int result = grew || (use.semi_transparent && !known.semi_transparent) ? 1 : 0;
    // Semi-transparency is only ever added: one such draw marks the record for good, even when
    // later draws are opaque.
    known.semi_transparent = known.semi_transparent | use.semi_transparent;
    if (result) source.unwritten = 1;
    return result;
}

// Makes room for one more palette record by writing the oldest sources'
// records; false when it cannot.
bool free_palette_record(HashTexturePack& pack) {
    // Stops at the first source that brings the count below the limit, so newer sources keep their
    // records and can still be widened. A source of another pack is passed over, since finalizing
    // it would free nothing here.
    for (const std::shared_ptr<Source>& s : pack.sources) {
        if (pack.palette_record_count < kMaxPaletteRecords) return true;
        if (s->owner != &pack || s->records.empty()) continue;
        if (!finalize_source(pack, *s, false)) return false;
    }
    if (pack.palette_record_count < kMaxPaletteRecords) return true;
    pack.dump_error = "palette record budget exhausted";
    return false;
}

// Returns 1 when a record was added or widened, 0 when nothing changed or the use could not be
// recorded. `rect` is in VRAM words and must lie inside source.rect, because the stored position
// is the unsigned difference between the two.
int record_usage(HashTexturePack& pack, Source& source, const Rect& rect, const HdTextureDrawQuery& q,
                 bool semi_transparent) {
    source.sampled = 1;
    PaletteRecord use;
    use.x = int32_t(rect.x - source.rect.x);
    use.y = int32_t(rect.y - source.rect.y);
    use.width = int32_t(rect.width);
    use.height = int32_t(rect.height);
    use.clut_x = q.clut_x;
    use.clut_y = q.clut_y;
    use.mode = q.mode;
    use.semi_transparent = semi_transparent ? 1 : 0;
    if (palettised(q.mode)) {
        // The palette must start on a multiple of 16 words inside VRAM; other positions are not
        // recorded, though the source already counts as sampled.
        if (q.clut_x >= kVramWidth || q.clut_x % 16 != 0 || q.clut_y >= kVramHeight) return 0;
        // A palette that would run past the right edge of VRAM is cut there, so the copy never
        // continues into the next row. With 16 words left, a 256-colour palette gets 16 entries.
        use.palette_count = uint16_t(std::min<uint32_t>(q.mode == 0 ? 16 : 256, kVramWidth - q.clut_x));
        std::copy_n(q.vram + size_t{q.clut_y} * kVramWidth + q.clut_x, use.palette_count, use.palette);
        use.palette_hash = hash_texture_hash_words_le(use.palette, use.palette_count);
    }
    for (PaletteRecord& known : source.records) {
        if (same_palette(known, use)) return widen(source, known, use);
    }
    // Making room may clear the records of this very source. That is harmless here because the
    // search above has ended and no reference into the vector is kept.
    if (pack.palette_record_count >= kMaxPaletteRecords && !free_palette_record(pack)) return 0;
    source.records.push_back(use);
    ++pack.palette_record_count;
    source.unwritten = 1;
    return 1;
}

// Equals hash_texture_hash_rect of the same rectangle in VRAM at capture time.
uint64_t snapshot_hash(const Source& source, const Rect& r) {
    // The rows are first packed into one run, because the snapshot's rows are source.rect.width
    // words apart while the hash takes contiguous words. `r` is relative to the snapshot and must
    // lie inside it.
    std::vector<uint16_t> words;
    words.reserve(size_t{r.width} * r.height);
    for (uint32_t y = 0; y < r.height; ++y) {
        const uint16_t* row = source.pixels.data() + size_t{r.y + y} * source.rect.width + r.x;
        words.insert(words.end(), row, row + r.width);
    }
    return hash_texture_hash_words_le(words.data(), words.size());
}

// The palette index of texel `j` of a row, counted from the region's left.
uint32_t texel_index(const uint16_t* row, uint32_t j, uint32_t mode) {
    // The leftmost texel sits in the lowest bits. In mode 0 the word 0x4321 gives indices 1, 2, 3,
    // 4 for j = 0 to 3: j = 2 shifts by 8 and masks with 15.
    const uint32_t t = texels_per_word(mode);
    const uint32_t bits = mode == 0 ? 4 : 8;
    return (row[j / t] >> (bits * (j % t))) & ((1u << bits) - 1);
}

// Narrows the key to the indices the region uses.
void reduce_palette_range(const Source& source, const Rect& region, const PaletteRecord& record,
                          HashTextureKey& key) {
    const uint32_t texels = region.width * texels_per_word(record.mode);
    uint32_t low = 255, high = 0;
    for (uint32_t y = 0; y < region.height; ++y) {
        const uint16_t* row = source.pixels.data() + size_t{region.y + y} * source.rect.width + region.x;
        for (uint32_t j = 0; j < texels; ++j) {
            const uint32_t index = texel_index(row, j, record.mode);
            low = std::min(low, index);
            high = std::max(high, index);
        }
    }
    // Texels may use indices beyond a palette that was cut at the edge of VRAM, so both ends are
    // held to the last entry recorded. With 16 entries, a range of 3 to 40 becomes 3 to 15.
    const uint32_t last = record.palette_count == 0 ? 0 : record.palette_count - 1u;
    low = std::min(low, last);
    high = std::min(high, last);
    key.palette_min = uint8_t(low);
    key.palette_max = uint8_t(high);
    key.palette_hash = high >= low ? hash_texture_hash_words_le(record.palette, high - low + 1) : 0;
}

// Scales 0-31 to 0-255, rounding to nearest through the added 15: 0 stays 0, 16 gives 4095 / 31 =
// 132 and 31 gives 255.
uint8_t expand5(uint32_t c) {
    return uint8_t((c * 255 + 15) / 31);
}

std::shared_ptr<Image> build_image(const HashTexturePack& pack, const Source& source, const Rect& region,
                                   const PaletteRecord& record, bool semi_transparent) {
    const uint32_t t = texels_per_word(record.mode);
    auto image = std::make_shared<Image>();
    image->width = region.width * t;
    image->height = region.height;
    image->rgba.resize(size_t{image->width} * image->height * 4);
    uint8_t* out = image->rgba.data();
    const bool force_alpha = pack.config.DumpTextureForceAlphaChannel;
    for (uint32_t i = 0; i < region.height; ++i) {
        const uint16_t* row = source.pixels.data() + size_t{region.y + i} * source.rect.width + region.x;
        for (uint32_t j = 0; j < image->width; ++j, out += 4) {
            const uint16_t c = palettised(record.mode) ? record.palette[texel_index(row, j, record.mode)] : row[j];
            out[0] = expand5(c & 31);
            out[1] = expand5((c >> 5) & 31);
            out[2] = expand5((c >> 10) & 31);
            // Only the all-zero colour is transparent. Black with bit 15 set, 0x8000, stays
            // visible, and bit 15 lowers alpha only for a semi-transparent record.
            out[3] = force_alpha              ? 255
                     : c == 0                 ? 0
                     : (c & 0x8000) && semi_transparent ? kSemiTransparentAlpha
                                                        : 255;
        }
    }
    return image;
}

// Drops the oldest name once 8192 are held, after which that image could be queued again. `names`
// and `order` must hold the same stems, so callers pass only a stem not yet present; a duplicate
// in `order` would later erase a name that is still listed.
void remember(DumpHistory& history, const std::string& stem) {
    if (history.order.size() > kMaxHistory - 1) {
        history.names.erase(history.order.front());
        history.order.pop_front();
    }
    history.names.insert(stem);
    history.order.push_back(stem);
}

// Hands one image to the worker, waiting while its queue is full; false
// (with `dump_error` set) once the worker has failed.
bool queue_dump(HashTexturePack& pack, const std::string& stem, std::shared_ptr<Image> image) {
    Worker& w = pack.worker;
    std::unique_lock<std::mutex> lock(w.mutex);
    start_worker(w);
    const uint64_t bytes = image->bytes();
    // Waiting releases the mutex, which lets the worker take images off the queue. A worker error
    // also ends the wait, as room might then never appear.
    w.cond.wait(lock, [&] {
        return !w.worker_error.empty() ||
               (w.dump_queue.size() < kMaxQueuedDumps && w.pending_dump_bytes + bytes <= kMaxPendingDumpBytes);
    });
    if (!w.worker_error.empty()) {
        pack.dump_error = w.worker_error;
        return false;
    }
    // Remembered only once there is room and no error, so an image refused above can be tried
    // again later.
    remember(*pack.dump_history, stem);
    w.dump_queue.push_back(Dump{pack.dumps_dir / (stem + ".png"), std::move(image)});
    w.pending_dump_bytes += bytes;
    ++pack.dumps_queued;
    w.cond.notify_one();
    return true;
}

// Queues the dump one record asks for; false when it could not be queued.
bool dump_record(HashTexturePack& pack, const Source& source, const PaletteRecord& record) {
    const HashTexturePackConfig& cfg = pack.config;
    // A record that the settings rule out returns true like a written one; false would make
    // finalize_source keep the source's records and report a failure.
    if (record.mode == 2 && !cfg.DumpC16Textures) return true;
    const uint32_t t = texels_per_word(record.mode);
    Rect region{uint32_t(record.x), uint32_t(record.y), uint32_t(record.width), uint32_t(record.height)};
    if (source.kind == 1 && cfg.DumpFullTexturePages) region = Rect{0, 0, source.rect.width, source.rect.height};
    // Thresholds are in texels while the region's width is in words: 16 words in mode 0 are 64
    // texels wide.
    if (uint64_t{region.width} * t < cfg.DumpTextureWidthThreshold || region.height < cfg.DumpTextureHeightThreshold) {
        return true;
    }
    HashTextureKey key{};
    // A captured page is identified by the contents of the region alone, an upload by the hash of
    // the whole upload plus the offset below.
    key.texture_hash = source.kind == 1 ? snapshot_hash(source, region) : source.texture_hash;
    key.palette_hash = record.palette_hash;
    // Width and height describe the source in VRAM words, whereas the horizontal offset and region
    // width are converted to texels.
    key.width = uint16_t(source.rect.width);
    key.height = uint16_t(source.rect.height);
    key.offset_x = uint16_t(region.x * t);
    key.offset_y = uint16_t(region.y);
    key.region_width = uint16_t(region.width * t);
    key.region_height = uint16_t(region.height);
    key.texpage = source.kind == 1 ? 1 : 0;
    key.mode = record.mode;
    // With alpha forced to 255 both kinds of draw give the same pixels, so they share one name and
    // are dumped once.
    key.semi_transparent = cfg.DumpTextureForceAlphaChannel ? 0 : record.semi_transparent;
    key.palette_max = record.mode == 0 ? 15 : record.mode == 1 ? 255 : 0;
    if (cfg.ReducePaletteRange && palettised(record.mode)) reduce_palette_range(source, region, record, key);
    char name[192];
    if (!hash_texture_format_name(&key, name, sizeof name)) return true;
    const std::string stem = name;
    // Checked before the image is built, which spares decoding for records that a checkpoint has
    // already written and that have not changed since.
    if (pack.dump_history->names.count(stem) != 0) return true;
    std::shared_ptr<Image> image = build_image(pack, source, region, record, key.semi_transparent != 0);
    if (pack.dump_history->names.count(stem) != 0) return true;
    return queue_dump(pack, stem, std::move(image));
}

}  // namespace

bool finalize_source(HashTexturePack& pack, Source& source, bool checkpoint) {
    if (source.owner != &pack) return true;
    bool ok = true;
    // dump_record stands before `&& ok` so that the remaining records are still tried after one
    // fails. On failure the records and the `unwritten` mark stay, and a retry skips the names
    // already in the history.
    for (const PaletteRecord& record : source.records) ok = dump_record(pack, source, record) && ok;
    if (!ok) return false;
    source.unwritten = 0;
    // A checkpoint keeps the records so that later draws can widen them; a final pass gives them
    // back to the pack's budget.
    if (!checkpoint) {
        pack.palette_record_count -= std::min<uint64_t>(pack.palette_record_count, source.records.size());
        source.records.clear();
    }
    return true;
}

void retire_unused(HashTexturePack& pack) {
    std::unordered_set<const Source*> used;
    for (const Upload& u : pack.uploads) used.insert(u.source.get());
    for (const PageSource& p : pack.page_sources) used.insert(p.source.get());
    for (auto it = pack.sources.begin(); it != pack.sources.end();) {
        Source& source = **it;
        if (used.count(&source) != 0) {
            ++it;
            continue;
        }
        // Must come before the erase, since the images are built from the source's snapshot. A
        // source that fails stays in the list with its records.
        if (!finalize_source(pack, source, false)) {
            if (pack.dump_error.empty()) pack.dump_error = "texture dump could not be finalized";
            ++it;
            continue;
        }
        pack.snapshot_bytes -= std::min(pack.snapshot_bytes, source.bytes());
        it = pack.sources.erase(it);
    }
}

}  // namespace hash_texture

using namespace hash_texture;

namespace {

// Reuses the page captured earlier for the same position, mode and, for palettised modes, CLUT
// position; VRAM contents are not compared here. A new capture is listed in page_sources, which
// also keeps retire_unused from dropping it. Null when capture_source gives none.
std::shared_ptr<Source> page_source_for(HashTexturePack& pack, const HdTextureDrawQuery& q) {
    for (const PageSource& p : pack.page_sources) {
        if (p.mode != q.mode || p.source->rect.x != q.page_x || p.source->rect.y != q.page_y) continue;
        if (palettised(q.mode) && (p.clut_x != q.clut_x || p.clut_y != q.clut_y)) continue;
        return p.source;
    }
    const Rect page{q.page_x, q.page_y, page_words(q.mode), 256};
    std::shared_ptr<Source> source = capture_source(pack, page, q.vram, 1);
    if (source) pack.page_sources.push_back(PageSource{source, q.mode, q.clut_x, q.clut_y});
    return source;
}

// Finalizes every source, oldest first (at a checkpoint only those with
// unwritten records); false when any could not be written.
bool finalize_all(HashTexturePack& pack, bool checkpoint) {
    bool ok = true;
    for (size_t i = 0; i < pack.sources.size(); ++i) {
        const std::shared_ptr<Source> source = pack.sources[i];
        if (!checkpoint || source->unwritten) ok = finalize_source(pack, *source, checkpoint) && ok;
    }
    return ok;
}

// Runs `body`, turning an exception into -1 with its message.
template <typename Body>
int guarded(char* error, size_t error_size, const char* allocation_message, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so it has to be caught first for the caller's own
        // message to be used.
        copy_message(error, error_size, allocation_message);
    } catch (const std::exception& e) {
        copy_message(error, error_size, e.what());
    }
    return -1;
}

int record_draw(HashTexturePack& pack, const HdTextureDrawQuery& q, const Rect& r, bool semi_transparent) {
    if (pack.config.DumpTexturePages) {
        const std::shared_ptr<Source> source = page_source_for(pack, q);
        return source ? record_usage(pack, *source, r, q, semi_transparent) : 0;
    }
    int result = 0;
    // A draw can span several uploads, and each gets its own record clipped to its part. One
    // changed record is enough for a result of 1.
    for (size_t i = 0; i < pack.uploads.size(); ++i) {
        const Upload u = pack.uploads[i];
        if (!overlaps(u.rect, r)) continue;
        if (record_usage(pack, *u.source, intersect(u.rect, r), q, semi_transparent) == 1) result = 1;
    }
    return result;
}

}  // namespace

extern "C" int hash_texture_pack_dump_draw(HashTexturePack* pack, const HdTextureDrawQuery* query,
                                           int semi_transparent, char* error, size_t error_size) {
    if (!pack || !query) return -1;
    Rect r;
    if (!query_rect(query, r)) return 0;
    return guarded(error, error_size, "texture dump allocation failed", [&] {
        {
            // The lock is held only for this check: queue_dump takes the same mutex further down,
            // and std::mutex cannot be locked twice by one thread.
            std::lock_guard<std::mutex> lock(pack->worker.mutex);
            if (!pack->worker.worker_error.empty()) {
                copy_message(error, error_size, pack->worker.worker_error);
                return -1;
            }
        }
        // Done before the mode 2 exit below, so uploads count as sampled even when their dumps are
        // switched off.
        for (const Upload& u : pack->uploads) {
            if (overlaps(u.rect, r)) u.source->sampled = 1;
        }
        if (query->mode == 2 && !pack->config.DumpC16Textures) return 0;
        const int result = record_draw(*pack, *query, r, semi_transparent != 0);
        if (!pack->dump_error.empty()) {
            copy_message(error, error_size, pack->dump_error);
            return -1;
        }
        // The clock is read only on every 256th draw that gets this far, and checkpoints start at
        // least one second apart.
        if (++pack->draw_count % kCheckpointDraws == 0) {
            const auto now = pack->clock();
            if (now >= pack->next_checkpoint) {
                if (hash_texture_pack_checkpoint_dumps(pack, error, error_size) < 0) return -1;
                pack->next_checkpoint = now + std::chrono::seconds(1);
            }
        }
        return result;
    });
}

extern "C" int hash_texture_pack_checkpoint_dumps(HashTexturePack* pack, char* error, size_t error_size) {
    if (!pack) return -1;
    return guarded(error, error_size, "texture dump checkpoint allocation failed", [&] {
        if (finalize_all(*pack, true)) return 1;
        copy_message(error, error_size, pack->dump_error);
        return -1;
    });
}

extern "C" int hash_texture_pack_flush_dumps(HashTexturePack* pack, char* error, size_t error_size) {
    if (!pack) return -1;
    return guarded(error, error_size, "texture dump finalization allocation failed", [&] {
        const bool ok = finalize_all(*pack, false);
        Worker& w = pack->worker;
        std::unique_lock<std::mutex> lock(w.mutex);
        // An empty queue is not enough: `dump_active` covers the image the worker has in hand. The
        // wait also follows a failed finalize_all, so images queued before the failure are still
        // finished.
        w.cond.wait(lock, [&] { return w.dump_queue.empty() && !w.dump_active; });
        if (!w.worker_error.empty()) {
            copy_message(error, error_size, w.worker_error);
            return -1;
        }
        if (ok) return 1;
        copy_message(error, error_size, pack->dump_error);
        return -1;
    });
}
