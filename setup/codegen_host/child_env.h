// The environment the setup host gives the children it starts (code
// generator, cmake, the compiler probe, curl): this process's environment
// with the host's own settings laid over it, such as PATH with the toolchain
// pack in front. The process environment itself is never written: setenv
// from the preparation job would race getenv on every other thread.
#pragma once

#include <string>
#include <vector>

// The value a child would see: the host's setting, else this process's
// variable. False when neither is set.
bool host_env_get(const char* name, std::string* value);
// The text of host_env_get, or "" when unset.
std::string host_env_text(const char* name);
void host_env_set(const char* name, const std::string& value);
// "NAME=value" entries: ours with the host's settings replacing or added.
std::vector<std::string> host_child_environment();
// The same with `name` replaced for one child only.
std::vector<std::string> host_child_environment_with(const char* name, const std::string& value);
// Forgets the host's settings (a fresh process has none).
void host_env_clear(void);
