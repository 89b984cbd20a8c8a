/* Memory cards through the kernel. Low level: _card_info's new-card event on
   a fresh card, card_write_test clearing it, _card_read/_card_write with
   _card_status/_card_wait and the F0000011h events, a sector number past
   3FFh refused. Files on "bu00:" (and "bu10:"): create with a size in
   blocks, sector-sized reads and writes, lseek, the errors (_get_errno:
   02h no such file, 11h exists, 12h across devices, 16h not a sector,
   1Ch no room), firstfile/nextfile with wildcards and the find mode,
   rename, erase, undelete, format, and an asynchronous read that delivers
   the file's event. The harness gives both slots a fresh card. */
#include "check.h"

const char* g_program = "card";

#define SECTOR 128

static uint8_t s_data[3 * SECTOR], s_back[3 * SECTOR], s_sector[SECTOR];

static uint32_t s_ev_done, s_ev_timeout, s_ev_new, s_ev_error;

static void open_card_events(void) {
    s_ev_done = OpenEvent(EV_CLASS_CARD, EV_SPEC_IO_DONE, EV_MODE_READY, 0);
    s_ev_timeout = OpenEvent(EV_CLASS_CARD, EV_SPEC_TIMEOUT, EV_MODE_READY, 0);
    s_ev_new = OpenEvent(EV_CLASS_CARD, EV_SPEC_NEW_DEVICE, EV_MODE_READY, 0);
    s_ev_error = OpenEvent(EV_CLASS_CARD, EV_SPEC_ERROR, EV_MODE_READY, 0);
    EnableEvent(s_ev_done);
    EnableEvent(s_ev_timeout);
    EnableEvent(s_ev_new);
    EnableEvent(s_ev_error);
}

/* Which of the four events came for the last request. */
static uint32_t card_event(void) {
    for (uint32_t start = KERNEL_VBLANKS; KERNEL_VBLANKS - start < 30;) {
        if (TestEvent(s_ev_done)) return EV_SPEC_IO_DONE;
        if (TestEvent(s_ev_timeout)) return EV_SPEC_TIMEOUT;
        if (TestEvent(s_ev_new)) return EV_SPEC_NEW_DEVICE;
        if (TestEvent(s_ev_error)) return EV_SPEC_ERROR;
    }
    return 0;
}

static void low_level(void) {
    check_eq(1, _card_info(0x00), 1);
    check_eq(2, card_event(), EV_SPEC_NEW_DEVICE);
    check_eq(3, card_write_test(0x00), 1);
    check_eq(4, card_event(), EV_SPEC_IO_DONE);
    _card_info(0x00);
    check_eq(5, card_event(), EV_SPEC_IO_DONE);
    check_eq(6, _card_read(0x00, 0, s_sector), 1);
    check_eq(7, _card_status(0), 2); /* busy reading until the next VBlank */
    check_eq(8, _card_wait(0), 1);
    check_eq(9, card_event(), EV_SPEC_IO_DONE);
    check(10, s_sector[0] == 'M' && s_sector[1] == 'C' && s_sector[127] == ('M' ^ 'C'));
    for (int i = 0; i < SECTOR; ++i) s_data[i] = (uint8_t)(i * 3 + 1);
    check_eq(11, _card_write(0x00, 0x3E, s_data), 1);
    check_eq(12, _card_status(0), 4);
    check_eq(13, _card_wait(0), 1);
    card_event();
    _card_read(0x00, 0x3E, s_sector);
    _card_wait(0);
    card_event();
    check(14, memcmp(s_sector, s_data, SECTOR) == 0);
    check_eq(15, _card_chan(), 0x00);
    check_eq(16, _card_read(0x00, 0x400, s_sector), 0);
}

