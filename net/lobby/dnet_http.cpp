/*
 * Sends one JSON POST over a DNetStream and returns the HTTP status, or a DNET_HTTP_ code when no
 * reply could be had. dnet_http_post builds the request, connects, sends, reads until the stream
 * ends or the buffer is full, and closes the stream before dnet_http_parse_reply takes the status
 * and body from the bytes. The parser needs no connection and can be called by itself.
 */
#include "net/lobby/dnet_http.h"

#include <cstdio>
#include <cstring>

#include "net/dnet_os.h"
#include "net/lobby/dnet_stream.h"

namespace {

constexpr size_t kReplyMax = 4095;
constexpr size_t kRequestMax = 2048;

void copy_body(const char* reply, size_t length, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    const char* end = reply + length;
    const char* body = nullptr;
    for (const char* p = reply; p + 3 < end && !body; ++p)
        if (p[0] == '\r' && p[1] == '\n' && p[2] == '\r' && p[3] == '\n') body = p + 4;
    // Runs just when no CRLF blank line was found, and accepts bare line feeds instead.
    for (const char* p = reply; p + 1 < end && !body; ++p)
        if (p[0] == '\n' && p[1] == '\n') body = p + 2;
    if (!body) return;
    size_t n = static_cast<size_t>(end - body);
    // A longer body is cut to leave room for the NUL.
    if (n > size - 1) n = size - 1;
    std::memcpy(out, body, n);
    out[n] = 0;
}

}  // namespace

extern "C" {

int dnet_http_parse_reply(const char* reply, size_t length, char* body_out, size_t body_size) {
    if (body_out && body_size) body_out[0] = 0;
    if (!reply || length < 12) return DNET_HTTP_SHORT_REPLY;
    // The status is three digits; what follows them is not part of it (a
    // longer run of digits would overflow the number).
    int status = 0;
    // In "HTTP/1.1 200" the digits sit at offsets 9 to 11, hence the minimum length of 12. A
    // non-digit at offset 9 gives status 0.
    for (size_t i = 9; i < 12 && reply[i] >= '0' && reply[i] <= '9'; ++i) status = status * 10 + (reply[i] - '0');
    copy_body(reply, length, body_out, body_size);
    return status;
}

int dnet_http_post(const char* host, int port, int use_tls, const char* path, const char* body, char* body_out,
                   size_t body_size) {
    if (body_out && body_size) body_out[0] = 0;
    if (!host || !path || !body || port <= 0 || port > 65535) return DNET_HTTP_LOOKUP_FAILED;
    char request[kRequestMax];
    const int req_len = std::snprintf(request, sizeof request,
                                      "POST %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: application/json\r\n"
                                      "Content-Length: %d\r\nConnection: close\r\n\r\n%s",
                                      path, host, port, static_cast<int>(std::strlen(body)), body);
    // snprintf returns the length it needed, so a value of kRequestMax or more means a truncated
    // request, refused before any connection is made.
    if (req_len < 0 || static_cast<size_t>(req_len) >= sizeof request) return DNET_HTTP_SEND_FAILED;
    dnet_os_startup();
    DNetStream* s = nullptr;
    const int rc = dnet_stream_connect(host, static_cast<uint16_t>(port), use_tls, DNET_HTTP_TIMEOUT_MS, &s);
    if (rc != 0) return rc == DNET_STREAM_LOOKUP_FAILED ? DNET_HTTP_LOOKUP_FAILED : DNET_HTTP_CONNECT_FAILED;
    if (dnet_stream_send_all(s, request, static_cast<size_t>(req_len)) != 0) {
        dnet_stream_close(&s);
        return DNET_HTTP_SEND_FAILED;
    }
    char reply[kReplyMax + 1];
    size_t got = 0;
    // "Connection: close" asks the server to end the stream after its reply, which ends this loop;
    // anything past kReplyMax bytes is not read.
    while (got < kReplyMax) {
        const int n = dnet_stream_recv(s, reply + got, kReplyMax - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    dnet_stream_close(&s);
    const int status = dnet_http_parse_reply(reply, got, body_out, body_size);
    return status;
}

}  // extern "C"
