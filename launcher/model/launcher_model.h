// The launcher model as the pages use it: the record with the model's own
// routines, and the pages' option, player, card and cartridge accessors.
// Launcher main thread only.
#pragma once

#include "launcher/model/launcher_model_core.h"

#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_cartridge.h"
#include "launcher/model/launcher_options.h"
#include "launcher/model/launcher_players.h"
