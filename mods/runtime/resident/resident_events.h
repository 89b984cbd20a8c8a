// The ring of events title code records about serving resident data (the
// last 8192, with the count of all since start-up) and its JSON report for
// the debug server. Recording copies the op text and allocates nothing.
// Call from the thread that runs title code.
#pragma once

#include <stdint.h>

#include <string>

extern "C" {

// Answers `served`, so a serving routine can return through it.
int32_t psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, int32_t served);
// The events recorded in frames first..last (both included), at most `max`
// of the newest, oldest first; 0 (and `dst` untouched) when it does not fit.
int psx_resident_events_json(char* dst, uint32_t dst_size, uint64_t first_frame, uint64_t last_frame,
                             uint32_t max_entries);

}  // extern "C"

namespace QuelvaronV4 {

// Appends `value` as a JSON string: quotes and backslashes escaped, bytes
// below 0x20 as \u00xx, every other byte as it is.
void resident_json_string(std::string& text, const std::string& value);
// Copies `text` with its terminating zero when it fits; the reports' rule.
int resident_copy_report(const std::string& text, char* dst, uint32_t dst_size);

}  // namespace QuelvaronV4
