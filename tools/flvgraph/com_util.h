// Small COM helpers of the player: a counted pointer, the apartment, an event, text forms.
// Media type records and locks are the com layer's (com/media_type.h, com/auto_lock.h).
#pragma once

#include "com/auto_lock.h"
#include "com/media_type.h"
#include "platform/platform.h"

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

// "{73646976-0000-0010-8000-00AA00389B71}": upper case, braced.
std::string GuidText(const GUID& g);
// "0x8004022F".
std::string HresultText(HRESULT hr);
std::string Utf8(const std::wstring& w);
std::wstring Wide(const std::string& s);
