// What the lobby server sends is hostile input: the upgrade answer, the
// frames and the JSON inside them must be refused or read without reading
// past their length or past a field.
#include <cstdint>
#include <string>
#include <vector>

#include "netplay/lobby/lobby_caps.h"
#include "netplay/lobby/lobby_state.h"
#include "netplay/lobby/lobby_ws.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    std::vector<uint8_t> copy(data, data + size);
    lobby_ws_check_upgrade(reinterpret_cast<const char*>(copy.data()), size, "dGhlIHNhbXBsZSBub25jZQ==");
    const std::string text(reinterpret_cast<const char*>(data), size);
    PsxLobbyMatchCaps caps;
    psx_lobby_decode_match_caps(text.c_str(), &caps);
    handle_server_json(text.c_str());
    // The same bytes as a stream of server frames.
    size_t at = 0;
    while (at < size) {
        LobbyWsFrame f{};
        if (lobby_ws_parse_frame(copy.data() + at, size - at, &f) != LOBBY_WS_FRAME) break;
        if (f.opcode == LOBBY_WS_OP_TEXT) {
            const std::string payload(reinterpret_cast<const char*>(f.payload), f.payload_len);
            handle_server_json(payload.c_str());
        }
        at += f.frame_len;
    }
    return 0;
}
