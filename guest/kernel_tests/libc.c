/* The kernel's C library (A0 table): memory, strings, conversion, heap,
   rand, sorting, setjmp. Expected values are the kernel interface's:
   null-pointer refusals, strcmp's signed bytes, strtol's prefixes, atoi's
   octal zero, the rand generator x = x * 41C64E6Dh + 3039h. */
#include "check.h"

/* Calls the kernel's library functions with fixed inputs and compares each answer, often an exact
   address cast to a 32-bit word, with the expected value. main runs the five groups between
   check_start and finish. Order matters inside a group: later checks rely on the buffer contents,
   strtok position, heap blocks or rand seed that earlier calls left behind. */
const char* g_program = "libc";

static uint8_t s_heap[1024];

/* The subtraction gives the right sign only while the difference fits in 32 bits; the values
   compared here lie between -7 and 9. */
static int32_t by_value(const void* a, const void* b) {
    return *(const int32_t*)a - *(const int32_t*)b;
}

static void memory(void) {
    char buf[16] = "abcdef";
    /* The count of 4 takes in the string's end byte, which lands in buf[11]. */
    check_eq(1, (uint32_t)memcpy(buf + 8, "xyz", 4), (uint32_t)(buf + 8));
    check(2, buf[8] == 'x' && buf[10] == 'z' && buf[11] == 0);
    check_eq(3, (uint32_t)memcpy(0, buf, 4), 0);
    check_eq(4, (uint32_t)memset(buf + 8, 'Q', 3), (uint32_t)(buf + 8));
    check(5, buf[8] == 'Q' && buf[10] == 'Q' && buf[11] == 0);
    /* A zero length is answered with 0, not with the destination as in check 4. */
    check_eq(6, (uint32_t)memset(buf, 'Q', 0), 0);
    check_eq(7, (uint32_t)bcopy("12", buf + 12, 2), (uint32_t) "12");
    check(8, buf[12] == '1' && buf[13] == '2');
    memmove(buf + 1, buf, 4); /* overlapping, backwards: exactly four bytes */
    check(9, memcmp(buf, "aabcdf", 6) == 0);
    /* Moves "abcd" back down over "aabcdf", giving "abcddf"; the untouched d at buf[4] is also
       what check 16 looks for after bzero. */
    memmove(buf, buf + 1, 4);
    check(10, memcmp(buf, "abcddf", 6) == 0);
    check_eq(11, (uint32_t)memcmp("abc", "abd", 3), (uint32_t)-1);
    check_eq(12, (uint32_t)memcmp(0, "a", 1), 0);
    check_eq(13, (uint32_t)bcmp("xb", "xa", 2), 1);
    const char* hello = "hello";
    check_eq(14, (uint32_t)memchr(hello, 'l', 5), (uint32_t)(hello + 2));
    check_eq(15, (uint32_t)memchr(hello, 'z', 5), 0);
    bzero(buf, 4);
    check(16, buf[0] == 0 && buf[3] == 0 && buf[4] == 'd');
}

