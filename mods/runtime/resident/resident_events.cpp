/*
 * Stores events in a fixed ring where the running total gives both the sequence number and the
 * slot. The report walks back from the newest event, picks those in the wanted frames and prints
 * them in recording order. The JSON string and copy helpers are open to other reports as well.
 * Ring and total have no lock.
 */
#include "mods/runtime/resident/resident_events.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/machine/clock.h"

extern uint64_t s_frame_count;

namespace {

constexpr uint32_t kCapacity = 8192;
constexpr size_t kOpBytes = 64;

// The op text is copied: a caller's temporary must not be read later.
struct Event {
    uint64_t seq;
    uint64_t frame;
    uint64_t cycle;
    char op[kOpBytes];
    int32_t file;
    uint32_t lba;
    uint32_t bytes;
    uint32_t served;
};

// Event n lives in slot n % 8192, so event 8192 overwrites event 0.
Event g_events[kCapacity];
uint64_t g_event_total = 0;

void append_entry(std::string& text, const Event& e, bool last) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "{\"seq\":%" PRIu64 ",\"frame\":%" PRIu64 ",\"cycle\":%" PRIu64 ",\"op\":", e.seq,
                  e.frame, e.cycle);
    text += buf;
    QuelvaronV4::resident_json_string(text, e.op);
    std::snprintf(buf, sizeof buf, ",\"file\":%d,\"lba\":%u,\"bytes\":%u,\"served\":%u}%s", e.file, e.lba, e.bytes,
                  e.served, last ? "" : ",");
    text += buf;
}

}  // namespace

namespace QuelvaronV4 {

void resident_json_string(std::string& text, const std::string& value) {
    text += '"';
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (b < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", b);
            text += esc;
        } else {
            text += c;
        }
    }
    text += '"';
}

int resident_copy_report(const std::string& text, char* dst, uint32_t dst_size) {
    // Equality is refused because the terminating zero needs a byte: 10 characters need a size of
    // 11.
    if (!dst || text.size() >= dst_size) return 0;
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace QuelvaronV4

extern "C" {

int32_t psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, int32_t served) {
    const uint64_t seq = g_event_total++;
    Event& e = g_events[seq % kCapacity];
    e.seq = seq;
    e.frame = s_frame_count;
    e.cycle = psx_get_cycle_count();
    const char* text = op && *op ? op : "?";
    // At most 63 bytes are kept, leaving room for the zero; a null or empty op is stored as "?".
    const size_t n = strnlen(text, kOpBytes - 1);
    std::memcpy(e.op, text, n);
    e.op[n] = '\0';
    e.file = file;
    e.lba = lba;
    e.bytes = bytes;
    e.served = served != 0 ? 1 : 0;
    return served;
}

int psx_resident_events_json(char* dst, uint32_t dst_size, uint64_t first_frame, uint64_t last_frame,
                             uint32_t max_entries) {
    const uint64_t span = g_event_total < kCapacity ? g_event_total : kCapacity;
    std::vector<const Event*> picked;
    for (uint64_t i = 0; i < span && picked.size() < max_entries; ++i) {
        // With 10000 events recorded, i runs from event 9999 in slot 1807 back to event 1808. With
        // none recorded the loop is not entered, so the subtraction cannot wrap.
        const Event& e = g_events[(g_event_total - 1 - i) % kCapacity];
        if (e.frame >= first_frame && e.frame <= last_frame) picked.push_back(&e);
    }
    char head[96];
    std::snprintf(head, sizeof head, "{\"total\":%" PRIu64 ",\"capacity\":%u,\"entries\":[", g_event_total,
                  kCapacity);
    std::string text = head;
    // The picks are newest first, so counting down prints the oldest first, and index 0 is the
    // entry without a comma.
    for (size_t i = picked.size(); i-- > 0;) append_entry(text, *picked[i], i == 0);
    text += "]}";
    return QuelvaronV4::resident_copy_report(text, dst, dst_size);
}

}  // extern "C"
