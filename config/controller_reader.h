// The title's sound and controller defaults: game.toml [audio] and
// [controller].
#pragma once

#include "config/runtime_config.h"
#include "config/toml_access.h"

namespace QuelvaronV4 {

void read_audio_table(const TomlValue& audio, RuntimeConfig& rc);
// Later keys override earlier ones for the same field: a mode word beats a
// boolean, a per-player word beats default_mode.
void read_controller_table(const TomlValue& controller, RuntimeConfig& rc);

}  // namespace QuelvaronV4
