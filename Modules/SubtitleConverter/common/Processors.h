// How many threads a long job may spread over.
#ifndef PROCESSORS_H
#define PROCESSORS_H

#include <cstddef>

namespace sc {

// The processors this process may run on (a container or taskset may allow
// fewer than the machine has); at least 1.
size_t UsableProcessors();

}  // namespace sc

#endif
