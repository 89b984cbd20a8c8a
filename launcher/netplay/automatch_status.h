// What the launcher's footer and the netplay footer actions know of
// automatch.
#pragma once

#include <cstdint>

// What the footer knows of automatch (no callbacks: none supported).
struct LauncherAutomatch {
    bool supported, offered, enabled;
    int32_t state;  // 1 queued, 2 and 3 a match offer waits
    int32_t pool;
    int32_t queued_secs;
};
