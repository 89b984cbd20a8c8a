/*
 * Finds or builds the native backend for a BIOS image. The image is identified by CRC and size,
 * then looked for among the registered backends, then as a sealed module in the cache; only when
 * both miss, and the caller allows it, does an external toolchain build one. A build runs as a
 * child process whose output is echoed and turned into progress reports, and its module is sealed
 * before it is loaded. Failures come back as null with a message in the caller's buffer.
 */
#include "setup/bios_acquire.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/plat_constants.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "runtime/devices/digest.h"
#include "setup/bios_module.h"
#include "setup/setup_neighbours.h"

namespace fs = std::filesystem;

namespace {

// Compared with quoted_length, not with the plain sum of the argument sizes.
constexpr size_t kCommandLineMax = 6142;
// Longest piece of build output held before it is reported, so output without line breaks cannot
// grow the buffer without end.
constexpr size_t kLinePieceMax = 1023;
constexpr size_t kReportTextMax = 199;
constexpr size_t kCompilerLineMax = 1099;
constexpr uint64_t kCompilerFileMaxBytes = 64 * 1024;  // compiler.txt: one path
constexpr size_t kFolderCreateMax = 1199;
constexpr int kBuildNice = 10;  // the build runs below the game and the launcher

// Maps the start of a build output line to a progress fraction and the text shown for it.
struct LineKind {
    const char* prefix;
    float fraction;
    const char* fixed_text;  // null: the line itself is the text
};

// The first matching prefix wins, and it must stand at the very start of the line once leading
// spaces are gone.
constexpr LineKind kLineKinds[] = {
    {"dump:", 0.05f, nullptr},
    {"emit:", 0.15f, "Recompiling your BIOS image…"},
    {"compile:", 0.30f, "Compiling the BIOS backend (this is the long step)…"},
    {"self-check:", 0.90f, "Checking the built backend…"},
    {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
};

// Returns null so that a caller can store the message and leave in one statement.
const PsxBiosBackend* fail(char* err, size_t err_size, const char* text) {
    psx_bios_copy_message(err, err_size, text);
    return nullptr;
}

bool regular_file(const std::string& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Reads a compiler path from the first line of the file, without its trailing blanks:
// "/usr/bin/gcc \r\n" gives "/usr/bin/gcc". An unreadable file, or a line that names no regular
// file, gives an empty string, which the probe takes as no compiler named.
std::string compiler_from_file(const std::string& path) {
    std::string text;
    if (!plat_read_regular_file(path, kCompilerFileMaxBytes, &text, nullptr)) return {};
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > kCompilerLineMax) line.resize(kCompilerLineMax);
    while (!line.empty() &&
           (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return regular_file(line) ? line : std::string();
}

// What the build command line would measure with its paths in quotes; the
// script's own limit still applies though no shell sees it.
size_t quoted_length(const std::vector<std::string>& argv) {
    size_t n = 0;
    // Two quotes and a separator per argument: "gcc" counts as 6.
    for (const auto& a : argv) n += a.size() + 3;
    return n;
}

// For the log only; run_build passes the argument vector itself, so this quoting has no effect on
// what is run.
std::string display_line(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& a : argv) {
        if (!line.empty()) line += ' ';
        // An empty argument also goes through the quoting branch, since it would otherwise vanish
        // from the printed line.
        if (a.find_first_of(" \t'\"$`\\") == std::string::npos && !a.empty()) {
            line += a;
            continue;
        }
        line += '\'';
        // A single quote cannot stand inside single quotes, so each one closes the quoting, adds
        // an escaped quote and opens it again: it's prints as 'it'\''s'.
        for (char c : a) line += (c == '\'') ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

// Folders the build creates never end up writable by others, whatever the
// umask: the loader refuses a cache anyone could write into.
void make_module_folders(const std::string& module_path) {
    if (module_path.size() > kFolderCreateMax) return;
    fs::path dir;
    // Walks from the outermost folder inwards, as create_directory makes one level at a time.
    // Folders that already exist keep their permissions.
    for (const auto& part : fs::path(module_path).parent_path()) {
        dir /= part;
        std::error_code ec;
        if (fs::exists(dir, ec)) continue;
        if (fs::create_directory(dir, ec))
            fs::permissions(dir, fs::perms::others_write, fs::perm_options::remove, ec);
    }
}

// The module and its .sha256 companion go together, so a rebuilt module does not meet an old
// digest. Errors are ignored.
void remove_cached(const std::string& module_path) {
    std::error_code ec;
    fs::remove(module_path, ec);
    fs::remove(module_path + ".sha256", ec);
}

// Runs the build, echoing its output unchanged and reporting progress;
// the exit code, or -1 when it could not be started.
int run_build(const std::vector<std::string>& argv) {
    plat_spawn_options opts;
    // Standard error shares the one pipe, so the loop below drains everything the child prints.
    opts.merge_stderr = true;
    opts.nice_increment = kBuildNice;
    // The builder and its compilers end with the product.
    opts.end_with_this_process = true;
    plat_process proc;
    std::string why;
    if (!plat_spawn(argv, nullptr, "", opts, &proc, &why)) return -1;
    PsxBiosBuildLines lines;
    char buf[511];
    for (;;) {
        // The pipe is read to its end before the wait; a child blocked on a full pipe would
        // otherwise never exit.
        const ssize_t n = ::read(proc.out_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::fwrite(buf, 1, static_cast<size_t>(n), stdout);
        lines.feed(buf, static_cast<size_t>(n));
    }
    // Reports a last line that had no line break.
    lines.finish();
    std::fflush(stdout);
    int32_t code = -1;
    if (!plat_process_wait(&proc, &code, &why)) code = -1;
    plat_process_close(&proc);
    return code;
}

// Matches on CRC and image size among the seeded slots; a slot may be empty or lack an image,
// hence the null tests.
const PsxBiosBackend* reuse_registered(uint32_t crc) {
    const uint32_t n = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < n; ++i) {
        const PsxBiosBackend* b = psx_bios_registry_slot(i);
        if (b && b->image && b->image->crc32 == crc && b->image->size == kPsxBiosImageBytes) return b;
    }
    return nullptr;
}

const PsxBiosBackend* load_fresh(const std::string& module_path, const std::string& cache_root, char* err,
                                 size_t err_size) {
    char reason[256] = {};
    const PsxBiosBackend* b = nullptr;
    // Sealing comes first because the loader used here takes sealed modules. Whichever of the two
    // steps fails leaves its explanation in reason.
    if (psx_bios_module_seal(module_path.c_str(), reason, sizeof reason))
        b = psx_bios_module_load_sealed(module_path.c_str(), cache_root.c_str(), reason, sizeof reason);
    if (b) return b;
    char msg[320];
    std::snprintf(msg, sizeof msg, "freshly built module rejected: %s", reason);
    return fail(err, err_size, msg);
}

const PsxBiosBackend* build_and_load(const char* bios_path, const char* exe_dir, const PsxKnownBiosImage& row,
                                     const std::string& module_path, char* err, size_t err_size) {
    PsxBiosToolchain tc;
    // Probed before any folder is made, so a missing toolchain leaves nothing behind on disk.
    if (!exe_dir || !*exe_dir || !psx_bios_toolchain_probe(exe_dir, &tc))
        return fail(err, err_size, "no overlay toolchain beside the executable (or no compiler)");
    make_module_folders(module_path);
    const std::vector<std::string> argv = psx_bios_build_argv(tc, bios_path, row.stem, module_path);
    if (argv.empty()) return fail(err, err_size, "build command too long");
    const char* compiler = tc.use_gcc ? "gcc" : "tcc";
    psx_bios_module_log("building %s backend from %s with %s (one-time; this can take a while)", row.stem,
                        bios_path, compiler);
    psx_bios_module_report(0.02f, "Starting the BIOS build…");
    std::fprintf(stdout, "psx_bios_module: %s\n", display_line(argv).c_str());
    std::fflush(stdout);
    const int code = run_build(argv);
    // A zero exit code alone is not enough: the module file must exist before it is sealed. A
    // build that could not be started arrives here as -1 and is reported like any other exit code.
    if (code == 0) {
        if (!regular_file(module_path))
            return fail(err, err_size, "builder reported success but wrote no module");
        return load_fresh(module_path, std::string(psx_bios_module_cache_base(exe_dir)) + "/cache", err,
                          err_size);
    }
    char msg[200];
    std::snprintf(msg, sizeof msg, "bios_module_build.py exited %d (see log above)", code);
    return fail(err, err_size, msg);
}

}  // namespace

// Needs the interpreter, the script and the code generator, plus at least one compiler. The result
// is written only on success, and a null out just asks the question.
bool psx_bios_toolchain_probe(const std::string& exe_dir, PsxBiosToolchain* out) {
    PsxBiosToolchain tc;
    tc.dir = exe_dir + "/overlay_toolchain";
    tc.python = tc.dir + "/python/bin/python3";
    tc.script = tc.dir + "/bios_module_build.py";
    tc.codegen = tc.dir + "/quelvaron-bios" + PLAT_EXE_SUFFIX;
    tc.tcc = tc.dir + "/tcc/tcc" + PLAT_EXE_SUFFIX;
    if (!regular_file(tc.python) || !regular_file(tc.script) || !regular_file(tc.codegen)) return false;
    tc.tcc_present = regular_file(tc.tcc);
    tc.gcc = compiler_from_file(tc.dir + "/compiler.txt");
    // gcc is preferred over tcc. It can be chosen with an empty path, when only the general
    // compiler check succeeds; the command line then carries no --gcc option.
    tc.use_gcc = !tc.gcc.empty() || autocompile_toolchain_available();
    if (!tc.use_gcc && !tc.tcc_present) return false;
    if (out) *out = tc;
    return true;
}

// An empty vector means the command is too long; the caller must test for that before running it.
std::vector<std::string> psx_bios_build_argv(const PsxBiosToolchain& tc, const std::string& image,
                                             const char* stem, const std::string& module_path) {
    std::vector<std::string> argv = {tc.python,  tc.script, "--dump",     image,         "--toolchain",
                                     tc.dir,     "--stem",  stem,         "--out",       module_path,
                                     "--flavor", "0",       "--arch-abi", PLAT_ARCH_ABI, "--compiler"};
    if (tc.use_gcc) {
        argv.push_back("gcc");
        if (!tc.gcc.empty()) {
            argv.push_back("--gcc");
            argv.push_back(tc.gcc);
        }
    } else {
        argv.push_back("tcc");
        argv.push_back("--tcc");
        argv.push_back(tc.tcc);
    }
    if (quoted_length(argv) > kCommandLineMax) return {};
    return argv;
}

// Output arrives in chunks that can end anywhere, so the unfinished line stays in line_ between
// calls until a line break, the length limit or finish() ends it.
void PsxBiosBuildLines::feed(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') {
            end_line();
            continue;
        }
        line_ += bytes[i];
        // A 1500-byte line is reported as two pieces, 1023 and 477 bytes; a prefix is then
        // recognised only in the first.
        if (line_.size() >= kLinePieceMax) end_line();
    }
}

void PsxBiosBuildLines::finish() {
    if (!line_.empty()) end_line();
}

void PsxBiosBuildLines::end_line() {
    psx_bios_build_report_line(line_);
    line_.clear();
}

void psx_bios_build_report_line(const std::string& raw) {
    const size_t start = raw.find_first_not_of(' ');
    // Blank lines are dropped, among them the empty one left when a line break follows a piece cut
    // exactly at the limit.
    if (start == std::string::npos) return;
    std::string line = raw.substr(start);
    if (line.find("opcode 0x2F") != std::string::npos) return;
    if (!psx_bios_module_progress_installed()) return;
    // Stays negative for a line that matches no known prefix; such a line is still reported, with
    // its own text.
    float fraction = -1.0f;
    const char* fixed = nullptr;
    for (const auto& kind : kLineKinds) {
        if (line.compare(0, std::strlen(kind.prefix), kind.prefix) == 0) {
            fraction = kind.fraction;
            fixed = kind.fixed_text;
            break;
        }
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.size() > kReportTextMax) line.resize(kReportTextMax);
    psx_bios_module_report(fraction, fixed ? fixed : line.c_str());
}

extern "C" {

// Tells whether a build could be started from this folder; it looks at neither the BIOS image nor
// the cache.
int psx_bios_module_supported(const char* exe_dir) {
    if (!psx_bios_bundled() || !exe_dir || !*exe_dir) return 0;
    return psx_bios_toolchain_probe(exe_dir, nullptr) ? 1 : 0;
}

const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int build_allowed,
                                              char* err, size_t err_size) {
    if (!psx_bios_bundled()) return fail(err, err_size, "no bundled backend (setup host)");
    std::vector<uint8_t> image;
    uint64_t size = 0;
    if (!bios_path || !psx_bios_read_image(bios_path, &image, &size))
        return fail(err, err_size, "cannot read the BIOS file");
    const uint32_t crc = crc32_compute(image.data(), image.size());
    const PsxKnownBiosImage* row = psx_bios_module_known_image(crc, size);
    if (!row) return fail(err, err_size, "no shipped profile matches this image (size/CRC)");
    // Comes before exe_dir is used, so a registered backend is returned even when exe_dir is null.
    if (const PsxBiosBackend* b = reuse_registered(crc)) return b;

    char module_path[kPsxBiosPathCapacity];
    if (!exe_dir || !psx_bios_module_cache_path(psx_bios_module_cache_base(exe_dir), row->stem, crc,
                                                module_path, sizeof module_path))
        return fail(err, err_size, "cache path too long");
    if (regular_file(module_path)) {
        char reason[256] = {};
        const std::string cache_root = std::string(psx_bios_module_cache_base(exe_dir)) + "/cache";
        if (const PsxBiosBackend* b =
                psx_bios_module_load_sealed(module_path, cache_root.c_str(), reason, sizeof reason))
            return b;
        psx_bios_module_log("cached module %s rejected: %s (rebuilding)", module_path, reason);
        // The rejected module is removed before build_allowed is looked at, so with building off
        // the call ends with "not built yet" and the next one finds no file.
        remove_cached(module_path);
    }
    if (!build_allowed) return fail(err, err_size, "not built yet");
    return build_and_load(bios_path, exe_dir, *row, module_path, err, err_size);
}

}  // extern "C"
