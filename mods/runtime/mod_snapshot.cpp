/*
 * Packs the state of active mod packages into one blob, hands it back on a load, and puts the
 * installed plan's executable writes back into memory after a savestate restore. Packages register
 * providers, which store a payload, or guards, which can hold up a capture and check records
 * carried under their name. Both share one registry sorted by name, and that order fixes the mask
 * bits, the record order and the layout cookie. Capture sizes, writes and then validates its own
 * result, while read parses the whole blob before delivering a payload. Activity is worked out
 * anew from the session's plan, so a blob parses only while the same providers are active.
 */
#include "mods/runtime/mod_snapshot.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "mods/mod_netplay_profile.h"
#include "mods/mod_plugins/mod_plugin_registry.h"
#include "mods/runtime/mod_immediate.h"
#include "mods/runtime/mod_install.h"
#include "mods/runtime/mod_session.h"
#include "net/mods/netplay_domain_tags.h"
#include "platform/plat_crypto.h"
#include "runtime/include/psx_memory.h"

namespace {

// Tied to the width of the activity mask: each registry entry owns one bit of a uint64_t, so a
// larger registry needs a wider mask first.
constexpr uint32_t kMaxEntries = 64;
// Bounds the search in psx_mod_snapshot_layout_cookie_matches, which tries every subset of these
// guards: 8 guards give at most 256 cookies.
constexpr uint32_t kMaxVersionedGuards = 8;
constexpr uint32_t kMaxName = 96;
// Four 32-bit words: magic, format, record count and a word that must be zero.
constexpr uint32_t kHeaderBytes = 16;
// Three 32-bit words: version, name length and payload length. The name, without terminator, and
// the payload follow.
constexpr uint32_t kRecordHeaderBytes = 12;
constexpr uint32_t kMaxBlob = 0x1000000u;
constexpr uint32_t kFormat = 1;
constexpr uint8_t kMagic[4] = {'M', 'S', 'N', 'P'};
constexpr uint32_t kFnvBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 0x01000193u;

// Providers fill size, write, validate and read; guards leave size, write and read null, so code
// that calls those must skip guards first. A version of 0 marks a guard that takes part in
// readiness checks alone and cannot own a record.
struct Entry {
    char name[kMaxName + 1];
    uint32_t name_length;
    uint32_t version;
    uint32_t (*size)(void);
    int (*write)(uint8_t*, uint32_t);
    PSXModSnapshotValidateFn validate;
    void (*read)(const uint8_t*, uint32_t);
    PSXModSnapshotReadyFn ready;
    bool guard;
};

struct Observer {
    char name[kMaxName + 1];
    PSXModSnapshotLoadedFn callback;
};

// Kept sorted by name without duplicates, as the binary search requires. An insertion moves later
// entries up, so masks, indexes and Entry pointers taken before a registration must not be used
// after it.
Entry s_registry[kMaxEntries];
std::atomic<uint32_t> s_registry_count{0};
// Number of registered guards with a nonzero version, which is also the number of meaningful bits
// in a guard mask.
uint32_t s_legacy_guards = 0;
// Kept in registration order, unlike the registry, and called in that order.
Observer s_observers[kMaxEntries];
std::atomic<uint32_t> s_observer_count{0};

// One parsed record, pointing into the blob.
struct Record {
    // Points into the registry, not into the blob.
    const Entry* entry;
    const uint8_t* payload;
    uint32_t size;
};

// Accepts 1 to 96 characters. Registration relies on this bound when it copies the name into a
// fixed array. "a.b" passes, while ".a", "a." and "A" do not.
bool valid_name(const char* name) {
    if (!name || !name[0]) return false;
    uint32_t n = 0;
    for (; name[n]; ++n) {
        // Reached only when a 97th character exists, so a name of exactly 96 passes.
        if (n == kMaxName) return false;
        const char c = name[n];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
    }
    return name[0] != '.' && name[n - 1] != '.';
}

// Assembles the value byte by byte, so the blob is little-endian on any host and needs no
// alignment: 78 56 34 12 reads as 0x12345678.
uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_u32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Lexicographic order of two names given with their lengths.
int compare_names(const char* a, uint32_t a_length, const char* b, uint32_t b_length) {
    // The common prefix decides first; on a tie the shorter name sorts first, so "ab" comes before
    // "abc".
    const int c = std::memcmp(a, b, a_length < b_length ? a_length : b_length);
    if (c != 0) return c;
    return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

// Takes a length because names inside a blob have no terminator. Searches the half-open range from
// low to high and returns null when the name is not registered.
const Entry* find_entry(const char* name, uint32_t length, uint32_t count) {
    uint32_t low = 0, high = count;
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        const int c = compare_names(s_registry[mid].name, s_registry[mid].name_length, name, length);
        if (c == 0) return &s_registry[mid];
        if (c < 0) low = mid + 1;
        else high = mid;
    }
    return nullptr;
}

// Bit i: the package of registry entry i is active (as
// mod_runtime_snapshot_package_active answers), found with one search per
// package of the installed plan.
uint64_t active_mask(uint32_t count) {
    const QuelvaronV4::RuntimeMods& s = QuelvaronV4::state();
    // An empty mask makes every provider inactive, so capture stores nothing and a blob with
    // provider records fails to parse.
    if (count == 0 || !s.initialized || !s.plan.ok || s.netplay_view_mode) return 0;
    uint64_t mask = 0;
    auto mark = [&](const char* id, size_t length) {
        // A longer id cannot equal a registered name, so the search is skipped.
        if (length == 0 || length > kMaxName) return;
        if (const Entry* e = find_entry(id, uint32_t(length), count)) mask |= uint64_t(1) << (e - s_registry);
    };
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    // During netplay the profile's plug-in counts as active even if the plan does not list it as a
    // package.
    if (profile && psx_mod_netplay_is_active()) mark(profile->plugin_id, std::strlen(profile->plugin_id));
    for (const QuelvaronV4::ModPackage* p : s.plan.packages)
        if (p) mark(p->id.data(), p->id.size());
    return mask;
}

// The bit number is the entry's position, so the reference must be to the registry element itself;
// a copy of an Entry would give a meaningless shift.
bool active(uint64_t mask, const Entry& e) {
    return (mask >> (&e - s_registry)) & 1u;
}

bool active_provider(uint64_t mask, const Entry& e) {
    return !e.guard && active(mask, e);
}

uint32_t active_provider_count(uint64_t mask, uint32_t count) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) n += active_provider(mask, s_registry[i]) ? 1 : 0;
    return n;
}

