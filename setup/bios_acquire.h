// Getting a back end for a supported retail image the product does not link:
// reuse a registered one, else load the module from the cache, else build it
// once through the BIOS build script of the overlay toolchain and load it.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "setup/bios_registry.h"

extern "C" {
// The back end (registered, not activated), or null with the reason in `err`.
const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int build_allowed,
                                              char* err, size_t err_size);
// 1 when a back end can be built here: a bundled back end is registered and
// the overlay toolchain beside `exe_dir` is complete.
int psx_bios_module_supported(const char* exe_dir);
}

struct PsxBiosToolchain {
    std::string dir;
    std::string python;
    std::string script;
    std::string codegen;
    std::string tcc;
    std::string gcc;  // named by compiler.txt; empty when the compiler comes from PATH
    bool tcc_present = false;
    bool use_gcc = false;
};

bool psx_bios_toolchain_probe(const std::string& exe_dir, PsxBiosToolchain* out);
// The build's argument vector; empty when its command line would pass the
// script's 6,142-character limit.
std::vector<std::string> psx_bios_build_argv(const PsxBiosToolchain& tc, const std::string& image,
                                             const char* stem, const std::string& module_path);

// Cuts the build's merged output into lines (at a newline, or after 1,023
// characters) and turns each into a progress report.
class PsxBiosBuildLines {
  public:
    void feed(const char* bytes, size_t count);
    void finish();

  private:
    void end_line();
    std::string line_;
};

void psx_bios_build_report_line(const std::string& line);
