/*
 * Draws a chat log with its input row and converts emoji between two text forms. Plain text holds
 * the real Unicode sequences; the display form replaces each sequence that has a sprite with a
 * single code point for the font to draw. Typed text is converted to the display form on each edit
 * and back to plain text just before it is sent. Text from other players goes through the peer
 * variant, which first replaces any sprite code points it already contains.
 */
#include "launcher/netplay/chat_panel.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/netplay/emoji.h"
#include "launcher/netplay/moderation.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_emoji_atlas.h"
#include "launcher/shell/launcher_widgets.h"
#include "platform/plat_text.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kPlane15 = 0xF0000;

// Covers the sprite range and also plane 15 up to 0xFFFFD, a private-use area with no standard
// characters.
bool is_sprite_codepoint(uint32_t cp) {
    return (cp >= kEmojiFirstCodepoint && cp < kEmojiFirstCodepoint + static_cast<uint32_t>(kEmojiMaxSprites)) ||
           (cp >= kPlane15 && cp <= 0xFFFFD);
}

// Appends `n` bytes while they fit in `size - 1`; false once they do not.
bool put(char* out, size_t size, size_t* used, const char* bytes, size_t n) {
    // All or nothing: one byte is kept for the NUL, and a character that does not fit leaves the
    // buffer and used as they were, so no partial character is written.
    if (*used + n + 1 > size) return false;
    std::memcpy(out + *used, bytes, n);
    *used += n;
    return true;
}

// Copies what fits of `n` bytes (the display form cuts at the buffer's end).
void put_cut(char* out, size_t size, size_t* used, const char* bytes, size_t n) {
    // Relies on used being at most size - 1, or the subtraction would wrap. emoji_display keeps to
    // this by leaving its loop once the buffer is full.
    const size_t room = size - 1 - *used;
    const size_t k = n < room ? n : room;
    std::memcpy(out + *used, bytes, k);
    *used += k;
}

