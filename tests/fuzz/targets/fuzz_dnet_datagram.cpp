// Peer datagrams are hostile input: the match-key check and the decoder
// must refuse or read them without ever reading past their length.
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/dnet_proto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > DNET_PROTO_MAX_TAGGED + 64) return 0;
    // A heap copy of exactly `size` bytes lets the sanitizer see any overread.
    std::vector<uint8_t> copy(data, data + size);
    static const uint8_t key[DNET_MATCH_KEY_BYTES] = {1, 2, 3, 4};
    static DNetMsg msg;
    const int len = static_cast<int>(size);
    const int inner = dnet_proto_tag_verify(copy.data(), len, key);
    if (inner > 0) dnet_proto_decode(copy.data(), inner, DNET_PROTOCOL_KEY, &msg);
    dnet_proto_decode(copy.data(), len, DNET_PROTOCOL_KEY, &msg);
    // Datagrams with a valid key and trailer reach the type checks.
    if (size >= DNET_PROTO_MIN_DATAGRAM && size <= DNET_PROTO_MAX_DATAGRAM) {
        const uint32_t k = DNET_PROTOCOL_KEY;
        std::memcpy(copy.data(), &k, 4);
        const uint32_t c = dnet_proto_checksum(copy.data(), size - 4);
        std::memcpy(copy.data() + size - 4, &c, 4);
        dnet_proto_decode(copy.data(), len, DNET_PROTOCOL_KEY, &msg);
    }
    return 0;
}
