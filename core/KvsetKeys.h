// The keys that settings (kvset) files may set, for every command.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <ostream>

#include "core/Settings.h"

namespace Tarnwick {

// The keys that settings files may set, for every command and the kvset
// fuzz target alike.

// The kvset keys as the option library reads them. With `settings`, the list
// keys that need no further work (search values, trim prefixes, excluded
// arguments, removed includes) are bound to it; without, nothing is bound.
boost::program_options::options_description kvsetOptions(Settings* settings);

// The name of the key that switches exact arguments on or off.
extern const char kExactArgumentsKey[];

// The keys listed on the help screen, one "  <key>\n" line each, in
// declaration order. The exact-arguments switch is not listed.
void printListedKvsetKeys(std::ostream& out);

}  // namespace Tarnwick