void trim_trailing_spaces(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

// System lines have no sender and skip the ignore check. One's own lines are shown without that
// check and get no player menu.
void draw_message(LauncherModel* model, const LauncherTheme& t, const DorvikLauncherCNetplayChatMessage& msg) {
    char text[640];
    if (msg.system) {
        // Message text is passed as an argument to "%s" and not as the format, so a percent sign
        // in it is drawn as written.
        ImGui::TextColored(ruv(t.text_muted), "%s", emoji_display_peer(msg.text, text, sizeof text));
        return;
    }
    if (!msg.mine && dorvik_moderation_is_ignored(msg.account)) return;
    char name[128];
    emoji_display_peer(msg.from[0] ? msg.from : "?", name, sizeof name);
    ImGui::TextColored(ruv(msg.mine ? t.good : t.accent_text), "%s", name);
    if (!msg.mine) np_player_menu(model, msg.account, msg.from, msg.message_id);
    ImGui::SameLine(0, 6);
    ImGui::TextWrapped("%s", emoji_display_peer(msg.text, text, sizeof text));
}

void draw_log(LauncherModel* model, const LauncherTheme& t, const ChatPanelIo& io, const char* empty_note,
              uint32_t* last_seen) {
    // Leaves space under the log for the input row, but the log keeps at least 80 pixels in a very
    // small window.
    const float reserve = ImGui::GetFrameHeight() + 10.0f;
    float h = ImGui::GetContentRegionAvail().y - reserve;
    if (h < 80.0f) h = 80.0f;
    if (!ImGui::BeginChild("##chat_log", ImVec2(0, h), ImGuiChildFlags_Borders)) {
        // ImGui needs EndChild after BeginChild even when that returned false.
        ImGui::EndChild();
        return;
    }
    ImGui::PushTextWrapPos(0.0f);
    const int32_t count = io.count ? io.count(io.user) : 0;
    if (count <= 0) {
        ImGui::TextColored(ruv(t.text_muted), "%s", empty_note);
    } else {
        int32_t last = -1;
        for (int32_t i = 0; i < count; ++i) {
            DorvikLauncherCNetplayChatMessage msg{};
            if (!io.get || !io.get(io.user, i, &msg)) continue;
            // The callback fills fixed-size arrays, so each one is terminated here before it is
            // used as a string.
            msg.from[sizeof msg.from - 1] = msg.text[sizeof msg.text - 1] = '\0';
            msg.account[sizeof msg.account - 1] = msg.message_id[sizeof msg.message_id - 1] = '\0';
            last = msg.sequence;
            ImGui::PushID(i);
            draw_message(model, t, msg);
            ImGui::PopID();
        }
        // Scrolls to the bottom when the newest sequence differs from the one last seen. Doing so
        // on every frame would stop the player from scrolling up to read older lines.
        if (last_seen && static_cast<uint32_t>(last) != *last_seen) {
            ImGui::SetScrollHereY(1.0f);
            *last_seen = static_cast<uint32_t>(last);
        }
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
}

}  // namespace

// Copies the text up to the next emoji, then the emoji as a sprite code point or, if there is no
// sprite, as its own bytes, and repeats. Output is cut at the buffer's end and terminated; null
// text gives an empty string.
const char* emoji_display(const char* text, char* out, size_t size) {
    if (!out || size == 0) return out;
    out[0] = '\0';
    if (!text) return out;
    const size_t length = std::strlen(text);
    size_t used = 0, pos = 0, off = 0, len = 0;
    while (pos < length && used + 1 < size) {
        // Nothing more was found, so the remainder is treated as ordinary text; len 0 then ends
        // the loop after it has been copied.
        if (!dorvik_emoji_scan(text, length, pos, &off, &len)) off = length, len = 0;
        put_cut(out, size, &used, text + pos, off - pos);
        if (len == 0 || used + 1 >= size) break;
        const uint32_t cp = launcher_emoji_sprite(text + off, len);
        if (cp) {
            char enc[4];
            if (!put(out, size, &used, enc, plat_utf8_encode(cp, enc))) break;
        } else {
            put_cut(out, size, &used, text + off, len);
        }
        pos = off + len;
    }
    out[used] = '\0';
    return out;
}

const char* emoji_display_peer(const char* text, char* out, size_t size) {
    if (!text) return emoji_display(text, out, size);
    // U+FFFD is never longer than the character it replaces.
    char clean[kEmojiRestoreBytes];
    size_t used = 0;
    const size_t length = std::strlen(text);
    for (size_t pos = 0; pos < length;) {
        const size_t start = pos;
        const uint32_t cp = dorvik_emoji_utf8_decode(text, length, &pos);
        char enc[4];
        // Replacing happens before the conversion, so the sprites in the result come from real
        // emoji sequences and not from code points a peer put in directly.
        const bool fits = is_sprite_codepoint(cp) ? put(clean, sizeof clean, &used, enc, plat_utf8_encode(kReplacement, enc))
                                                  : put(clean, sizeof clean, &used, text + start, pos - start);
        if (!fits) break;
    }
    clean[used] = '\0';
    return emoji_display(clean, out, size);
}

// The reverse of emoji_display. A sprite code point with no known sequence is copied through
// unchanged, and text that is too long stops at a whole character.
void emoji_restore(const char* text, char out[kEmojiRestoreBytes]) {
    size_t used = 0;
    const size_t length = text ? std::strlen(text) : 0;
    for (size_t pos = 0; pos < length;) {
        const size_t start = pos;
        const uint32_t cp = dorvik_emoji_utf8_decode(text, length, &pos);
        size_t n = 0;
        const char* seq = is_sprite_codepoint(cp) ? launcher_emoji_sequence(cp, &n) : nullptr;
        if (!(seq ? put(out, kEmojiRestoreBytes, &used, seq, n)
                  : put(out, kEmojiRestoreBytes, &used, text + start, pos - start))) {
            break;
        }
    }
    out[used] = '\0';
}

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    char plain[kEmojiRestoreBytes];
    char shown[kEmojiRestoreBytes];
    // Going back to plain text first means the scan sees complete sequences, even when the buffer
    // already held sprites from earlier edits.
    emoji_restore(data->Buf, plain);
    emoji_display(plain, shown, sizeof shown);
    const size_t n = std::strlen(shown);
    // Nothing is touched when the text is already in display form or when the new text would not
    // fit with its NUL.
    if (std::strcmp(shown, data->Buf) == 0 || n >= static_cast<size_t>(data->BufSize)) return 0;
    char prefix[kEmojiRestoreBytes];
    // The cursor is a byte offset, and the conversion changes lengths. Converting the part before
    // it the same way gives its new place: "hi " and an 8-byte flag end at 11, but with a 4-byte
    // sprite the cursor belongs at 7.
    size_t cut = static_cast<size_t>(data->CursorPos);
    if (cut > sizeof prefix - 1) cut = sizeof prefix - 1;
    std::memcpy(prefix, data->Buf, cut);
    prefix[cut] = '\0';
    char prefix_plain[kEmojiRestoreBytes];
    char prefix_shown[kEmojiRestoreBytes];
    emoji_restore(prefix, prefix_plain);
    emoji_display(prefix_plain, prefix_shown, sizeof prefix_shown);
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = static_cast<int>(std::strlen(prefix_shown));
    data->SelectionStart = data->SelectionEnd = data->CursorPos;
    return 0;
}

