// How many processor cores this process may run on.
#pragma once

namespace Marrow {

// The cores of this process's affinity mask (taskset, a container's cpuset),
// else the machine's hardware threads; at least 1.
unsigned usableCores();

}  // namespace Marrow
