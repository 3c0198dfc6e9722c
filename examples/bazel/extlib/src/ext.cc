/*
 * Joins EXT_NAME and EXT_GENERATION from ext_config.h, separated by a space.
 */
#include "extlib/ext.h"

#include "ext_config.h"

namespace extlib {
std::string describe() { return std::string(EXT_NAME) + " " + std::to_string(EXT_GENERATION); }
}  // namespace extlib
