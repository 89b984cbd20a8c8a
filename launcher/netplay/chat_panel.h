// Emoji in the texts the launcher draws, and the chat box the server chat
// and the lobby chat share. Every distinct emoji sequence becomes one sprite
// character of the main font (launcher/shell/launcher_emoji_atlas.h); the
// display form writes that character in place of the sequence, the plain
// form turns it back for sending and editing. Launcher main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/dorvik_launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_theme.h"

struct ImGuiInputTextCallbackData;

// The callbacks of one chat box: the room chat or the server chat.
struct ChatPanelIo {
    void* user;
    int32_t (*send)(void* user, const char* text);  // 0 when sent
    int32_t (*count)(void* user);
    int32_t (*get)(void* user, int32_t index, DorvikLauncherCNetplayChatMessage* out);  // 1 when filled
};

constexpr size_t kEmojiRestoreBytes = 1024;

// The display form of `text`, zero-terminated within `size`; returns `out`.
const char* emoji_display(const char* text, char* out, size_t size);
// The display form of a text from another player or the server: sprite
// characters it carries are replaced by U+FFFD first, so nobody can make the
// launcher draw a sprite they did not send as emoji.
const char* emoji_display_peer(const char* text, char* out, size_t size);
// The plain form into a 1,024-byte buffer.
void emoji_restore(const char* text, char out[kEmojiRestoreBytes]);
// An input-text callback: a typed or pasted sequence becomes its sprite
// character at once, with the cursor after it.
int emoji_input_callback(ImGuiInputTextCallbackData* data);
// The flag of a two-letter country code at the cursor, on the same line.
void np_draw_country_flag(const LauncherTheme& theme, const char* code);
// The chat box: the log, the input line and Send. `input` holds 256 bytes.
void draw_chat_panel(LauncherModel* model, const LauncherTheme& theme, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_note, const char* hint, const char* unavailable,
                     char* input, uint32_t* last_seen, bool* refocus);
// Sends the input line: leading and trailing spaces off; 1 when sent.
int32_t chat_panel_submit(LauncherModel* model, const ChatPanelIo& io, char* input, const char* unavailable);

extern "C" {
// The player menu of a name in a list or the chat (the netplay dialogs).
void np_player_menu(LauncherModel* model, const char* account, const char* name, const char* message_id);
}
