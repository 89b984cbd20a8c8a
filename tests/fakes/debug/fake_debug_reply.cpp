/*
 * Collects what command handlers send in one string that a suite then takes and checks. Formatted
 * and error replies both end in debug_server_send_line, so a single place appends text and line
 * feed.
 */
#include "tests/fakes/debug/fake_debug_reply.h"

#include "debug/server/debug_server.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {
std::string s_reply;
}

std::string fake_debug_reply_take() {
    std::string out;
    // Swapping with an empty string hands over the text and clears the store in one step, so a
    // second take with no send between returns "".
    out.swap(s_reply);
    return out;
}

extern "C" {

void debug_server_send_line(const char* text) {
    s_reply += text;
    s_reply += '\n';
}

void debug_server_send_fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up the list it is given, so it works on a copy and leaves args
    // unread for the writing pass.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // One byte is added for the terminator: a 5-character reply gets 6. A negative result from the
    // first pass counts as 0 and still leaves one byte, so the buffer is never empty.
    std::vector<char> text(static_cast<size_t>(n > 0 ? n : 0) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    debug_server_send_line(text.data());
}

void debug_server_send_error(int id, const char* text) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, text);
}

// The serial-port suite links the pad input without the frame logs: no
// fingerprint ring to reset.
int debug_server_fingerprint_reset_on_load(void) {
    return 0;
}

}  // extern "C"
