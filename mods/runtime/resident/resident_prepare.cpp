/*
 * Turns a request for disc files into a pack held in memory, either loaded from the disk cache or
 * built from the disc, and reports the outcome as JSON. A call to psx_resident_prepare validates
 * the request, clears the record of that title and format, and lets prepare_pack choose between
 * cache and build. A build handles the files in request order: read, hash, store, then the derive
 * callback, which adds blobs through psx_resident_emit. Failures inside the build travel as text
 * and end as an exception that psx_resident_prepare turns into a null result. The records table is
 * shared by later calls and is used without locking.
 */
#include "mods/runtime/resident/resident_prepare.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mods/runtime/mod_disc_view.h"
#include "mods/runtime/mod_guest_services.h"
#include "mods/runtime/mod_session.h"
#include "mods/runtime/resident/resident_events.h"
#include "mods/runtime/resident/resident_pack_file.h"
#include "platform/plat_crypto.h"
#include "runtime/devices/digest.h"

namespace {

using namespace QuelvaronV4;

constexpr uint32_t kDefaultMaxFileBytes = 737280000;  // 360,000 sectors
constexpr uint32_t kDefaultKeep = 3;
constexpr size_t kDigestTextBytes = 64;

// The outcome of the latest preparation for one title and format. It owns the pack whose raw
// pointer the caller receives, so resetting pack ends that pointer's life.
struct Record {
    std::string title;
    std::string format;
    std::string state;
    std::string error;
    std::string path;
    std::unique_ptr<PSXResidentPack> pack;
    double ms = 0;
};

// One record per title and format, kept until the process ends.
std::vector<std::unique_ptr<Record>>& records() {
    static std::vector<std::unique_ptr<Record>> table;
    return table;
}

void count(const char* name) {
    psx_mod_counter_add(name, 1);
}

bool format_char_ok(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// A struct_size above the current size is accepted, so a caller built with extra trailing fields
// still works. derive may be null and is not checked here; build_file then stores the files
// without deriving.
bool spec_ok(const PSXResidentSpec* spec) {
    if (!spec || spec->struct_size < sizeof(PSXResidentSpec)) return false;
    if (!spec->title || !*spec->title || !spec->format || !*spec->format || !spec->files) return false;
    if (spec->file_count < 1 || spec->mode > 1) return false;
    for (const char* c = spec->format; *c; ++c) {
        if (!format_char_ok(*c)) return false;
    }
    // The title becomes a folder name. Without dots and separators it can neither be ".." nor
    // reach into another folder.
    if (std::strpbrk(spec->title, "./:\\")) return false;
    for (uint32_t i = 0; i < spec->file_count; ++i) {
        const PSXResidentFile& f = spec->files[i];
        if (!f.name || !*f.name) return false;
        // Just the length is checked; the digits themselves are compared as text in stock_file.
        if (f.sha256 && std::strlen(f.sha256) != kDigestTextBytes) return false;
    }
    return true;
}

Record& record_for(const PSXResidentSpec& spec) {
    for (std::unique_ptr<Record>& r : records()) {
        if (r->title == spec.title && r->format == spec.format) return *r;
    }
    records().push_back(std::make_unique<Record>());
    Record& r = *records().back();
    r.title = spec.title;
    r.format = spec.format;
    return r;
}

// Hashes the terminating zero too, which keeps neighbouring fields apart: "ab" then "c" gives
// other input than "a" then "bc".
void key_text(PsxSha256Context& ctx, const std::string& text) {
    psx_sha256_update(&ctx, text.c_str(), text.size() + 1);
}

// The order and form of these fields define the key, so changing them makes existing packs miss.
// derive, user and keep are not hashed; the format string is, so a new one gives new keys when
// derive starts emitting different blobs.
ResidentDigest cache_key(const PSXResidentSpec& spec, const std::string& plan) {
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    key_text(ctx, "PSXRES01");
    key_text(ctx, plan);
    key_text(ctx, spec.title);
    key_text(ctx, spec.format);
    // The limit is hashed as given: 0 and 737280000 read with the same limit but produce different
    // keys.
    key_text(ctx, std::to_string(spec.mode) + "/" + std::to_string(spec.max_file_bytes));
    for (uint32_t i = 0; i < spec.file_count; ++i) {
        const PSXResidentFile& f = spec.files[i];
        key_text(ctx, f.name);
        key_text(ctx, std::to_string(f.expected_size));
        key_text(ctx, f.sha256 ? f.sha256 : "");
    }
    ResidentDigest key{};
    psx_sha256_final(&ctx, key.data());
    return key;
}

// A file without a given digest never counts as stock, even when its size fits. The size comes
// from the disc lookup, while the digest covers all the bytes read.
bool stock_file(const PSXResidentFile& f, uint32_t size, const ResidentDigest& digest) {
    return f.sha256 && (f.expected_size == 0 || f.expected_size == size) &&
           plat_hex(digest.data(), digest.size()) == f.sha256;
}

// Reads, checks and stores one file, then lets the title code derive from it.
bool build_file(const PSXResidentSpec& spec, uint32_t index, uint32_t limit, PSXResidentSink& sink,
                std::string& error) {
    const PSXResidentFile& f = spec.files[index];
    PSXResidentPack& pack = *sink.pack;
    std::vector<uint8_t> data;
    uint32_t lba = 0, size = 0;
    if (!mod_runtime_read_disc_file_sectors(f.name, limit, data, &lba, &size, &error)) return false;
    const ResidentDigest digest = resident_sha(data.data(), data.size());
    const bool stock = stock_file(f, size, digest);
    // Strict mode refuses a file only when a digest was given for it. In lenient mode, or without
    // a digest, the file is kept with stock 0.
    if (!stock && f.sha256 && spec.mode == 1) {
        error = std::string(f.name) + ": differs from the original disc";
        return false;
    }
    // Taken before resident_add_blob receives the vector through a writable pointer. From there on
    // the bytes are reached through pack.blob_data, not through data.
    const auto stored = static_cast<uint32_t>(data.size());
    uint32_t blob = 0;
    if (!resident_add_blob(sink, data.data(), stored, &digest, &data, &blob, &error)) return false;
    pack.files.push_back(PSXResidentPack::FileRec{lba, size, stored, stock ? 1u : 0u, blob});
    if (!spec.derive) return true;
    // Marks where this file's derived records begin, so the check after the callback covers just
    // those it added. psx_resident_emit accepts any index below file_count; the stricter rule,
    // that a record names the file being derived, is enforced here.
    const size_t before = pack.derived.size();
    if (!spec.derive(&sink, index, pack.blob_data(blob), stored, stock ? 1 : 0, spec.user)) {
        error = !sink.error.empty() ? sink.error : std::string(f.name) + ": derive failed";
        return false;
    }
    for (size_t i = before; i < pack.derived.size(); ++i) {
        if (pack.derived[i].file != index) {
            error = std::string(f.name) + ": derived blob names another file";
            return false;
        }
    }
    return true;
}

// The first file that fails drops the whole pack. The sector index is made after the loop, when
// the file records are complete.
std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec& spec, std::string& error) {
    auto pack = std::make_unique<PSXResidentPack>();
    pack->uses_blob_buffers = true;
    PSXResidentSink sink;
    sink.pack = pack.get();
    sink.file_count = spec.file_count;
    const uint32_t limit = spec.max_file_bytes ? spec.max_file_bytes : kDefaultMaxFileBytes;
    for (uint32_t i = 0; i < spec.file_count; ++i) {
        if (!build_file(spec, i, limit, sink, error)) return nullptr;
    }
    resident_index_lba(*pack);
    return pack;
}

// The cached pack still describes where the requested files lie.
bool pack_matches_disc(const PSXResidentSpec& spec, const PSXResidentPack& pack) {
    for (uint32_t i = 0; i < spec.file_count; ++i) {
        uint32_t lba = 0, size = 0;
        if (!psx_mod_disc_file_extent(spec.files[i].name, &lba, &size)) return false;
        if (lba != pack.files[i].lba || size != pack.files[i].size) return false;
    }
    return true;
}

// Carries a message to psx_resident_prepare. It does not derive from std::exception and so needs
// its own catch there.
struct Failure {
    std::string message;
};

std::unique_ptr<PSXResidentPack> build_or_fail(const PSXResidentSpec& spec, Record& r) {
    std::unique_ptr<PSXResidentPack> pack = build(spec, r.error);
    if (!pack) throw Failure{r.error};
    return pack;
}

// Steps after the key: the pack from the cache, or built (and cached when
// it can be). The record's state and pack are set; throws on failure.
void prepare_pack(const PSXResidentSpec& spec, Record& r) {
    const std::string plan = mod_runtime_fingerprint();
    const ResidentDigest key = cache_key(spec, plan);
    // An empty fingerprint means no caching: the folder is not looked up and the record's path
    // stays empty.
    if (plan.empty()) {
        r.pack = build_or_fail(spec, r);
        r.state = "prepared (uncached: no mod plan)";
        count("resident.prepared");
        return;
    }
    std::string reason;
    std::string dir;
    if (resident_cache_dir(spec.title, &dir, &reason)) {
        r.path = (std::filesystem::path(dir) / resident_pack_name(spec.format, key)).string();
        const uint32_t keep = spec.keep ? spec.keep : kDefaultKeep;
        std::unique_ptr<PSXResidentPack> cached = resident_load(r.path, key, spec.file_count);
        // The key covers names and expected sizes but not where files lie on the disc, so the
        // extents are compared before a hit is accepted.
        if (cached && pack_matches_disc(spec, *cached)) {
            // On a hit, utimes with a null argument stamps the file with the current time although
            // its contents stay the same.
            r.state = "verified";
            ::utimes(r.path.c_str(), nullptr);
            std::string why;
            if (!resident_prune(r.path, spec.format, keep, &why)) throw Failure{why};
            count("resident.verified");
            r.pack = std::move(cached);
            return;
        }
        // Frees a pack that did not match the disc before building, so the two are not held in
        // memory together.
        cached.reset();
        struct stat st {};
        // A file that exists but was not used counts as rejected; an absent one is a plain miss.
        // lstat does not follow links, so a dangling link counts as present.
        if (::lstat(r.path.c_str(), &st) == 0) count("resident.cache_rejected");
        r.pack = build_or_fail(spec, r);
        if (resident_publish(r.path, *r.pack, key, &reason)) resident_prune(r.path, spec.format, keep, &reason);
    } else {
        r.pack = build_or_fail(spec, r);
    }
    // Being unable to cache is not a failure: the built pack is still returned. With no cache
    // folder, for example, the state reads "prepared (memory only: no cache directory)", and both
    // counters go up.
    if (reason.empty()) {
        r.state = "prepared";
    } else {
        r.state = "prepared (memory only: " + reason + ")";
        count("resident.cache_write_failed");
    }
    count("resident.prepared");
}

void append_record(std::string& text, const Record& r) {
    text += "{\"title\":";
    resident_json_string(text, r.title);
    text += ",\"format\":";
    resident_json_string(text, r.format);
    text += ",\"state\":";
    resident_json_string(text, r.state);
    text += ",\"error\":";
    resident_json_string(text, r.error);
    text += ",\"path\":";
    resident_json_string(text, r.path);
    const PSXResidentPack* p = r.pack.get();
    char buf[192];
    // Without a pack the numbers are all zero. The fixed text and the five integers at their
    // widest take 117 characters, which leaves the rest of the buffer for the time.
    std::snprintf(buf, sizeof buf,
                  ",\"files\":%u,\"modified\":%u,\"derived\":%u,\"blobs\":%u,\"bytes\":%llu,\"ms\":%.1f}",
                  p ? static_cast<uint32_t>(p->files.size()) : 0u, p ? p->modified_files : 0u,
                  p ? static_cast<uint32_t>(p->derived.size()) : 0u, p ? static_cast<uint32_t>(p->blobs.size()) : 0u,
                  p ? static_cast<unsigned long long>(p->payload_length()) : 0ull, r.ms);
    text += buf;
}

}  // namespace

