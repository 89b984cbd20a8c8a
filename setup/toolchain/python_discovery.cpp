/*
 * Tries one source of an interpreter after another and stops at the first whose path passes the
 * checks and fits the caller's buffer. A candidate that fails is passed over without an error, so
 * a stale variable does not end the search.
 */
#include "setup/toolchain/python_discovery.h"

#include <string>

#include "platform/plat_process.h"
#include "setup/codegen_host/child_env.h"
#include "setup/codegen_host/host_helpers.h"
#include "setup/toolchain/toolchain_pack.h"

namespace {

constexpr char kPythonCommand[] = "python3";

bool usable_interpreter(const std::string& path) {
    return !path.empty() && host_is_file(path) && !python_path_is_store(path.c_str());
}

}  // namespace

int find_toolchain_python(char* out, size_t size) {
    char bin[kToolchainPathSize];
    if (!resolve_toolchain_bin(bin, sizeof bin)) return 0;
    const std::string root = host_parent(bin);
    // The python folder is a sibling of bin: for /p/bin the root is /p and the folder /p/python.
    const std::string py_dir = host_join(root, "python");
    return !root.empty() && host_is_dir(py_dir) && python_exe_under_py_root(py_dir.c_str(), out, size);
}

int find_python(char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    for (const char* variable : {"MORWEND_PYTHON", "PYTHON"}) {
        const std::string named = host_env_text(variable);
        if (usable_interpreter(named) && host_copy_fit(out, size, named)) return 1;
    }
    if (find_toolchain_python(out, size)) return 1;
    const std::string path = host_env_text("PATH");
    const std::string found = plat_find_in_path(kPythonCommand, path.c_str());
    if (found.empty()) return 0;
    // The interpreter's own idea of where it lives sees through shims and
    // version managers.
    char line[1100];
    if (capture_cmd_first_line({found, "-c", "import sys; print(sys.executable)"}, line) &&
        usable_interpreter(line) && host_copy_fit(out, size, line))
        return 1;
    // Reached when python3 exists but could not name itself, or named a path that was refused or
    // too long for the buffer.
    return host_copy_fit(out, size, kPythonCommand);
}