static void files(void) {
    for (int i = 0; i < 3 * SECTOR; ++i) s_data[i] = (uint8_t)(i ^ 0x5A);
    int32_t fd = open("bu00:BESLUS-00000TEST", O_CREATE | O_BLOCKS(2));
    check(20, fd >= 2);
    check_eq(21, write(fd, s_data, 3 * SECTOR), 3 * SECTOR);
    check_eq(22, lseek(fd, 0, 0), 0);
    check_eq(23, read(fd, s_back, 3 * SECTOR), 3 * SECTOR);
    check(24, memcmp(s_back, s_data, 3 * SECTOR) == 0);
    check_eq(25, lseek(fd, SECTOR, 0), SECTOR);
    check_eq(26, read(fd, s_back, SECTOR), SECTOR);
    check(27, memcmp(s_back, s_data + SECTOR, SECTOR) == 0);
    check_eq(28, read(fd, s_back, 100), 0xFFFFFFFFu);
    check_eq(29, _get_errno(), 0x16);
    check_eq(30, _get_error(fd), 0x16);
    check_eq(31, lseek(fd, 0x4000, 0), 0x4000);
    check_eq(32, read(fd, s_back, SECTOR), 0xFFFFFFFFu);
    check_eq(33, close(fd), fd);
    check_eq(34, close(fd), 0xFFFFFFFFu);
    check_eq(35, _get_errno(), 0x09);

    check_eq(36, open("bu00:BESLUS-00000TEST", O_CREATE | O_BLOCKS(1)), 0xFFFFFFFFu);
    check_eq(37, _get_errno(), 0x11);
    check_eq(38, open("bu00:NOFILE", O_READ), 0xFFFFFFFFu);
    check_eq(39, _get_errno(), 0x02);
    check_eq(40, open("bu00:HUGE", O_CREATE | O_BLOCKS(14)), 0xFFFFFFFFu);
    check_eq(41, _get_errno(), 0x1C);
    check_eq(42, open("xyz:FILE", O_READ), 0xFFFFFFFFu);
    check_eq(43, _get_errno(), 0x13);

    fd = open("bu00:BESLUS-00000SAVE", O_CREATE | O_BLOCKS(1));
    check(44, fd >= 2);
    close(fd);
    static DirEntry d;
    check_eq(45, (uint32_t)firstfile("bu00:BESLUS-00000T*", &d), (uint32_t)&d);
    check(46, strcmp(d.name, "BESLUS-00000TEST") == 0 && d.size == 0x4000 && d.attr == 0x50);
    check_eq(47, (uint32_t)nextfile(&d), 0);
    uint32_t names = 0;
    for (DirEntry* e = firstfile("bu00:*", &d); e; e = nextfile(&d)) names |= d.name[12] == 'T' ? 1 : d.name[12] == 'S' ? 2 : 4;
    check_eq(48, names, 3);
    check_eq(49, (uint32_t)firstfile("bu00:BESLUS-00000SA?E", &d), (uint32_t)&d);

    check_eq(50, rename("bu00:BESLUS-00000SAVE", "bu00:BESLUS-00000SAV2"), 1);
    check_eq(51, (uint32_t)firstfile("bu00:BESLUS-00000SAVE", &d), 0);
    check_eq(52, rename("bu00:BESLUS-00000SAV2", "bu10:BESLUS-00000SAV3"), 0);
    check_eq(53, _get_errno(), 0x12);
    check_eq(54, rename("bu00:BESLUS-00000SAV2", "bu00:BESLUS-00000TEST"), 0);
    check_eq(55, _get_errno(), 0x11);
    check_eq(56, erase("bu00:BESLUS-00000SAV2"), 1);
    check_eq(57, (uint32_t)firstfile("bu00:BESLUS-00000SAV2", &d), 0);
    set_card_find_mode(1);
    check_eq(58, get_card_find_mode(), 1);
    check_eq(59, (uint32_t)firstfile("bu00:BESLUS-00000SAV2", &d), (uint32_t)&d);
    check_eq(60, d.attr, 0xA0);
    set_card_find_mode(0);
    check_eq(61, undelete("bu00:BESLUS-00000SAV2"), 1);
    check_eq(62, (uint32_t)firstfile("bu00:BESLUS-00000SAV2", &d), (uint32_t)&d);
    check_eq(63, erase("bu00:NOFILE"), 0);

    /* Asynchronous: read answers at once; the file's event comes when the
       sectors are in. */
    fd = open("bu00:BESLUS-00000TEST", O_READ | O_ASYNC);
    uint32_t ev = OpenEvent((uint32_t)fd, EV_SPEC_IO_DONE, EV_MODE_READY, 0);
    uint32_t any = OpenEvent(EV_CLASS_CARD_FILE, EV_SPEC_IO_DONE, EV_MODE_READY, 0);
    EnableEvent(ev);
    EnableEvent(any);
    memset(s_back, 0, sizeof s_back);
    check_eq(64, read(fd, s_back, 2 * SECTOR), 2 * SECTOR);
    check_eq(65, WaitEvent(ev), 1);
    check_eq(66, TestEvent(any), 1);
    check(67, memcmp(s_back, s_data, 2 * SECTOR) == 0);
    CloseEvent(ev);
    CloseEvent(any);
    close(fd);

    /* The second slot, and the directory read again after _bu_init. */
    fd = open("bu10:BESLUS-00000TWO", O_CREATE | O_BLOCKS(1));
    check(68, fd >= 2);
    check_eq(69, write(fd, s_data, SECTOR), SECTOR);
    close(fd);
    _bu_init();
    fd = open("bu10:BESLUS-00000TWO", O_READ);
    check_eq(70, read(fd, s_back, SECTOR), SECTOR);
    check(71, memcmp(s_back, s_data, SECTOR) == 0);
    close(fd);
    check_eq(72, format("bu10:"), 1);
    check_eq(73, (uint32_t)firstfile("bu10:*", &d), 0);
}

int main(void) {
    check_start();
    wait_vblanks(1);
    open_card_events();
    check_eq(0, InitCARD2(1), 1);
    StartCARD2();
    _bu_init();
    low_level();
    files();
    StopCARD2();
    finish();
    for (;;) {
    }
}
