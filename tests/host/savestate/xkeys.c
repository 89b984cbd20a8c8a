/* Presses keys on an X display through the XTEST extension, as a player at
 * the keyboard would: xkeys DELAY_MS KEYSYM... (each pressed and released,
 * DELAY_MS apart; "Shift+Return" or "q+F7" holds the first key from before
 * the second's press to DELAY_MS after its release; "+w" only presses the
 * key and "-w" only releases it, for a key held while the caller waits for
 * frames). */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void pause_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static KeyCode keycode(Display* d, const char* name) {
    const KeySym sym = XStringToKeysym(name);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) fprintf(stderr, "xkeys: unknown key %s\n", name);
    return code;
}

static int press(Display* d, const char* name, long delay) {
    const int down_only = name[0] == '+', up_only = name[0] == '-';
    if (down_only || up_only) ++name;
    char held_name[64] = "";
    const char* plus = strchr(name, '+');
    KeyCode held = 0;
    if (plus && (size_t)(plus - name) < sizeof held_name) {
        memcpy(held_name, name, (size_t)(plus - name));
        held = keycode(d, strcmp(held_name, "Shift") == 0 ? "Shift_L" : held_name);
        if (!held) return 0;
        name = plus + 1;
    }
    const KeyCode code = keycode(d, name);
    if (!code) return 0;
    if (!up_only) {
        if (held) {
            XTestFakeKeyEvent(d, held, True, 0);
            XFlush(d);
            pause_ms(60);
        }
        XTestFakeKeyEvent(d, code, True, 0);
        XFlush(d);
        if (down_only) return 1;
        pause_ms(60);
    }
    XTestFakeKeyEvent(d, code, False, 0);
    XFlush(d);
    pause_ms(delay);
    if (held) {
        XTestFakeKeyEvent(d, held, False, 0);
        XFlush(d);
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: xkeys DELAY_MS KEYSYM...\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xkeys: no display\n");
        return 2;
    }
    const long delay = strtol(argv[1], NULL, 10);
    /* Without a window manager the keyboard follows the pointer: put it in
     * the middle of the screen, over the centred window. */
    const Screen* screen = DefaultScreenOfDisplay(d);
    XTestFakeMotionEvent(d, -1, screen->width / 2, screen->height / 2, 0);
    XFlush(d);
    for (int i = 2; i < argc; ++i) {
        if (!press(d, argv[i], delay)) return 1;
    }
    XCloseDisplay(d);
    return 0;
}
