// The interpreter the code generator runs under: one named by the user or
// by the activated pack (MORWEND_PYTHON), PYTHON, the pack's own, then the
// machine's python3. Store interpreters are refused wherever a path is seen.
#pragma once

#include <stddef.h>

// 1 with the interpreter in out (a path, or the bare "python3" left for the
// children's PATH to find); callers keep it in g_python.
int find_python(char* out, size_t size);
// The interpreter of the resolved pack's python folder.
int find_toolchain_python(char* out, size_t size);
