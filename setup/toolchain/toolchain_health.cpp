/*
 * Tests whether a toolchain pack works by running its tools, and prepares the environment of later
 * child processes so that they use it. The functions share global buffers: g_toolchain_bin holds
 * the resolved bin folder and must be filled before activate_toolchain_path, find_cmake fills
 * g_cmake, and a failed health check leaves its reason in g_tc_check_step for the caller's
 * message. Activation changes only the variables kept for children, so a tool sees them when it is
 * started through host_run with that environment. The readiness test combines the cmake search,
 * the minimum version and the health check.
 */
#include "setup/toolchain/toolchain_health.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/plat_process.h"
#include "setup/codegen_host/child_env.h"
#include "setup/codegen_host/host_helpers.h"
#include "setup/codegen_host/host_state.h"
#include "setup/toolchain/toolchain_pack.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace {

// The program includes no header, so a failure points at the compiler, the linker or the start-up
// files and not at missing system headers.
constexpr char kProbeSource[] = "int main(void){return 0;}\n";
// execve refuses a single "NAME=value" string longer than this.
constexpr size_t kMaxEnvironmentEntry = 131072;
// The pack's root goes in front of the old value, so a cut at this length drops the end of the old
// value first.
constexpr size_t kPrefixPathLimit = 8191;

// Overwrites the previous reason, so after several checks the buffer describes the latest failure;
// text too long for it is cut.
void fail_step(const char* reason) {
    std::snprintf(g_tc_check_step, sizeof g_tc_check_step, "%s", reason);
}

// Exit code of a child whose output nobody reads, or -1 when it did not start.
int32_t run_quiet(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    // With no input, a child that tries to read gets end of file at once and cannot hang waiting
    // for a terminal.
    plat_spawn_options opt;
    opt.merge_stderr = true;
    opt.stdin_null = true;
    return host_run(argv, opt, nullptr, &env);
}

// Writes *out even when it returns false, so callers must test the result before they use the
// path.
bool temp_folder(std::string* out) {
    std::error_code ec;
    *out = fs::temp_directory_path(ec).string();
    return !ec && !out->empty() && out->size() <= 511;
}

// The probe source in a private folder of its own; "" when it cannot be
// written.
std::string write_probe(std::string* folder) {
    std::string temp;
    if (!temp_folder(&temp)) return "";
    std::string tmpl = host_join(temp, "quelvaron-tc-probe-XXXXXX");
    // mkdtemp replaces the X characters in place. The folder is handed to the caller as soon as it
    // exists, so it can be cleaned up even when writing the file fails afterwards.
    if (!mkdtemp(tmpl.data())) return "";
    *folder = tmpl;
    const std::string source = host_join(tmpl, "quelvaron-tc-probe-" + std::to_string(getpid()) + ".c");
    std::FILE* f = plat_fopen_regular_mode(source, "wb");
    // The array holds 27 bytes with its terminator; 26 are written. Buffered data may reach the
    // disk only at fclose, so a full disk can show up there and the close is checked too.
    const bool ok = f && std::fwrite(kProbeSource, 1, sizeof kProbeSource - 1, f) == sizeof kProbeSource - 1;
    if (f && std::fclose(f) != 0) return "";
    return ok ? source : "";
}

bool probe_compiles(const std::string& bin, const std::string& clang, const std::string& source) {
    // Drops the ".c" ending: a source ending in "probe-4711.c" gives a program ending in
    // "probe-4711". The source must not be empty, which the caller checks first.
    const std::string output = source.substr(0, source.size() - 2);
    std::string path = host_env_text("PATH");
    std::string front = path.empty() ? bin : bin + ":" + path;
    // The 6 stands for "PATH=" (5 characters) and the terminating zero byte, so a value of up to
    // 131066 characters still fits.
    if (front.size() + 6 > kMaxEnvironmentEntry) {
        std::fputs(
            "quelvaron-codegen: PATH is too long to put the pack's bin folder in front for the toolchain "
            "check; the check runs with PATH as it is\n",
            stderr);
        front = path;
    }
    // The compiler finds the pack's linker first; the host's own PATH is
    // never touched, so nothing needs restoring.
    const int32_t code = run_quiet({clang, source, "-o", output}, host_child_environment_with("PATH", front));
    unlink(output.c_str());
    return code == 0;
}

// Empty entries are kept, because they have a meaning in PATH: "a::b" gives "a", "" and "b", and
// an empty list gives one empty entry.
std::vector<std::string> split_path_list(const std::string& list) {
    std::vector<std::string> entries;
    size_t start = 0;
    for (;;) {
        const size_t colon = list.find(':', start);
        entries.push_back(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) return entries;
        start = colon + 1;
    }
}

bool same_entry(const std::string& a, const std::string& b) {
    return path_entry_is(a.c_str(), a.size(), b.c_str());
}

