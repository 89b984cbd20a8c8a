// The fake lobby's connection and room records, shared by its two files.
#pragma once

#include "netplay/fake_lobby/fake_lobby.h"

#include <openssl/ssl.h>

#include <array>

#include <nlohmann/json.hpp>

struct FakeLobby::Client {
    int index = 0;
    int fd = -1;
    SSL* ssl = nullptr;
    std::thread thread;
    std::string request;
    std::string in;
    std::string out;  // guarded by the lobby's mutex
    bool close_now = false;
    bool gone = false;
    std::string player_id;
    std::string name;
    std::string bind;  // the host_bind or guest_bind it sent
    Room* room = nullptr;
    // automatch
    std::string ruleset;
    int rtt_ms = -1;
    std::string match_id;
    bool accepted = false;
};

struct FakeLobby::Room {
    std::string id;
    std::string name;
    std::string password;
    std::string game_name;
    std::string game_version;
    int max_slots = 2;
    bool allow_spectators = false;
    Client* host = nullptr;
    std::array<Client*, 8> seats{};
    std::array<bool, 8> ready{};
    std::vector<Client*> spectators;
    std::string disc_fp;
    std::string host_endpoint;
    nlohmann::json caps;
    int chat_ids = 0;
    int session_id = 0;
    // seat swap asked and not yet answered: asker and its target
    Client* swap_asker = nullptr;
    Client* swap_target = nullptr;
};
