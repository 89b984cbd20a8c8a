// The mod command table (guarded; the debug server runs commands) and the
// mod event counters, apart from guest memory so that the hooks, which
// count refused address changes, link without it.
#include <cstring>
#include <mutex>

#include "mods/runtime/mod_guest_services.h"

namespace {

constexpr int kMaxCommands = 16;
constexpr size_t kNameBytes = 64;
constexpr uint64_t kMaxCounters = 128;

struct Command {
    char name[kNameBytes];
    PsxModCommandFn handler;
};
Command g_mod_commands[kMaxCommands];
int g_mod_command_count = 0;
std::mutex g_mod_commands_lock;

// The name is copied (up to 63 bytes): a plug-in may pass a temporary.
struct Counter {
    char name[kNameBytes];
    uint64_t value;
    uint64_t last_vblank;
};
Counter g_mod_counters[kMaxCounters];
uint64_t g_mod_counter_count = 0;
uint64_t g_mod_counter_overflow = 0;

}  // namespace

extern "C" {

uint64_t g_mod_vblanks = 0;

int psx_mod_register_command(const char* name, PsxModCommandFn handler) {
    if (!name || !handler) return 0;
    const size_t length = strnlen(name, kNameBytes);
    if (length == 0 || length >= kNameBytes) return 0;
    std::lock_guard<std::mutex> lock(g_mod_commands_lock);
    for (int i = 0; i < g_mod_command_count; ++i) {
        if (strcmp(g_mod_commands[i].name, name) == 0) {
            g_mod_commands[i].handler = handler;
            return 1;
        }
    }
    if (g_mod_command_count >= kMaxCommands) return 0;
    Command& entry = g_mod_commands[g_mod_command_count++];
    memcpy(entry.name, name, length + 1);
    entry.handler = handler;
    return 1;
}

int psx_mod_run_command(const char* name, const char* arguments, char* reply, int reply_size) {
    if (!reply || reply_size <= 0) return -1;
    reply[0] = '\0';
    if (!name) return -1;
    PsxModCommandFn handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mod_commands_lock);
        for (int i = 0; i < g_mod_command_count && !handler; ++i)
            if (strcmp(g_mod_commands[i].name, name) == 0) handler = g_mod_commands[i].handler;
    }
    if (!handler) return -1;
    const int result = handler(arguments ? arguments : "", reply, reply_size);
    reply[reply_size - 1] = '\0';
    return result;
}

void psx_mod_counter_add(const char* name, uint32_t amount) {
    if (!name || !name[0]) return;
    for (uint64_t i = 0; i < g_mod_counter_count; ++i) {
        Counter& c = g_mod_counters[i];
        // The pointer alone proves nothing: a plug-in's temporary may be
        // freed and its address reused for another name.
        if (strncmp(c.name, name, kNameBytes - 1) == 0) {
            c.value += amount;
            c.last_vblank = g_mod_vblanks;
            return;
        }
    }
    if (g_mod_counter_count >= kMaxCounters) {
        g_mod_counter_overflow += amount;
        return;
    }
    Counter& c = g_mod_counters[g_mod_counter_count++];
    const size_t length = strnlen(name, kNameBytes - 1);
    memcpy(c.name, name, length);
    c.name[length] = '\0';
    c.value = amount;
    c.last_vblank = g_mod_vblanks;
}

uint64_t psx_mod_counters_snapshot(const char** names, uint64_t* values, uint64_t* last_vblanks, uint64_t capacity,
                                   uint64_t* overflow) {
    const uint64_t n = capacity < g_mod_counter_count ? capacity : g_mod_counter_count;
    for (uint64_t i = 0; i < n; ++i) {
        if (names) names[i] = g_mod_counters[i].name;
        if (values) values[i] = g_mod_counters[i].value;
        if (last_vblanks) last_vblanks[i] = g_mod_counters[i].last_vblank;
    }
    if (overflow) *overflow = g_mod_counter_overflow;
    return g_mod_counter_count;
}

}  // extern "C"
