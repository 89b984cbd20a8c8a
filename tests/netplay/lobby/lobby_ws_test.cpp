/*
 * Checks the WebSocket framing and upgrade handshake of the lobby client, first on plain byte
 * buffers and then over a local socket pair. Parser tests feed server frames built by hand, while
 * encoder tests look at the masked bytes a client sends. The socket test runs as one sequence on a
 * single stream, so each step depends on what the previous read consumed or left behind. The
 * upgrade tests follow the handshake from key to request to the check of the server's answer, and
 * need no socket.
 */
#include "netplay/lobby/lobby_ws.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Takes ints so a row can list values above 127 without casts. Zero bytes are kept, since the
// string grows by push_back and is later passed with its size, never as a C string.
std::string bytes(std::initializer_list<int> head, const std::string& payload = "") {
    std::string s;
    for (int b : head) s.push_back(static_cast<char>(b));
    return s + payload;
}

// One parser input and its expected result. The fields after rc count only when rc is
// LOBBY_WS_FRAME. frame_len includes the header: "hello" has 5 payload bytes and a 2-byte header,
// so 7.
struct FrameCase {
    const char* name;
    std::string buf;
    int rc;
    uint8_t opcode;
    uint8_t fin;
    size_t payload_len;
    size_t frame_len;
};

TEST(LobbyWsFrames, ParsesHandBuiltServerFrames) {
    const std::string p126(126, 'x');
    const std::string p300(300, 'y');
    // The first byte holds the FIN bit (0x80) and the opcode, so 0x81 is a final text frame and
    // 0x01 an unfinished one. A second byte of 126 means a big-endian 16-bit length follows: 0x01,
    // 0x2C is 300, and with 4 header bytes the frame is 304 long. The top bit of the second byte
    // marks masking, so 0x82 is a masked frame of 2 bytes.
    const FrameCase cases[] = {
        {"short text", bytes({0x81, 5}, "hello"), LOBBY_WS_FRAME, 1, 1, 5, 7},
        {"one byte", bytes({0x81}), LOBBY_WS_NEED_MORE, 0, 0, 0, 0},
        {"payload still coming", bytes({0x81, 5}, "hel"), LOBBY_WS_NEED_MORE, 0, 0, 0, 0},
        {"16-bit length", bytes({0x81, 126, 0x00, 0x7E}, p126), LOBBY_WS_FRAME, 1, 1, 126, 130},
        {"16-bit length of 300", bytes({0x81, 126, 0x01, 0x2C}, p300), LOBBY_WS_FRAME, 1, 1, 300, 304},
        {"16-bit length cut", bytes({0x81, 126, 0x00}), LOBBY_WS_NEED_MORE, 0, 0, 0, 0},
        {"64-bit length", bytes({0x81, 127, 0, 0, 0, 0, 0, 0, 0, 4}, "abcd"), LOBBY_WS_PROTOCOL_ERROR, 0, 0, 0, 0},
        {"masked by the server", bytes({0x81, 0x82, 1, 2, 3, 4}, "hi"), LOBBY_WS_PROTOCOL_ERROR, 0, 0, 0, 0},
        {"empty ping", bytes({0x89, 0}), LOBBY_WS_FRAME, 9, 1, 0, 2},
        {"ping over 125 bytes", bytes({0x89, 126, 0x00, 0x7E}, p126), LOBBY_WS_PROTOCOL_ERROR, 0, 0, 0, 0},
        {"close with code", bytes({0x88, 2, 0x03, 0xE8}), LOBBY_WS_FRAME, 8, 1, 2, 4},
        {"first fragment", bytes({0x01, 3}, "abc"), LOBBY_WS_FRAME, 1, 0, 3, 5},
        {"continuation", bytes({0x80, 3}, "def"), LOBBY_WS_FRAME, 0, 1, 3, 5},
    };
    for (const auto& c : cases) {
        LobbyWsFrame f{};
        EXPECT_EQ(lobby_ws_parse_frame(reinterpret_cast<const uint8_t*>(c.buf.data()), c.buf.size(), &f), c.rc)
            << c.name;
        // On other results the zeros in the row are placeholders, not expectations about f.
        if (c.rc != LOBBY_WS_FRAME) continue;
        EXPECT_EQ(f.opcode, c.opcode) << c.name;
        EXPECT_EQ(f.fin, c.fin) << c.name;
        EXPECT_EQ(f.payload_len, c.payload_len) << c.name;
        EXPECT_EQ(f.frame_len, c.frame_len) << c.name;
    }
}

