/*
 * Keeps the table of native functions taken from overlay shards and decides when one may run in
 * place of guest code. load_one_dll_impl parses the manifest beside a library, checks the
 * library's exports against it, and registers one candidate per usable function with the CRC its
 * RAM ranges must have. Lookups go by exact entry through a hash index, or by containing range
 * through per-page links and a small cache. Before use, a candidate is validated: unchanged page
 * generations settle it cheaply, otherwise its ranges are hashed again. These paths share the
 * single s_loader state, which needs overlay_loader_registry_reset before the first registration.
 */
#include "runtime/execution/overlay/overlay_loader.h"

#include <strings.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/overlay/overlay_lazy.h"
#include "runtime/include/psx_codegen_abi.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/neighbours.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRamSpace = 0x00800000u;
constexpr uint32_t kPageShift = 12;
constexpr uint32_t kLastPage = 2047;
// Also the modulus of the open-addressed entry index, so it has to stay above the number of
// distinct entries for a probe to end on an empty slot.
constexpr uint32_t kIdxSlots = 65536;
constexpr uint32_t kRangeCacheSlots = 16384;
constexpr uint32_t kHashMul = 0x9E3779B1u;
// One bit per aligned word of the 8 MB space: 0x800000 / 4 / 32 gives 65536 words of 32 bits.
constexpr uint32_t kExactWords = kRamSpace / 4 / 32;
// "func_" is 5 characters and the entry is 8 hex digits, which makes 13.
constexpr size_t kFuncNameLen = 13;

// Branch and jump decoding for the delay-slot test.
constexpr uint32_t kOpSpecial = 0, kOpRegimm = 1;
constexpr uint32_t kFnJr = 8, kFnJalr = 9;
constexpr uint32_t kCopRsBranch = 8;

// Slot of a linear-probing table keyed by physical entry. first heads a chain of candidates linked
// through their next field, and -1 ends the chain.
struct IdxSlot {
    uint32_t entry;  // 0 = empty
    int32_t first;
};

// Node of a per-page list, kept in one vector and addressed by index, so growth of the vector does
// not break the links. A candidate has one node for each page that each of its ranges touches.
struct RangeLink {
    int32_t cand;
    int32_t next;
};

// Remembered result of overlay_find_by_range. It counts only while gen equals s_loader.range_gen,
// so a new registration makes the whole cache out of date without a sweep.
struct RangeCacheSlot {
    uint32_t key;
    uint32_t gen;
    int32_t cand;
};

// A completely registered shard, kept so that a second library with the same identity and
// functions can be recognised. funcs is a copy, because the parsed manifest is freed at the end of
// the load.
struct LoadedPair {
    uint64_t pair_id;
    std::vector<OverlayManFunc> funcs;
    uint8_t tier;
    int provenance;
};

// Candidates refer to each other by index and are not removed one by one, so an index stays good
// until overlay_loader_registry_forget_all. valid counts the candidates in the valid state, and
// each change of state has to keep it in step.
struct LoaderState {
    OverlayCandidate cand[kOverlayCandCap];
    int32_t ncand;
    IdxSlot idx[kIdxSlots];
    uint32_t exact_bitmap[kExactWords];
    int32_t page_head[kLastPage + 1];
    std::vector<RangeLink> links;
    bool range_overflow;
    RangeCacheSlot range_cache[kRangeCacheSlots];
    uint32_t range_gen;
    std::vector<std::string> loaded_paths;
    // Modules that registered code, by owner; never closed (see
    // accept_module). A plain array, so it outlives static destruction.
    OverlayModule* modules[kOverlayLoadedDllCap];
    OverlayFlushFn dll_flush[kOverlayLoadedDllCap];
    int32_t ndlls;
    std::vector<LoadedPair> pairs;
    int32_t valid;
    uint64_t invalidations, revalidations, rehashes, rehash_misses, stale_blocks, gen_fastpath;
    uint64_t selfmod_rejections, no_manifest, pair_aliases, cand_overflow;
    uint32_t last_crc;
    uint32_t selfmod_pc, selfmod_addr, selfmod_size;
    uint64_t load_total_us, load_max_us, load_last_us;
};

// No function here takes a lock around this state, so callers have to keep access to it to one
// thread at a time.
LoaderState s_loader;

uint32_t insn_at(uint32_t physical) {
    const uint8_t* ram = memory_get_ram_ptr();
    // The RAM mask folds mirrored addresses onto the installed RAM, and clearing the low two bits
    // keeps the four byte reads inside one aligned word. The bytes are joined in little-endian
    // order whatever the host uses.
    uint32_t o = physical & g_psx_ram_mask & ~3u;
    return static_cast<uint32_t>(ram[o]) | static_cast<uint32_t>(ram[o + 1]) << 8 |
           static_cast<uint32_t>(ram[o + 2]) << 16 | static_cast<uint32_t>(ram[o + 3]) << 24;
}

// Opcodes 16 to 19 are the coprocessor groups, and rs equal to 8 selects their branch-on-condition
// form.
bool is_cop_branch(uint32_t op, uint32_t rs) {
    return op >= 16 && op <= 19 && rs == kCopRsBranch;
}

// Words that end a block: what the interpreter takes as branches or jumps.
bool is_branch(uint32_t w) {
    uint32_t op = w >> 26, rs = (w >> 21) & 31;
    if (op == kOpSpecial) return (w & 63) == kFnJr || (w & 63) == kFnJalr;
    if (op == kOpRegimm) return true;
    // Opcodes 2 to 7 are J, JAL, BEQ, BNE, BLEZ and BGTZ.
    if (op >= 2 && op <= 7) return true;
    return is_cop_branch(op, rs) || (op >= 20 && op <= 23);
}

