#include "runtime/execution/overlay/overlay_startup.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/plat_crypto.h"
#include "platform/plat_env.h"
#include "platform/plat_file.h"
#include "runtime/execution/overlay/overlay_autocompile.h"
#include "runtime/execution/overlay/overlay_backend.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/overlay/overlay_capture.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/overlay/overlay_lazy.h"
#include "runtime/execution/trace/data_shards.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCapturesFile = "overlay_captures.json";
constexpr const char* kEnvCaptures = "PSX_OVERLAY_CAPTURES";
constexpr const char* kEnvCaptureRoot = "PSX_OVERLAY_CAPTURE_ROOT";
constexpr int kEnvFileFolders = 8;
constexpr size_t kDigestHexLen = 64;
constexpr size_t kSumsLinePrefix = kDigestHexLen + 2;
constexpr uint64_t kSumsFileMaxBytes = 16 * 1024 * 1024;
constexpr const char* kSharedCompilerPrefix = "overlay-clang-";
constexpr const char* kSharedCompilerRel = "bin/clang";

// The toolchain folder's fixed layout.
struct Toolchain {
    std::string dir;
    std::string python() const { return dir + "/python/bin/python3"; }
    std::string script() const { return dir + "/compile_overlays.py"; }
    std::string recompiler() const { return dir + "/quelvaron-game"; }
    std::string include() const { return dir + "/include"; }
    std::string tcc() const { return dir + "/tcc/tcc"; }
    std::string compiler_txt() const { return dir + "/compiler.txt"; }
    std::string digest_file() const { return dir + "/compiler-store.sha256"; }
};

std::string cache_root_of(const OverlayStartupInputs& in) {
    return (in.cache_dir.empty() ? in.exe_dir : in.cache_dir) + "/cache";
}

std::string default_captures(const OverlayStartupInputs& in) {
    return (in.data_dir.empty() ? in.exe_dir : in.data_dir) + "/" + kCapturesFile;
}

Toolchain toolchain_of(const std::string& exe_dir) {
    return Toolchain{exe_dir + "/overlay_toolchain"};
}

std::string env_text(const char* name) {
    const char* value = plat_env_cached(name);
    return value ? value : "";
}

std::string trim(const std::string& text) {
    size_t b = text.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return std::string();
    size_t e = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(b, e - b + 1);
}

bool is_lower_hex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string join(const std::string& base, const std::string& path) {
    if (plat_path_is_absolute(path) || base.empty()) return path;
    return (fs::path(base) / path).string();
}

// ---- capture path ----

struct CaptureSource {
    std::string captures;
    std::string capture_root;
    std::string base;  // folder relative values are taken from
};

bool find_env_file(const std::string& project_root, const std::string& exe_dir, CaptureSource* src) {
    std::vector<fs::path> candidates;
    if (!project_root.empty()) {
        candidates.push_back(fs::path(project_root) / ".quelvaron.env");
        candidates.push_back(fs::path(project_root) / ".env");
    }
    fs::path dir = exe_dir;
    for (int i = 0; i < kEnvFileFolders && !dir.empty(); ++i) {
        candidates.push_back(dir / ".quelvaron.env");
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    for (const fs::path& file : candidates) {
        OverlayEnvFileValues values;
        if (!overlay_startup_read_env_file(file.string(), &values)) continue;
        src->captures = values.captures;
        src->capture_root = values.capture_root;
        src->base = file.parent_path().string();
        return true;
    }
    return false;
}

std::string choose_capture_path(const OverlayStartupInputs& in) {
    std::string fallback = default_captures(in);
    CaptureSource src{env_text(kEnvCaptures), env_text(kEnvCaptureRoot), in.project_root};
    if (src.captures.empty() && src.capture_root.empty()) find_env_file(in.project_root, in.exe_dir, &src);
    std::string path = fallback;
    if (!src.captures.empty()) {
        path = join(src.base, src.captures);
    } else if (!src.capture_root.empty()) {
        path = (fs::path(join(src.base, src.capture_root)) / in.game_id / kCapturesFile).string();
    }
    fs::path parent = fs::path(path).parent_path();
    std::error_code ec;
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) {
        fprintf(stderr, "quelvaron: cannot create overlay capture store %s: %s\n", parent.string().c_str(),
                ec.message().c_str());
        return fallback;
    }
    return fs::path(path).lexically_normal().string();
}

std::string set_capture_path(const OverlayStartupInputs& in, std::string path) {
    if (overlay_capture_set_path(path.c_str())) return path;
    path = default_captures(in);
    if (overlay_capture_set_path(path.c_str())) return path;
    throw std::runtime_error("overlay capture path exceeds runtime limit");
}

