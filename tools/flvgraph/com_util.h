// Small COM helpers of the player: the apartment, an event, text forms. The counted
// pointer, media type records and locks are the com layer's (com/com_ref.h,
// com/media_type.h, com/auto_lock.h).
#pragma once

#include "com/auto_lock.h"
#include "com/com_ref.h"
#include "com/media_type.h"
#include "platform/platform.h"
#include "tools/common/guid_text.h"

#include <string>

// COM for the application thread, paired.
class ComApartment {
public:
    ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    [[nodiscard]] HRESULT Result() const { return hr_; }

private:
    HRESULT hr_;
};

// A Win32 event handle, closed on destruction.
class Event {
public:
    explicit Event(bool manualReset) : h_(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
    ~Event() {
        if (h_) CloseHandle(h_);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE Handle() const { return h_; }
    void Set() { SetEvent(h_); }
    void Clear() { ResetEvent(h_); }

private:
    HANDLE h_;
};

std::string Utf8(const std::wstring& w);
std::wstring Wide(const std::string& s);
