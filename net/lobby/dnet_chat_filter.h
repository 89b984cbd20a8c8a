// Chat word filter and abuse reports. Chat lines from other players pass the
// filter before they are shown: listed words are replaced by asterisks,
// robust against case, accents, look-alike letters, digits and symbols used
// as letters, repeated letters and separators between letters. The abuse
// report builder writes the JSON with which a player reports chat lines.
//
// The word list is a text of UTF-8 words, one per line; a word starting with
// '~' also matches inside longer words, all others only as whole words. The
// product reads it from DNET_CHAT_WORDS_FILE beside the executable; without
// that file nothing is masked. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int DNET_CHAT_MAX_WORDS = 1024;
inline constexpr int DNET_CHAT_MAX_WORD_CODEPOINTS = 32;
inline constexpr int DNET_CHAT_MAX_TEXT_CODEPOINTS = 1024;
inline constexpr int DNET_CHAT_REPORT_MAX_IDS = 16;

struct DNetChatReportContext {
    const char* game;
    const char* game_version;
    const char* platform;
    const char* server;
    const char* lobby;
    const char* scope;
};

extern "C" {

int dnet_chat_filter_enabled(void);
int dnet_chat_filter_word_count(void);
int dnet_chat_filter_apply(char* text, size_t capacity);
int dnet_chat_filter_copy(const char* src, char* dst, size_t capacity);
size_t dnet_chat_report_build(char* out, size_t size, const char* const* ids, int id_count, const char* reason,
                              const char* note, const DNetChatReportContext* context);

// Replaces the word table with the words of `list` (null: empty) and reads
// DNET_CHAT_FILTER again, as the first use does with the product's file.
// For tools and tests.
void dnet_chat_filter_load_list(const char* list);

// The folded form of one code point (exposed for tests).
uint32_t dnet_chat_fold(uint32_t cp);

}  // extern "C"
