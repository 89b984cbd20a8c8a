/* Sorting through comparison callbacks, as the C library's qsort does:
   a quicksort (median of three, insertion sort for short runs, recursion on
   the smaller side) and a heapsort, checked against each other. */
#include "workload.h"

/* ORing both addresses and the size lets one test find any that is not a multiple of 4; only then
   are bytes moved singly. Swapping an element with itself leaves it unchanged. */
static void swap_bytes(uint8_t* a, uint8_t* b, size_t size) {
    if (((uintptr_t)a | (uintptr_t)b | size) & 3) {
        while (size--) {
            uint8_t t = *a;
            *a++ = *b;
            *b++ = t;
        }
        return;
    }
    for (size /= 4; size--; a += 4, b += 4) {
        uint32_t t = *(uint32_t*)a;
        *(uint32_t*)a = *(uint32_t*)b;
        *(uint32_t*)b = t;
    }
}

/* Moves each element down by adjacent swaps while its neighbour is strictly greater, so equal
   elements keep their order. Counts of 0 and 1 do nothing. */
static void insertion(uint8_t* base, size_t count, size_t size, compare_fn cmp) {
    for (size_t i = 1; i < count; ++i)
        for (size_t j = i; j > 0 && cmp(base + (j - 1) * size, base + j * size) > 0; --j)
            swap_bytes(base + (j - 1) * size, base + j * size, size);
}

/* Recurses into the smaller part and loops on the larger. The part passed down is at most half the
   range, so the stack grows with log2 of count. */
static void quick(uint8_t* base, size_t count, size_t size, compare_fn cmp, int depth) {
    while (count > 8) {
        uint8_t* lo = base;
        uint8_t* mid = base + (count / 2) * size;
        uint8_t* hi = base + (count - 1) * size;
        /* After these swaps lo <= mid <= hi, so the median is in the middle and the two ends
           already lie on their proper sides. */
        if (cmp(mid, lo) < 0) swap_bytes(mid, lo, size);
        if (cmp(hi, mid) < 0) {
            swap_bytes(hi, mid, size);
            if (cmp(mid, lo) < 0) swap_bytes(mid, lo, size);
        }
        swap_bytes(mid, hi - size, size); /* pivot beside the end */
        uint8_t* pivot = hi - size;
        uint8_t* i = lo;
        uint8_t* j = pivot;
        for (;;) {
            /* No bound is needed here: i stops at the pivot at the latest, which is not less than
               itself. Both scans also stop on equal elements, so a run of equal keys is split near
               the middle rather than all to one side. */
            do i += size; while (cmp(i, pivot) < 0);
            do j -= size; while (j > lo && cmp(j, pivot) > 0);
            if (i >= j) break;
            swap_bytes(i, j, size);
        }
        /* i now stands on the first element not below the pivot, so this swap puts the pivot in
           its final place. Neither part includes it, hence the - 1 in right. */
        swap_bytes(i, pivot, size);
        size_t left = (size_t)(i - base) / size;
        size_t right = count - left - 1;
        /* base and count still describe the whole range at this point, so the insertion sort after
           the loop covers both parts and the pivot. */
        if (depth > 24) break; /* give the rest to insertion sort */
        if (left < right) {
            quick(base, left, size, cmp, depth + 1);
            base = i + size;
            count = right;
        } else {
            quick(i + size, right, size, cmp, depth + 1);
            count = left;
        }
    }
    insertion(base, count, size, cmp);
}

void sort_quick(void* base, size_t count, size_t size, compare_fn cmp) {
    quick(base, count, size, cmp, 0);
}

/* Restores the max-heap below root, assuming both subtrees are heaps already. The larger child
   moves up, as the smaller one would end above its greater sibling. */
static void sift(uint8_t* base, size_t root, size_t count, size_t size, compare_fn cmp) {
    for (;;) {
        size_t child = root * 2 + 1;
        if (child >= count) return;
        if (child + 1 < count && cmp(base + child * size, base + (child + 1) * size) < 0) ++child;
        if (cmp(base + root * size, base + child * size) >= 0) return;
        swap_bytes(base + root * size, base + child * size, size);
        root = child;
    }
}

void sort_heap(void* p, size_t count, size_t size, compare_fn cmp) {
    uint8_t* base = p;
    /* Starts at the last element that has a child; for 5 elements i is 1, then 0. Testing before
       the decrement keeps the unsigned index from wrapping, also for count 0. */
    for (size_t i = count / 2; i-- > 0;) sift(base, i, count, size, cmp);
    /* Each pass moves the maximum to the end and shrinks the heap by one, so the sorted tail grows
       downwards. */
    for (size_t end = count; end-- > 1;) {
        swap_bytes(base, base + end * size, size);
        sift(base, 0, end, size, cmp);
    }
}