// Asks active entries, guards included, and stops at the first that answers 0. An entry without a
// ready callback does not hold anything up.
int ready(uint64_t mask, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const Entry& e = s_registry[i];
        if (!e.ready || !active(mask, e)) continue;
        const int answer = e.ready();
        if (answer == 0) return answer;
    }
    return 1;
}

// Every bound checked before anything is handed on; the records land in
// `records` (64 places). False when the blob does not parse.
bool parse(const uint8_t* blob, uint32_t size, Record* records, uint32_t& record_count) {
    const uint32_t count = s_registry_count.load(std::memory_order_acquire);
    const uint64_t mask = active_mask(count);
    const uint32_t providers = active_provider_count(mask, count);
    if (!blob || size < kHeaderBytes || size > kMaxBlob) return false;
    if (std::memcmp(blob, kMagic, 4) != 0 || get_u32(blob + 4) != kFormat || get_u32(blob + 12) != 0) return false;
    const uint32_t records_in_blob = get_u32(blob + 8);
    // Guard records may come on top of the providers, so the count can exceed the number of active
    // providers but not fall below it.
    if (records_in_blob < 1 || records_in_blob > kMaxEntries || records_in_blob < providers) return false;
    uint32_t offset = kHeaderBytes;
    uint32_t provider_records = 0;
    const char* previous = nullptr;
    uint32_t previous_length = 0;
    for (uint32_t i = 0; i < records_in_blob; ++i) {
        // The offset stays at or below size because each advance is checked first; the unsigned
        // subtraction therefore cannot wrap, where adding a length from the blob to the offset
        // could.
        if (size - offset < kRecordHeaderBytes) return false;
        const uint32_t version = get_u32(blob + offset);
        const uint32_t name_length = get_u32(blob + offset + 4);
        const uint32_t payload_length = get_u32(blob + offset + 8);
        offset += kRecordHeaderBytes;
        if (name_length < 1 || name_length > kMaxName || size - offset < name_length) return false;
        const char* name = reinterpret_cast<const char*>(blob + offset);
        const Entry* entry = find_entry(name, name_length, count);
        // There is no conversion between versions: a record with version 1 is refused once its
        // entry is registered with version 2.
        if (!entry || entry->version == 0 || entry->version != version) return false;
        // Strictly ascending names rule out duplicates, which the provider count after the loop
        // depends on.
        if (previous && compare_names(name, name_length, previous, previous_length) <= 0) return false;
        // A provider's record needs its package active now; a guard's record is accepted whether
        // or not its package is.
        if (!entry->guard && !active(mask, *entry)) return false;
        offset += name_length;
        if (size - offset < payload_length) return false;
        records[i] = {entry, blob + offset, payload_length};
        offset += payload_length;
        provider_records += entry->guard ? 0 : 1;
        previous = name;
        previous_length = name_length;
    }
    // Provider records are distinct and active by now, so equal counts mean that no active
    // provider is missing. The second test refuses trailing bytes.
    if (provider_records != providers || offset != size) return false;
    record_count = records_in_blob;
    return true;
}

