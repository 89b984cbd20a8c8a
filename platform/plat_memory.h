#pragma once

#include <cstddef>

// Sets n bytes at p to zero. The whole pages inside the range are given back
// and replaced by fresh zero pages rather than written: clearing a large
// buffer that was never touched (a program's zeroed globals) costs no page
// faults, and the pages cost nothing until they are used again. The range
// must be private anonymous memory: a zero-initialised global, the heap or
// an anonymous mapping; not an initialised global (whose dropped pages read
// back their initial bytes), a file or a shared mapping.
void plat_zero_memory(void* p, size_t n);