int sort_is_sorted(const void* p, size_t count, size_t size, compare_fn cmp) {
    const uint8_t* base = p;
    for (size_t i = 1; i < count; ++i)
        if (cmp(base + (i - 1) * size, base + i * size) > 0) return 0;
    return 1;
}

typedef struct Record {
    uint32_t id;
    int32_t score;
    uint64_t key;
    char name[6];
    uint8_t tag;
} Record;

/* Ties are broken by id, which is unique, so no two records compare equal. Neither sort is stable,
   and without this they could return different yet valid orders. The other record orders do the
   same. */
static int by_score(const void* a, const void* b) {
    const Record *x = a, *y = b;
    if (x->score != y->score) return x->score < y->score ? -1 : 1;
    return x->id < y->id ? -1 : x->id > y->id;
}
static int by_key(const void* a, const void* b) {
    const Record *x = a, *y = b;
    return x->key < y->key ? -1 : x->key > y->key ? 1 : (x->id < y->id ? -1 : x->id > y->id);
}
static int by_name(const void* a, const void* b) {
    const Record *x = a, *y = b;
    /* name has no terminator, so exactly six characters are compared. */
    for (int i = 0; i < 6; ++i)
        if (x->name[i] != y->name[i]) return (uint8_t)x->name[i] < (uint8_t)y->name[i] ? -1 : 1;
    return x->id < y->id ? -1 : x->id > y->id;
}
/* Only the tag is descending; ties still go by ascending id. */
static int by_tag_desc(const void* a, const void* b) {
    const Record *x = a, *y = b;
    if (x->tag != y->tag) return x->tag > y->tag ? -1 : 1;
    return x->id < y->id ? -1 : x->id > y->id;
}
static int by_word(const void* a, const void* b) {
    uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
    return x < y ? -1 : x > y;
}
static int by_byte(const void* a, const void* b) {
    /* Both bytes widen to int, so the difference is -255 to 255 and cannot overflow. */
    return (int)*(const uint8_t*)a - (int)*(const uint8_t*)b;
}

#define RECORDS 40
static Record s_a[RECORDS], s_b[RECORDS];
static uint32_t s_words[96], s_words2[96];
static uint8_t s_bytes[61], s_bytes2[61];

static const compare_fn k_record_orders[] = {by_score, by_key, by_name, by_tag_desc};

void sort_round(uint32_t seed) {
    uint64_t rng = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint32_t i = 0; i < RECORDS; ++i) {
        uint64_t r = rng64_next(&rng);
        Record* x = &s_a[i];
        x->id = i;
        x->score = (int32_t)(r % 2001) - 1000;
        x->key = r ^ (r << 17);
        for (int k = 0; k < 6; ++k) x->name[k] = (char)('A' + (r >> (k * 5)) % 26);
        x->tag = (uint8_t)(r >> 56);
    }
    for (uint32_t o = 0; o < sizeof k_record_orders / sizeof k_record_orders[0]; ++o) {
        /* Copied before s_a is sorted, so both algorithms get the same input. From the second
           order on, that input is the result of the previous one. */
        for (uint32_t i = 0; i < RECORDS; ++i) s_b[i] = s_a[i];
        sort_quick(s_a, RECORDS, sizeof(Record), k_record_orders[o]);
        sort_heap(s_b, RECORDS, sizeof(Record), k_record_orders[o]);
        int same = 1;
        /* Ids identify records, so equal ids at every position mean the same permutation. */
        for (uint32_t i = 0; i < RECORDS; ++i) same &= s_a[i].id == s_b[i].id;
        check(same && sort_is_sorted(s_a, RECORDS, sizeof(Record), k_record_orders[o]), 0x300 + o);
        check_mix(s_a[0].id | s_a[RECORDS - 1].id << 8);
    }
    for (uint32_t i = 0; i < 96; ++i) s_words[i] = s_words2[i] = (uint32_t)rng64_next(&rng);
    sort_quick(s_words, 96, 4, by_word);
    sort_heap(s_words2, 96, 4, by_word);
    int same = 1;
    for (uint32_t i = 0; i < 96; ++i) same &= s_words[i] == s_words2[i];
    check(same, 0x310);
    for (uint32_t i = 0; i < 61; ++i) s_bytes[i] = s_bytes2[i] = (uint8_t)rng64_next(&rng);
    sort_quick(s_bytes, 61, 1, by_byte);
    sort_heap(s_bytes2, 61, 1, by_byte);
    same = 1;
    for (uint32_t i = 0; i < 61; ++i) same &= s_bytes[i] == s_bytes2[i];
    check(same && sort_is_sorted(s_bytes, 61, 1, by_byte), 0x311);
    check_mix(s_words[48] ^ s_bytes[30]);
}
