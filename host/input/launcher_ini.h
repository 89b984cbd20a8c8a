// The launcher's one-key INI writer: sets one key of one section of a text
// configuration file and keeps every other line as it was.
#pragma once

extern "C" {

// `value` may be null (an empty value). Reports nothing; a file that exists
// but cannot be read is left alone rather than replaced by this one line.
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);

}  // extern "C"
