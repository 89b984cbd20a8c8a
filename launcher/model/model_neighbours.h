// What the launcher's model asks of the binding rows the host keeps for it.
#pragma once

extern "C" {

// The NES Zapper's mouse and crosshair switches (the "nes" profile only).
void launcher_binds_set_zapper(int mouse, int crosshair);

}  // extern "C"
