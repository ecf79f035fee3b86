/*
 * Works out a job's helper count.
 */
#include "HelperThreads.h"

#include <algorithm>

#include "Processors.h"

namespace sc {

size_t CHelperThreads::HelpersFor(size_t nShares)
{
    // Zero shares count as one, so the subtraction below cannot wrap.
    const size_t threads = std::min({UsableProcessors(), kMostThreads, std::max<size_t>(nShares, 1)});
    return threads - 1;
}

}  // namespace sc