TEST(LobbyWsFrames, TwoFramesInOneBufferAreReadOneAfterTheOther) {
    const std::string buf = bytes({0x81, 2}, "ab") + bytes({0x81, 3}, "cde");
    const auto* p = reinterpret_cast<const uint8_t*>(buf.data());
    LobbyWsFrame f{};
    ASSERT_EQ(lobby_ws_parse_frame(p, buf.size(), &f), LOBBY_WS_FRAME);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.payload), f.payload_len), "ab");
    // frame_len is the step to the next frame: the first is 2 + 2 bytes, so the second parse
    // starts at offset 4 with 5 bytes left.
    ASSERT_EQ(lobby_ws_parse_frame(p + f.frame_len, buf.size() - f.frame_len, &f), LOBBY_WS_FRAME);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.payload), f.payload_len), "cde");
}

TEST(LobbyWsFrames, EncodesMaskedTextFrames) {
    const uint8_t mask[4] = {0x01, 0x02, 0x03, 0x04};
    uint8_t out[70000];
    // 2 header bytes, 4 mask bytes and 2 payload bytes.
    ASSERT_EQ(dnet_ws_encode_text("hi", 2, mask, out, sizeof out), 8);
    const uint8_t small[] = {0x81, 0x82, 1, 2, 3, 4, 'h' ^ 1, 'i' ^ 2};
    EXPECT_EQ(std::memcmp(out, small, sizeof small), 0);

    const std::string text(126, 'a');
    ASSERT_EQ(dnet_ws_encode_text(text.c_str(), text.size(), mask, out, sizeof out), 4 + 4 + 126);
    EXPECT_EQ(out[1], 0x80 | 126);
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(out[3], 126);
    // The payload starts at offset 8, after a 4-byte header and the mask. Byte 5 uses mask[5 % 4],
    // which is mask[1], or 2.
    EXPECT_EQ(out[8 + 5], 'a' ^ 2);

    // One more than a 16-bit length can express. out has room for it, so the refusal comes from
    // the length and not from the buffer.
    const std::string too_long(65536, 'a');
    EXPECT_EQ(dnet_ws_encode_text(too_long.c_str(), too_long.size(), mask, out, sizeof out), -1);
    EXPECT_EQ(dnet_ws_encode_text("hi", 2, mask, out, 7), -1) << "does not fit";
}

// Text frames written and read over a connected socket pair: a masked client
// frame reads back, pings are consumed, and closes, 64-bit lengths, other
// opcodes and texts too long for the buffer fail.
TEST(LobbyWsSocket, WritesAndReadsFramesOnASocket) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // A failed ASSERT here leaves only the lambda, not the test.
    auto put = [&](const std::string& b) { ASSERT_EQ(::write(sv[0], b.data(), b.size()), ssize_t(b.size())); };
    // What a failed read left of its frame.
    auto drain = [&] {
        // MSG_DONTWAIT keeps this from blocking when the failed read left nothing.
        char rest[64];
        (void)::recv(sv[1], rest, sizeof rest, MSG_DONTWAIT);
    };
    char buf[256];
    // Starts at neither 0 nor 1, so the check below shows that the read itself wrote 0.
    int closed = 7;
    EXPECT_EQ(dnet_ws_read_text(sv[1], buf, sizeof buf, &closed), 0) << "nothing waits";
    EXPECT_EQ(closed, 0);

    ASSERT_EQ(dnet_ws_write_text(sv[0], "{\"op\":\"hello\"}", 1), 0);
    ASSERT_EQ(dnet_ws_read_text(sv[1], buf, sizeof buf, &closed), 14);
    EXPECT_STREQ(buf, "{\"op\":\"hello\"}");
    ASSERT_EQ(dnet_ws_write_text(sv[0], std::string(300, 'x').c_str(), 0), 0);
    // 300 characters and a terminator would not fit in buf.
    char big[400];
    ASSERT_EQ(dnet_ws_read_text(sv[1], big, sizeof big, &closed), 300);
    EXPECT_EQ(std::string(big), std::string(300, 'x'));
    EXPECT_EQ(dnet_ws_write_text(sv[0], nullptr, 1), -1);

    // Both frames go out in one write. The first read must take just the ping and return 0,
    // leaving the text for the second.
    put(bytes({0x89, 0x02}, "hi") + bytes({0x81, 0x03}, "abc"));
    EXPECT_EQ(dnet_ws_read_text(sv[1], buf, sizeof buf, &closed), 0) << "a ping";
    EXPECT_EQ(dnet_ws_read_text(sv[1], buf, sizeof buf, &closed), 3);
    EXPECT_STREQ(buf, "abc");
    put(bytes({0x81, 0x04}, "abcd"));
    // Four payload bytes need a buffer of five.
    EXPECT_EQ(dnet_ws_read_text(sv[1], buf, 4, &closed), -1) << "no room for the terminator";
    // Without this, leftover bytes would be taken for the header of the next frame.
    drain();
    put(bytes({0x82, 0x01}, "b"));
    EXPECT_EQ(dnet_ws_read_text(sv[1], buf, sizeof buf, &closed), -1) << "binary";
    put(bytes({0x81, 0x7F, 0, 0, 0, 0, 0, 0, 0, 1}, "z"));
    EXPECT_EQ(dnet_ws_read_text(sv[1], buf, sizeof buf, &closed), -1) << "64-bit length";
    EXPECT_EQ(closed, 0);
    drain();

    put(bytes({0x88, 0x00}));
    EXPECT_EQ(dnet_ws_read_text(sv[1], buf, sizeof buf, &closed), -1);
    EXPECT_EQ(closed, 1) << "a close frame";
    ::close(sv[0]);
    // Reset so that the 1 expected below can only come from this read, which meets end of stream
    // instead of a close frame.
    closed = 0;
    EXPECT_EQ(dnet_ws_read_text(sv[1], buf, sizeof buf, &closed), -1);
    EXPECT_EQ(closed, 1) << "the peer closed";
    ::close(sv[1]);
}

