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
    std::vector<DorvikLauncherCModResource> resources;
    std::vector<DorvikLauncherCModDiagnostic> findings;
    DorvikLauncherCModResource& resource(const char* id, const char* label, bool required, const char* format = "file");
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
    std::vector<DorvikLauncherCModPackage> packages;
    std::map<std::string, std::vector<DorvikLauncherCModVersion>> versions;
    DorvikLauncherCModPackage& package(const char* id, const char* name);
    std::set<std::string> unusable_paths;  // stored, but the resource stays not ready
    // The nth call (from 1) of a slot ("enable", "set_option", "choice_get")
    // is refused with `error`.
    std::map<std::string, int32_t> refuse_at;
    std::set<int32_t> unfetchable;  // feature indices whose fetch fails
    std::string error = "provider says no";
    // "enable pkg/id 1", "set pkg/id/option=value", "path pkg/id/res=path",
    // "install path", "remove id version", "select id version", in call order.
    std::vector<std::string> calls;
    int32_t fetches = 0;  // feature, option and choice fetches

private:
    bool refused(const char* slot);
    static FakeModProvider* self(void* user) { return static_cast<FakeModProvider*>(user); }
    std::map<std::string, int32_t> counts_;
    DorvikLauncherCModProvider table_{};
};

// A desktop picker answering from a script, synchronously: each entry is a
// path, or null for a cancel. Records every request.
struct FakeDesktop {
    struct Ask {
        bool folder;
        std::string title, label;
        std::vector<std::string> patterns;
    };
    std::vector<const char*> answers;
    std::vector<Ask> asked;
    static FakeDesktop* current;
    void install();  // until uninstall()
    static void uninstall();
};
