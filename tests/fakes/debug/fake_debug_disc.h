// A scripted disc tray for the debug server's disc commands: a roster of
// paths, the mounted disc and a 32-record tray log filled as the tray fills
// it, with the CD-ROM and host load-acceleration values those commands read.
#pragma once

#include <string>
#include <vector>

// The multi-disc roster (empty: none); disc 1 is mounted.
void fake_set_disc_roster(const std::vector<std::string>& paths);
