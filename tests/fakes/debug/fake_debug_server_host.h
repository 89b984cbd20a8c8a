// Recording fakes for what the debug server's commands call in the host.
#pragma once

#include <string>
#include <vector>

struct FakeDebugHostCall {
    std::string what;  // "key", "button", "mouse", "toggle", "select"
    std::string name;
    int a = 0;
    int b = 0;
};

std::vector<FakeDebugHostCall>& fake_debug_host_calls();
// Pushes fail while set (an unknown key name, say).
void fake_debug_host_set_push_result(int ok);
