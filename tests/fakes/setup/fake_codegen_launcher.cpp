/*
 * Hands out a test-set relaunch path and collects start notes in one static record.
 */
#include "fakes/setup/fake_codegen_launcher.h"

#include <cstddef>
#include <cstdio>

FakeCodegenLauncher& fake_codegen_launcher() {
    static FakeCodegenLauncher fake;
    return fake;
}

extern "C" {

int dorvik_launcher_relaunch_exe(char* buffer, size_t size) {
    const std::string& path = fake_codegen_launcher().relaunch_path;
    if (!buffer || size == 0 || path.empty()) return 0;
    // The write is capped at 512 bytes whatever the buffer's size, so at most 511 characters
    // arrive, plus the terminator.
    std::snprintf(buffer, size < 512 ? size : 512, "%s", path.c_str());
    return 1;
}

void psx_start_note_launcher(const char* row, const char* text) {
    fake_codegen_launcher().notes.emplace_back(row ? row : "", text ? text : "");
}

}  // extern "C"