// An empty old value is replaced and not joined, which would leave an empty entry at the end. A
// value that already contains the root's text stays as it is, so activating the same pack again
// does not lengthen it.
void set_prefix_path(const std::string& root) {
    std::string old;
    if (!host_env_get("CMAKE_PREFIX_PATH", &old) || old.empty()) {
        host_env_set("CMAKE_PREFIX_PATH", root);
    } else if (old.find(root) == std::string::npos) {
        std::string value = root + ":" + old;
        if (value.size() > kPrefixPathLimit) value.resize(kPrefixPathLimit);
        host_env_set("CMAKE_PREFIX_PATH", value);
    }
}

}  // namespace

// Also used for clang. A null or empty name gives 0 without starting anything, and a child that
// did not start reports -1, which counts as a failure as well.
int cmake_path_runs(const char* exe) {
    return exe && exe[0] && run_quiet({exe, "--version"}, host_child_environment()) == 0;
}

// Runs from cheap to costly and stops at the first failure: cmake, the presence of clang and a
// linker, clang itself, then a real compile and link. On success g_tc_check_step is empty.
int toolchain_bin_is_healthy(const char* bin) {
    const std::string b = bin ? bin : "";
    const std::string cmake = host_join(b, toolchain_exe("cmake"));
    if (b.empty() || !host_is_file(cmake) || !cmake_path_runs(cmake.c_str())) {
        fail_step("cmake does not run");
        return 0;
    }
    g_tc_check_step[0] = '\0';
    const std::string clang = host_join(b, toolchain_exe("clang"));
    // Either linker name is enough. Only its presence is tested here; whether it links is shown by
    // the probe program below.
    if (!host_is_file(clang) || !(host_is_file(host_join(b, toolchain_exe("ld.lld"))) ||
                                  host_is_file(host_join(b, toolchain_exe("lld"))))) {
        fail_step("clang or the linker is missing from the pack");
        return 0;
    }
    if (!cmake_path_runs(clang.c_str())) {
        fail_step("clang does not run");
        return 0;
    }
    std::string folder;
    const std::string source = write_probe(&folder);
    bool ok = !source.empty();
    if (!ok) {
        fail_step("a test file could not be written to the temporary folder");
    } else if (!(ok = probe_compiles(b, clang, source))) {
        fail_step("a one-line test program did not compile and link");
    }
    // Tests the folder and not the source, since the folder can exist without a written file. A
    // failed clean-up does not change the verdict.
    if (!folder.empty()) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    return ok ? 1 : 0;
}

// Takes the first hit without running it; callers do that with cmake_path_runs. A CMAKE value that
// names a file decides alone, even when it does not fit g_cmake, while a pack's cmake that does
// not fit falls through to PATH.
int find_cmake(void) {
    const std::string named = host_env_text("CMAKE");
    if (!named.empty() && host_is_file(named)) return host_copy_fit(g_cmake, sizeof g_cmake, named);
    char bin[kToolchainPathSize];
    if (resolve_toolchain_bin(bin, sizeof bin)) {
        const std::string cmake = host_join(bin, toolchain_exe("cmake"));
        if (host_is_file(cmake) && host_copy_fit(g_cmake, sizeof g_cmake, cmake)) return 1;
    }
    const std::string path = host_env_text("PATH");
    if (!plat_find_in_path(toolchain_exe("cmake"), path.c_str()).empty())
        return host_copy_fit(g_cmake, sizeof g_cmake, toolchain_exe("cmake"));
    g_cmake[0] = '\0';
    return 0;
}

int host_portable_cmake_ready(void) {
    // A bare name from the search path is looked for in the current folder,
    // where a build never finds it: such a cmake does not count.
    if (!find_cmake() || !g_cmake[0] || !host_is_file(g_cmake) || !cmake_path_runs(g_cmake)) return 0;
    if (!active_toolchain_meets_min()) return 0;
    // Fills g_toolchain_bin only when it is empty, so a pack resolved earlier is the one that gets
    // tested.
    if (!g_toolchain_bin[0] && !resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) return 0;
    return toolchain_bin_is_healthy(g_toolchain_bin);
}

std::string host_system_build_tools_text(void) {
    if (!host_system_build_tools_ready()) return {};
    const std::string path = host_env_text("PATH");
    std::string text;
    for (std::initializer_list<const char*> names :
         {std::initializer_list<const char*>{"cmake"}, {"cc", "gcc", "clang"}, {"c++", "g++", "clang++"}}) {
        // Each group contributes its first name found, so with both cc and gcc on PATH only cc is
        // listed.
        for (const char* n : names) {
            const std::string at = plat_find_in_path(toolchain_exe(n), path.c_str());
            if (at.empty()) continue;
            text += (text.empty() ? "" : ", ") + std::string(n) + " at " + at;
            break;
        }
    }
    return text;
}

