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

// Moves the code of the file mapping that holds `inside` (the program's own
// text, given a function of it) onto anonymous memory the kernel backs with
// 2 MiB pages where it can: its whole aligned 2 MiB blocks are copied, made
// read-only executable and put in place of the file's pages at the same
// addresses in one step, so nothing that runs or points into them sees a
// change but the fewer address-translation misses of a large text. Returns
// the bytes moved; 0 where nothing was (huge pages off, a text under one
// such block, a kernel that refuses executable anonymous memory, a run
// under valgrind or a sanitiser), and the text is then as it was.
size_t plat_code_to_huge_pages(const void* inside);
