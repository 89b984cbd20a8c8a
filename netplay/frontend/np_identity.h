// The player's lobby identity: the display name and the lobby URL, kept in
// settings.toml, and the account module initialised for that URL.
#pragma once

extern "C" {

// Null or empty: the lobby shows "Player" and nothing is stored.
void ae_np_set_player_name(void* ctx, const char* name);
// Null or empty: the lobby client's default URL.
void ae_np_set_lobby_url(void* ctx, const char* url);
// Stores a non-empty name and URL in settings.toml; a file that does not
// parse is left untouched.
void ae_np_save_identity(const char* name, const char* url);

}  // extern "C"
