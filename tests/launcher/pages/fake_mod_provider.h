// A mod provider for the launcher pages' tests: features with options and
// choices held in memory, every change applied and logged, and refusals
// injected per slot. Its table answers through `table()`.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/dorvik_launcher.h"

struct FakeModOption {
    DorvikLauncherCModOption option{};
    std::vector<DorvikLauncherCModChoice> choices;
};

struct FakeModFeature {
    DorvikLauncherCModFeature feature{};
    std::vector<FakeModOption> options;
    FakeModOption& option(const char* id, int32_t type, const char* value, const char* label = nullptr);
};

class FakeModProvider {
public:
    FakeModProvider();
    // Copies keep answering for themselves.
    FakeModProvider(const FakeModProvider& other) { *this = other; }
    FakeModProvider& operator=(const FakeModProvider& other);
    FakeModFeature& add(const char* package_id, const char* id, bool enabled = true);
    FakeModFeature* find(const char* package_id, const char* id);
    FakeModOption* find_option(const char* package_id, const char* id, const char* option);
    const DorvikLauncherCModProvider* table() const { return &table_; }
    DorvikLauncherCModProvider& slots() { return table_; }

    std::vector<FakeModFeature> features;
    // The nth call (from 1) of a slot ("enable", "set_option", "choice_get")
    // is refused with `error`.
    std::map<std::string, int32_t> refuse_at;
    std::set<int32_t> unfetchable;  // feature indices whose fetch fails
    std::string error = "provider says no";
    // "enable pkg/id 1", "set pkg/id/option=value", in call order.
    std::vector<std::string> calls;
    int32_t fetches = 0;  // feature, option and choice fetches

private:
    bool refused(const char* slot);
    static FakeModProvider* self(void* user) { return static_cast<FakeModProvider*>(user); }
    std::map<std::string, int32_t> counts_;
    DorvikLauncherCModProvider table_{};
};
