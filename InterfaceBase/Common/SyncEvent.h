// The event object behind a worker's stop request and end notice, and the
// results of waiting for one. The class itself comes from the platform form.
#ifndef SYNCEVENT_H
#define SYNCEVENT_H

// Results of SyncEvent::Wait and BaseThread::Wait.
constexpr int kWaitSignaled = 0;
constexpr int kWaitTimeout = 258;
// A time limit that is never reached.
constexpr unsigned int kWaitInfinite = 0xFFFFFFFFu;

#include "SyncEvent_Linux32.h"

#endif
