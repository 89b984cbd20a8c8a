/* The two heaps: the program's (InitHeap, malloc, free, calloc, realloc)
   and the kernel's control-block memory at 0x8000E000 (alloc/free_kernel_
   memory, set up by SysInitMemory). A block is a header word (its size in
   bytes, a multiple of 4, with bit 0 set while it is free) before its
   data; free(buf) sets that bit, and neighbouring free blocks are merged
   when an allocation walks over them. Allocations are word aligned. */
#include "kernel.h"

typedef struct {
    u32 start, end;
} Heap;

static Heap s_heap, s_kernel;

static void heap_init(Heap* h, u32 addr, u32 size) {
    u32 start = (addr + 3) & ~3u;
    u32 end = (addr + size) & ~3u;
    h->start = h->end = 0;
    if (!addr || end < start + 8 || end < addr) return;
    h->start = start;
    h->end = end;
    *(u32*)start = (end - start - 4) | 1;
}

static u32 heap_alloc(Heap* h, u32 size) {
    if (size > 0x7FFFFFF0u) return 0;
    u32 want = size ? (size + 3) & ~3u : 4;
    for (u32 p = h->start; p && p + 4 <= h->end;) {
        u32* hdr = (u32*)p;
        u32 bytes = *hdr & ~3u;
        if (*hdr & 1) {
            for (u32 q = p + 4 + bytes; q + 4 <= h->end && (*(u32*)q & 1); q = p + 4 + bytes)
                bytes += 4 + (*(u32*)q & ~3u);
            *hdr = bytes | 1;
            if (bytes >= want) {
                if (bytes - want >= 8) {
                    *(u32*)(p + 4 + want) = (bytes - want - 4) | 1;
                    bytes = want;
                }
                *hdr = bytes;
                return p + 4;
            }
        }
        p += 4 + bytes;
    }
    return 0;
}

static void heap_free(u32 buf) {
    if (buf) *(u32*)(buf - 4) |= 1;
}

u32 k_init_heap(u32 addr, u32 size) {
    heap_init(&s_heap, addr, size);
    return 0;
}

u32 k_malloc(u32 size) {
    return heap_alloc(&s_heap, size);
}

u32 k_free(u32 buf) {
    heap_free(buf);
    return 0;
}

u32 k_calloc(u32 x, u32 y) {
    u32 n = x * y;
    if (y && n / y != x) return 0;
    u32 p = k_malloc(n);
    if (p) k_fill((void*)p, 0, n);
    return p;
}

/* The old block's bytes, up to the new size, go to the new block. */
u32 k_realloc(u32 old, u32 size) {
    if (!old) return k_malloc(size);
    if (!size) {
        k_free(old);
        return 0;
    }
    u32 p = k_malloc(size);
    if (!p) return 0;
    u32 had = *(u32*)(old - 4) & ~3u;
    k_copy((void*)p, (const void*)old, had < size ? had : size);
    k_free(old);
    return p;
}

u32 k_init_kernel_memory(u32 addr, u32 size) {
    heap_init(&s_kernel, addr, size);
    return 0;
}

u32 k_alloc_kernel_memory(u32 size) {
    return heap_alloc(&s_kernel, size);
}

u32 k_free_kernel_memory(u32 buf) {
    heap_free(buf);
    return 0;
}
