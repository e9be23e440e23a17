// The counted identity of the test doubles, and a probe of an object's count.
#pragma once

#include "com/com_object.h"
#include "platform/platform.h"

namespace dmxtest {

inline ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// A test double's identity and count: com's CComObject over the double's interfaces,
// created with one reference for the test, with the count readable. A double answers
// its interfaces other than IUnknown in FindFace (none by default).
template <typename... Interfaces>
class CTestObject : public CComObject<Interfaces...> {
public:
    ULONG Refs() const { return static_cast<ULONG>(this->CurrentCount()); }

protected:
    IUnknown* FindFace(REFIID) override { return nullptr; }
};

}  // namespace dmxtest