// A branch-like word the generator never compiles: the whole range set fails.
bool is_refused_branch(uint32_t w) {
    uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    // The four accepted rt values are BLTZ, BGEZ, BLTZAL and BGEZAL. Other values still count as
    // branches in is_branch, so such a word makes the whole set fail here.
    if (op == kOpRegimm) return !(rt == 0 || rt == 1 || rt == 16 || rt == 17);
    return is_cop_branch(op, rs) || (op >= 20 && op <= 23);
}

bool in_ranges(uint32_t physical, const uint32_t* starts, const uint32_t* lengths, int count) {
    for (int i = 0; i < count; ++i) {
        uint32_t s = starts[i] & kPhysMask;
        // Ranges are half open. Comparing the difference with the length avoids forming s +
        // length, which could wrap in 32 bits.
        if (physical >= s && physical - s < lengths[i]) return true;
    }
    return false;
}

// The sum is taken in 64 bits, so a huge length cannot wrap round and appear to fit. A range that
// ends exactly at 0x800000 is accepted.
bool range_in_ram(uint32_t start, uint32_t length) {
    uint32_t s = start & kPhysMask;
    return s < kRamSpace && static_cast<uint64_t>(s) + length <= kRamSpace;
}

uint64_t now_us() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void bump_range_gen() {
    // Generation 0 is skipped on wrap because cleared cache slots carry gen 0 and must not look
    // current.
    if (++s_loader.range_gen == 0) s_loader.range_gen = 1;
}

void set_exact_bit(uint32_t physical) {
    if ((physical & 3) || physical >= kRamSpace) return;
    // For 0x00010008 the word is 0x10008 >> 7 = 512 and the bit is (0x10008 >> 2) & 31 = 2.
    // overlay_loader_is_candidate uses the same split, so both must change together.
    s_loader.exact_bitmap[physical >> 7] |= 1u << ((physical >> 2) & 31);
}

uint32_t idx_hash(uint32_t entry) {
    // The modulus is a power of two, so only the low 16 bits of the entry matter: 0x10000 and
    // 0x20000 both hash to slot 0 and are told apart by probing.
    return (entry * kHashMul) % kIdxSlots;
}

// Returns the slot for an entry, or null when it is absent and create is false, or when a full
// table has no place for it. The search may stop at the first empty slot because single entries
// are never deleted.
IdxSlot* idx_slot(uint32_t entry, bool create) {
    uint32_t h = idx_hash(entry);
    for (uint32_t probe = 0; probe < kIdxSlots; ++probe) {
        IdxSlot& s = s_loader.idx[(h + probe) % kIdxSlots];
        if (s.entry == entry) return &s;
        if (s.entry == 0) {
            if (!create) return nullptr;
            s.entry = entry;
            s.first = -1;
            return &s;
        }
    }
    return nullptr;
}

// Among equal tiers the newest candidate comes first.
void chain_insert(int32_t ci) {
    OverlayCandidate& c = s_loader.cand[ci];
    IdxSlot* slot = idx_slot(c.entry, true);
    if (!slot) return;
    // link points at the index to be rewritten, either the slot's head or a candidate's next, so
    // insertion at the front and in the middle is the same step. The walk passes higher tiers
    // only, which keeps the chain sorted by falling tier.
    int32_t* link = &slot->first;
    while (*link >= 0 && s_loader.cand[*link].tier > c.tier) link = &s_loader.cand[*link].next;
    c.next = *link;
    *link = ci;
}

// Adds the candidate to the list of each page its ranges touch. A range at 0x1FF0 of length 0x20
// covers pages 1 and 2 and gets two links, so a lookup needs to read only the list of its own
// page.
void link_ranges(int32_t ci) {
    const OverlayCandidate& c = s_loader.cand[ci];
    for (int r = 0; r < c.range_count; ++r) {
        uint32_t first = std::min(c.start[r] >> kPageShift, kLastPage);
        uint32_t last = std::min((c.start[r] + c.length[r] - 1) >> kPageShift, kLastPage);
        for (uint32_t page = first; page <= last; ++page) {
            if (s_loader.links.size() >= kOverlayRangeLinkCap) {
                // From here on the lists are incomplete, so lookups by range must scan the whole
                // candidate table instead. Only a registry reset clears the flag.
                s_loader.range_overflow = true;
                return;
            }
            s_loader.links.push_back({ci, s_loader.page_head[page]});
            s_loader.page_head[page] = static_cast<int32_t>(s_loader.links.size() - 1);
        }
    }
}

uint32_t cand_gen_sum(const OverlayCandidate& c) {
    return overlay_ranges_gen_sum(c.start, c.length, c.range_count);
}

// Hashes the candidate's ranges again and decides its state.
bool rehash(OverlayCandidate& c) {
    ++s_loader.rehashes;
    // The new sum is stored even when the hash fails. That lets a stale candidate be turned away
    // without hashing until one of its pages is written again.
    c.gen_sum = cand_gen_sum(c);
    int inside = 0;
    uint32_t crc = overlay_ranges_crc(c.start, c.length, c.range_count, &inside);
    // An out-of-range set also yields 0, so last_crc alone does not tell the two cases apart.
    s_loader.last_crc = inside ? crc : 0;
    // A matching CRC is not enough: the delay slot of each branch must lie in the hashed ranges
    // too, or it could change without the CRC noticing.
    return inside && crc == c.crc && ranges_delay_slots_hashed(c.start, c.length, c.range_count);
}

bool tier_from_path(const char* path, uint8_t* tier) {
    std::string p(path);
    size_t pos = 0;
    *tier = 0;
    while (pos <= p.size()) {
        size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        std::string part = p.substr(pos, end - pos);
        // A gcc component replaces an earlier tcc one, while tcc counts only when no tier is set
        // yet. The order of the two folders in the path therefore does not matter.
        if (strcasecmp(part.c_str(), "gcc") == 0) *tier = PSX_CODEGEN_TIER_GCC;
        if (*tier == 0 && strcasecmp(part.c_str(), "tcc") == 0) *tier = PSX_CODEGEN_TIER_TCC;
        pos = end + 1;
    }
    // For an indexed path the cache index has the last word over what the folder names suggest.
    int ci = overlay_cache_find(path);
    if (ci >= 0) *tier = overlay_cache_entry(ci)->tier;
    return true;
}

