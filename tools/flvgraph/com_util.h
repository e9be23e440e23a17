// Small COM helpers of the player: a counted pointer, media type records, a lock, text forms.
#pragma once

#include "platform/platform.h"
#include "tools/common/guid_text.h"

#include <string>

// Holds one counted reference; releases it on destruction or Reset.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p) : p_(p) {}  // adopts the reference p carries
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr& operator=(const ComPtr& o) {
    if (this != &o) {
      if (o.p_) o.p_->AddRef();
      Reset();
      p_ = o.p_;
    }
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: drops the current reference first.
  T** Out() {
    Reset();
    return &p_;
  }
  void Reset() {
    if (p_) {
      T* p = p_;
      p_ = nullptr;
      p->Release();
    }
  }
  // Keeps a borrowed pointer (adds a reference).
  void Borrow(T* p) {
    if (p) p->AddRef();
    Reset();
    p_ = p;
  }
  // iid: for the interfaces mingw's headers give no __uuidof.
  template <class U>
  HRESULT As(ComPtr<U>& out, REFIID iid = __uuidof(U)) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(iid, reinterpret_cast<void**>(out.Out()));
  }

 private:
  T* p_ = nullptr;
};

// Frees the format block and the pUnk reference of a media type; the record stays.
void FreeMediaTypeFields(AM_MEDIA_TYPE& mt);
// Frees a task-allocated media type record with its contents.
void DeleteMediaType(AM_MEDIA_TYPE* mt);
// Deep copy into dst (whose old contents must be free); E_OUTOFMEMORY when no memory.
HRESULT CopyMediaType(AM_MEDIA_TYPE& dst, const AM_MEDIA_TYPE& src);

// COM for the application thread, paired.
class ComApartment {
 public:
  ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_;
};

// A critical section and its scoped holder.
class Lock {
 public:
  Lock() { InitializeCriticalSection(&cs_); }
  ~Lock() { DeleteCriticalSection(&cs_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void Enter() { EnterCriticalSection(&cs_); }
  void Leave() { LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION cs_;
};

class AutoLock {
 public:
  explicit AutoLock(Lock& l) : l_(l) { l_.Enter(); }
  ~AutoLock() { l_.Leave(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  Lock& l_;
};

// A Win32 event handle, closed on destruction.
class Event {
 public:
  explicit Event(bool manual_reset) : h_(CreateEventW(nullptr, manual_reset, FALSE, nullptr)) {}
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
