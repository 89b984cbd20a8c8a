// No translation tables in this program: every dispatch passes untouched.
#include "runtime/translation/text_xlate.h"

extern "C" void text_xlate_on_dispatch(CPUState*, unsigned) {}