// Callers must have passed the name through valid_name. Fails when the registry is full, the
// versioned guards are used up or the name is taken, by either kind of entry.
bool register_entry(const char* name, const Entry& filled) {
    const uint32_t count = s_registry_count.load(std::memory_order_acquire);
    if (count >= kMaxEntries) return false;
    if (filled.guard && filled.version != 0 && s_legacy_guards >= kMaxVersionedGuards) return false;
    const uint32_t length = uint32_t(std::strlen(name));
    uint32_t at = 0;
    while (at < count && compare_names(s_registry[at].name, s_registry[at].name_length, name, length) < 0) ++at;
    if (at < count && compare_names(s_registry[at].name, s_registry[at].name_length, name, length) == 0) return false;
    // Moves from the top down so that no entry is overwritten before it is copied. Inserting at 1
    // with a count of 3 moves 2 to 3, then 1 to 2.
    for (uint32_t i = count; i > at; --i) s_registry[i] = s_registry[i - 1];
    s_registry[at] = filled;
    // The terminator is copied too, because layout_cookie hashes it along with the name.
    std::memcpy(s_registry[at].name, name, length + 1);
    s_registry[at].name_length = length;
    if (filled.guard && filled.version != 0) ++s_legacy_guards;
    // The count is raised last, after the entry is complete.
    s_registry_count.store(count + 1, std::memory_order_release);
    return true;
}

// FNV-1a, 32-bit. The running hash is passed in, so several pieces can be chained as if they were
// one buffer.
uint32_t fnv(uint32_t hash, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
    return hash;
}

// Hashes name and version of the active providers plus the versioned guards picked by guard_mask,
// where bit k stands for the k-th versioned guard in registry order. Guards are picked by the mask
// alone, active or not.
uint32_t layout_cookie(uint32_t guard_mask) {
    const uint32_t count = s_registry_count.load(std::memory_order_acquire);
    const uint64_t mask = active_mask(count);
    uint32_t hash = kFnvBasis;
    bool any = false;
    uint32_t guard_index = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Entry& e = s_registry[i];
        bool included = false;
        if (e.guard) {
            // Skipped before guard_index advances, so unversioned guards do not use up a mask bit.
            if (e.version == 0) continue;
            included = (guard_mask >> guard_index++) & 1u;
        } else {
            included = active(mask, e);
        }
        if (!included) continue;
        any = true;
        // Including the terminator keeps the end of the name apart from the version bytes.
        hash = fnv(hash, e.name, e.name_length + 1);
        uint8_t version[4];
        put_u32(version, e.version);
        hash = fnv(hash, version, 4);
    }
    if (!any) return 0;
    // 0 is reserved for an empty layout, so a real hash of 0 becomes 1.
    return hash == 0 ? 1 : hash;
}

// Indexes of the active providers in registry order; their number.
uint32_t collect_providers(uint64_t mask, uint32_t count, uint32_t* out) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (active_provider(mask, s_registry[i])) out[n++] = i;
    return n;
}