std::string manifest_path_of(const char* path) {
    std::string p(path);
    const char* lib = PSX_CODEGEN_LIBRARY_SUFFIX;
    size_t n = std::strlen(lib);
    // The library suffix is cut before ".ranges" is added, so "x/abc" plus the suffix becomes
    // "x/abc.ranges". A path without the suffix just gets ".ranges" appended.
    if (p.size() >= n && p.compare(p.size() - n, n, lib) == 0) p.resize(p.size() - n);
    return p + ".ranges";
}

// What is wrong with a manifest the parser refused, for the line that says
// the shard is built again.
std::string manifest_fault(const std::string& man) {
    struct stat st {};
    if (::stat(man.c_str(), &st) != 0)
        return errno == ENOENT ? "it has no manifest"
                               : std::string("its manifest cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "its manifest is not a regular file";
    if (st.st_size == 0) return "its manifest is empty";
    return "its manifest is malformed or names no function";
}

// Compares by position, so the same functions in another order do not match. Range starts are
// compared as physical addresses, but entries keep their segment bits.
bool same_funcs(const std::vector<OverlayManFunc>& a, const OverlayManFunc* b, int n) {
    if (static_cast<int>(a.size()) != n) return false;
    for (int i = 0; i < n; ++i) {
        const OverlayManFunc &x = a[static_cast<size_t>(i)], &y = b[i];
        if (x.entry != y.entry || x.crc != y.crc || x.valid != y.valid || x.count != y.count) return false;
        for (uint32_t r = 0; r < x.count; ++r) {
            if ((x.start[r] & kPhysMask) != (y.start[r] & kPhysMask) || x.length[r] != y.length[r])
                return false;
        }
    }
    return true;
}

bool find_pair(uint64_t id, uint8_t tier, int provenance, const OverlayManFunc* funcs, int n) {
    for (const LoadedPair& p : s_loader.pairs) {
        if (p.pair_id == id && p.tier == tier && p.provenance == provenance && same_funcs(p.funcs, funcs, n))
            return true;
    }
    return false;
}

// The shortfall rule for an indexed shard; true when it must be refused.
bool shortfall_refuses(const char* path, int manifest_count) {
    int ci = overlay_cache_find(path);
    if (ci < 0) return false;
    OverlayCacheEntry* e = overlay_cache_entry(ci);
    // With room in the table the shard's own manifest count is put to the shortfall rule. Once the
    // table is full, an already suppressed entry is refused at once and the others are judged by
    // their indexed size.
    if (s_loader.ncand < kOverlayCandCap) return cache_entry_suppress_for_shortfall(ci, manifest_count) != 0;
    if (e->suppressed) return true;
    // The first positive count wins, with 1 as the floor: indexed 0 and manifest 12 gives 12, and
    // 0 for both gives 1.
    int need = e->indexed_funcs > 0 ? e->indexed_funcs : (e->manifest_funcs > 0 ? e->manifest_funcs : 1);
    return cache_entry_suppress_for_shortfall(ci, need) != 0;
}

const OverlayManFunc* find_func(const OverlayManFunc* funcs, int n, uint32_t entry) {
    for (int i = 0; i < n; ++i)
        if (funcs[i].entry == entry) return &funcs[i];
    return nullptr;
}

// Carries one load through its steps. The job owns module until accept_module stores it in
// s_loader.modules or refuse closes it. funcs is freed by load_one_dll_impl.
struct LoadJob {
    const char* path;
    OverlayModule* module;
    OverlayManFunc* funcs;
    int nfuncs;
    uint64_t pair_id;
    int has_pair;
    int provenance;
    uint8_t tier;
};

// Closes the module and yields the 0 that callers return for a refused shard. Clearing the pointer
// keeps a closed handle from being used again.
int refuse(LoadJob& job) {
    overlay_module_close(job.module);
    job.module = nullptr;
    return 0;
}

// Exports in the order the loader tests them; 0 when the shard is refused.
int check_exports(LoadJob& job) {
    auto abi = reinterpret_cast<uint32_t (*)(void)>(overlay_module_symbol(job.module, "overlay_abi"));
    // A library without the export gets tag 0 and is treated as a mismatch. This test comes first
    // so that no other export is called under a different ABI.
    uint32_t tag = abi ? abi() : 0;
    if (tag != PSX_OVERLAY_ABI_TAG) {
        loader_log(
            "ABI/flavor mismatch: dll=0x%X runtime=0x%X \xE2\x80\x94 rejecting without pathname deletion: %s",
            tag, PSX_OVERLAY_ABI_TAG, job.path);
        overlay_cache_count_abi_rejection();
        overlay_cache_note_stale(overlay_loader_last_msg());
        return refuse(job);
    }
    auto pair = reinterpret_cast<uint64_t (*)(void)>(overlay_module_symbol(job.module, "overlay_pair_id"));
    // Library and manifest must both carry a pair id and agree on it, or both lack one. An id on
    // one side only means they do not belong together.
    if ((!pair && job.has_pair) || (pair && (!job.has_pair || pair() != job.pair_id))) {
        loader_log(
            "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)",
            job.path);
        return refuse(job);
    }
    if (!overlay_module_symbol(job.module, "overlay_init")) {
        loader_log("no overlay_init in %s", job.path);
        return refuse(job);
    }
    // Each manifest function must be exported before any is registered, so a shard with one
    // missing function adds nothing to the table.
    for (int i = 0; i < job.nfuncs; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "func_%08X", job.funcs[i].entry);
        if (!overlay_module_symbol(job.module, name)) {
            loader_log("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", job.path, name);
            return refuse(job);
        }
    }
    if (!overlay_module_symbol(job.module, "overlay_flush_cycles")) {
        loader_log("no ABI-v11 cycle flush export in %s", job.path);
        return refuse(job);
    }
    return 1;
}