void configure_history(const OverlayStartupInputs& in) {
    std::string persist;
    if (in.history && !in.persist_dir.empty()) {
        persist = join(in.project_root, in.persist_dir);
        std::error_code ec;
        fs::create_directories(persist, ec);
        if (ec) {
            fprintf(stderr, "quelvaron: cannot create overlay capture history %s: %s\n", persist.c_str(),
                    ec.message().c_str());
            persist.clear();
        }
    }
    overlay_capture_configure_history(in.history ? 1 : 0, persist.empty() ? nullptr : persist.c_str(),
                                      in.game_id.c_str());
}

// ---- compiler ----

// Only a regular file is read, and only as far as this: a FIFO never blocks
// the start and a huge file is not loaded. The toolchain's text files and a
// .quelvaron.env stay far below it.
constexpr uint64_t kSmallFileMaxBytes = 1024 * 1024;

std::string first_line_of(const std::string& path) {
    std::string text;
    if (!plat_read_regular_file(path, kSmallFileMaxBytes, &text, nullptr)) return std::string();
    const std::string line = text.substr(0, text.find('\n'));
    size_t end = line.find_last_not_of("\r\n ");
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

[[noreturn]] void shared_compiler_corrupt(const std::string& path) {
    throw std::runtime_error(
        "shared overlay compiler unavailable or corrupt: " + path +
        "; re-run the tool that installed the shared toolchain with its repair option, or "
        "rebuild the game as a portable build");
}

// The checksum list names every file of a compiler store, one short line each.
bool read_whole(const std::string& path, std::string* out) {
    return plat_read_regular_file(path, kSumsFileMaxBytes, out, nullptr);
}

std::string sha256_hex_of_file(const std::string& path, bool* ok) {
    plat_sha256_digest digest;
    std::string err;
    *ok = plat_sha256_file(path, &digest, &err);
    return *ok ? plat_hex(digest.bytes, sizeof digest.bytes) : std::string();
}

// A relative path that stays inside the store: no root, no "..", no
// backslash or colon, already in normal form.
bool sums_path_ok(const std::string& text) {
    fs::path p(text);
    if (text.empty() || p.has_root_name() || p.has_root_directory()) return false;
    if (text.find_first_of("\\:") != std::string::npos) return false;
    if (p.lexically_normal().generic_string() != text) return false;
    for (const fs::path& part : p) {
        if (part == "..") return false;
    }
    return true;
}

// Held for the life of the process: a shared lock tells the installer the
// store is in use, so it does not repair or remove it under us.
std::once_flag s_lock_once;
int s_lock_fd = -1;

void hold_store_lock(const std::string& root) {
    std::string lock_path = root + ".lock";
    std::call_once(s_lock_once, [&] {
        int fd = plat_open_regular(lock_path, O_RDONLY | O_CREAT, 0644);
        if (fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0) {
            close(fd);
            fd = -1;
        }
        s_lock_fd = fd;
    });
    if (s_lock_fd < 0) shared_compiler_corrupt(lock_path);
}

// Every line's form and order first, then every file: a malformed list is
// reported as such even when its first entries would verify.
void check_sums(const std::string& root, const std::string& sums_path) {
    std::string sums;
    if (!read_whole(sums_path, &sums)) shared_compiler_corrupt(sums_path);
    std::vector<std::pair<std::string, std::string>> entries;  // digest, relative path
    size_t at = 0;
    while (at < sums.size()) {
        size_t end = sums.find('\n', at);
        if (end == std::string::npos) end = sums.size();
        std::string line = sums.substr(at, end - at);
        at = end + 1;
        if (line.size() <= kSumsLinePrefix || line[kDigestHexLen] != ' ' || line[kDigestHexLen + 1] != ' ') {
            shared_compiler_corrupt(sums_path);
        }
        std::string digits = line.substr(0, kDigestHexLen);
        std::string rel = line.substr(kSumsLinePrefix);
        if (!is_lower_hex(digits) || !sums_path_ok(rel) ||
            (!entries.empty() && rel <= entries.back().second)) {
            shared_compiler_corrupt(sums_path);
        }
        entries.emplace_back(digits, rel);
    }
    bool lists_compiler = false;
    for (const auto& entry : entries) {
        std::string file = root + "/" + entry.second;
        std::error_code ec;
        bool ok = fs::is_regular_file(file, ec);
        if (!ok || sha256_hex_of_file(file, &ok) != entry.first || !ok) shared_compiler_corrupt(file);
        if (entry.second == kSharedCompilerRel) lists_compiler = true;
    }
    if (!lists_compiler) shared_compiler_corrupt(sums_path);
}

std::string resolve_shared_compiler(const Toolchain& tc, const std::string& line) {
    std::string digest_text;
    if (!read_whole(tc.digest_file(), &digest_text) || digest_text.size() != kDigestHexLen + 1 ||
        digest_text[kDigestHexLen] != '\n' || !is_lower_hex(digest_text.substr(0, kDigestHexLen))) {
        shared_compiler_corrupt(tc.digest_file());
    }
    std::string digest = digest_text.substr(0, kDigestHexLen);
    fs::path compiler(line);
    if (!plat_path_is_absolute(line) || compiler.filename() != "clang" ||
        compiler.parent_path().filename() != "bin") {
        shared_compiler_corrupt(tc.compiler_txt());
    }
    fs::path root = compiler.parent_path().parent_path();
    if (root.filename().string() != kSharedCompilerPrefix + digest) shared_compiler_corrupt(root.string());
    hold_store_lock(root.string());
    std::string sums_path = (root / "SHA256SUMS.txt").string();
    bool ok = false;
    if (sha256_hex_of_file(sums_path, &ok) != digest || !ok) shared_compiler_corrupt(sums_path);
    check_sums(root.string(), sums_path);
    return line;
}

// ---- compile command ----

struct Command {
    bool set = false;
    bool is_argv = false;
    std::string text;
    std::vector<std::string> argv;
};

Command text_command(const std::string& text) {
    Command c;
    c.set = true;
    c.text = text;
    return c;
}

Command argv_command(std::vector<std::string> argv) {
    Command c;
    c.set = true;
    c.is_argv = true;
    c.argv = std::move(argv);
    return c;
}

Command choose_command(const OverlayStartupInputs& in, const Toolchain& tc, const std::string& captures,
                       int backend, bool usable, const std::string& compiler) {
    Command cmd;
    std::error_code ec;
    if (backend == kOverlayBackendTcc) {
        if (in.has_tcc_cmd) {
            cmd = text_command(in.tcc_cmd);
        } else if (usable && !fs::is_regular_file(tc.tcc(), ec)) {
            // A build on a machine without tcc ships no tcc tier.
            fprintf(stdout,
                    "quelvaron: tcc tier refused: %s is not in this build (it comes from Debian's tcc package "
                    "when the build finds one) (overlay gaps -> interpreter)\n",
                    tc.tcc().c_str());
        } else if (usable) {
            cmd = argv_command(overlay_startup_builtin_argv(in.exe_dir, captures, in.game_toml, "tcc", "",
                                                            cache_root_of(in)));
            fprintf(stdout, "quelvaron: tcc tier using bundled toolchain (%s)\n", tc.dir.c_str());
        } else {
            fprintf(
                stdout,
                "quelvaron: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                tc.dir.c_str());
        }
    } else if (in.has_gcc_cmd) {
        cmd = text_command(in.gcc_cmd);
    } else if (usable) {
        cmd = argv_command(overlay_startup_builtin_argv(in.exe_dir, captures, in.game_toml, "gcc", compiler,
                                                        cache_root_of(in)));
        fprintf(stdout, "quelvaron: gcc tier using bundled toolchain (%s) with %s\n", tc.dir.c_str(),
                compiler.empty() ? "gcc from PATH" : compiler.c_str());
    }
    std::string env_cmd = env_text("PSX_OVERLAY_AUTOCOMPILE_CMD");
    if (!env_cmd.empty()) {
        cmd = text_command(env_cmd);
        fprintf(stdout, "quelvaron: overlay autocompile command overridden by environment\n");
    }
    if (plat_env_flag("PSX_OVERLAY_AUTOCOMPILE_OFF")) {
        cmd = Command();
        fprintf(stdout, "quelvaron: overlay autocompile disabled by environment\n");
    }
    return cmd;
}

void configure_autocompile(const OverlayStartupInputs& in, const Command& cmd, const std::string& cache_root,
                           const std::string& captures, int backend) {
    autocompile_set_cache_paths(cache_root.c_str(), captures.c_str());
    std::string cwd = env_text("PSX_OVERLAY_AUTOCOMPILE_CWD");
    if (cwd.empty()) cwd = in.project_root;
    if (cmd.is_argv) {
        std::vector<const char*> argv;
        for (const std::string& a : cmd.argv) argv.push_back(a.c_str());
        autocompile_configure_argv(argv.data(), static_cast<uint32_t>(argv.size()), cwd.c_str());
    } else {
        autocompile_configure(cmd.text.c_str(), cwd.c_str());
    }
    overlay_autocapture_set_enabled(1);
    fprintf(stdout, "quelvaron: overlay autocompile enabled (%s); cache=%s; captures=%s\n",
            overlay_backend_name(backend), cache_root.c_str(), captures.c_str());
}

bool toolchain_usable(const Toolchain& tc) {
    std::error_code ec;
    if (!fs::exists(tc.python(), ec)) return false;
    if (plat_env_flag("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN")) return true;
    return autocompile_check_toolchain_hash(tc.include().c_str(), overlay_loader_codegen_hash()) != 0;
}

}  // namespace

bool overlay_startup_read_env_file(const std::string& path, OverlayEnvFileValues* out) {
    std::string text;
    if (!plat_read_regular_file(path, kSmallFileMaxBytes, &text, nullptr)) return false;
    std::istringstream f(text);
    bool found = false;
    std::string raw;
    while (std::getline(f, raw)) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
            value = value.substr(1, value.size() - 2);
        }
        if (key == kEnvCaptures) {
            out->captures = value;
            found = true;
        } else if (key == kEnvCaptureRoot) {
            out->capture_root = value;
            found = true;
        }
    }
    return found;
}

