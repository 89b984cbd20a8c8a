// Start-up: the language, the tables folder and the capture switch, then the
// first load. A unit of its own, as is the language change, so that the
// start-up suites' recorders can stand in for either.
#include <cstdlib>
#include <string>

#include "runtime/translation/text_xlate.h"
#include "runtime/translation/text_xlate_tables.h"

using namespace QuelvaronV4;

extern "C" void text_xlate_init(const char* base_dir, const char* lang) {
    XlateState& st = xlate_state();
    {
        std::lock_guard<std::mutex> lock(xlate_mutex());
        const char* env = std::getenv("PSX_LANG");
        if (env && env[0]) st.lang = env;
        else if (lang && lang[0]) st.lang = lang;
        if (base_dir && base_dir[0]) st.dir = std::string(base_dir) + "/translations";
    }
    const char* capture = std::getenv("PSX_XLATE_CAPTURE");
    if (capture && capture[0] == '0') st.capture_on.exchange(false);
    if (capture && capture[0] == '1') st.capture_on.exchange(true);
    xlate_note_dispatch_armed();
    std::lock_guard<std::mutex> lock(xlate_mutex());
    load_tables_locked();
}
