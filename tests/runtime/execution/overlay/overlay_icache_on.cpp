// Linked by the translation suites' instruction-cache variants: the same
// cases with the cache model on (see translation_test::g_icache_model).
#include "overlay_case_support.h"

namespace {

const bool kIcacheModelOn = (translation_test::g_icache_model = true);

}  // namespace
