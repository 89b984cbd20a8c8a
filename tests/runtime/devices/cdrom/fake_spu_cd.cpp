// SPU CD-audio input stand-in for the CD-ROM suite: counts the resets the drive asks for.
#include "runtime/devices/cdrom/cdrom_neighbours.h"

int g_fake_spu_cd_resets = 0;

extern "C" void spu_cd_audio_reset(void) {
    ++g_fake_spu_cd_resets;
}
