// The slot table a command opens its subtitle files in, and the walk over
// a slot's cues in time order with the library's queries.
#ifndef SUBCONV_CUE_WALK_H
#define SUBCONV_CUE_WALK_H

#include <functional>

#include "STDemux.h"

namespace subconv {

// The slot table for the life of one command: whatever a command opened,
// including slots left occupied by a failed open, is closed at the end.
class SlotTable {
public:
    SlotTable() { JSTInitLib(); }
    ~SlotTable() { JSTCleanLib(); }
    SlotTable(const SlotTable&) = delete;
    SlotTable& operator=(const SlotTable&) = delete;
};

using CueFn = std::function<void(const stSubTitle&)>;

// Hands every cue of the group that the player shows first from lTime on to
// fn: the first cue starting at or after lTime, then the further cues with
// the same start. Returns 0 with the group's start in lStart, or the nearby
// query's result (-15: no cue from lTime on).
int WalkGroup(long lSlot, long lTime, const CueFn& fn, long& lStart);

// Every cue with a start of lFrom or later, in time order (0: the cues a
// player reaches; INT32_MIN: every cue of the list).
int WalkAll(long lSlot, const CueFn& fn, long lFrom = 0);

}  // namespace subconv

#endif
