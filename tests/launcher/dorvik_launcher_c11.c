/* The launcher's interface header must stay plain C: this file is compiled
   as C11 by gcc, so its layout asserts are checked by a C compiler too. */
#include "launcher/dorvik_launcher.h"

int dorvik_launcher_c11_settings_size(void) {
    return (int)sizeof(DorvikLauncherCSettings);
}
