#include "com/live_objects.h"

namespace {
LONG volatile liveObjects = 0;
LONG volatile serverLocks = 0;
}  // namespace

void DmxObjectCreated() { InterlockedIncrement(&liveObjects); }
void DmxObjectDestroyed() { InterlockedDecrement(&liveObjects); }
LONG DmxLiveObjectCount() { return InterlockedCompareExchange(&liveObjects, 0, 0); }
void DmxLockServer(BOOL lock) {
    if (lock) {
        InterlockedIncrement(&serverLocks);
        return;
    }
    // An unlock without a lock leaves the count at 0: a negative count would let the
    // next lock leave the library free to unload.
    for (LONG count = DmxServerLockCount(); count > 0;) {
        const LONG seen = InterlockedCompareExchange(&serverLocks, count - 1, count);
        if (seen == count) return;
        count = seen;
    }
}
LONG DmxServerLockCount() { return InterlockedCompareExchange(&serverLocks, 0, 0); }
