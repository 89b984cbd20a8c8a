#include "netplay/frontend/np_caps.h"

#include <cstdio>
#include <cstring>

char g_lnch_session_bios[16] = {};
uint32_t g_lnch_session_bios_crc = 0;

void ae_np_set_session_bios_token(const char* token, uint32_t crc) {
    g_lnch_session_bios[0] = 0;
    g_lnch_session_bios_crc = 0;
    if (!token) return;
    const bool retail = std::strcmp(token, "scph1001") == 0;
    if (!retail && std::strcmp(token, "openbios") != 0) return;
    std::snprintf(g_lnch_session_bios, sizeof g_lnch_session_bios, "%s", token);
    if (retail) g_lnch_session_bios_crc = crc;
}
