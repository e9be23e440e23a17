/*
 * Provides a pin enumerator that holds one pin and a media type enumerator that is empty. EnumBase
 * gives both their reference count, which starts at 1 for whoever calls the create functions, and
 * deletes the object when it reaches 0. Each Clone makes a new object with its own count; for the
 * pin it starts at the same position.
 */
#include "tools/flvgraph/enumerators.h"

#include <new>

namespace {

// Reference counting shared by both enumerators.
template <class I>
class EnumBase : public I {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(I)) {
      *ppv = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in n because refs_ is gone once the object has deleted itself.
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }

 protected:
  virtual ~EnumBase() = default;

 private:
  LONG refs_ = 1;
};

class SinglePinEnum final : public EnumBase<IEnumPins> {
 public:
  SinglePinEnum(IPin* pin, ULONG pos) : pin_(pin), pos_(pos) { pin_->AddRef(); }
  ~SinglePinEnum() override { pin_->Release(); }

  STDMETHODIMP Next(ULONG n, IPin** out, ULONG* fetched) override {
    // As COM enumerators require, fetched may be null only when one item is asked for.
    if (!out || (n != 1 && !fetched)) return E_POINTER;
    ULONG got = 0;
    if (n > 0 && pos_ == 0) {
      out[0] = pin_;
      pin_->AddRef();
      pos_ = 1;
      got = 1;
    }
    if (fetched) *fetched = got;
    return got == n ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG n) override {
    // pos_ is 0 or 1. Skip(2) from the start has left = 1, moves to the end and gives S_FALSE;
    // Skip(1) moves there too but gives S_OK.
    ULONG left = 1 - pos_;
    pos_ = n >= left ? 1 : pos_ + n;
    return n <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumPins** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) SinglePinEnum(pin_, pos_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  IPin* pin_;  // counted
  ULONG pos_;
};

class EmptyTypeEnum final : public EnumBase<IEnumMediaTypes> {
 public:
  STDMETHODIMP Next(ULONG n, AM_MEDIA_TYPE** out, ULONG* fetched) override {
    if (!out || (n != 1 && !fetched)) return E_POINTER;
    if (fetched) *fetched = 0;
    // Asking for none succeeds, as the request was met in full.
    return n == 0 ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG n) override { return n == 0 ? S_OK : S_FALSE; }
  STDMETHODIMP Reset() override { return S_OK; }
  STDMETHODIMP Clone(IEnumMediaTypes** out) override { return CreateEmptyMediaTypeEnum(out); }
};

}  // namespace

HRESULT CreateSinglePinEnum(IPin* pin, IEnumPins** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) SinglePinEnum(pin, 0);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateEmptyMediaTypeEnum(IEnumMediaTypes** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) EmptyTypeEnum();
  return *out ? S_OK : E_OUTOFMEMORY;
}
