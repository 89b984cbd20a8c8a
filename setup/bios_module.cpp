/*
 * Loads a BIOS back end from a dynamic library and registers it, and manages the cache path and
 * digest sidecar that go with it. A cached module passes through folder checks, a file check and a
 * digest comparison, then joins the plain load path: open, look up exports, compare versions, hand
 * over the callback tables, register. Sealing must follow the last write to a module, since the
 * sealed load compares the file with that digest. The last message, the progress hook and the
 * cache folder text are process-wide state kept without a lock.
 */
#include "setup/bios_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/host_paths.h"
#include "platform/plat_constants.h"
#include "platform/plat_crypto.h"
#include "platform/plat_dynlib.h"
#include "platform/plat_file.h"
#include "runtime/devices/digest.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "setup/setup_neighbours.h"

extern "C" {
// The header declares the same array length, so a new row means changing both. Lookup rejects any
// size other than kPsxBiosImageBytes before it reads the table, so a row with another size would
// not be found.
const PsxKnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, kPsxBiosImageBytes},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, kPsxBiosImageBytes},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, kPsxBiosImageBytes},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, kPsxBiosImageBytes},
};
}

namespace {

// Backs the pointer returned by psx_bios_module_cache_base, which is why each call invalidates the
// text of the one before.
std::string s_cache_base;

struct ModuleState {
    char last_msg[512] = {};
    PsxBiosProgressFn progress_fn = nullptr;
    void* progress_ctx = nullptr;
};

ModuleState s_module;

constexpr char kSidecarSuffix[] = ".sha256";

struct ModuleExports {
    PsxBiosModuleAbiFn abi;
    PsxBiosModuleHashFn hash;
    PsxBiosModuleInitFn init;
    PsxBiosModuleBackendFn backend;
};

// The trap table stores functions as untyped pointers. This conversion relies on the platform
// giving code and data pointers the same size, as dlsym does too.
template <typename Fn>
void* as_slot(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

// The common exit for a failed load. The library is closed before `text` is copied, so `text` must
// never point into the module; callers pass host literals or local buffers.
const PsxBiosBackend* refuse(plat_dynlib* lib, char* err, size_t err_size, const char* text) {
    if (lib) plat_dynlib_close(lib);
    psx_bios_copy_message(err, err_size, text);
    return nullptr;
}

// All four exports are required. The lookup errors are dropped because the caller reports one
// message for any missing name.
bool find_exports(plat_dynlib* lib, ModuleExports* out) {
    std::string ignored;
    out->abi = reinterpret_cast<PsxBiosModuleAbiFn>(plat_dynlib_symbol(lib, "psx_bios_module_abi", &ignored));
    out->hash = reinterpret_cast<PsxBiosModuleHashFn>(
        plat_dynlib_symbol(lib, "psx_bios_module_codegen_hash", &ignored));
    out->init =
        reinterpret_cast<PsxBiosModuleInitFn>(plat_dynlib_symbol(lib, "psx_bios_module_init", &ignored));
    out->backend = reinterpret_cast<PsxBiosModuleBackendFn>(
        plat_dynlib_symbol(lib, "psx_bios_module_backend", &ignored));
    return out->abi && out->hash && out->init && out->backend;
}

// Steps after the file check: `open_path` is what dlopen sees, `shown_path`
// what the log names.
const PsxBiosBackend* load_library(const char* open_path, const char* shown_path, char* err,
                                   size_t err_size) {
    std::string why;
    plat_dynlib* lib = plat_dynlib_open(open_path, &why);
    if (!lib) {
        char msg[256];
        std::snprintf(msg, sizeof msg, "dlopen failed (%s)", why.c_str());
        return refuse(nullptr, err, err_size, msg);
    }
    ModuleExports ex{};
    if (!find_exports(lib, &ex)) return refuse(lib, err, err_size, "not a BIOS module (exports missing)");
    char msg[160];
    // The two version checks come before init, so a module built for another interface or
    // generator never receives the host's tables. Opening the library has already run its
    // constructors by this point.
    const uint32_t abi = ex.abi();
    if (abi != kPsxBiosModuleAbi) {
        std::snprintf(msg, sizeof msg, "ABI tag %08x != host %08x", abi, (unsigned)kPsxBiosModuleAbi);
        return refuse(lib, err, err_size, msg);
    }
    const uint32_t hash = ex.hash();
    if (hash != kPsxBiosCodegenHash) {
        std::snprintf(msg, sizeof msg, "codegen hash %08x != host %08x", hash, (unsigned)kPsxBiosCodegenHash);
        return refuse(lib, err, err_size, msg);
    }
    // The module copies what it needs; the table lives only for this call.
    PsxBiosTrapTable traps;
    psx_bios_module_fill_callbacks(&traps);
    if (ex.init(overlay_loader_callbacks(), &traps) == 0)
        return refuse(lib, err, err_size, "module init refused the callback tables");
    const PsxBiosBackend* backend = ex.backend();
    // is_entry is not demanded here because the registry treats a missing one as "not an entry";
    // both dispatch functions are required.
    if (!backend || !backend->image || !backend->dispatch || !backend->dispatch_call)
        return refuse(lib, err, err_size, "module descriptor incomplete");
    // The last step that may refuse. After it the registry holds a pointer into the library, so
    // closing the library from here on would leave that slot dangling.
    if (!psx_bios_register(backend)) return refuse(lib, err, err_size, "backend registry full");
    psx_bios_module_log("loaded %s (%s, CRC %08X)", shown_path,
                        backend->image->image_id ? backend->image->image_id : "?", backend->image->crc32);
    return backend;  // the library stays loaded for the life of the process
}

// stat follows symbolic links, so a link to a regular file counts. The sealed load opens its file
// with O_NOFOLLOW instead.
bool is_regular_file(const char* path) {
    struct stat st {};
    return path && *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Writable by others (without the sticky bit's protection) or owned by
// someone who is neither us nor root: anyone could swap the module.
bool foreign_writable(const struct stat& st) {
    // Ownership is decisive whatever the mode. For our own folder, mode 0777 gives true, while
    // 1777, as on /tmp, gives false.
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return true;
    return (st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0;
}

// Checks `root` and each folder below it down to the one holding the module. For root "/u" and
// module "/u/cache/bios/m.so" that is "/u", "/u/cache" and "/u/cache/bios". A module outside
// `root` is refused, because its relative path is empty or begins with "..".
bool cache_folders_trusted(const std::filesystem::path& module, const std::filesystem::path& root) {
    const auto rel = module.parent_path().lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return false;
    std::filesystem::path dir = root;
    for (auto it = rel.begin();; ++it) {
        struct stat st {};
        // lstat does not follow links, so a symbolic link in place of a folder fails the directory
        // test.
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || foreign_writable(st)) return false;
        // The end test sits after the check so that the last folder is examined too; moving it
        // into the loop header would skip that one.
        if (it == rel.end()) return true;
        // A module directly in `root` has the relative path ".", which adds no folder.
        if (*it != ".") dir /= *it;
    }
}

bool hash_fd(int fd, std::string* hex) {
    plat_sha256_digest digest{};
    if (!plat_sha256_fd(fd, &digest, nullptr)) return false;
    *hex = plat_hex(digest.bytes, sizeof digest.bytes);
    return true;
}

// The sidecar holds one digest line; a larger file is not ours.
bool read_sidecar(const std::string& module_path, std::string* hex) {
    std::string text;
    const std::string sidecar = module_path + kSidecarSuffix;
    struct stat st {};
    if (::lstat(sidecar.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || foreign_writable(st)) return false;
    if (!plat_read_regular_file(sidecar, 4096, &text, nullptr) || text.size() < 64) return false;
    // A SHA-256 digest is 32 bytes, hence 64 hex digits; the newline written by the seal is left
    // out. The later comparison is exact, so the digits must have the letter case that plat_hex
    // produces.
    hex->assign(text, 0, 64);
    return true;
}

// Owns one descriptor and closes it on every return path. A move leaves -1 behind and copying is
// deleted, so no descriptor is closed twice.
struct FdGuard {
    int fd;
    explicit FdGuard(int f) : fd(f) {}
    FdGuard(FdGuard&& other) noexcept : fd(other.fd) { other.fd = -1; }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

extern "C" {

void psx_bios_copy_message(char* buf, size_t size, const char* text) {
    if (!buf || size == 0) return;
    std::snprintf(buf, size, "%s", text ? text : "");
}

// Text beyond 511 characters is cut in both the stored message and the printed line. Do not pass
// psx_bios_module_last_message() as an argument: the buffer would be read while it is being
// written.
void psx_bios_module_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_module.last_msg, sizeof s_module.last_msg, format, args);
    va_end(args);
    std::fprintf(stdout, "psx_bios_module: %s\n", s_module.last_msg);
    std::fflush(stdout);
}

const char* psx_bios_module_last_message(void) {
    return s_module.last_msg;
}

void psx_bios_module_set_progress(PsxBiosProgressFn fn, void* context) {
    s_module.progress_fn = fn;
    // Removing the hook also drops the context, so no pointer to a finished caller's data stays
    // behind.
    s_module.progress_ctx = fn ? context : nullptr;
}

int psx_bios_module_progress_installed(void) {
    return s_module.progress_fn != nullptr;
}

void psx_bios_module_report(float fraction, const char* text) {
    if (s_module.progress_fn) s_module.progress_fn(s_module.progress_ctx, fraction, text);
}

const PsxKnownBiosImage* psx_bios_module_known_image(uint32_t crc, uint64_t size) {
    // Size is compared first, so a file of another length is unknown even if its CRC equals a
    // row's.
    if (size != kPsxBiosImageBytes) return nullptr;
    for (const auto& row : psx_known_bios_images) {
        if (row.crc32 == crc) return &row;
    }
    return nullptr;
}

const char* psx_bios_module_known_id(uint32_t crc, uint64_t size) {
    const PsxKnownBiosImage* row = psx_bios_module_known_image(crc, size);
    return row ? row->id : nullptr;
}

const char* psx_bios_module_cache_base(const char* exe_dir) {
    if (!exe_dir || !*exe_dir) return exe_dir;
    s_cache_base = host_user_dir_for(exe_dir, HostUserKind::Cache).string();
    return s_cache_base.c_str();
}

// The ABI number, generator hash and flavor are part of the folder name, so changing one of them
// leads to a different folder and older modules are simply not found. SCPH5500 ends in
// "_976cef21_f0/SCPH5500_FF3EEB8C" plus the library suffix. When 0 is returned for a path that did
// not fit, `out` may hold cut text and must not be used.
int psx_bios_module_cache_path(const char* exe_dir, const char* stem, uint32_t crc, char* out, size_t size) {
    if (!exe_dir || !stem || !out || size == 0) return 0;
    const int n = std::snprintf(out, size, "%s/cache/bios/%s/bm%d_%08x_f%d/%s_%08X%s", exe_dir, PLAT_ARCH_ABI,
                                (int)kPsxBiosModuleAbi, (unsigned)kPsxBiosCodegenHash,
                                (int)kPsxBiosModuleFlavor, stem, crc, PLAT_LIB_SUFFIX);
    return (n >= 1 && static_cast<size_t>(n) < size) ? 1 : 0;
}

// The table is zeroed first, so a member added to PsxBiosTrapTable but not filled here stays zero.
// Function slots go through as_slot; the g_ and s_ slots are addresses of host variables, so the
// module sees their current values and not a snapshot.
void psx_bios_module_fill_callbacks(PsxBiosTrapTable* t) {
    if (!t) return;
    *t = PsxBiosTrapTable{};
    t->size = sizeof(PsxBiosTrapTable);
    t->reserved = 0;
    t->psx_arith_overflow = as_slot(&psx_arith_overflow);
    t->psx_break = as_slot(&psx_break);
    t->psx_unaligned_access = as_slot(&psx_unaligned_access);
    t->psx_rfe_escape_check = as_slot(&psx_rfe_escape_check);
    t->dirty_ram_dispatch = as_slot(&dirty_ram_dispatch);
    t->dirty_ram_is_dirty = as_slot(&dirty_ram_is_dirty);
    t->dirty_ram_text_native_ok = as_slot(&dirty_ram_text_native_ok);
    t->psx_kernel_bless_dispatchable = as_slot(&psx_kernel_bless_dispatchable);
    t->psx_game_address_in_text = as_slot(&psx_game_address_in_text);
    t->fntrace_is_game_started = as_slot(&fntrace_is_game_started);
    t->fntrace_record = as_slot(&fntrace_record);
    t->debug_server_trace_dispatch = as_slot(&debug_server_trace_dispatch);
    t->debug_server_log_probe = as_slot(&debug_server_log_probe);
    t->psx_segment_miss_record_kind = as_slot(&psx_segment_miss_record_kind);
    t->g_psx_bios_hle_hook = &g_psx_bios_hle_hook;
    t->g_psx_dispatch_depth = &g_psx_dispatch_depth;
    t->g_dispatch_static_hits = &g_dispatch_static_hits;
    t->g_debug_current_func_addr = &g_debug_current_func_addr;
    t->g_psx_bail_flattened = &g_psx_bail_flattened;
    t->g_psx_ram_mask = &g_psx_ram_mask;
    t->s_frame_count = &s_frame_count;
    t->g_psx_mod_guest_functions = &g_psx_mod_guest_functions;
    t->psx_mod_dispatch_guest_function = as_slot(&psx_mod_dispatch_guest_function);
}

// Loads without any digest check; modules from the cache go through psx_bios_module_load_sealed.
const PsxBiosBackend* psx_bios_module_load(const char* path, char* err, size_t err_size) {
    if (!is_regular_file(path)) return refuse(nullptr, err, err_size, "module file missing");
    return load_library(path, path, err, err_size);
}

int psx_bios_module_seal(const char* module_path, char* err, size_t err_size) {
    plat_sha256_digest digest{};
    std::string why;
    if (!module_path || !plat_sha256_file(module_path, &digest, &why)) {
        psx_bios_copy_message(err, err_size, "cannot hash the module");
        return 0;
    }
    const std::string text = plat_hex(digest.bytes, sizeof digest.bytes) + "\n";
    // Replacing the sidecar in one step keeps a reader from seeing half a digest. Mode 0644
    // matters because read_sidecar rejects a file that others can write.
    if (!plat_atomic_replace(std::string(module_path) + kSidecarSuffix, text.data(), text.size(), 0644,
                             &why)) {
        psx_bios_copy_message(err, err_size, "cannot write the module digest");
        return 0;
    }
    return 1;
}

const PsxBiosBackend* psx_bios_module_load_sealed(const char* module_path, const char* cache_root, char* err,
                                                  size_t err_size) {
    if (!module_path || !cache_root) return refuse(nullptr, err, err_size, "module file missing");
    if (!cache_folders_trusted(module_path, cache_root))
        return refuse(nullptr, err, err_size, "cache folder is writable by others");
    // The file is opened once, and its type, owner, mode and digest are all taken from this
    // descriptor, so those checks describe one and the same file.
    FdGuard file{plat_open_regular(module_path, O_RDONLY | O_NOFOLLOW, 0)};
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(nullptr, err, err_size, "module file missing");
    if (foreign_writable(st)) return refuse(nullptr, err, err_size, "cache folder is writable by others");
    std::string expected, actual;
    if (!read_sidecar(module_path, &expected)) return refuse(nullptr, err, err_size, "module digest missing");
    if (!hash_fd(file.fd, &actual) || actual != expected)
        return refuse(nullptr, err, err_size, "module digest mismatch");
    // The folders above were checked: nobody but us (or root) can swap the
    // file between the digest check and the load. Loading by its own path
    // (not "/proc/self/fd/N") matters: the dynamic loader matches that name
    // before it looks at the file, so a reused descriptor number would hand
    // back whatever library was loaded under it before.
    return load_library(module_path, module_path, err, err_size);
}

// Answers only whether the module and its sidecar exist for this image. Neither the digest nor the
// folder permissions are checked, so a sealed load can still refuse what this reports as cached.
int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir) {
    std::vector<uint8_t> image;
    uint64_t size = 0;
    if (!bios_path || !psx_bios_read_image(bios_path, &image, &size)) return 0;
    const PsxKnownBiosImage* row =
        psx_bios_module_known_image(crc32_compute(image.data(), image.size()), size);
    if (!row || !exe_dir) return 0;
    char path[kPsxBiosPathCapacity];
    if (!psx_bios_module_cache_path(psx_bios_module_cache_base(exe_dir), row->stem, row->crc32, path,
                                    sizeof path))
        return 0;
    return is_regular_file(path) && is_regular_file((std::string(path) + kSidecarSuffix).c_str());
}

}  // extern "C"

bool psx_bios_read_image(const std::string& path, std::vector<uint8_t>* out, uint64_t* size) {
    uint64_t file_size = 0;
    FdGuard file{plat_open_regular_file(path, &file_size, nullptr)};
    if (file.fd < 0) return false;
    // Set before the range check, so the caller learns the size of an empty or oversized file as
    // well.
    if (size) *size = file_size;
    // Accepts 1 byte up to and including 8388608 bytes.
    if (file_size < 1 || file_size > kPsxBiosFileMaxBytes) return false;
    out->resize(static_cast<size_t>(file_size));
    size_t got = 0;
    // read may deliver fewer bytes than asked for, so it continues from `got`. An interrupted call
    // is repeated; an early end, as when the file shrinks meanwhile, fails and leaves `out` at
    // full size with only its first `got` bytes read.
    while (got < out->size()) {
        const ssize_t n = ::read(file.fd, out->data() + got, out->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // came up short
        got += static_cast<size_t>(n);
    }
    return true;
}
