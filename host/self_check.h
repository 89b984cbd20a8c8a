// Build self-check: proves the build's moving parts work on this machine
// (platform layer, SDL, guest tool chain output is checked by the tests).
#pragma once

// Runs every check, prints one line per check and a summary on stderr;
// returns true when all passed.
bool host_self_check_run();
