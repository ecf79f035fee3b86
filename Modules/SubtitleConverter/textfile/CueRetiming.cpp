#include "CueRetiming.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "CueList.h"
#include "OpenOptions.h"

namespace sc {

namespace {

bool InRange(double v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

bool RetimeCues(CCueList& list, const SOpenOptions& options)
{
    const bool bRate = options.dRateFrom > 0 && options.dRateTo > 0;
    if (!bRate && options.llShiftMs == 0) return true;
    const double factor = bRate ? options.dRateFrom / options.dRateTo : 1.0;
    // Every new time is computed and checked first, so that a list is
    // either moved whole or left as it was.
    std::vector<std::pair<int32_t, int32_t>> times(list.Size());
    for (size_t i = 0; i < list.Size(); ++i) {
        const double start = std::round(list.StartAt(i) * factor) + static_cast<double>(options.llShiftMs);
        const double duration = std::round(list.DurationAt(i) * factor);
        if (!InRange(start) || !InRange(duration)) return false;
        times[i] = {static_cast<int32_t>(start), static_cast<int32_t>(duration)};
    }
    for (size_t i = 0; i < times.size(); ++i) list.SetTimesAt(i, times[i].first, times[i].second);
    return true;
}

}  // namespace sc
