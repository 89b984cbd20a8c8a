/* The disc: files of the root directory read by DMA channel 3, then the
   audio track played (Play, track 2) and the XA music read with the ADPCM
   decoder on and the filter on its file and channel, each until its end
   (INT4). While each plays, the CD capture buffer shows its samples. */
#define CD_POLL_IO 0x1F801000u
#include "cd_poll.h"
#include "demo_parts.h"

#define SECTOR 2048u
#define MODE_SPEED2 0x80u
#define MODE_XA 0x48u /* XA-ADPCM on, filtered by file and channel */
#define MODE_AUTOPAUSE 0x02u
#define XA_FILE 1u
#define XA_CHANNEL 0u
#define PEAK_MIN 1000u    /* what counts as sound in the capture */
#define PHASE_FRAMES 300u /* a phase that has not ended by then failed */

enum { PHASE_PLAY, PHASE_CDDA, PHASE_XA_START, PHASE_XA, PHASE_DONE };

static uint8_t s_root[SECTOR]; /* the volume descriptor, then the root directory */
static uint32_t s_xa_lba;
static uint32_t s_phase = PHASE_PLAY;
static uint32_t s_phase_frame;
static uint32_t s_peak;

static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int set_mode(uint8_t mode) {
    return cd_command(CMD_SETMODE, &mode, 1) == INT_ACK;
}

static int seek_to(uint32_t lba) {
    const uint32_t at = lba + 150;
    const uint8_t loc[3] = {cd_bcd(at / 4500), cd_bcd(at / 75 % 60), cd_bcd(at % 75)};
    return cd_command(CMD_SETLOC, loc, 3) == INT_ACK;
}

/* Whole sectors from `lba` into dst. */
static int read_sectors(uint32_t lba, uint32_t count, uint8_t* dst) {
    if (!seek_to(lba) || cd_command(CMD_READN, 0, 0) != INT_ACK) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (cd_wait() != INT_DATA) return 0;
        CD_REG8(CD_INDEX) = 0;
        CD_REG8(CD_3) = 0x80; /* want data */
        cd_dma_sector(dst + i * SECTOR, SECTOR / 4);
        CD_REG8(CD_3) = 0x00;
        cd_ack();
    }
    cd_pause();
    return 1;
}

static int name_matches(const uint8_t* record, const char* name) {
    const uint32_t n = record[32];
    for (uint32_t i = 0; i < n; ++i)
        if (!name[i] || record[33 + i] != (uint8_t)name[i]) return 0;
    return name[n] == 0;
}

/* The root directory, read once (its first sector holds every file the
   demo needs). */
static int read_root(void) {
    if (!read_sectors(16, 1, s_root)) return 0;
    return read_sectors(le32(s_root + 156 + 2), 1, s_root);
}

/* The root directory's record for `name`: its first sector and size. */
static int find_file(const char* name, uint32_t* lba, uint32_t* size) {
    for (uint32_t at = 0; at < SECTOR && s_root[at]; at += s_root[at]) {
        if (name_matches(s_root + at, name)) {
            *lba = le32(s_root + at + 2);
            *size = le32(s_root + at + 10);
            return 1;
        }
    }
    return 0;
}

int disc_setup(void) {
    uint32_t size;
    /* Both sides at full volume, unmixed. */
    CD_REG8(CD_INDEX) = 2;
    CD_REG8(CD_2) = 0x80;
    CD_REG8(CD_3) = 0x00;
    CD_REG8(CD_INDEX) = 3;
    CD_REG8(CD_1) = 0x80;
    CD_REG8(CD_2) = 0x00;
    CD_REG8(CD_3) = 0x20;
    return set_mode(MODE_SPEED2) && read_root() && find_file("MUSIC.XA;1", &s_xa_lba, &size);
}

uint32_t disc_load(const char* name, void* dst, uint32_t cap) {
    uint32_t lba, size;
    if (!find_file(name, &lba, &size) || size > cap) return 0;
    return read_sectors(lba, (size + SECTOR - 1) / SECTOR, (uint8_t*)dst) ? size : 0;
}

