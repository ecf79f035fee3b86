/*
 * Counts usable processors from the affinity mask, or failing that the hardware count.
 */
#include "Processors.h"

#include <sched.h>

#include <thread>

namespace sc {

size_t UsableProcessors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<size_t>(CPU_COUNT(&set));
    const unsigned n = std::thread::hardware_concurrency();
    // 0 means unknown; HelpersFor subtracts 1 and would wrap.
    return n > 0 ? n : 1;
}

}  // namespace sc
