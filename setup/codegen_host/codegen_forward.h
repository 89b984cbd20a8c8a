// What a start of the setup executable does before anything else: answers
// --setup-selfcheck and --collect-diagnostics, and once the product is
// built starts it with this start's arguments and ends this process (unless
// the start asks for the setup program itself with --setup).
#pragma once

#include <string>
#include <vector>

#include "setup/codegen_host/host_state.h"

// Opens the setup program's launcher for a project whose product is built
// (its System page rebuilds and optimises it) instead of starting the
// product.
inline constexpr char kSetupOption[] = "--setup";

extern "C" {
// Returns only when this process is to go on as the setup host.
void quelvaron_codegen_host_forward_if_built(const CodegenHostConfig* cfg, int argc, char** argv);
}

// The --setup-selfcheck document; *missing gets the sources-missing value.
// Empty when there is no record or no project root (error written to *error).
std::string setup_selfcheck_document(const CodegenHostConfig* cfg, bool* missing, std::string* error);
// The argv the product is started with: this start's arguments without
// "--diagnostic", and "--launcher" unless the start says otherwise.
std::vector<std::string> forward_argv(const std::string& product, int argc, char** argv);
// game.toml under the project root turns the overlay cache on.
bool overlay_cache_configured(void);
// A string in double quotes for the status document.
std::string selfcheck_quote(const std::string& text);