TEST(LobbyWsUpgrade, AcceptValueOfTheProtocolsExample) {
    char out[LOBBY_WS_ACCEPT_CHARS + 1];
    ASSERT_EQ(dnet_ws_accept_key("dGhlIHNhbXBsZSBub25jZQ==", out), 0);
    EXPECT_STREQ(out, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(dnet_ws_accept_key(nullptr, out), -1);
    EXPECT_EQ(dnet_ws_accept_key(std::string(100, 'k').c_str(), out), -1);
}

TEST(LobbyWsUpgrade, KeysComeFromTheRandomSourceAndDiffer) {
    char a[LOBBY_WS_KEY_CHARS + 1], b[LOBBY_WS_KEY_CHARS + 1];
    ASSERT_EQ(lobby_ws_new_key(a), 0);
    ASSERT_EQ(lobby_ws_new_key(b), 0);
    // 16 bytes in base64 give 22 characters and two of padding.
    EXPECT_EQ(std::strlen(a), 24u);
    EXPECT_EQ(std::string(a).substr(22), "==");
    EXPECT_STRNE(a, b);
}

TEST(LobbyWsUpgrade, RequestNamesPathHostPortAndKey) {
    char out[512];
    // The empty path must come out as "/" in the request line.
    const int n = lobby_ws_upgrade_request(out, sizeof out, "", "example.org", 9000, "KEY");
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(out),
              "GET / HTTP/1.1\r\nHost: example.org:9000\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: KEY\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // A request that does not fit is an error, not a truncated string.
    EXPECT_EQ(lobby_ws_upgrade_request(out, 20, "/lobby", "example.org", 9000, "KEY"), -1);
}

TEST(LobbyWsUpgrade, AnswerMustBeA101WithTheHeadersAndTheRightAccept) {
    const char* key = "dGhlIHNhbXBsZSBub25jZQ==";
    // The accept value belonging to key, the same pair as in the accept-key test above.
    const std::string accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
    const std::string good = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
                             accept + "\r\n";
    struct Case {
        const char* name;
        std::string answer;
        int rc;
    } cases[] = {
        {"good", good, 0},
        {"header names in another case", "HTTP/1.1 101 OK\r\nupgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\n"
                                         "sec-websocket-accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", 0},
        {"HTTP/1.0", "HTTP/1.0 101 Switching\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + accept + "\r\n", -1},
        {"200 with 101 inside", "HTTP/1.1 200 OK\r\nX-Note: 101\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
                                    accept + "\r\n", -1},
        {"1010", "HTTP/1.1 1010 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + accept + "\r\n", -1},
        {"no Upgrade", "HTTP/1.1 101 x\r\nConnection: Upgrade\r\n" + accept + "\r\n", -1},
        {"no Connection", "HTTP/1.1 101 x\r\nUpgrade: websocket\r\n" + accept + "\r\n", -1},
        {"wrong accept", "HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n", -1},
        {"no accept", "HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", -1},
        {"no blank line", good.substr(0, good.size() - 2), -1},
    };
    // Each rejected row breaks one thing in an otherwise valid answer. "1010" and the 101 inside a
    // header catch a loose search for the status, and the last row cuts the final CRLF, so the
    // headers never end.
    for (const auto& c : cases)
        EXPECT_EQ(lobby_ws_check_upgrade(c.answer.c_str(), c.answer.size(), key), c.rc) << c.name;
}

}  // namespace
