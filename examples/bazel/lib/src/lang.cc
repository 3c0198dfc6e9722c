#include "greeter/lang.h"

namespace greeter {

const char* language() { return GREETER_LANG; }

}  // namespace greeter
