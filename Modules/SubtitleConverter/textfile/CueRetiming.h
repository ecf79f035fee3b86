// Moving a loaded file's cues in time as its caller asked: a re-timing for
// another frame rate, then a shift of every start.
#ifndef CUERETIMING_H
#define CUERETIMING_H

class CCueList;

namespace sc {

struct SOpenOptions;

// Every start and duration times dRateFrom / dRateTo (both given), rounded
// to the millisecond, then llShiftMs added to every start. False, with the
// list unchanged, when a time would leave the 32-bit millisecond range.
bool RetimeCues(CCueList& list, const SOpenOptions& options);

}  // namespace sc

#endif