std::string resolve_overlay_compiler_path(const std::string& toolchain_dir, const std::string& line) {
    Toolchain tc{toolchain_dir};
    std::error_code ec;
    if (fs::exists(tc.digest_file(), ec)) return resolve_shared_compiler(tc, line);
    if (line.empty()) return std::string();
    fs::path p = plat_path_is_absolute(line) ? fs::path(line) : fs::path(toolchain_dir) / line;
    p = fs::absolute(p, ec);
    if (ec) return std::string();
    p = p.lexically_normal();
    return fs::is_regular_file(p, ec) ? p.string() : std::string();
}

std::vector<std::string> overlay_startup_builtin_argv(const std::string& exe_dir, const std::string& captures,
                                                      const std::string& game_toml, const std::string& tier,
                                                      const std::string& compiler,
                                                      const std::string& cache_root) {
    Toolchain tc = toolchain_of(exe_dir);
    std::vector<std::string> argv = {
        tc.python(),         tc.script(),
        "--captures",        captures,
        "--game-toml",       game_toml.empty() ? std::string("game.toml") : game_toml,
        "--recompiler",      tc.recompiler(),
        "--runtime-include", tc.include(),
        "--project-root",    tc.dir,
        "--out-dir",         cache_root.empty() ? exe_dir + "/cache" : cache_root,
        "--compiler",        tier};
    if (tier == "gcc" && !compiler.empty()) {
        argv.push_back("--gcc");
        argv.push_back(compiler);
    } else if (tier == "tcc") {
        argv.push_back("--tcc");
        argv.push_back(tc.tcc());
    }
    return argv;
}

