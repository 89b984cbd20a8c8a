/* A small game written the way a game on an SDK's libraries uses the BIOS:
   the heap and the C library for its data, the level and settings read
   from the disc through "cdrom:" files, the pads through InitPAD2's buffers
   read once a frame, its frame pace from the VBlank root-counter event,
   its own interrupt element and event callback, a loader thread, and a
   save written to a memory card file and read back. It draws a box the
   d-pad moves; it saves at its 60th frame, and again on triangle. Each part's self-check sets a bit of the
   result block; "PASS" (and a console line) once all have passed. */
#include <stdint.h>

#include "bios.h"

#define RESULT ((volatile uint32_t*)0x801FF000u)
#define I_STAT (*(volatile uint32_t*)0x1F801070u)
#define I_MASK (*(volatile uint32_t*)0x1F801074u)
#define GP1 (*(volatile uint32_t*)0x1F801814u)

enum {
    OK_LEVEL = 0x01,  /* the level file read and checked */
    OK_CONFIG = 0x02, /* the settings parsed */
    OK_PAD = 0x04,    /* pad 1's buffer filled at the VBlanks: a digital pad, or FF (none) */
    OK_THREAD = 0x08, /* the loader thread's sum agreed */
    OK_EVENTS = 0x10, /* the callback event and the interrupt element ran */
    OK_SORT = 0x20,   /* the high scores sorted */
    OK_SAVE = 0x40,   /* the save written, found and read back */
    OK_ALL = 0x7F,
};

#define LEVEL_BYTES 12000
#define SAVE_NAME "BESLUS-99999QVSDK"
#define PAD_TRIANGLE 0x1000
#define PAD_UP 0x0010
#define PAD_RIGHT 0x0020
#define PAD_DOWN 0x0040
#define PAD_LEFT 0x0080

static uint32_t s_ok, s_failed;
static volatile uint8_t s_pad[2][0x22]; /* filled at each VBlank */
static uint32_t s_vsync;
static volatile uint32_t s_irq_vblanks;
static volatile uint32_t s_bonus;
static IntRP s_irq;
static uint8_t* s_level;
static uint32_t s_level_sum, s_thread_sum;
static uint32_t s_main_thread, s_loader;
static uint32_t s_loader_stack[256];
static int32_t s_speed = 1, s_lives;
static char s_player[16];
static int32_t s_x = 40, s_y = 100;
static uint32_t s_saved;
static uint32_t s_pad_frames; /* frames whose VBlank refilled pad 1's buffer */

static void passed(uint32_t bit, int ok) {
    if (ok)
        s_ok |= bit;
    else
        s_failed |= bit;
}

static int32_t vblank_irq(void) {
    if (I_STAT & I_MASK & 1) ++s_irq_vblanks;
    return 0;
}

static void on_bonus(void) {
    ++s_bonus;
}

static void vsync(void) {
    while (!TestEvent(s_vsync)) {
    }
}

/* The level: a file of known bytes, its size from lseek, kept on the heap. */
static void load_level(void) {
    int32_t fd = open("cdrom:\\DATA\\LEVEL.DAT;1", O_READ);
    int32_t size = fd >= 0 ? lseek(fd, 0, 2) : -1;
    int ok = size == LEVEL_BYTES && lseek(fd, 0, 0) == 0;
    s_level = ok ? malloc(size) : 0;
    ok = ok && s_level && read(fd, s_level, size) == size;
    if (fd >= 0) close(fd);
    for (int32_t i = 0; ok && i < size; ++i) {
        ok = s_level[i] == (uint8_t)(i * 13 + 5);
        s_level_sum += s_level[i];
    }
    passed(OK_LEVEL, ok);
}

/* "key=value" lines; an unknown key is an error taken back to the caller. */
static JmpBuf s_parse_error;

static void setting(char* line) {
    char* eq = strchr(line, '=');
    if (!eq) longjmp(s_parse_error, 1);
    *eq = 0;
    if (strcmp(line, "speed") == 0)
        s_speed = atoi(eq + 1);
    else if (strcmp(line, "lives") == 0)
        s_lives = atoi(eq + 1);
    else if (strcmp(line, "name") == 0)
        strncpy(s_player, eq + 1, sizeof s_player - 1);
    else
        longjmp(s_parse_error, 2);
}

