// The PS-X EXE parser over a buffer and over a file, then the static-analysis
// bound that game.toml's text_size applies to the parsed program.
#include <cstdint>
#include <string>
#include <vector>

#include "config/psx_exe.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    auto exe = Quelvaron::PS1ExeParser::parse_buffer(bytes, error);
    const auto path = fuzz_scratch_file("game.exe", data, size);
    auto from_file = Quelvaron::PS1ExeParser::parse_file(path, error);
    if (exe.has_value() != from_file.has_value()) __builtin_trap();  // the two paths must agree
    if (!exe) return 0;
    (void)Quelvaron::decode_analysis_guard_bytes(exe->header, uint32_t(exe->image.size()));
    // A text_size from the file's own tail, so the fuzzer steers both sides.
    uint32_t text_size = 0;
    if (size >= 4) text_size = uint32_t(data[size - 4]) | uint32_t(data[size - 3]) << 8;
    (void)Quelvaron::apply_static_analysis_bound(*exe, text_size, error);
    return 0;
}