bool capture_into(uint8_t* blob, uint32_t total, const uint32_t* indexes, const uint32_t* sizes, uint32_t n) {
    std::memcpy(blob, kMagic, 4);
    put_u32(blob + 4, kFormat);
    put_u32(blob + 8, n);
    put_u32(blob + 12, 0);
    uint32_t offset = kHeaderBytes;
    for (uint32_t k = 0; k < n; ++k) {
        const Entry& e = s_registry[indexes[k]];
        // The buffer was laid out from the earlier answer; a provider that has since grown would
        // write past its share, so a changed size ends the capture.
        if (e.size() != sizes[k]) return false;
        put_u32(blob + offset, e.version);
        put_u32(blob + offset + 4, e.name_length);
        put_u32(blob + offset + 8, sizes[k]);
        std::memcpy(blob + offset + kRecordHeaderBytes, e.name, e.name_length);
        offset += kRecordHeaderBytes + e.name_length;
        if (!e.write(blob + offset, sizes[k])) return false;
        offset += sizes[k];
    }
    return offset == total;
}

}  // namespace

extern "C" {

int psx_mod_register_snapshot_provider(const char* name, const PSXModSnapshotProvider* provider) {
    if (!valid_name(name) || !provider || provider->version == 0 || !provider->size || !provider->write ||
        !provider->validate || !provider->read)
        return 0;
    Entry e{};
    e.version = provider->version;
    e.size = provider->size;
    e.write = provider->write;
    e.validate = provider->validate;
    e.read = provider->read;
    e.ready = provider->ready;
    return register_entry(name, e) ? 1 : 0;
}

int psx_mod_register_snapshot_guard(const char* name, PSXModSnapshotReadyFn ready, uint32_t version,
                                    PSXModSnapshotValidateFn validate) {
    // Version and validator come together or not at all. This lets validation call the validator
    // of any parsed record without a null check, since parsing refuses version 0.
    if (!valid_name(name) || (version != 0) != (validate != nullptr)) return 0;
    Entry e{};
    e.version = version;
    e.validate = validate;
    e.ready = ready;
    e.guard = true;
    return register_entry(name, e) ? 1 : 0;
}

int psx_mod_register_snapshot_loaded_observer(const char* name, PSXModSnapshotLoadedFn callback) {
    const uint32_t count = s_observer_count.load(std::memory_order_acquire);
    if (!valid_name(name) || !callback || count >= kMaxEntries) return 0;
    // Only the name must be unique; the same callback may be registered under several names, and
    // psx_mod_snapshot_notify_loaded sorts that out.
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(s_observers[i].name, name) == 0) return 0;
    std::memcpy(s_observers[count].name, name, std::strlen(name) + 1);
    s_observers[count].callback = callback;
    s_observer_count.store(count + 1, std::memory_order_release);
    return 1;
}

int psx_mod_snapshot_ready(void) {
    const uint32_t count = s_registry_count.load(std::memory_order_acquire);
    return ready(active_mask(count), count);
}

// The cookie of the current layout, with no guard included.
uint32_t psx_mod_snapshot_layout_cookie(void) {
    return layout_cookie(0);
}

// Accepts a cookie that was computed with any combination of the versioned guards. With 2 guards
// the masks 0 to 3 are tried, and mask 0 is the current cookie.
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) {
    const uint32_t masks = 1u << s_legacy_guards;
    for (uint32_t mask = 0; mask < masks; ++mask)
        if (layout_cookie(mask) == cookie) return 1;
    return 0;
}