// Only cmake is started; for the compilers, being found on PATH is enough.
int host_system_build_tools_ready(void) {
    const std::string path = host_env_text("PATH");
    auto found = [&path](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (!plat_find_in_path(toolchain_exe(n), path.c_str()).empty()) return true;
        return false;
    };
    const std::string cmake = plat_find_in_path(toolchain_exe("cmake"), path.c_str());
    return !cmake.empty() && cmake_path_runs(cmake.c_str()) && found({"cc", "gcc", "clang"}) &&
           found({"c++", "g++", "clang++"});
}

// With a pack at /c/v1 whose interpreter is in python/bin, an old PATH of /usr/bin:/c/v1/bin
// becomes /c/v1/python/bin:/c/v1/bin:/usr/bin.
void activate_toolchain_path(void) {
    const std::string bin = g_toolchain_bin;
    if (bin.empty()) return;
    const std::string root = host_parent(bin);
    std::vector<std::string> front;
    char python[1100];
    const std::string py_dir = host_join(root, "python");
    const bool has_python =
        host_is_dir(py_dir) && python_exe_under_py_root(py_dir.c_str(), python, sizeof python);
    // The folder that holds the interpreter: python/ itself or python/bin.
    if (has_python) front.push_back(host_parent(python));
    if (front.empty() || !same_entry(bin, front[0])) front.push_back(bin);

    std::string old;
    const bool had_path = host_env_get("PATH", &old);
    std::string value;
    for (const std::string& f : front) value += (value.empty() ? "" : ":") + f;
    // An empty PATH gains no entries: on this system an empty entry is the
    // current folder.
    if (had_path && !old.empty()) {
        for (const std::string& entry : split_path_list(old)) {
            bool dup = false;
            // Old entries equal to one of the front folders are left out, so activating twice
            // gives the same PATH and it does not grow.
            for (const std::string& f : front) dup = dup || same_entry(entry, f);
            if (!dup) value += ":" + entry;
        }
    }
    if (!had_path || value != old) {
        if (value.size() + 6 > kMaxEnvironmentEntry) {
            std::fprintf(stderr,
                         "quelvaron-codegen: PATH could not be set with the toolchain folders in front (%u "
                         "characters); it stays as it is\n",
                         static_cast<unsigned>(value.size()));
        } else {
            host_env_set("PATH", value);
        }
    }
    // Set only when the pack brings an interpreter; otherwise an earlier value stays in force.
    if (has_python) host_env_set("MORWEND_PYTHON", python);
    host_env_set("MORWEND_TOOLCHAIN_DIR", root);
    host_env_set("ZLIB_ROOT", root);
    set_prefix_path(root);
}

// The preferred bin, the variables and the stamp are recorded before g_toolchain_bin is emptied
// and resolved again. The final health check looks at the pack under `dir`, whichever one was
// resolved.
int activate_installed_pack_root(const char* dir) {
    const std::string root = toolchain_pack_root_at(dir ? dir : "");
    if (root.empty()) return 0;
    const std::string bin = host_join(root, "bin");
    if (!host_copy_fit(g_cli_toolchain_bin, sizeof g_cli_toolchain_bin, bin)) return 0;
    host_env_set("MORWEND_TOOLCHAIN_DIR", root);
    host_env_set("QUELVARON_TOOLCHAIN_DIR", root);
    if (g_project_root[0]) write_project_toolchain_stamp(bin.c_str());
    g_toolchain_bin[0] = '\0';
    if (resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) activate_toolchain_path();
    return find_cmake() && host_is_file(g_cmake) && cmake_path_runs(g_cmake) &&
           toolchain_bin_is_healthy(bin.c_str());
}

void write_project_toolchain_stamp(const char* bin) {
    const std::string folder = project_toolchain_dir();
    const std::string stamp = project_toolchain_stamp();
    if (stamp.empty()) return;
    if (toolchain_readonly()) {
        toolchain_readonly_note("write the project's toolchain stamp", folder.c_str());
        return;
    }
    // Through a link in place of the folder, the stamp lands in the linked
    // pack root.
    if (!host_is_dir(folder)) mkdir_p(folder.c_str());
    write_line_file(stamp.c_str(), bin);
}

void clear_project_toolchain_stamp(void) {
    const std::string stamp = project_toolchain_stamp();
    // A missing stamp returns before the read-only test, so the note appears only when there was
    // something to remove.
    if (stamp.empty() || !host_is_file(stamp)) return;
    if (toolchain_readonly()) {
        toolchain_readonly_note("remove the project's toolchain stamp", stamp.c_str());
        return;
    }
    unlink(stamp.c_str());
}

int host_local_toolchain_version(char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    g_toolchain_bin[0] = '\0';
    if (resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) activate_toolchain_path();
    if (!g_toolchain_bin[0] && !resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) return 0;
    char version[64];
    // A size of 1 leaves room for the terminator alone and counts as no version, though the pack
    // has been activated by then.
    if (size == 1 || !read_pack_version(host_parent(g_toolchain_bin).c_str(), version)) return 0;
    std::snprintf(out, size, "%s", version);
    return 1;
}
