// Texture dumps are not written yet: finalizing a source succeeds without
// writing, so sources that nothing refers to any more are simply released.
#include <algorithm>

#include "runtime/textures/hash_texture_internal.h"

namespace hash_texture {

// Keeps the pack's bookkeeping in order while no images are made: finalizing a source clears its
// `unwritten` mark and, outside a checkpoint, its records. retire_unused then drops the sources
// that no upload or page source holds and takes their records and bytes off the pack's totals,
// while a flush finalizes every source and sets the record total to zero. A source owned by
// another pack is left as it is by finalize_source.
bool finalize_source(HashTexturePack& pack, Source& source, bool checkpoint) {
    if (source.owner != &pack) return true;
    source.unwritten = 0;
    if (!checkpoint) source.records.clear();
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
        // Read before finalize_source, which clears the records; afterwards the size would be 0
        // and the pack's total would not go down.
        const size_t records = source.records.size();
        if (!finalize_source(pack, source, false)) {
            if (pack.dump_error.empty()) pack.dump_error = "texture dump could not be finalized";
            ++it;
            continue;
        }
        pack.palette_record_count -= std::min<uint64_t>(pack.palette_record_count, records);
        pack.snapshot_bytes -= std::min(pack.snapshot_bytes, source.bytes());
        it = pack.sources.erase(it);
    }
}

}  // namespace hash_texture

extern "C" int hash_texture_pack_flush_dumps(HashTexturePack* pack, char*, size_t) {
    if (!pack) return -1;
    for (const std::shared_ptr<hash_texture::Source>& source : pack->sources) {
        hash_texture::finalize_source(*pack, *source, false);
    }
    pack->palette_record_count = 0;
    return 1;
}
