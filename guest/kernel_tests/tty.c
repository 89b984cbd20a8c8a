/* The console: printf's conversions, puts, putchar's tab and line-feed
   handling, write to fd 1, isatty, and the input side (getchar, gets) of a
   console that has no input. The lines it prints are what the harness's
   TTY capture must show (bios_kernel.py holds them). */
#include "check.h"

const char* g_program = "tty";

int main(void) {
    check_start();
    check_eq(1, printf("%d|%i|%u|%x|%X|%o\n", -42, 7, 42, 0xBEEF, 0xBEEF, 8), 22);
    printf("[%5d][%-5d][%05d][%+d][% d]\n", 42, 42, 42, 42, 42);
    printf("[%#x][%#o][%.3d][%8.3d]\n", 255, 8, 7, 7);
    printf("[%s][%.2s][%6s][%-6s][%c]\n", "abc", "abc", "abc", "abc", 'Z');
    printf("[%*d][%.*s][%-*d]\n", 6, 1, 2, "xyz", 3, 4);
    printf("[%hd][%hx][%p][%%][%s]\n", 0x18000, 0x12345, 0xAB, (char*)0);
    int32_t n = 0;
    printf("count%n\n", &n);
    check_eq(2, n, 5);
    puts(0);
    putchar('\n');
    puts("a\tb\tc\n");
    printf("%s\t%d\n", "abcdefghi", 1);
    check_eq(3, write(1, "raw\n", 4), 4);
    check_eq(4, isatty(1), 1);
    check_eq(5, isatty(7), 0);
    check_eq(6, getchar(), 0xFFFFFFFFu);
    char line[128];
    line[0] = 'x';
    check_eq(7, (uint32_t)gets(line), (uint32_t)line);
    check_eq(8, line[0], 0);
    finish();
    return 0;
}
