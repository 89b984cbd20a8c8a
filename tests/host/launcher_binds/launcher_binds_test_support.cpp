#include "host/launcher_binds/launcher_binds_test_support.h"

#include <string>
#include <string_view>

namespace launcher_binds_test {
int g_writes = 0;
}

// The suite links with --wrap of the binding files' whole-file writer, so
// the tests can count rewrites of input.ini and the other binding files.
#define QV_WRITE_WHOLE                                                                                    \
    "_ZN3psx12binding_file11write_wholeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt17basic_" \
    "string_viewIcS4_E"

bool real_write_whole(const std::string& path, std::string_view text) asm("__real_" QV_WRITE_WHOLE);
bool counted_write_whole(const std::string& path, std::string_view text) asm("__wrap_" QV_WRITE_WHOLE);

bool counted_write_whole(const std::string& path, std::string_view text) {
    ++launcher_binds_test::g_writes;
    return real_write_whole(path, text);
}
