// The output pin's IMediaSeeking face: one face per pin, sharing the pin's identity
// and count, forwarding every method to the filter's own IMediaSeeking, which it
// holds from the first request on.
#include "demux/dmx_pin_seeking.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/filter_support/test_dmx.h"
#include "tests/support/background_call.h"
#include "tests/support/test_object.h"

namespace dmxtest {
namespace {

// The filter's IMediaSeeking face: the filter's identity; every method records its
// name and answers `result`.
class CRecordingSeeking : public IMediaSeeking {
public:
    // The pointer to the filter is not counted: this object is a member of that filter, and a
    // counted reference would keep the filter from ever reaching zero.
    explicit CRecordingSeeking(CTestDmx* filter) : filter_(filter) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return filter_->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return filter_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return filter_->Release(); }

    // Writes a fixed value, by which a test can tell that the caller's own pointer arrived here.
    STDMETHODIMP GetCapabilities(DWORD* caps) override {
        *caps = 0x3F;
        return Answer("GetCapabilities");
    }
    STDMETHODIMP CheckCapabilities(DWORD*) override { return Answer("CheckCapabilities"); }
    STDMETHODIMP IsFormatSupported(const GUID*) override { return Answer("IsFormatSupported"); }
    STDMETHODIMP QueryPreferredFormat(GUID*) override { return Answer("QueryPreferredFormat"); }
    STDMETHODIMP GetTimeFormat(GUID*) override { return Answer("GetTimeFormat"); }
    STDMETHODIMP IsUsingTimeFormat(const GUID*) override { return Answer("IsUsingTimeFormat"); }
    STDMETHODIMP SetTimeFormat(const GUID*) override { return Answer("SetTimeFormat"); }
    // Writes without a null check, so a null pointer may be passed on the pin only while no filter
    // face is held.
    STDMETHODIMP GetDuration(LONGLONG* d) override {
        *d = 1234;
        return Answer("GetDuration");
    }
    STDMETHODIMP GetStopPosition(LONGLONG*) override { return Answer("GetStopPosition"); }
    STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return Answer("GetCurrentPosition"); }
    STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override {
        return Answer("ConvertTimeFormat");
    }
    // Reads *current unconditionally, while stop may be null. The flags kept are those of the
    // stop: a call with 1 and 8 leaves 8 in lastFlags.
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD, LONGLONG*, DWORD flags) override {
        lastStart = *current;
        lastFlags = flags;
        return Answer("SetPositions");
    }
    STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return Answer("GetPositions"); }
    STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return Answer("GetAvailable"); }
    STDMETHODIMP SetRate(double rate) override {
        lastRate = rate;
        return Answer("SetRate");
    }
    STDMETHODIMP GetRate(double*) override { return Answer("GetRate"); }
    STDMETHODIMP GetPreroll(LONGLONG*) override { return Answer("GetPreroll"); }

    std::string last;
    HRESULT result = S_OK;
    LONGLONG lastStart = 0;
    DWORD lastFlags = 0;
    double lastRate = 0;

private:
    HRESULT Answer(const char* name) {
        last = name;
        return result;
    }
    CTestDmx* filter_;
};

// A filter whose IMediaSeeking can be switched off and which counts the requests for it, refused
// ones included. That count shows whether the pin asked again or used the pointer it held.
class CSeekableDmx : public CTestDmx {
public:
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMediaSeeking) {
            ++seekingRequests;
            if (withSeeking) return GetInterface(&seeking, ppv);
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return CTestDmx::NonDelegatingQueryInterface(riid, ppv);
    }
    // Receives this while the filter is still being built, which works because the constructor
    // just stores the pointer.
    CRecordingSeeking seeking{this};
    bool withSeeking = true;
    // Atomic because the simultaneous test can raise it from several threads at once.
    std::atomic<int> seekingRequests{0};
};