static void strings(void) {
    char buf[32];
    check_eq(20, strlen("abc"), 3);
    check_eq(21, strlen(0), 0);
    check_eq(22, (uint32_t)strcpy(buf, "ab"), (uint32_t)buf);
    check_eq(23, (uint32_t)strcpy(0, "ab"), 0);
    check_eq(24, (uint32_t)strcat(buf, "cd"), (uint32_t)buf);
    check(25, strcmp(buf, "abcd") == 0);
    strncat(buf, "efgh", 2);
    check(26, strcmp(buf, "abcdef") == 0);
    /* The x bytes show where strncpy stops: "ab" with a count of 4 writes two zeros as padding and
       leaves buf[4] alone. */
    memset(buf, 'x', 8);
    strncpy(buf, "ab", 4);
    check(27, buf[1] == 'b' && buf[2] == 0 && buf[3] == 0 && buf[4] == 'x');
    memset(buf, 'x', 8);
    strncpy(buf, "abcdef", 3); /* no end byte when the source is as long */
    check(28, buf[2] == 'c' && buf[3] == 'x');
    check_eq(29, strcmp("abc", "abd"), (uint32_t)-1);
    check_eq(30, strcmp("b", "a"), 1);
    /* The answer is the difference of the bytes: -128 - 97 = -225. Unsigned bytes would give 128 -
       97 = 31. */
    check_eq(31, strcmp("\x80", "a"), (uint32_t)(-128 - 'a'));
    check_eq(32, strcmp(0, 0), 0);
    check_eq(33, strcmp(0, "a"), (uint32_t)-1);
    check_eq(34, strcmp("a", 0), 1);
    check_eq(35, strncmp("abcx", "abcy", 3), 0);
    const char* hello = "hello";
    check_eq(36, (uint32_t)strchr(hello, 'l'), (uint32_t)(hello + 2));
    check_eq(37, (uint32_t)index(hello, 'l'), (uint32_t)(hello + 2));
    check_eq(38, (uint32_t)strrchr(hello, 'l'), (uint32_t)(hello + 3));
    check_eq(39, (uint32_t)rindex(hello, 'h'), (uint32_t)hello);
    check_eq(40, (uint32_t)strchr(hello, 0), (uint32_t)(hello + 5));
    check_eq(41, (uint32_t)strchr(0, 'a'), 0);
    check_eq(42, (uint32_t)strpbrk(hello, "ol"), (uint32_t)(hello + 2));
    check_eq(43, (uint32_t)strpbrk(hello, "xyz"), 0);
    check_eq(44, strspn("aabbc", "ab"), 4);
    check_eq(45, strcspn(hello, "l"), 2);
    const char* aaab = "aaab";
    check_eq(46, (uint32_t)strstr(aaab, "aab"), (uint32_t)(aaab + 1));
    check_eq(47, (uint32_t)strstr(aaab, "ba"), 0);
    /* strtok: an empty first fragment, then separators skipped. */
    char* t = strtok(",,TEXT,,,END", ",");
    check(48, t && t[0] == 0);
    t = strtok(0, ",");
    check(49, t && strcmp(t, "TEXT") == 0);
    /* The separator set may change between calls, since only the position is carried over. */
    t = strtok(0, ",.");
    check(50, t && strcmp(t, "END") == 0);
    check_eq(51, (uint32_t)strtok(0, ","), 0);
    check_eq(52, toupper('a'), 'A');
    /* Only the low byte counts: 161h is taken as 61h, 'a'. */
    check_eq(53, toupper(0x161), 'A');
    check_eq(54, tolower('Q'), 'q');
    check_eq(55, todigit('7'), 7);
    check_eq(56, todigit('z'), 35);
    check_eq(57, todigit('@'), 9999999);
}

static void conversion(void) {
    char* end = 0;
    const char* s = "  -123xyz";
    check_eq(60, strtol(s, &end, 10), (uint32_t)-123);
    /* Two spaces, the sign and three digits make six characters, so end points at the x. */
    check_eq(61, (uint32_t)end, (uint32_t)(s + 6));
    /* The prefix overrides the base argument: 10 is passed, yet the digits are read as
       hexadecimal, and as octal and binary in the next two checks. */
    check_eq(62, strtol("0x1F", 0, 10), 31);
    check_eq(63, strtol("o17", 0, 10), 15);
    check_eq(64, strtol("0b101", 0, 10), 5);
    check_eq(65, strtol("zz", 0, 36), 35 * 36 + 35);
    /* An unusable base of 99 still reads the digits as decimal. */
    check_eq(66, strtol("12", 0, 99), 12);
    /* No minus sign is accepted here, so the conversion yields 0 instead of a wrapped value. */
    check_eq(67, strtoul("-5", &end, 10), 0);
    check_eq(68, atoi("017"), 15);
    check_eq(69, atoi("0x10"), 16);
    check_eq(70, atol("-42"), (uint32_t)-42);
    int32_t v = 0;
    const char* n = "77 rest";
    check_eq(71, (uint32_t)atob(n, &v), (uint32_t)(n + 2));
    check_eq(72, v, 77);
    check_eq(73, abs(-5), 5);
    check_eq(74, labs(5), 5);
}