// Returns 1 with a null buffer when there is nothing to store and 0 on failure, so callers must
// look at both the result and the pointer. On success the malloc'd buffer passes to the caller.
int psx_mod_snapshot_capture(uint8_t** out_buffer, uint32_t* out_size) {
    if (!out_buffer || !out_size) return 0;
    *out_buffer = nullptr;
    *out_size = 0;
    const uint32_t count = s_registry_count.load(std::memory_order_acquire);
    if (count == 0) return 1;
    const uint64_t mask = active_mask(count);
    if (!ready(mask, count)) return 0;
    uint32_t indexes[kMaxEntries], sizes[kMaxEntries];
    const uint32_t n = collect_providers(mask, count, indexes);
    if (n == 0) return 1;
    // 64 bits wide, so that adding a large 32-bit size cannot wrap before the limit is checked.
    uint64_t total = kHeaderBytes;
    for (uint32_t k = 0; k < n; ++k) {
        sizes[k] = s_registry[indexes[k]].size();
        total += kRecordHeaderBytes + s_registry[indexes[k]].name_length + uint64_t(sizes[k]);
        if (total > kMaxBlob) return 0;
    }
    uint8_t* blob = static_cast<uint8_t*>(std::malloc(size_t(total)));
    if (!blob) return 0;
    bool ok = capture_into(blob, uint32_t(total), indexes, sizes, n);
    if (ok) {
        // The callbacks run above may have changed the state they describe. The result is kept
        // only if the same providers are active, everything is still ready, the sizes are
        // unchanged and the blob passes its own validation.
        const uint64_t after = active_mask(count);
        uint32_t again[kMaxEntries];
        ok = collect_providers(after, count, again) == n && std::memcmp(again, indexes, n * sizeof *indexes) == 0 &&
             ready(after, count) == 1;
        for (uint32_t k = 0; ok && k < n; ++k) ok = s_registry[indexes[k]].size() == sizes[k];
        ok = ok && psx_mod_snapshot_validate(blob, uint32_t(total));
    }
    if (!ok) {
        std::free(blob);
        return 0;
    }
    *out_buffer = blob;
    *out_size = uint32_t(total);
    return 1;
}

// Checks the structure first and then lets each record's entry judge its payload, guard records
// included.
int psx_mod_snapshot_validate(const uint8_t* data, uint32_t size) {
    Record records[kMaxEntries];
    uint32_t n = 0;
    if (!parse(data, size, records, n)) return 0;
    for (uint32_t i = 0; i < n; ++i)
        if (!records[i].entry->validate(records[i].payload, records[i].size)) return 0;
    return 1;
}

// Parsing finishes before the first read callback, so a malformed blob changes nothing. The
// payload validators are not run here; psx_mod_snapshot_validate does that.
int psx_mod_snapshot_read(const uint8_t* data, uint32_t size) {
    Record records[kMaxEntries];
    uint32_t n = 0;
    if (!parse(data, size, records, n)) return 0;
    for (uint32_t i = 0; i < n; ++i)
        if (!records[i].entry->guard) records[i].entry->read(records[i].payload, records[i].size);
    return 1;
}

// Calls each distinct callback at most once, even if several active names share it: active
// observers with callbacks f, g, f lead to one call of f and one of g.
void psx_mod_snapshot_notify_loaded(const uint8_t* loaded, uint64_t size) {
    if (!loaded || size == 0) return;
    const uint32_t count = s_observer_count.load(std::memory_order_acquire);
    PSXModSnapshotLoadedFn called[kMaxEntries];
    uint32_t called_count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Observer& o = s_observers[i];
        // Tested before the duplicate check, so an inactive name does not stop the same callback
        // from running under an active one.
        if (!mod_runtime_snapshot_package_active(o.name)) continue;
        bool seen = false;
        for (uint32_t k = 0; k < called_count && !seen; ++k) seen = called[k] == o.callback;
        if (seen) continue;
        called[called_count++] = o.callback;
        o.callback(loaded, size);
    }
}