/* The interrupt type the drive raised, acknowledged; 0 when none. */
static int poll(void) {
    CD_REG8(CD_INDEX) = 1;
    if (!(CD_REG8(CD_3) & 7)) {
        CD_REG8(CD_INDEX) = 0;
        return 0;
    }
    const int type = cd_wait();
    cd_ack();
    return type;
}

static void next_phase(uint32_t phase, uint32_t frame) {
    s_phase = phase;
    s_phase_frame = frame;
    s_peak = 0;
}

/* The capture's peak while a phase plays; its check when it ends. */
static void watch(uint32_t frame, uint32_t bit, uint32_t shift, uint32_t after) {
    const uint32_t peak = sound_cd_peak();
    if (peak > s_peak) s_peak = peak;
    volatile uint32_t* result = (volatile uint32_t*)DEMO_RESULT;
    result[DEMO_WORD_CD_PEAK] = (result[DEMO_WORD_CD_PEAK] & ~(0xFFFFu << shift)) | s_peak << shift;
    const int type = poll();
    if (type == INT_END || type == INT_ERROR || frame - s_phase_frame > PHASE_FRAMES) {
        check(bit, type == INT_END && s_peak >= PEAK_MIN);
        next_phase(after, frame);
        if (after == PHASE_DONE) cd_pause();
    }
}

/* Play, track 2: the audio track until its end (auto-pause). */
static void start_audio_track(uint32_t frame) {
    const uint8_t track = 0x02;
    const int ok = set_mode(MODE_SPEED2 | MODE_AUTOPAUSE) && cd_command(CMD_DEMUTE, 0, 0) == INT_ACK &&
                   cd_command(CMD_PLAY, &track, 1) == INT_ACK;
    if (!ok) check(DEMO_CHECK_CDDA, 0);
    next_phase(ok ? PHASE_CDDA : PHASE_XA_START, frame);
}

/* ReadS from the XA file, only its file and channel played, until the
   sector that ends the file (auto-pause). */
static void start_xa(uint32_t frame) {
    const uint8_t filter[2] = {XA_FILE, XA_CHANNEL};
    const int ok = set_mode(MODE_XA | MODE_AUTOPAUSE) && cd_command(CMD_SETFILTER, filter, 2) == INT_ACK &&
                   seek_to(s_xa_lba) && cd_command(CMD_READS, 0, 0) == INT_ACK;
    if (!ok) check(DEMO_CHECK_XA, 0);
    next_phase(ok ? PHASE_XA : PHASE_DONE, frame);
}

void disc_frame(uint32_t frame) {
    if (s_phase == PHASE_PLAY)
        start_audio_track(frame);
    else if (s_phase == PHASE_CDDA)
        watch(frame, DEMO_CHECK_CDDA, 0, PHASE_XA_START);
    else if (s_phase == PHASE_XA_START)
        start_xa(frame);
    else if (s_phase == PHASE_XA)
        watch(frame, DEMO_CHECK_XA, 16, PHASE_DONE);
}

int disc_idle(void) {
    return s_phase == PHASE_DONE;
}

uint32_t disc_stream(const char* name) {
    static uint8_t sector[SECTOR];
    uint32_t lba, size;
    if (!find_file(name, &lba, &size) || !set_mode(MODE_SPEED2)) return 0;
    if (!seek_to(lba) || cd_command(CMD_READN, 0, 0) != INT_ACK) return 0;
    const uint32_t count = (size + SECTOR - 1) / SECTOR;
    uint32_t good = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (cd_wait() != INT_DATA) break;
        CD_REG8(CD_INDEX) = 0;
        CD_REG8(CD_3) = 0x80; /* want data */
        cd_dma_sector(sector, SECTOR / 4);
        CD_REG8(CD_3) = 0x00;
        cd_ack();
        good += le32(sector) == i && le32(sector + SECTOR - 4) == i;
    }
    cd_pause();
    return good;
}
