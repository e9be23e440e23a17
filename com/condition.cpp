// The wake-up signal of CCondition.
#include "com/condition.h"

CCondition::CCondition() : wake_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CCondition::~CCondition() {
    if (wake_ != nullptr) CloseHandle(wake_);
}

void CCondition::Notify() {
    if (wake_ != nullptr) SetEvent(wake_);
}

// The event is reset under the lock, before it is let go: a Notify after that point
// wakes this waiter. Without an event (creation failed) the slice is a plain sleep.
void CCondition::WaitSlice(DWORD ms) {
    if (wake_ != nullptr) ResetEvent(wake_);
    lock_.Unlock();
    if (wake_ != nullptr)
        WaitForSingleObject(wake_, ms);
    else
        Sleep(ms);
    lock_.Lock();
}
