// Which BIOS a match boots: each player's BIOS and memory-card offers (sent
// with the ready op), the host's start op, and the settlement that picks the
// open BIOS or the retail dump everybody holds, or refuses with a reason.
#pragma once

#include <cstddef>
#include <cstdint>

struct PsxLobbyBiosOffer;
struct PsxLobbyMemcardOffer;
struct PsxLobbyMatchCaps;

inline constexpr int NETPLAY_BIOS_MAX_ENTRIES = 13;

enum : int32_t { NETPLAY_BIOS_OPEN = 0, NETPLAY_BIOS_RETAIL = 1, NETPLAY_BIOS_REFUSED = 2 };

struct NetplayBiosEntry {
    int32_t present;
    int32_t can_openbios;
    int32_t has_scph1001;
    int32_t prefers_openbios;
    uint32_t retail_crc;
    int32_t is_host;
};

struct NetplayBiosResult {
    int32_t kind;
    uint32_t crc;
    int32_t first;   // entries behind a refusal, -1 when not applicable
    int32_t second;
};

extern "C" {

// A present offer that can use neither BIOS is stored as able to use the
// open one; null clears the offer.
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer* offer);
const PsxLobbyBiosOffer* psx_lobby_bios_offer(void);
void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer* offer);
const PsxLobbyMemcardOffer* psx_lobby_memcard_offer(void);

// The set_ready op text with the local offers; -1 (buffer emptied when
// given) for a null buffer, size 0 or a text that does not fit.
int psx_lobby_ready_message(int ready, char* out, size_t size);
// In a room: sends or queues the set_ready op. 0 or -1.
int psx_lobby_set_ready(int ready);
// The start op text, with the capabilities when given and present.
int psx_lobby_start_message(const PsxLobbyMatchCaps* caps, char* out, size_t size);
// Host in a room: settles the session BIOS into a copy of caps when it is
// empty (a refusal becomes the last error and nothing is sent), then queues
// the start op. 0 or -1.
int psx_lobby_request_start(const PsxLobbyMatchCaps* caps);
// Settles over the room's members and the local offer: 0 settled (token
// "openbios"/"scph1001", CRC of the retail dump or 0), 1 refused (empty
// token, reason in refusal), -1 for a null token or a size of 8 or less.
int psx_lobby_settle_session_bios(char* token, size_t token_size, uint32_t* crc_out, char* refusal,
                                  size_t refusal_size);

NetplayBiosResult* netplay_bios_settle(NetplayBiosResult* out, const NetplayBiosEntry* entries, int count);
const char* netplay_bios_token(int32_t kind);
// Eight lower-case hex digits, or "" for 0.
void netplay_bios_format_crc(uint32_t crc, char* out, size_t size);
// Blanks, exactly eight hex digits, trailing blanks or line ends; else 0.
uint32_t netplay_bios_parse_crc(const char* text);
// The display name of a known retail image, else "BIOS %08x".
void netplay_bios_describe_crc(uint32_t crc, char* out, size_t size);
// The reason of a refusal ("" for any other result).
void netplay_bios_describe_refusal(const NetplayBiosResult* result, const NetplayBiosEntry* entries, int count,
                                   char* out, size_t size);

}  // extern "C"
