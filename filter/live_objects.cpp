/*
 * Counts live objects and server locks in two separate totals, changed only by interlocked
 * operations, so callers on different threads need no lock.
 */
#include "filter/live_objects.h"

namespace {
LONG volatile liveObjects = 0;
LONG volatile serverLocks = 0;
}  // namespace

void DmxObjectCreated() { InterlockedIncrement(&liveObjects); }
void DmxObjectDestroyed() { InterlockedDecrement(&liveObjects); }
// Swapping 0 for 0 leaves the count unchanged and returns it: an atomic read.
LONG DmxLiveObjectCount() { return InterlockedCompareExchange(&liveObjects, 0, 0); }
void DmxLockServer(BOOL lock) {
    if (lock) InterlockedIncrement(&serverLocks);
    else InterlockedDecrement(&serverLocks);
}
LONG DmxServerLockCount() { return InterlockedCompareExchange(&serverLocks, 0, 0); }
