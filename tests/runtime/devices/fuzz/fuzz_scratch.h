// One scratch folder per process for fuzz inputs that must live in a file; removed at exit.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

struct FuzzScratchFolder {
    std::filesystem::path path;
    FuzzScratchFolder()
        : path(std::filesystem::temp_directory_path() / ("quelvaron-fuzz-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~FuzzScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline std::filesystem::path fuzz_scratch_file(const char* name, const uint8_t* data, size_t size) {
    static const FuzzScratchFolder folder;
    const auto path = folder.path / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}
