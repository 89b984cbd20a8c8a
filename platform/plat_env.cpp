/*
 * Answers questions about environment variables from a process-wide cache, filled on first use and
 * guarded by one mutex. The flag, prefix and integer helpers all go through plat_env_cached, so
 * they agree on the value first seen.
 */
#include "platform/plat_env.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Keeps an unset variable (set is false) apart from one set to empty text; both answers are
// cached.
struct CachedValue {
    bool set = false;
    std::string text;
};

std::mutex s_env_lock;
// Values live in unique_ptrs so the c_str() handed out survives map growth.
std::map<std::string, std::unique_ptr<CachedValue>> s_env_cache;

// The lock is held across getenv and the insertion, so one name gets one entry. The reference
// outlives the lock because entries are removed only by a reset.
const CachedValue& lookup(const char* name) {
    std::lock_guard<std::mutex> hold(s_env_lock);
    auto it = s_env_cache.find(name);
    if (it != s_env_cache.end()) return *it->second;
    auto value = std::make_unique<CachedValue>();
    if (const char* raw = std::getenv(name)) {
        value->set = true;
        value->text = raw;
    }
    const CachedValue& ref = *value;
    s_env_cache.emplace(name, std::move(value));
    return ref;
}

}  // namespace

extern "C" const char* plat_env_cached(const char* name) {
    if (!name) return nullptr;
    const CachedValue& v = lookup(name);
    return v.set ? v.text.c_str() : nullptr;
}

extern "C" int plat_env_text_is_on(const char* value) {
    // Only the first character counts: "0x1" is off, "false" is on.
    return value && value[0] != '\0' && value[0] != '0';
}

extern "C" int plat_env_flag(const char* name) {
    return plat_env_text_is_on(plat_env_cached(name));
}

extern "C" int plat_env_starts_with(const char* name, char first) {
    const char* text = plat_env_cached(name);
    // Without the last test, '\0' would match a variable that is set but empty.
    return text && text[0] == first && first != '\0';
}

extern "C" long long plat_env_int(const char* name, long long fallback) {
    const char* text = plat_env_cached(name);
    if (!text || !*text) return fallback;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    // The whole text must be a number in range: "0x10" gives 16, while "12ms" or an overflowing
    // value gives the fallback.
    if (errno != 0 || end == text || *end != '\0') return fallback;
    return v;
}

extern "C" void plat_env_reset_cache(void) {
    std::lock_guard<std::mutex> hold(s_env_lock);
    // Frees the texts, so pointers handed out earlier by plat_env_cached dangle from here on.
    s_env_cache.clear();
}
