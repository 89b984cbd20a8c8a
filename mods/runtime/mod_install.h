// Installing a resolved plan into the mod session: the checks of what it
// takes for granted about the stock content, its derived disc, the saved
// selections, the swap and the per-sector disc indexes. Installation either
// completes or leaves the previously installed plan as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/runtime/mod_session.h"

namespace QuelvaronV4 {

constexpr uint32_t kRawSectorBytes = 2352;
constexpr uint32_t kUserSectorBytes = 2048;

// `save_selections` writes state.toml; `netplay_verify` requires verified
// resources and the session's fingerprint. `error` may be null.
bool install_plan(RuntimeMods& session, ModResolution plan, bool save_selections, bool netplay_verify,
                  std::string* error);
// Runs the selected packages' media preparers; `measure` lets it measure
// the disc's digest first.
bool prepare_resources(const std::filesystem::path& disc, std::string* error, bool measure);
bool mod_runtime_prepare_resources(const std::filesystem::path& disc, std::string& error);
// The four indexes rebuilt from the session's plan.
void build_disc_indexes(RuntimeMods& session);

// This thread's progress observer, or null.
const ModPrepareProgress* active_prepare_progress();
// Installs `observer` (null for none) on this thread and puts the previous
// one back when it ends.
class ModProgressScope {
  public:
    explicit ModProgressScope(const ModPrepareProgress* observer);
    ~ModProgressScope();
    ModProgressScope(const ModProgressScope&) = delete;
    ModProgressScope& operator=(const ModProgressScope&) = delete;

  private:
    const ModPrepareProgress* saved_;
};
// False (with "Preparation canceled.") when this thread's observer cancels.
bool preparation_continues(float fraction, const std::string& message, std::string* error);

// Stores one executable write of the plan into guest memory at its address
// and marks what it stored as changed code.
void apply_main_write(const ModResolution::Write& write);

}  // namespace QuelvaronV4

extern "C" {
// 1 when the package takes part in the installed plan; 0 for null.
int mod_runtime_snapshot_package_active(const char* package);
}