class PinSeekingTest : public ::testing::Test {
protected:
    // The AddRef is the fixture's own reference, given back in TearDown. The pin is held as a
    // plain pointer without a count, so it must not be used once the filter has removed it.
    void SetUp() override {
        filter = new CSeekableDmx();
        filter->AddRef();
        ASSERT_EQ(S_OK, filter->AddOutputPin());
        pin = filter->Output(0);
        ASSERT_NE(nullptr, pin);
    }
    // A pin that holds the filter's seeking face keeps the filter alive until the
    // filter drops its pins (as it does when its input is disconnected).
    void TearDown() override {
        filter->RemoveAllOutputPins();
        // Release returns the remaining count, so zero shows that a test returned each reference
        // it took.
        EXPECT_EQ(0u, filter->Release());
    }
    ULONG FilterCount() { return RefCount(static_cast<IBaseFilter*>(filter)); }
    // The caller owns the returned reference and must release it. EXPECT is used because a
    // googletest ASSERT cannot stand in a function that returns a value; on failure the result may
    // be null.
    IMediaSeeking* Seeking() {
        IMediaSeeking* face = nullptr;
        EXPECT_EQ(S_OK, pin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&face)));
        return face;
    }

    CSeekableDmx* filter = nullptr;
    CTestOutputPin* pin = nullptr;
};

// Follows two counts through two requests: the pin goes 1, 2, 3 and back to 1 as the faces are
// released, while the filter rises by one at the first request and stays there until the pin is
// removed.
TEST_F(PinSeekingTest, OneFaceOfThePinThatHoldsTheFilterOnce) {
    const ULONG filterCount = FilterCount();
    IMediaSeeking* first = Seeking();
    EXPECT_EQ(filterCount + 1, FilterCount());
    EXPECT_EQ(2u, RefCount(static_cast<IPin*>(pin)));
    IMediaSeeking* second = Seeking();
    EXPECT_EQ(first, second);
    EXPECT_EQ(filterCount + 1, FilterCount());
    EXPECT_EQ(3u, RefCount(static_cast<IPin*>(pin)));
    // The second request was answered from the pointer already held, without asking the filter.
    EXPECT_EQ(1, filter->seekingRequests.load());

    // COM identity: IUnknown asked through either face must give the same pointer, and IPin must
    // be reachable from the seeking face.
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(S_OK, first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)));
    ASSERT_EQ(S_OK, static_cast<IPin*>(pin)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)));
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();
    IPin* back = nullptr;
    ASSERT_EQ(S_OK, first->QueryInterface(IID_IPin, reinterpret_cast<void**>(&back)));
    EXPECT_EQ(static_cast<IPin*>(pin), back);
    back->Release();
    EXPECT_EQ(E_POINTER, static_cast<IPin*>(pin)->QueryInterface(IID_IMediaSeeking, nullptr));
    first->Release();
    second->Release();
    EXPECT_EQ(1u, RefCount(static_cast<IPin*>(pin)));

    // Dropping the pin gives back exactly the one filter reference it held.
    filter->RemoveOutputPin(0);
    EXPECT_EQ(filterCount, FilterCount());
}

TEST_F(PinSeekingTest, EveryMethodGoesToTheFilterWithItsAnswer) {
    IMediaSeeking* s = Seeking();
    LONGLONG value = 0, other = 0;
    DWORD caps = 0;
    GUID format = GUID_NULL;
    double rate = 0;
    // Keeps the expected name beside the call, to compare with what the filter recorded and to
    // name the method in a failure message.
    struct Call {
        const char* name;
        std::function<HRESULT()> call;
    };
    // The lambdas capture by reference, so the calls share these locals and the values written
    // remain for the checks after the loop.
    const std::vector<Call> calls = {
        {"GetCapabilities", [&] { return s->GetCapabilities(&caps); }},
        {"CheckCapabilities", [&] { return s->CheckCapabilities(&caps); }},
        {"IsFormatSupported", [&] { return s->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME); }},
        {"QueryPreferredFormat", [&] { return s->QueryPreferredFormat(&format); }},
        {"GetTimeFormat", [&] { return s->GetTimeFormat(&format); }},
        {"IsUsingTimeFormat", [&] { return s->IsUsingTimeFormat(&format); }},
        {"SetTimeFormat", [&] { return s->SetTimeFormat(&format); }},
        {"GetDuration", [&] { return s->GetDuration(&value); }},
        {"GetStopPosition", [&] { return s->GetStopPosition(&value); }},
        {"GetCurrentPosition", [&] { return s->GetCurrentPosition(&value); }},
        {"ConvertTimeFormat", [&] { return s->ConvertTimeFormat(&value, &format, 1, &format); }},
        {"SetPositions", [&] { return s->SetPositions(&value, 1, &other, 8); }},
        {"GetPositions", [&] { return s->GetPositions(&value, &other); }},
        {"GetAvailable", [&] { return s->GetAvailable(&value, &other); }},
        {"SetRate", [&] { return s->SetRate(2.0); }},
        {"GetRate", [&] { return s->GetRate(&rate); }},
        {"GetPreroll", [&] { return s->GetPreroll(&value); }},
    };
    // A plain success, a second success code and a failure: S_FALSE would be lost if forwarding
    // reduced results to success or failure.
    for (HRESULT answer : {S_OK, S_FALSE, E_UNEXPECTED}) {
        filter->seeking.result = answer;
        for (const Call& c : calls) {
            // Cleared first, so a call that never reaches the filter is compared with an empty
            // name and not with the previous one.
            filter->seeking.last.clear();
            EXPECT_EQ(answer, c.call()) << c.name;
            EXPECT_EQ(c.name, filter->seeking.last);
        }
    }
    // Still the value GetCapabilities wrote: CheckCapabilities gets the same pointer, but the
    // recorder leaves it alone.
    EXPECT_EQ(0x3Fu, caps);
    EXPECT_EQ(2.0, filter->seeking.lastRate);
    EXPECT_EQ(8u, filter->seeking.lastFlags);
    // In the loop SetPositions was passed the 1234 left by GetDuration, so 77 in lastStart can
    // come from this last call alone.
    value = 77;
    filter->seeking.result = S_OK;
    EXPECT_EQ(S_OK, s->SetPositions(&value, 1, nullptr, 0));
    EXPECT_EQ(77, filter->seeking.lastStart);
    s->Release();
}