void register_candidate(const LoadJob& job, const OverlayManFunc& f, OverlayGuestFn fn, int32_t owner) {
    // The slot is taken at once, because chain_insert and link_ranges find the candidate by its
    // index.
    int32_t ci = s_loader.ncand++;
    OverlayCandidate& c = s_loader.cand[ci];
    std::memset(&c, 0, sizeof c);
    c.entry = f.entry & kPhysMask;
    // The top three bits are kept apart from the physical entry: 0x80010000 gives entry 0x00010000
    // and segment 0x80000000. Exact lookup uses the physical part, while range lookup compares the
    // segment as well.
    c.segment = f.entry & 0xE0000000u;
    c.function = fn;
    c.range_count = static_cast<int32_t>(f.count);
    for (uint32_t r = 0; r < f.count; ++r) {
        c.start[r] = f.start[r] & kPhysMask;
        c.length[r] = f.length[r];
        // Watching starts before the generation sum is taken below, so the stored sum describes
        // ranges that are already watched.
        if (range_in_ram(c.start[r], c.length[r])) overlay_watch_set_range(c.start[r], c.length[r]);
    }
    c.crc = f.crc;
    c.owner = owner;
    c.tier = job.tier;
    c.next = -1;
    c.gen_sum = cand_gen_sum(c);
    int inside = 0;
    uint32_t crc = overlay_ranges_crc(c.start, c.length, c.range_count, &inside);
    s_loader.last_crc = inside ? crc : 0;
    bool ok = inside && crc == c.crc && ranges_delay_slots_hashed(c.start, c.length, c.range_count);
    // A mismatch does not discard the candidate. It waits as stale and can become valid when the
    // expected bytes are later written to RAM.
    c.state = ok ? kOverlayCandValid : kOverlayCandStale;
    chain_insert(ci);
    set_exact_bit(c.entry);
    link_ranges(ci);
    // Drops cached range results, since the new candidate may outrank the one a slot remembers.
    bump_range_gen();
    if (ok) ++s_loader.valid;
}

struct Registered {
    int count;
    uint64_t dropped;
};

// Walks the library's export table and registers the functions that also have a manifest entry
// with ranges. Exports missing from the manifest are only counted, because without ranges and a
// CRC they could never be validated.
Registered register_exports(LoadJob& job, int32_t owner) {
    Registered out{0, 0};
    int n = overlay_module_func_count(job.module);
    for (int i = 0; i < n; ++i) {
        const char* name = overlay_module_func_name(job.module, i);
        if (std::strlen(name) != kFuncNameLen || std::strncmp(name, "func_", 5) != 0) continue;
        uint32_t entry = static_cast<uint32_t>(std::strtoul(name + 5, nullptr, 16));
        if (entry == 0) continue;
        const OverlayManFunc* f = find_func(job.funcs, job.nfuncs, entry);
        if (!f) {
            ++s_loader.no_manifest;
            continue;
        }
        if (f->count == 0) continue;
        // Counted as dropped rather than skipped silently, so accept_module can report the loss
        // and does not remember the shard as complete.
        if (overlay_loader_tier_held() || s_loader.ncand >= kOverlayCandCap) {
            ++out.dropped;
            continue;
        }
        if (!man_structurally_valid(f)) continue;
        auto fn = reinterpret_cast<OverlayGuestFn>(overlay_module_symbol(job.module, name));
        register_candidate(job, *f, fn, owner);
        ++out.count;
    }
    return out;
}

void remember_pair(const LoadJob& job) {
    // A full table only means that a later duplicate is not recognised and goes through a normal
    // load.
    if (s_loader.pairs.size() >= kOverlayPairCap) return;
    LoadedPair p;
    p.pair_id = job.pair_id;
    p.funcs.assign(job.funcs, job.funcs + job.nfuncs);
    p.tier = job.tier;
    p.provenance = job.provenance;
    s_loader.pairs.push_back(std::move(p));
}

// Steps after the manifest and exports passed: register and account.
int accept_module(LoadJob& job, bool alias) {
    // The duplicate's code is not needed, as its twin's candidates already serve the same
    // functions. The -1 tells the caller that nothing was registered but that the path is dealt
    // with.
    if (alias) {
        ++s_loader.pair_aliases;
        loader_log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", job.path);
        refuse(job);
        return -1;
    }
    if (s_loader.ndlls >= kOverlayLoadedDllCap) {
        loader_log("overlay DLL owner table full for %s", job.path);
        return refuse(job);
    }
    // Room is checked for the complete manifest before overlay_init runs, so a shard is refused
    // whole instead of being registered in part. With 10 free slots, a shard of 12 functions adds
    // 12 to the overflow count.
    if (kOverlayCandCap - s_loader.ncand < job.nfuncs) {
        s_loader.cand_overflow += static_cast<uint64_t>(job.nfuncs);
        loader_log(
            "*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native "
            "coverage is falling back to the interpreter",
            kOverlayCandCap, job.path, job.nfuncs);
        return refuse(job);
    }
    if (overlay_module_func_count(job.module) < 0) {
        loader_log("no export dir in %s", job.path);
        return refuse(job);
    }
    auto init = reinterpret_cast<void (*)(void* const*)>(overlay_module_symbol(job.module, "overlay_init"));
    // The callbacks are handed over before any function is registered, so no candidate can be
    // reached in a shard that has not been initialised.
    init(overlay_loader_callbacks());
    // The next free owner number is used but not yet taken. ndlls grows in load_one_dll_impl only
    // when functions were registered, so a shard with none leaves the number for the next load.
    int32_t owner = s_loader.ndlls;
    s_loader.dll_flush[owner] =
        reinterpret_cast<OverlayFlushFn>(overlay_module_symbol(job.module, "overlay_flush_cycles"));
    Registered reg = register_exports(job, owner);
    s_loader.cand_overflow += reg.dropped;
    // Only a bundle registered in full may stand in for later duplicates. With one function
    // missing, an alias would lose that function for good.
    if (job.has_pair && job.provenance != -1 && reg.count == job.nfuncs) remember_pair(job);
    if (reg.dropped > 0) {
        loader_log(
            "*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is "
            "falling back "
            "to the interpreter. Raise CAND_CAP.",
            kOverlayCandCap, job.path, reg.count, static_cast<unsigned long long>(reg.dropped));
    } else {
        loader_log("loaded %s -> %d candidates (%u no-manifest)", job.path, reg.count,
                   static_cast<unsigned>(s_loader.no_manifest));
    }
    if (reg.count == 0) {
        s_loader.dll_flush[owner] = nullptr;
        refuse(job);
    }
    // A shard that registered code stays mapped for the process: its
    // functions are reachable from the candidate table forever.
    if (reg.count > 0) s_loader.modules[owner] = job.module;
    return reg.count;
}

}  // namespace