static void heap(void) {
    InitHeap(s_heap, sizeof s_heap);
    uint8_t* a = malloc(10);
    check(80, a && ((uint32_t)a & 3) == 0 && a >= s_heap && a + 10 <= s_heap + sizeof s_heap);
    /* Larger than the whole 1024-byte heap, so it must fail without disturbing the blocks that
       follow. */
    check_eq(81, (uint32_t)malloc(4096), 0);
    uint8_t* b = malloc(10);
    check(82, b && b != a);
    free(a);
    /* The smaller request must reuse the block just freed, at the same address. */
    check_eq(83, (uint32_t)malloc(8), (uint32_t)a);
    uint32_t* c = calloc(4, 8);
    check(84, c && c[0] == 0 && c[7] == 0);
    memcpy(b, "abcdefghij", 10);
    uint8_t* d = realloc(b, 100);
    check(85, d && memcmp(d, "abcdefghij", 10) == 0);
    uint8_t* e = malloc(16);
    check_eq(86, (uint32_t)realloc(e, 0), 0);
    /* Getting e's address again shows that realloc to size 0 freed the block. */
    check_eq(89, (uint32_t)malloc(16), (uint32_t)e);
    void* k = alloc_kernel_memory(64);
    check(87, (uint32_t)k >= 0x8000E000u && (uint32_t)k < 0x80010000u);
    free_kernel_memory(k);
    check_eq(88, (uint32_t)alloc_kernel_memory(64), (uint32_t)k);
}

static void misc(void) {
    /* The answer is bits 16 to 30 of the new state: seed 1 gives 41C67EA6h, hence 41C6h = 16838.
       The next two values depend on no other rand call coming between. */
    srand(1);
    check_eq(90, rand(), 16838);
    check_eq(91, rand(), 5758);
    check_eq(92, rand(), 10113);
    srand(12345);
    check_eq(93, rand(), 21468);
    int32_t v[7] = {5, -2, 9, 0, 3, 3, -7};
    qsort(v, 7, 4, by_value);
    check(94, v[0] == -7 && v[1] == -2 && v[2] == 0 && v[3] == 3 && v[4] == 3 && v[5] == 5 && v[6] == 9);
    int32_t key = 5;
    /* 5 occurs once, so its address is certain; a search for the doubled 3 could end at either
       copy. */
    check_eq(95, (uint32_t)bsearch(&key, v, 7, 4, by_value), (uint32_t)&v[5]);
    key = 4;
    check_eq(96, (uint32_t)bsearch(&key, v, 7, 4, by_value), 0);
    key = -2;
    check_eq(97, (uint32_t)lsearch(&key, v, 7, 4, by_value), (uint32_t)&v[1]);
    static JmpBuf jb;
    /* Static and volatile, so the count survives each longjmp. r alone can't tell the passes
       apart, being 0 on both the first and the third. */
    static volatile int32_t passes;
    passes = 0;
    /* Returns three times: with 0, then 7, then 0. A longjmp that turned 0 into 1, as standard C
       requires, would fail check 101. */
    int32_t r = setjmp(jb);
    ++passes;
    if (passes == 1) {
        check_eq(98, r, 0);
        longjmp(jb, 7);
    }
    if (passes == 2) {
        check_eq(99, r, 7);
        longjmp(jb, 0); /* 0 is passed as it is */
    }
    check_eq(100, passes, 3);
    check_eq(101, r, 0);
}

int main(void) {
    check_start();
    memory();
    strings();
    conversion();
    heap();
    misc();
    finish();
    return 0;
}
