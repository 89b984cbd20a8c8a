// The debug server's reply functions for suites that call command handlers
// directly: every send is kept, each followed by a line feed as the server
// sends it.
#pragma once

#include <string>

// What the handlers sent since the last call, emptied.
std::string fake_debug_reply_take();