extern "C" {

// Returns the number of functions registered, 0 for a refusal, or -1 for a recognised duplicate. A
// module passed in is taken over: it is closed on refusal and otherwise kept. Without one, the
// library is opened only after the manifest has passed.
int load_one_dll_impl(const char* path, OverlayModule* module) {
    LoadJob job{path, module, nullptr, 0, 0, 0, 0, 0};
    if (!path) return refuse(job);
    if (overlay_loader_tier_held()) {
        overlay_loader_witness_admission(1);
        return refuse(job);
    }
    // Duplicates occupy a place in loaded_paths too, so this limit can be reached before the owner
    // table is full.
    if (s_loader.loaded_paths.size() >= kOverlayLoadedDllCap) {
        loader_log(
            "*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
            "MAX_LOADED_DLLS.",
            kOverlayLoadedDllCap, path);
        return refuse(job);
    }
    tier_from_path(path, &job.tier);
    uint64_t t0 = now_us();
    std::string man = manifest_path_of(path);
    uint32_t man_segment = 0;
    job.funcs =
        parse_manifest(man.c_str(), &job.nfuncs, &job.pair_id, &job.has_pair, &job.provenance, &man_segment);
    int result = 0;
    do {
        // The publisher puts the manifest in place before the library, so a
        // library beside a missing or unreadable manifest is damage: moved
        // aside, it is built again.
        if (!job.funcs || job.nfuncs == 0) {
            overlay_cache_move_aside(path, manifest_fault(man).c_str());
            refuse(job);
            break;
        }
        uint32_t dir_segment = overlay_cache_path_segment(path);
        // The folder and the manifest name the segment independently. A disagreement means the
        // shard is filed in the wrong place, so it is moved aside before its library is opened.
        if (man_segment != dir_segment) {
            char why[96];
            std::snprintf(why, sizeof why, "its manifest names segment 0x%08X, not its folder's 0x%08X",
                          man_segment, dir_segment);
            overlay_cache_move_aside(path, why);
            refuse(job);
            break;
        }
        // Tested before the shortfall rule because a duplicate takes no candidate slots. The
        // library is still opened and its exports checked before it counts as an alias.
        bool alias = job.has_pair && job.provenance != -1 &&
                     find_pair(job.pair_id, job.tier, job.provenance, job.funcs, job.nfuncs);
        if (!alias && shortfall_refuses(path, job.nfuncs)) {
            refuse(job);
            break;
        }
        if (!job.module) job.module = overlay_module_open(path);
        if (!job.module) break;
        if (!check_exports(job)) break;
        result = accept_module(job, alias);
    } while (false);
    // Reached from each break above. Candidates and remembered pairs hold their own copies of the
    // ranges, so nothing still points into this array.
    overlay_manifest_free(job.funcs);
    // Includes loads refused after the manifest was parsed, but not the early returns above, which
    // come before the clock starts.
    uint64_t took = now_us() - t0;
    s_loader.load_last_us = took;
    s_loader.load_max_us = std::max(s_loader.load_max_us, took);
    s_loader.load_total_us += took;
    // Covers duplicates as well, so their path is remembered and overlay_loader_path_loaded
    // reports it. A refused path is not recorded and may be tried again.
    if (result != 0) {
        overlay_lazy_bump_loader_gen();
        s_loader.loaded_paths.emplace_back(path);
        if (result > 0) ++s_loader.ndlls;
    }
    return result;
}

int overlay_loader_candidate_count(void) {
    return s_loader.ncand;
}

OverlayCandidate* overlay_loader_candidate(int index) {
    return index >= 0 && index < s_loader.ncand ? &s_loader.cand[index] : nullptr;
}

int overlay_loader_exact_first(uint32_t physical) {
    // 0 marks an empty index slot, so it cannot be looked up as an entry.
    if (physical == 0) return -1;
    IdxSlot* s = idx_slot(physical, false);
    return s ? s->first : -1;
}

// Returns 1 when the candidate's code may run against the present RAM. A rejected candidate stays
// rejected, while a stale one can recover once its pages have been written and its hash matches
// again.
int overlay_loader_candidate_validate(int index) {
    OverlayCandidate* c = overlay_loader_candidate(index);
    if (!c || c->state == kOverlayCandRejected) return 0;
    uint32_t sum = cand_gen_sum(*c);
    // An equal sum means no watched page changed since the last hash, so the earlier verdict still
    // holds in both directions.
    if (sum == c->gen_sum) {
        if (c->state == kOverlayCandStale) return 0;
        ++s_loader.gen_fastpath;
        return 1;
    }
    int was = c->state;
    if (rehash(*c)) {
        c->state = kOverlayCandValid;
        // A valid candidate whose page was written without changing its own bytes also gets here.
        // It costs one hash and stays valid, with no change to the counts.
        if (was == kOverlayCandStale) {
            ++s_loader.revalidations;
            ++s_loader.valid;
        }
        return 1;
    }
    ++s_loader.rehash_misses;
    c->state = kOverlayCandStale;
    // Only the step from valid to stale is reported as a take-out. Further failed hashes of a
    // stale candidate do not add to the page's count.
    if (was == kOverlayCandValid) {
        ++s_loader.invalidations;
        overlay_lazy_note_takeout(c->start, c->length, c->range_count);
        if (s_loader.valid > 0) --s_loader.valid;
    }
    ++s_loader.stale_blocks;
    return 0;
}

OverlayFlushFn overlay_loader_dll_flush(int owner) {
    return owner >= 0 && owner < s_loader.ndlls ? s_loader.dll_flush[owner] : nullptr;
}

int overlay_loader_dll_count(void) {
    return s_loader.ndlls;
}
int overlay_loader_loaded_path_count(void) {
    return static_cast<int>(s_loader.loaded_paths.size());
}

int overlay_loader_path_loaded(const char* path) {
    if (!path) return 0;
    for (const std::string& p : s_loader.loaded_paths)
        if (p == path) return 1;
    return 0;
}

// Tests run from cheap to costly, because the validation at the end may hash the ranges.
int range_candidate_matches(int index, uint32_t segment, uint32_t physical) {
    OverlayCandidate* c = overlay_loader_candidate(index);
    if (!c || c->state == kOverlayCandRejected || c->segment != segment || c->range_count <= 0) return 0;
    if (!in_ranges(physical, c->start, c->length, c->range_count)) return 0;
    uint32_t lowest = *std::min_element(c->start, c->start + c->range_count);
    // Only a candidate that starts at its own lowest address can be found by range. One whose
    // entry lies above some of its code is reachable by exact entry alone.
    if (lowest != c->entry) return 0;
    if (overlay_lazy_page_backed_off(physical) || overlay_lazy_page_at_load_limit(physical)) return 0;
    return overlay_loader_candidate_validate(index);
}

int overlay_find_by_range(uint32_t segment, uint32_t physical) {
    // The limit also keeps the page index below in bounds: 0x7FFFFF >> 12 is 2047, the last page.
    if (!overlay_loader_is_active() || physical > 0x7FFFFFu) return -1;
    uint32_t key = segment | physical;
    RangeCacheSlot& slot = s_loader.range_cache[(key * kHashMul) % kRangeCacheSlots];
    // A remembered candidate is validated again on each hit, since writes to RAM do not change
    // range_gen. A remembered -1 is not trusted, because a stale candidate can turn valid without
    // any new registration.
    if (slot.key == key && slot.gen == s_loader.range_gen && slot.cand >= 0 &&
        range_candidate_matches(slot.cand, segment, physical))
        return slot.cand;
    int32_t best = -1;
    auto consider = [&](int32_t ci) {
        if (!range_candidate_matches(ci, segment, physical)) return;
        // The higher tier wins, and within a tier the higher index, which is the later
        // registration. A candidate linked twice on a page is simply considered twice.
        if (best < 0 || s_loader.cand[ci].tier > s_loader.cand[best].tier ||
            (s_loader.cand[ci].tier == s_loader.cand[best].tier && ci > best))
            best = ci;
    };
    if (s_loader.range_overflow) {
        for (int32_t ci = 0; ci < s_loader.ncand; ++ci) consider(ci);
    } else {
        for (int32_t l = s_loader.page_head[physical >> kPageShift]; l >= 0; l = s_loader.links[l].next)
            consider(s_loader.links[l].cand);
    }
    slot = {key, s_loader.range_gen, best};
    return best;
}

// Returns 1 when the ranges are aligned, inside RAM, and hold the delay slot of each branch in
// them. With a range at 0x10000 of length 8 and a jump at 0x10004, the slot at 0x10008 is outside
// and the set fails; length 12 would include it.
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lengths, int count) {
    if (!starts || !lengths || count < 1 || count > kOverlayManMaxRanges) return 0;
    for (int i = 0; i < count; ++i) {
        uint32_t s = starts[i] & kPhysMask;
        // The whole list is checked before any instruction is read, so the walk below can add
        // lengths without overflow and stays in RAM.
        if (lengths[i] < 4 || (s & 3) || (lengths[i] & 3) || s >= kRamSpace || !range_in_ram(s, lengths[i]))
            return 0;
    }
    for (int i = 0; i < count; ++i) {
        uint32_t s = starts[i] & kPhysMask;
        for (uint32_t a = s; a < s + lengths[i]; a += 4) {
            uint32_t w = insn_at(a);
            if (is_refused_branch(w)) return 0;
            if (!is_branch(w)) continue;
            uint32_t slot = a + 4;
            // The slot may lie in another range of the set, so split code is accepted as long as
            // the following word is covered somewhere.
            if (slot >= kRamSpace || !in_ranges(slot, starts, lengths, count)) return 0;
            uint32_t d = insn_at(slot);
            // A branch in a delay slot is refused as well.
            if (is_branch(d) || is_refused_branch(d)) return 0;
        }
    }
    return 1;
}

