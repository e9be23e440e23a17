// The wake-up signal of CRuntimeCondition.
#include "runtime/runtime_lock.h"

CRuntimeCondition::CRuntimeCondition() : m_wake(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CRuntimeCondition::~CRuntimeCondition() {
    if (m_wake != nullptr) CloseHandle(m_wake);
}

void CRuntimeCondition::Notify() {
    if (m_wake != nullptr) SetEvent(m_wake);
}

// The event is reset under the lock, before it is let go: a Notify after that point
// wakes this waiter. Without an event (creation failed) the slice is a plain sleep.
void CRuntimeCondition::WaitSlice(DWORD ms) {
    if (m_wake != nullptr) ResetEvent(m_wake);
    m_lock.Unlock();
    if (m_wake != nullptr) WaitForSingleObject(m_wake, ms);
    else Sleep(ms);
    m_lock.Lock();
}