// A refusal is not remembered: the first request fails, the filter then gains the interface, and
// the next request on the same pin succeeds.
TEST_F(PinSeekingTest, FilterWithoutSeekingIsAskedAgainNextTime) {
    filter->withSeeking = false;
    // Starts as non-null, so that the null found afterwards proves the failing request cleared it.
    void* face = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOTIMPL, static_cast<IPin*>(pin)->QueryInterface(IID_IMediaSeeking, &face));
    EXPECT_EQ(nullptr, face);
    // Called on the pin itself, since no face was handed out. The null argument is never
    // dereferenced because the answer comes before any forwarding.
    EXPECT_EQ(E_NOTIMPL, pin->GetDuration(nullptr));  // no filter face to forward to
    filter->withSeeking = true;
    IMediaSeeking* s = Seeking();
    // One refused request and one granted.
    EXPECT_EQ(2, filter->seekingRequests.load());
    LONGLONG d = 0;
    EXPECT_EQ(S_OK, s->GetDuration(&d));
    EXPECT_EQ(1234, d);
    s->Release();
}

// Eight threads ask for the face at once. However many of them get as far as the filter, one
// reference may remain.
TEST_F(PinSeekingTest, SimultaneousFirstRequestsKeepOneFilterReference) {
    const ULONG filterCount = FilterCount();
    constexpr int kThreads = 8;
    // Sized before the threads start: each writes its own element, and the vector never
    // reallocates under them.
    std::vector<IMediaSeeking*> faces(kThreads, nullptr);
    std::atomic<bool> go{false};
    {
        std::vector<std::unique_ptr<CBackgroundCall>> threads;
        for (int i = 0; i < kThreads; ++i) {
            // The index is captured by value because the loop goes on changing it. The rest is
            // captured by reference and outlives the threads, which end with the inner block.
            threads.push_back(std::make_unique<CBackgroundCall>([&, i] {
                while (!go.load()) Sleep(0);
                return static_cast<IPin*>(pin)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&faces[i]));
            }));
        }
        // Lets the waiting threads go together, which makes overlapping first requests likelier
        // than starting them one by one.
        go.store(true);
    }  // every thread has ended
    for (IMediaSeeking* f : faces) {
        EXPECT_EQ(faces[0], f);
        // A failed request leaves its element null.
        if (f != nullptr) f->Release();
    }
    // Threads that lost the exchange have returned their extra reference. The number of requests
    // is not checked, as it depends on timing: anything from one to eight.
    EXPECT_EQ(filterCount + 1, FilterCount());
    filter->RemoveOutputPin(0);
    EXPECT_EQ(filterCount, FilterCount());
}

}  // namespace
}  // namespace dmxtest
