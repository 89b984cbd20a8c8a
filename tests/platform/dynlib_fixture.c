/* Stand-in for recompiled game code: exports under the guest-function prefix
   mixed with things a prefix scan must not pick up. */

/* Weak and undefined: present in .dynsym with the prefix, but not provided
   by this library. */
extern int func_imported_elsewhere(void) __attribute__((weak));

/* Defined first so the export table order is not already the sorted one. */
__attribute__((weak)) int func_80010010(void) {
    return 0x10;
}

int func_80010000(void) {
    return func_imported_elsewhere ? func_imported_elsewhere() : 0x1234;
}

/* Data, not code, despite the name. */
int func_table[4] = {1, 2, 3, 4};

int other_export(void) {
    return 7;
}

static int func_internal(void) {
    return 3;
}

int call_internal(void) {
    return func_internal();
}