// Called for a guest store while native units are running. An active unit whose ranges overlap the
// write is rejected for good, because its compiled code no longer matches what it has just
// changed.
void overlay_loader_active_write_check(uint32_t address, uint32_t size) {
    int depth = overlay_loader_active_unit_count();
    uint32_t lo = address & kPhysMask;
    // The end is exclusive and 64 bits wide. A range at 0x10000 of length 0x100 is hit by 4 bytes
    // at 0x100FE, but not by a write starting at 0x10100.
    uint64_t hi = static_cast<uint64_t>(lo) + size;
    for (int d = 0; d < depth; ++d) {
        OverlayCandidate* c = overlay_loader_candidate(overlay_loader_active_unit_at(d));
        if (!c || c->state == kOverlayCandRejected) continue;
        bool hit = false;
        for (int r = 0; r < c->range_count && !hit; ++r)
            hit = lo < static_cast<uint64_t>(c->start[r]) + c->length[r] && c->start[r] < hi;
        if (!hit) continue;
        // Only a valid candidate is in the count, so a stale one is rejected without lowering it.
        // If the same unit is active twice, the second pass finds it rejected and skips it.
        if (c->state == kOverlayCandValid && s_loader.valid > 0) --s_loader.valid;
        c->state = kOverlayCandRejected;
        ++s_loader.selfmod_rejections;
        s_loader.selfmod_pc = g_debug_last_store_pc;
        s_loader.selfmod_addr = address;
        s_loader.selfmod_size = size;
        loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c->entry, address);
    }
}

