// The count of live library objects (filter, pins, enumerators, class objects) and
// the server lock count, which DllCanUnloadNow reads. Every COM object of the
// library counts itself from construction to destruction.
#pragma once

#include "platform/platform.h"

void DmxObjectCreated();
void DmxObjectDestroyed();
LONG DmxLiveObjectCount();
void DmxLockServer(BOOL lock);
LONG DmxServerLockCount();

// Counts the object that holds it for exactly its lifetime.
class CDmxObjectCounter {
public:
    CDmxObjectCounter() { DmxObjectCreated(); }
    CDmxObjectCounter(const CDmxObjectCounter&) { DmxObjectCreated(); }
    CDmxObjectCounter& operator=(const CDmxObjectCounter&) = default;
    ~CDmxObjectCounter() { DmxObjectDestroyed(); }
};