static void load_config(void) {
    int32_t fd = open("cdrom:\\CONFIG.TXT;1", O_READ);
    char* text = calloc(1, 256);
    int32_t n = fd >= 0 && text ? read(fd, text, 255) : -1;
    if (fd >= 0) close(fd);
    int failed = setjmp(s_parse_error);
    if (!failed && n > 0)
        for (char* line = strtok(text, "\r\n"); line; line = strtok(0, "\r\n")) setting(line);
    passed(OK_CONFIG, !failed && n > 0 && s_speed == 3 && s_lives == 5 && strcmp(s_player, "QUELVARON") == 0);
    free(text);
}

/* The loader thread sums the level and hands control back. */
static void loader(void) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < LEVEL_BYTES; ++i) sum += s_level[i];
    s_thread_sum = sum;
    ChangeTh(s_main_thread);
}

static int32_t by_score(const void* a, const void* b) {
    return *(const int32_t*)b - *(const int32_t*)a;
}

static void scores(void) {
    int32_t* table = malloc(6 * sizeof(int32_t));
    static const int32_t k_scores[6] = {300, 1200, 50, 900, 900, 7};
    memcpy(table, k_scores, sizeof k_scores);
    qsort(table, 6, sizeof(int32_t), by_score);
    int32_t key = 50;
    int32_t* at = bsearch(&key, table, 6, sizeof(int32_t), by_score);
    passed(OK_SORT, table[0] == 1200 && table[1] == 900 && table[5] == 7 && at == &table[4]);
    free(table);
}

/* The save: a title frame ("SC", one icon, the title), an icon frame and a
   data frame, in a one-block file created on the first save. */
static uint8_t s_frames[3][128], s_back[3][128];

static void save_game(void) {
    char name[40];
    strcpy(name, "bu00:");
    strcat(name, SAVE_NAME);
    memset(s_frames, 0, sizeof s_frames);
    s_frames[0][0] = 'S';
    s_frames[0][1] = 'C';
    s_frames[0][2] = 0x11;
    s_frames[0][3] = 1;
    strcpy((char*)&s_frames[0][4], "QUELVARON SDK GAME");
    for (int i = 0; i < 128; ++i) s_frames[1][i] = (uint8_t)(i ^ 0x33);
    uint32_t* data = (uint32_t*)s_frames[2];
    data[0] = ++s_saved;
    data[1] = (uint32_t)s_x | (uint32_t)s_y << 16;
    data[2] = s_level_sum;
    data[3] = data[0] + data[1] + data[2];
    int32_t fd = open(name, O_WRITE);
    if (fd < 0) fd = open(name, O_CREATE | O_BLOCKS(1));
    int ok = fd >= 0 && write(fd, s_frames, sizeof s_frames) == sizeof s_frames;
    if (fd >= 0) close(fd);
    DirEntry d;
    ok = ok && firstfile("bu00:BESLUS-99999*", &d) == &d && strcmp(d.name, SAVE_NAME) == 0 && d.size == 8192;
    fd = open(name, O_READ);
    ok = ok && fd >= 0 && read(fd, s_back, sizeof s_back) == sizeof s_back &&
         memcmp(s_back, s_frames, sizeof s_frames) == 0;
    if (fd >= 0) close(fd);
    printf("sdkgame: save %d %s\n", s_saved, ok ? "written and read back" : "FAILED");
    passed(OK_SAVE, ok);
}

static void screen_setup(void) {
    GP1 = 0x00000000u;                /* reset */
    SendGP1Command(0x08000001u);      /* 320 x 240, NTSC */
    SendGP1Command(0x06C60260u);      /* horizontal range */
    SendGP1Command(0x07042018u);      /* vertical range */
    GPU_cw(0xE1000400u);              /* drawing to the displayed area allowed */
    GPU_cw(0xE3000000u);              /* drawing area from (0, 0) */
    GPU_cw(0xE4000000u | (239u << 10) | 319u);
    GPU_cw(0xE5000000u);
    SendGP1Command(0x03000000u);      /* display on */
}

