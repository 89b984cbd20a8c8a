// The fake lobby's connection and room records, shared by its two files.
#pragma once

#include "netplay/fake_lobby/fake_lobby.h"

#include <openssl/ssl.h>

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
    Room* room = nullptr;
};

struct FakeLobby::Room {
    std::string id;
    std::string name;
    std::string password;
    std::string game_name;
    std::string game_version;
    int max_slots = 2;
    bool allow_spectators = false;
    Client* seats[8] = {};
    bool ready[8] = {};
    std::vector<Client*> spectators;
    nlohmann::json caps;
    int chat_ids = 0;
};