// A quick filter only. Bits stay set when a candidate goes stale or is rejected, and
// overlay_loader_mark_exact_entry can set them for entries with no candidate, so 1 means that a
// full lookup is worthwhile.
int overlay_loader_is_candidate(uint32_t pc) {
    if (!overlay_loader_is_active() || (pc & 3)) return 0;
    uint32_t p = pc & kPhysMask;
    if (p >= kRamSpace) return 0;
    return (s_loader.exact_bitmap[p >> 7] >> ((p >> 2) & 31)) & 1;
}

// Gives the CRC recorded for a candidate covering pc, not a hash of present RAM, and accepts stale
// candidates too. *out is what separates a recorded CRC of 0 from finding nothing.
int psx_overlay_resident_crc_at(uint32_t pc, uint32_t* out) {
    if (out) *out = 0;
    const uint32_t physical = pc & kPhysMask;
    if (!overlay_loader_is_active() || physical >= kRamSpace) return 0;
    auto holds = [&](int32_t ci) {
        const OverlayCandidate& c = s_loader.cand[ci];
        return c.state != kOverlayCandRejected && in_ranges(physical, c.start, c.length, c.range_count);
    };
    int32_t found = -1;
    if (s_loader.range_overflow) {
        for (int32_t ci = 0; ci < s_loader.ncand && found < 0; ++ci)
            if (holds(ci)) found = ci;
    } else {
        for (int32_t l = s_loader.page_head[physical >> kPageShift]; l >= 0 && found < 0;
             l = s_loader.links[l].next)
            if (holds(s_loader.links[l].cand)) found = s_loader.links[l].cand;
    }
    if (found < 0) return 0;
    if (out) *out = 1;
    return static_cast<int>(s_loader.cand[found].crc);
}

void overlay_loader_mark_exact_entry(uint32_t physical) {
    set_exact_bit(physical);
}

void overlay_loader_clear_exact_bitmap(void) {
    std::memset(s_loader.exact_bitmap, 0, sizeof s_loader.exact_bitmap);
}

// Restores the bits of registered candidates after the bitmap has been cleared. Bits set through
// overlay_loader_mark_exact_entry have to be set again by their own source.
void overlay_loader_mark_registered_entries(void) {
    for (int32_t i = 0; i < s_loader.ncand; ++i) set_exact_bit(s_loader.cand[i].entry);
}

void overlay_loader_registry_reset(void) {
    // The empty mark is -1 because 0 is the index of the first link. Zero-filled heads would send
    // a lookup to a link that may not exist.
    for (int32_t& h : s_loader.page_head) h = -1;
    s_loader.links.clear();
    s_loader.range_overflow = false;
    // The generation starts again at 1 below, so old slots must be wiped here or they could match
    // it by number.
    for (RangeCacheSlot& s : s_loader.range_cache) s = {0, 0, -1};
    s_loader.range_gen = 1;
}

void overlay_loader_registry_forget_all(void) {
    s_loader.ncand = 0;
    // All zero bytes is the empty state of an index slot, and its first field is set when the slot
    // is taken.
    std::memset(s_loader.idx, 0, sizeof s_loader.idx);
    overlay_loader_clear_exact_bitmap();
    overlay_loader_registry_reset();
    s_loader.loaded_paths.clear();
    // This also retires the flush table, since overlay_loader_dll_flush refuses owners from ndlls
    // upward. No module is closed here.
    s_loader.ndlls = 0;
    s_loader.pairs.clear();
    s_loader.valid = 0;
    s_loader.invalidations = s_loader.revalidations = s_loader.rehashes = s_loader.rehash_misses = 0;
    s_loader.stale_blocks = s_loader.gen_fastpath = s_loader.selfmod_rejections = 0;
    s_loader.no_manifest = s_loader.pair_aliases = s_loader.cand_overflow = 0;
    s_loader.last_crc = 0;
}

// Chains one CRC through the ranges in the given order, so that order is part of the result. If a
// range leaves RAM, the result is 0 and *inside stays 0, which tells it apart from a genuine CRC
// of 0.
uint32_t overlay_ranges_crc(const uint32_t* starts, const uint32_t* lengths, int count, int* inside) {
    const uint8_t* ram = memory_get_ram_ptr();
    uLong crc = crc32(0L, Z_NULL, 0);
    if (inside) *inside = 0;
    for (int i = 0; i < count; ++i) {
        if (!range_in_ram(starts[i], lengths[i])) return 0;
        uint32_t o = starts[i] & g_psx_ram_mask;
        if (static_cast<uint64_t>(o) + lengths[i] <= static_cast<uint64_t>(g_psx_ram_mask) + 1) {
            crc = crc32(crc, ram + o, lengths[i]);
            continue;
        }
        // The range runs over the end of installed RAM and continues at its mirror. With a mask of
        // 0x1FFFFF, 0x20 bytes at 0x1FFFF0 take their last 16 bytes from offset 0.
        for (uint32_t k = 0; k < lengths[i]; ++k) {
            uint8_t b = ram[(starts[i] + k) & g_psx_ram_mask];
            crc = crc32(crc, &b, 1);
        }
    }
    if (inside) *inside = 1;
    return static_cast<uint32_t>(crc);
}

