// Emoji display and plain forms, the chat box's sending, and its log in a
// renderer-less ImGui frame. The program wraps the emoji renderer (see
// launcher_emoji_atlas_test.cpp), so every sequence found renders.
#include "launcher/netplay/chat_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/imgui_test_context.h"
#include "launcher/netplay/moderation.h"
#include "launcher/shell/launcher_emoji_atlas.h"

namespace {
std::vector<std::string> s_menus;
}  // namespace

// The player menu of each visible line of another player (wrapped).
extern "C" void __wrap_np_player_menu(LauncherModel*, const char*, const char* name, const char*) {
    s_menus.push_back(name);
}

namespace {

const std::string kThumbs = "\xF0\x9F\x91\x8D";  // U+1F44D
const std::string kGrin = "\xF0\x9F\x98\x80";    // U+1F600
const std::string kSprite0 = "\xEE\x80\x80";     // U+E000, the first sprite character
const std::string kSprite1 = "\xEE\x80\x81";
const std::string kFffd = "\xEF\xBF\xBD";

std::string display(const std::string& text, size_t size = 256) {
    std::vector<char> out(size);
    return emoji_display(text.c_str(), out.data(), out.size());
}
std::string restore(const std::string& text) {
    char out[kEmojiRestoreBytes];
    emoji_restore(text.c_str(), out);
    return out;
}

class ChatEmoji : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_emoji_reset_for_test();
        launcher_emoji_set_pixel_size(16);
    }
    void TearDown() override { launcher_emoji_reset_for_test(); }
};

TEST_F(ChatEmoji, OneCharacterASequenceAndBackAgain) {
    const std::string text = "hi " + kThumbs + " and " + kGrin + kThumbs;
    const std::string shown = display(text);
    EXPECT_EQ(shown, "hi " + kSprite0 + " and " + kSprite1 + kSprite0);
    EXPECT_EQ(restore(shown), text);
    // A private-use character past the table stays as it is.
    EXPECT_EQ(restore("\xEE\x80\x85"), "\xEE\x80\x85");
    // Cut within the buffer: a sprite character that no longer fits ends the text.
    EXPECT_EQ(display(text, 5), "hi ");
    // Sprites off: texts pass unchanged and nothing is made.
    launcher_emoji_reset_for_test();
    EXPECT_EQ(display(text), text);
    EXPECT_EQ(launcher_emoji_sprite_count(), 0);
}

TEST_F(ChatEmoji, APeerCannotSendSpriteCharacters) {
    display(kThumbs);  // sprite 0 exists
    char out[64];
    const std::string spoof = "x" + kSprite0 + "\xF3\xB0\x80\x80" + kGrin;  // U+E000, U+F0000, then a real emoji
    EXPECT_EQ(std::string(emoji_display_peer(spoof.c_str(), out, sizeof out)), "x" + kFffd + kFffd + kSprite1);
}

TEST_F(ChatEmoji, SubmitTrimsRestoresAndReportsAFailedSend) {
    struct Sent {
        std::vector<std::string> lines;
        int32_t result = 0;
    } sent;
    ChatPanelIo io{&sent,
                   [](void* u, const char* text) {
                       auto* s = static_cast<Sent*>(u);
                       s->lines.push_back(text);
                       return s->result;
                   },
                   nullptr, nullptr};
    LauncherModel model{};
    char input[256] = "   ";
    EXPECT_EQ(chat_panel_submit(&model, io, input, "Chat unavailable."), 0);
    EXPECT_TRUE(sent.lines.empty());
    EXPECT_STREQ(model.np_status, "");
    std::snprintf(input, sizeof input, "  gg %s  ", display(kThumbs).c_str());
    EXPECT_EQ(chat_panel_submit(&model, io, input, "Chat unavailable."), 1);
    EXPECT_EQ(sent.lines, std::vector<std::string>{"gg " + kThumbs});
    EXPECT_STREQ(input, "");
    sent.result = -1;
    std::snprintf(input, sizeof input, "again   ");
    EXPECT_EQ(chat_panel_submit(&model, io, input, "Chat unavailable."), 0);
    EXPECT_STREQ(input, "again");  // trimmed even though the send failed
    EXPECT_STREQ(model.np_status, "Chat unavailable.");
}

TEST_F(ChatEmoji, TheLogHidesIgnoredPlayersButNeverOneself) {
    char folder[] = "/tmp/chat_panel_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dorvik_moderation_load(folder);
    dorvik_moderation_set("troll", "Troll", 1);
    struct Log {
        std::vector<DorvikLauncherCNetplayChatMessage> lines;
    } log;
    auto line = [](const char* from, const char* account, const char* text, int32_t mine, int32_t seq) {
        DorvikLauncherCNetplayChatMessage m{};
        std::snprintf(m.from, sizeof m.from, "%s", from);
        std::snprintf(m.account, sizeof m.account, "%s", account);
        std::snprintf(m.text, sizeof m.text, "%s", text);
        m.mine = mine;
        m.sequence = seq;
        return m;
    };
    log.lines = {line("Ann", "ann", "hello", 0, 1), line("Troll", "troll", "spam", 0, 2),
                 line("Me", "troll", "mine shows", 1, 3)};
    ChatPanelIo io{&log, nullptr, [](void* u) { return static_cast<int32_t>(static_cast<Log*>(u)->lines.size()); },
                   [](void* u, int32_t i, DorvikLauncherCNetplayChatMessage* out) {
                       *out = static_cast<Log*>(u)->lines[static_cast<size_t>(i)];
                       return int32_t{1};
                   }};
    LauncherTheme theme{};
    launcher_test_imgui_open(&theme);
    LauncherModel model{};
    char input[256] = "";
    uint32_t seen = 0;
    bool refocus = false;
    ImGui::NewFrame();
    ImGui::Begin("chat");
    draw_chat_panel(&model, theme, io, "room", "Chat", "No messages yet.", "Say something", "Chat unavailable.", input,
                    &seen, &refocus);
    ImGui::End();
    ImGui::Render();
    // Only Ann's line has a player menu: the ignored sender's is hidden, one's own has none.
    EXPECT_EQ(s_menus, std::vector<std::string>{"Ann"});
    EXPECT_EQ(seen, 3u);  // the last sequence read, the hidden line included
    ImGui::DestroyContext();
    std::filesystem::remove_all(folder);
}

}  // namespace