void mod_runtime_on_savestate_loaded(void) {
    using namespace QuelvaronV4;
    RuntimeMods& s = state();
    if (!s.initialized || !s.plan_committed || s.netplay_view_mode) return;
    // While the writes are undecided, memory has to prove that it holds the expected executable.
    // Once they are decided, this check is skipped and the writes are simply applied again.
    if (!s.main_writes_decided) {
        // Bytes the plan itself would put at each address. A state saved after the plan was
        // applied holds these instead of the expected ones and must pass too.
        std::map<uint32_t, uint8_t> placed;
        for (const ModResolution::Write& w : s.plan.writes) {
            if (w.target != ModPatchTarget::main_exe) continue;
            const uint32_t address = uint32_t(w.offset);
            // A write with fields places just the field bytes, at offsets relative to the write;
            // the rest of its range must still match the expected bytes.
            if (!w.fields.empty()) {
                for (const ModResolution::Write::Field& f : w.fields)
                    for (size_t k = 0; k < f.bytes.size(); ++k)
                        placed.emplace(address + uint32_t(f.offset + k), f.bytes[k]);
            } else {
                for (size_t k = 0; k < w.replacement.size(); ++k) placed.emplace(address + uint32_t(k), w.replacement[k]);
            }
        }
        for (const ModResolution::Write& w : s.plan.writes) {
            if (w.target != ModPatchTarget::main_exe) continue;
            for (size_t k = 0; k < w.expected.size(); ++k) {
                const uint32_t at = uint32_t(w.offset) + uint32_t(k);
                const uint8_t byte = psx_read_byte(at);
                const auto mine = placed.find(at);
                // If 10 is expected and the plan places 20, memory may hold 10 or 20; a 30 rejects
                // the plan.
                if (byte == w.expected[k] || (mine != placed.end() && mine->second == byte)) continue;
                std::fprintf(stderr,
                             "quelvaron: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard "
                             "failed)\n",
                             s.plan.fingerprint.c_str(), at);
                // No write has been made yet, so the restored memory stays as it was. The decision
                // stays open and the plug-ins are not called.
                return;
            }
        }
    }
    uint32_t applied = 0;
    for (const ModResolution::Write& w : s.plan.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        apply_main_write(w);
        ++applied;
    }
    // Settled and published before the plug-ins run, so that a dispatch no longer counts as one
    // that may apply the writes.
    s.main_writes_decided = true;
    note_dispatch_armed(s);
    for (const ModResolution::Plugin& plugin : s.plan.plugins) {
        // Tells the session which plug-in is running for the length of the call.
        s.current_plugin = &plugin;
        mod_invoke_savestate_plugin(plugin.plugin);
        s.current_plugin = nullptr;
    }
    if (applied > 0) {
        std::printf("quelvaron: reapplied mod plan %s after savestate restore\n", s.plan.fingerprint.c_str());
        std::fflush(stdout);
    }
}

}  // extern "C"

namespace QuelvaronV4 {

namespace {

// The form of a SHA-256 digest in lowercase hex; uppercase digits are refused.
bool lower_hex64(const std::string& text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

// Yields the text that keeps save states of different content apart. An empty scope with a true
// result means that no separation is needed; false means that the content cannot be identified,
// with the reason in `error`.
bool mod_runtime_savestate_scope(std::string& scope, std::string& error) {
    scope.clear();
    error.clear();
    const RuntimeMods& s = state();
    if (!s.initialized) {
        // Without a mod directory there is no catalogue to wait for, so the plain empty scope is
        // valid.
        if (mod_runtime_root().empty()) return true;
        error = "Save-state mod catalog is unavailable";
        return false;
    }
    if (!s.plan_committed) {
        error = "Save-state content plan has not been committed";
        return false;
    }
    bool isolated = false;
    // One isolated package is enough to tie the scope to the whole plan's fingerprint.
    for (const ModPackage* p : s.plan.packages) isolated = isolated || (p && p->save_compatibility == "isolated");
    if (isolated) {
        bool verified = s.plan.ok && lower_hex64(s.plan.fingerprint);
        // A single resource without a payload or a 64-character digest makes the scope fail.
        for (const ModResolution::Resource& r : s.plan.resources)
            verified = verified && r.payload && r.sha256.size() == 64;
        if (!verified) {
            if (error.empty()) error = "Isolated save states require a verified content plan";
            return false;
        }
        scope = s.plan.fingerprint;
    }
    // The selected immediates are part of the content too, so the scope becomes a digest over the
    // previous scope and all 64 selections. This applies even when that scope is empty.
    if (g_psx_mod_immediate_live) {
        std::string text = kSavestateImmediatesDomainLine;
        text += scope;
        text += "\n";
        // The comma keeps neighbouring numbers apart: 1 and 12 give "1,12,", while 11 and 2 give
        // "11,2,".
        for (uint32_t slot = 0; slot < 64; ++slot) text += std::to_string(psx_mod_immediate_select(slot)) + ",";
        const plat_sha256_digest digest = plat_sha256(text.data(), text.size());
        scope = plat_hex(digest.bytes, sizeof digest.bytes);
    }
    return true;
}

// Resets the counts alone; old entries stay in the arrays, out of reach, until new registrations
// overwrite them.
void mod_snapshot_forget_for_tests() {
    s_registry_count.store(0);
    s_legacy_guards = 0;
    s_observer_count.store(0);
}

}  // namespace QuelvaronV4