void overlay_startup_run(const OverlayStartupInputs& in) {
    const std::string cache_root = cache_root_of(in);
    const Toolchain tc = toolchain_of(in.exe_dir);

    std::string captures = set_capture_path(in, choose_capture_path(in));
    overlay_capture_set_enabled(1);
    fprintf(stdout, "quelvaron: additive overlay capture store = %s (+ .d history)\n", captures.c_str());
    configure_history(in);

    overlay_loader_init(cache_root.c_str(), in.game_id.c_str(), in.config_hash);
    ds_init(cache_root.c_str(), in.game_id.c_str());
    for (uint32_t address : in.native_block) overlay_loader_native_block_add(address);
    if (!in.native_block.empty()) {
        size_t n = in.native_block.size();
        fprintf(stdout, "quelvaron: overlay native blocklist seeded with %zu entr%s\n", n,
                n == 1 ? "y" : "ies");
    }
    overlay_autocapture_set_enabled(0);

    bool usable = toolchain_usable(tc);
    std::string line = first_line_of(tc.compiler_txt());
    std::string compiler = resolve_overlay_compiler_path(tc.dir, line);
    if (!line.empty() && !plat_path_is_absolute(line) && compiler.empty()) {
        throw std::runtime_error("bundled overlay compiler is missing: " + tc.dir + "/" + line);
    }
    int gcc_available = 0;
    if (in.has_gcc_cmd || usable)
        gcc_available = (autocompile_toolchain_available() || !compiler.empty()) ? 1 : 0;
    const char* request = in.backend_request.empty() ? nullptr : in.backend_request.c_str();
    int backend = overlay_backend_resolve(request, gcc_available);

    Command cmd = choose_command(in, tc, captures, backend, usable, compiler);
    if (cmd.set) configure_autocompile(in, cmd, cache_root, captures, backend);
    code_provider_init(request, gcc_available);
    fflush(stdout);
}