void np_draw_country_flag(const LauncherTheme& t, const char* code) {
    if (!code) return;
    // The second character is read only when the first is not the terminator, so an empty code is
    // not read past its end. Anything but two ASCII letters draws nothing.
    const char a = code[0], b = a ? code[1] : '\0';
    auto upper = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    auto letter = [&](char c) { return upper(c) >= 'A' && upper(c) <= 'Z'; };
    if (!letter(a) || !letter(b)) return;
    const char ua = upper(a), ub = upper(b);
    // Having the directwrite backend is not enough for a flag; the pair must then be known to
    // dorvik_emoji_flags_has. Otherwise the letters are drawn in brackets.
    const bool emoji = (dorvik_emoji_backend_available() && std::strcmp(dorvik_emoji_backend_name(), "directwrite") != 0) ||
                       dorvik_emoji_flags_has(ua, ub);
    if (emoji) {
        char seq[9];
        size_t used = 0;
        // Each letter maps to a regional indicator counted from A: "DE" becomes U+1F1E9 and
        // U+1F1EA. Each takes 4 bytes in UTF-8, so 9 bytes hold the pair and its NUL.
        used += plat_utf8_encode(0x1F1E6 + static_cast<uint32_t>(ua - 'A'), seq + used);
        used += plat_utf8_encode(0x1F1E6 + static_cast<uint32_t>(ub - 'A'), seq + used);
        seq[used] = '\0';
        char shown[32];
        ImGui::TextUnformatted(emoji_display(seq, shown, sizeof shown));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", ua, ub);
    } else {
        ImGui::TextColored(ruv(t.text_muted), "[%c%c]", ua, ub);
    }
    ImGui::SameLine(0, 6);
}

// Returns 1 once the message is sent. Blank input returns 0 without setting a status. If sending
// fails, the text stays in the box for another try and np_status shows the unavailable note.
int32_t chat_panel_submit(LauncherModel* model, const ChatPanelIo& io, char* input, const char* unavailable) {
    trim_trailing_spaces(input);
    const char* text = input;
    while (*text == ' ') ++text;
    if (!*text) return 0;
    char plain[kEmojiRestoreBytes];
    emoji_restore(text, plain);
    // The send callback reports success with 0.
    if (io.send && io.send(io.user, plain) == 0) {
        input[0] = '\0';
        return 1;
    }
    std::snprintf(model->np_status, sizeof model->np_status, "%s", unavailable);
    return 0;
}

// input must hold at least 256 bytes, the size given to the text box.
void draw_chat_panel(LauncherModel* model, const LauncherTheme& t, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_note, const char* hint, const char* unavailable,
                     char* input, uint32_t* last_seen, bool* refocus) {
    ImGui::PushID(id);
    ImGui::TextColored(ruv(t.accent_text), "%s", title);
    draw_log(model, t, io, empty_note, last_seen);
    if (refocus && *refocus) {
        // Applies to the next widget, so it has to come just before the text box. Enter takes the
        // focus away, and refocus carries the request over to the next frame.
        ImGui::SetKeyboardFocusHere();
        *refocus = false;
    }
    // 80 is the Send button's 72 plus the gap of 8 before it.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80.0f);
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit;
    bool submit = ImGui::InputTextWithHint("##chat_edit", hint, input, 256, flags, emoji_input_callback);
    if (submit && refocus) *refocus = true;
    ImGui::SameLine(0, 8);
    if (ImGui::Button(launcher_i18n_text("Send"), ImVec2(72, 0))) submit = true;
    if (submit) chat_panel_submit(model, io, input, unavailable);
    ImGui::PopID();
}

extern "C" void np_emoji_display(const char* text, char* out, size_t size) {
    emoji_display_peer(text ? text : "", out, size);
}
