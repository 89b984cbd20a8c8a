// Until automatch is built: no automatch is ever under way.
#include "netplay/lobby/lobby_dispatch.h"

bool lobby_automatch_handle(const char*, const char*) { return false; }
bool lobby_automatch_error(const char*, int32_t) { return false; }
void lobby_automatch_reset(void) {}
