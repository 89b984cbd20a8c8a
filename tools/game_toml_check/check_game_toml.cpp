// Runs the product's own game.toml loader on one file, so the code
// generator refuses what the product would refuse, with the product's words.
//
//   quelvaron-check-game-toml FILE
// Exit 0 when the product would load FILE; 1 with the loader's message on
// standard error when it would not; 2 on a wrong command line.
#include <cstdio>
#include <exception>

#include "config/game_config.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: quelvaron-check-game-toml FILE\n", stderr);
        return 2;
    }
    try {
        (void)QuelvaronV4::load_game_config(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