extern "C" {

// A refused request creates no record, so it shows up only in the counter. Otherwise the previous
// pack is freed before work starts, and pointers from an earlier call for the same title and
// format die even if this one fails.
const PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec) {
    if (!spec_ok(spec)) {
        count("resident.invalid_spec");
        return nullptr;
    }
    // Lives until the function returns, so it spans the extent checks as well as the file reads.
    ModDiscReadSession session;
    Record& r = record_for(*spec);
    r.pack.reset();
    r.error.clear();
    r.path.clear();
    const auto start = std::chrono::steady_clock::now();
    try {
        prepare_pack(*spec, r);
    } catch (const Failure& f) {
        r.pack.reset();
        r.state = "failed";
        // The text build left in the record wins; the exception's own message fills in when there
        // is none.
        if (r.error.empty()) r.error = f.message;
        count("resident.prepare_failed");
    } catch (const std::exception& e) {
        r.pack.reset();
        r.state = "failed";
        if (r.error.empty()) r.error = e.what();
        count("resident.prepare_failed");
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Nanoseconds to milliseconds, measured for failures too: 12,345,678 ns is reported as 12.3.
    r.ms = double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1000000.0;
    return r.pack.get();
}

// Called from derive while build_file runs. Null data is allowed with size 0. On failure the
// reason stays in sink->error, which build_file prefers over its generic message if the callback
// then returns 0.
int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t kind, const uint8_t* param, const uint8_t* data,
                      uint32_t size) {
    if (!sink || file >= sink->file_count || (!data && size != 0)) return 0;
    uint32_t blob = 0;
    try {
        if (!resident_add_blob(*sink, data, size, nullptr, nullptr, &blob, &sink->error)) return 0;
    } catch (const std::exception& e) {
        sink->error = e.what();
        return 0;
    }
    // The empty braces zero param, so a null argument is stored as zeros.
    PSXResidentPack::DerivedRec rec{file, kind, {}, blob};
    if (param) std::memcpy(rec.param, param, sizeof rec.param);
    sink->pack->derived.push_back(rec);
    return 1;
}

// Before any request was accepted the text is "[]".
int psx_resident_status_json(char* dst, uint32_t dst_size) {
    std::string text = "[";
    bool first = true;
    for (const std::unique_ptr<Record>& r : records()) {
        if (!first) text += ",";
        first = false;
        append_record(text, *r);
    }
    text += "]";
    return resident_copy_report(text, dst, dst_size);
}

}  // extern "C"
