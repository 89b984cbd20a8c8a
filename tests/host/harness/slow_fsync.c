/* Preloaded into a harness run to stand for a slow disk: every fsync and
   fdatasync takes a second and a half before it does its work. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

static void slow_disk_wait(void) {
    struct timespec t = {1, 500000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

int fsync(int fd) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    slow_disk_wait();
    return real ? real(fd) : 0;
}

int fdatasync(int fd) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    slow_disk_wait();
    return real ? real(fd) : 0;
}
