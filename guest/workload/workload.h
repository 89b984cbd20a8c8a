/* The compiled workload: a C program built the way a game is (gcc -O2 with
   jump tables, function-pointer tables, recursion, callbacks and 64-bit
   arithmetic), that draws every frame from a small state machine and keeps
   a self-check word. Shared declarations of its modules. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef WORKLOAD_HOST
/* Built for the host to try the program's logic: the registers are plain words. */
extern volatile uint32_t g_host_regs[8];
#define GP0 g_host_regs[0]
#define GP1 g_host_regs[1]
#define RESULT_WORDS (&g_host_regs[2])
#else
#define GP0 (*(volatile uint32_t*)0x1F801810u)
#define GP1 (*(volatile uint32_t*)0x1F801814u)
#define RESULT_WORDS ((volatile uint32_t*)0x801FF000u)
#endif

#define SCREEN_W 320
#define SCREEN_H 240
/* "PASS" while every check so far held, "FAIL" from the first that did
   not; then the rounds completed, the checks that failed and a running
   checksum of every result. */
#define RESULT_PASS 0x53534150u
#define RESULT_FAIL 0x4C494146u

/* check.c */
void check_init(void);
void check(int ok, uint32_t id);
void check_mix(uint32_t value);
uint32_t check_sum(void);
uint32_t check_failures(void);
void check_round_done(void);

/* gpu.c */
void gpu_init(void);
void gpu_begin_frame(uint32_t colour);
void gpu_end_frame(void);
void gpu_fill(uint32_t colour, int x, int y, int w, int h);
void gpu_rect(uint32_t colour, int x, int y, int w, int h);
void gpu_tri(uint32_t c0, uint32_t c1, uint32_t c2, int x0, int y0, int x1, int y1, int x2, int y2);
void gpu_line(uint32_t colour, int x0, int y0, int x1, int y1);
void gpu_text(uint32_t colour, int x, int y, const char* text);

/* vm.c: a small stack machine run from byte code */
int32_t vm_run(const uint8_t* code, const int32_t* args, int nargs, uint32_t* steps);
void vm_round(uint32_t seed);

/* entities.c: things that move by behaviours chosen from tables */
#define ENTITY_COUNT 48
typedef struct Entity {
    int32_t x, y;   /* 16.16 fixed point */
    int32_t vx, vy;
    int32_t depth;
    uint32_t colour;
    uint16_t kind, age;
    uint32_t id;
    uint64_t key;
} Entity;
extern Entity g_entities[ENTITY_COUNT];
void entities_reset(uint32_t seed);
void entities_step(uint32_t frame);
void entities_draw(void);
uint32_t entities_digest(void);

/* sort.c */
typedef int (*compare_fn)(const void* a, const void* b);
void sort_quick(void* base, size_t count, size_t size, compare_fn cmp);
void sort_heap(void* base, size_t count, size_t size, compare_fn cmp);
int sort_is_sorted(const void* base, size_t count, size_t size, compare_fn cmp);
void sort_round(uint32_t seed);

/* recurse.c */
void recurse_round(uint32_t seed);

/* math64.c */
void math64_round(uint32_t seed);
uint64_t rng64_next(uint64_t* state);

/* text.c */
int text_format(char* out, int size, const char* fmt, ...);
uint32_t text_crc32(const void* data, size_t n);
void text_round(uint32_t seed);

/* effects.c */
void effects_run(uint32_t frame, uint32_t seed);
void effects_round(uint32_t seed);
