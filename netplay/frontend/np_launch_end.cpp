// The end of a session for the lobby, in a file of its own so that a
// program with its own record of the teardown links that instead.
#include "netplay/frontend/np_launch.h"
#include "netplay/frontend/np_room.h"
#include "netplay/lobby/lobby_bios.h"
#include "netplay/lobby/lobby_launch.h"
#include "netplay/lobby/lobby_signal.h"

extern "C" void lobby_forget_launch(void) {
    g_lnch_pending_direct_launch = DorvikLauncherCNetplayLaunch{};
    psx_lobby_set_ready(0);
    psx_lobby_clear_launch_pending();
    psx_lobby_clear_signals();
}