// The sum is meant only for comparison with an earlier sum over the same ranges. Ranges sharing a
// page count it more than once, which does no harm to that test.
uint32_t overlay_ranges_gen_sum(const uint32_t* starts, const uint32_t* lengths, int count) {
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        if (range_in_ram(starts[i], lengths[i]))
            sum += overlay_watch_pagegen_sum(starts[i] & kPhysMask, lengths[i]);
    }
    return sum;
}

void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
    if (total_us) *total_us = s_loader.load_total_us;
    if (max_us) *max_us = s_loader.load_max_us;
    if (last_us) *last_us = s_loader.load_last_us;
}

void overlay_loader_get_reload_debug(int32_t* valid, uint64_t* selfmod_rejections, int32_t* candidates,
                                     int32_t* dlls, uint32_t* last_crc, uint64_t* rehashes,
                                     uint64_t* rehash_misses, uint32_t* last_crc_again) {
    if (valid) *valid = s_loader.valid;
    if (selfmod_rejections) *selfmod_rejections = s_loader.selfmod_rejections;
    if (candidates) *candidates = s_loader.ncand;
    if (dlls) *dlls = s_loader.ndlls;
    if (last_crc) *last_crc = s_loader.last_crc;
    if (rehashes) *rehashes = s_loader.rehashes;
    if (rehash_misses) *rehash_misses = s_loader.rehash_misses;
    if (last_crc_again) *last_crc_again = s_loader.last_crc;
}

void overlay_loader_get_rehash_counts(uint64_t* rehashes, uint64_t* misses) {
    if (rehashes) *rehashes = s_loader.rehashes;
    if (misses) *misses = s_loader.rehash_misses;
}

// Counts only candidates now marked valid, so it falls when one goes stale.
// overlay_loader_candidate_count gives the size of the table.
int32_t overlay_loader_registered_count(void) {
    return s_loader.valid;
}
uint64_t overlay_loader_gen_fastpath(void) {
    return s_loader.gen_fastpath;
}
uint32_t overlay_loader_range_link_count(void) {
    return static_cast<uint32_t>(s_loader.links.size());
}
int overlay_loader_range_index_overflow(void) {
    return s_loader.range_overflow ? 1 : 0;
}
uint64_t overlay_loader_candidate_overflow(void) {
    return s_loader.cand_overflow;
}
uint64_t overlay_loader_pair_aliases(void) {
    return s_loader.pair_aliases;
}
uint64_t overlay_loader_invalidations(void) {
    return s_loader.invalidations;
}
uint64_t overlay_loader_revalidations(void) {
    return s_loader.revalidations;
}
uint64_t overlay_loader_stale_blocks(void) {
    return s_loader.stale_blocks;
}
uint64_t overlay_loader_no_manifest_funcs(void) {
    return s_loader.no_manifest;
}
uint64_t overlay_loader_selfmod_rejections(void) {
    return s_loader.selfmod_rejections;
}

void overlay_loader_last_selfmod(uint32_t* pc, uint32_t* address, uint32_t* size) {
    if (pc) *pc = s_loader.selfmod_pc;
    if (address) *address = s_loader.selfmod_addr;
    if (size) *size = s_loader.selfmod_size;
}

void overlay_loader_add_candidate_overflow(uint64_t functions) {
    s_loader.cand_overflow += functions;
}

}  // extern "C"

namespace {

int dump_one(char* out, size_t room, int32_t ci, bool detailed) {
    const OverlayCandidate& c = s_loader.cand[ci];
    int inside = 0;
    // Hashes RAM for the report without touching state, gen_sum or the counters, so a dump does
    // not alter later validation. "val_gen" against "gen" shows whether pages changed since the
    // last hash.
    uint32_t live = overlay_ranges_crc(c.start, c.length, c.range_count, &inside);
    if (!inside) live = 0;
    uint32_t gen = cand_gen_sum(c);
    if (detailed) {
        return std::snprintf(
            out, room,
            "{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,\"nranges\":%d,"
            "\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,"
            "\"dll\":%d,\"diff_passes\":%u,\"device_touch\":%u}",
            ci, c.entry, c.segment, c.state, c.range_count, c.crc, live, live == c.crc ? 1 : 0, c.gen_sum,
            gen, c.owner, c.diff_passes, c.diverged);
    }
    return std::snprintf(
        out, room,
        "{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
        "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
        c.entry, c.state, c.range_count, c.crc, live, live == c.crc ? 1 : 0, c.gen_sum, gen, c.owner,
        c.diff_passes);
}

int dump_list(char* buffer, size_t size, bool filter, uint32_t physical, size_t reserve) {
    // The smallest output is "[]" with its terminating zero, which takes 3 bytes.
    if (!buffer || size < 3) return 0;
    size_t used = 0;
    buffer[used++] = '[';
    bool first = true;
    for (int32_t ci = 0; ci < s_loader.ncand; ++ci) {
        if (filter && s_loader.cand[ci].entry != physical) continue;
        // Stops the list while there is still space to close it. The reserve is well above 2, so
        // the subtraction of 2 below cannot wrap.
        if (size - used < reserve) break;
        if (!first) buffer[used++] = ',';
        int n = dump_one(buffer + used, size - used - 2, ci, filter);
        // snprintf returns the length it wanted, so a value of at least the room means the entry
        // was cut. used is not advanced, and the closing bracket overwrites the fragment.
        if (n < 0 || static_cast<size_t>(n) >= size - used - 2) break;
        used += static_cast<size_t>(n);
        first = false;
    }
    buffer[used++] = ']';
    buffer[used] = 0;
    return static_cast<int>(used);
}

}  // namespace

extern "C" int overlay_loader_dump_candidates(char* buffer, size_t size) {
    return dump_list(buffer, size, false, 0, 160);
}

extern "C" int overlay_loader_dump_candidates_at(char* buffer, size_t size, uint32_t pc) {
    // The segment bits are masked off, so virtual and physical forms of pc list the same
    // candidates. Entries here use the detailed layout and get a larger reserve.
    return dump_list(buffer, size, true, pc & kPhysMask, 180);
}
