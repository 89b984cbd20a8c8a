// Reading the lobby server's JSON messages (each parsed once) with the
// client's field widths and defaults, and writing the client's texts.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

using LobbyJson = nlohmann::json;
using LobbyOut = nlohmann::ordered_json;

// The parsed object, or a discarded value for malformed text or a non-object.
LobbyJson lobby_json_parse(const char* text);
// The string at key cut to size - 1 into out: true. A missing key empties
// out; a value that is not a string leaves out as it was; both false.
bool lobby_json_str(const LobbyJson& o, const char* key, char* out, size_t size);
// The integer at key (a value that is not a number reads 0; a missing key
// gives def), held to int32.
int32_t lobby_json_int(const LobbyJson& o, const char* key, int32_t def);
// true/false at key, else def.
int32_t lobby_json_bool(const LobbyJson& o, const char* key, int32_t def);
// The object at key, or null when missing or not an object.
const LobbyJson* lobby_json_obj(const LobbyJson& o, const char* key);
// Compact text of a client message (invalid UTF-8 replaced, never throws).
std::string lobby_json_dump(const LobbyOut& o);