static void draw(uint32_t frame) {
    uint32_t cmds[6] = {0x02102030u | (frame & 0x3F) << 16, 0, (240u << 16) | 320u,
                        0x02E0C040u, (uint32_t)s_y << 16 | (uint32_t)s_x, (16u << 16) | 16u};
    GPU_cwp(cmds, 3);
    GPU_cwp(cmds + 3, 3);
}

static uint32_t buttons(void) {
    return s_pad[0][0] == 0 && s_pad[0][1] == 0x41 ? (uint32_t)s_pad[0][2] | (uint32_t)s_pad[0][3] << 8 : 0xFFFF;
}

int main(void) {
    static uint8_t heap[96 * 1024];
    InitHeap(heap, sizeof heap);
    for (int i = 0; i < 8; ++i) RESULT[i] = 0;
    printf("sdkgame: starting\n");
    EnterCriticalSection();
    s_vsync = OpenEvent(EV_CLASS_RCNT(3), EV_SPEC_INTERRUPTED, EV_MODE_READY, 0);
    EnableEvent(s_vsync);
    uint32_t bonus = OpenEvent(EV_CLASS_USER(7), 1, EV_MODE_CALL, on_bonus);
    EnableEvent(bonus);
    s_irq.func1 = vblank_irq;
    SysEnqIntRP(1, &s_irq);
    InitPAD2((void*)s_pad[0], sizeof s_pad[0], (void*)s_pad[1], sizeof s_pad[1]);
    StartPAD2();
    InitCARD2(1);
    StartCARD2();
    _bu_init();
    I_MASK = 1;
    ExitCriticalSection();

    screen_setup();
    load_level();
    load_config();
    uint32_t gp;
    __asm__ volatile("move %0, $28" : "=r"(gp));
    s_main_thread = 0xFF000000u;
    s_loader = OpenTh(loader, (uint32_t)&s_loader_stack[252], gp);
    ChangeTh(s_loader);
    CloseTh(s_loader);
    passed(OK_THREAD, s_thread_sum == s_level_sum && s_level_sum != 0);
    scores();

    uint32_t last = 0xFFFF;
    for (uint32_t frame = 0;; ++frame) {
        s_pad[0][0] = 0x55; /* no status byte of the BIOS's */
        vsync();
        uint32_t now = buttons();
        if (s_pad[0][0] == 0xFF || (s_pad[0][0] == 0 && s_pad[0][1] == 0x41))
            ++s_pad_frames;
        else if (s_pad[0][0] != 0x55)
            s_failed |= OK_PAD;
        if (s_pad_frames >= 30) s_ok |= OK_PAD;
        if (!(now & PAD_LEFT)) s_x -= s_speed;
        if (!(now & PAD_RIGHT)) s_x += s_speed;
        if (!(now & PAD_UP)) s_y -= s_speed;
        if (!(now & PAD_DOWN)) s_y += s_speed;
        s_x = s_x < 0 ? 0 : s_x > 304 ? 304 : s_x;
        s_y = s_y < 0 ? 0 : s_y > 224 ? 224 : s_y;
        if (frame == 60 || (!(now & PAD_TRIANGLE) && (last & PAD_TRIANGLE))) save_game();
        last = now;
        if (frame == 2) printf("sdkgame: pad 1 status %02X, ID %02X\n", s_pad[0][0], s_pad[0][1]);
        if (frame == 30) DeliverEvent(EV_CLASS_USER(7), 1);
        if (frame == 40) passed(OK_EVENTS, s_bonus == 1 && s_irq_vblanks >= 40);
        draw(frame);
        RESULT[1] = frame + 1;
        RESULT[2] = s_ok;
        RESULT[3] = s_failed;
        RESULT[4] = (uint32_t)s_x | (uint32_t)s_y << 16;
        RESULT[5] = now;
        int pass = s_ok == OK_ALL && !s_failed;
        if (pass && !RESULT[0]) printf("sdkgame: PASS (player %s, %d lives)\n", s_player, s_lives);
        RESULT[0] = pass ? 0x53534150u : 0;
    }
}
