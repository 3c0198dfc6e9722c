/*
 * Returns the tag and separator that GREETER_LANG and GREETER_SEPARATOR define.
 */
#include "greeter/lang.h"

namespace greeter {

const char* language() { return GREETER_LANG; }

char separator() { return GREETER_SEPARATOR; }

}  // namespace greeter
