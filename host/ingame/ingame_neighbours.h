// What the in-game menu asks of subsystems whose owners are not built yet
// (stand-ins in ingame_defaults.cpp).
#pragma once

extern "C" {

// Mod runtime: the user's selection and the running plug-ins.
int psx_mod_feature_active(const char* package, const char* feature);
int psx_mod_feature_selected(const char* package, const char* feature);
int psx_mod_option_live_capable(const char* package, const char* feature);
int psx_mod_option_live_host_only(const char* package, const char* feature);
void psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value);
// 1 applied, 0 refused, -1 refused during netplay.
int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value);
void psx_mod_feature_enable(const char* package, const char* feature, int on);
int psx_mod_save_selection(void);

}  // extern "C"
