/*
 * Keeps the host's own settings in one mutex-guarded map and merges them with the process
 * environment whenever a child's environment is built. Setters change only the map, and lookups
 * try it before getenv.
 */
#include "setup/codegen_host/child_env.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

extern char** environ;

namespace {

struct Overlay {
    std::mutex mutex;
    std::map<std::string, std::string> values;
};

// A function-local static is initialised thread-safely on first use, whichever thread comes first.
Overlay& overlay() {
    static Overlay o;
    return o;
}

// Equal prefixes prove the entry is at least that long, so the index is in bounds. "PATH" matches
// "PATH=/bin" but not "PATHS=x".
bool entry_names(const char* entry, const std::string& name) {
    return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

std::vector<std::string> build(const std::map<std::string, std::string>& values) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const auto& kv : values) replaced = replaced || entry_names(*e, kv.first);
        // Overridden entries are dropped, not followed by a second one, since which duplicate a
        // child reads is uncertain.
        if (!replaced) env.emplace_back(*e);
    }
    for (const auto& kv : values) env.push_back(kv.first + "=" + kv.second);
    return env;
}

}  // namespace

bool host_env_get(const char* name, std::string* value) {
    {
        std::lock_guard<std::mutex> lock(overlay().mutex);
        const auto it = overlay().values.find(name);
        if (it != overlay().values.end()) {
            *value = it->second;
            return true;
        }
    }
    const char* v = std::getenv(name);
    if (!v) return false;
    *value = v;
    return true;
}

std::string host_env_text(const char* name) {
    std::string value;
    host_env_get(name, &value);
    return value;
}

void host_env_set(const char* name, const std::string& value) {
    std::lock_guard<std::mutex> lock(overlay().mutex);
    overlay().values[name] = value;
}

std::vector<std::string> host_child_environment() {
    std::lock_guard<std::mutex> lock(overlay().mutex);
    return build(overlay().values);
}

std::vector<std::string> host_child_environment_with(const char* name, const std::string& value) {
    std::map<std::string, std::string> values;
    {
        std::lock_guard<std::mutex> lock(overlay().mutex);
        // Works on a copy, so the extra name never reaches other children.
        values = overlay().values;
    }
    values[name] = value;
    return build(values);
}

void host_env_clear(void) {
    std::lock_guard<std::mutex> lock(overlay().mutex);
    overlay().values.clear();
}
