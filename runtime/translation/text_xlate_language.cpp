// The language chosen at Play: the tables are loaded again when it changes.
#include <cstdlib>
#include <string>

#include "runtime/translation/text_xlate.h"
#include "runtime/translation/text_xlate_tables.h"

using namespace QuelvaronV4;

extern "C" void text_xlate_set_language(const char* lang) {
    const char* env = std::getenv("PSX_LANG");
    const std::string requested = (env && env[0]) ? env : (lang ? lang : "");
    std::lock_guard<std::mutex> lock(xlate_mutex());
    XlateState& st = xlate_state();
    if (requested == st.lang) return;
    st.lang = requested;
    load_tables_locked();
}
