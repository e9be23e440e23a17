// Collects the numbers reported under the names "filepositions" and "times" (a strict
// array's elements carry the array's name), takes each array as complete when the
// array itself is reported, and the last two when the "keyframes" container is.
#include "flv/metadata_keyframes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "flv/amf_parser.h"

namespace {

constexpr LONG kAmfNumber = 0;
constexpr LONG kAmfObject = 3;
constexpr LONG kAmfEcmaArray = 8;
constexpr LONG kAmfStrictArray = 10;

bool Named(const BYTE* name, LONG nameLength, const char* text) {
    const size_t n = std::strlen(text);
    return name != nullptr && static_cast<size_t>(nameLength) == n && std::memcmp(name, text, n) == 0;
}

// The elements of one array as they come, every stride-th one kept: past the bound
// the stride doubles, and both arrays, thinned alike by index, stay in step.
class CThinnedList {
public:
    void Add(double value) {
        if (seen_++ % stride_ != 0) return;
        if (values_.size() == kMaxKeyframes) {
            size_t kept = 0;
            for (size_t i = 0; i < values_.size(); i += 2) values_[kept++] = values_[i];
            values_.resize(kept);
            stride_ *= 2;
            if ((seen_ - 1) % stride_ != 0) return;
        }
        values_.push_back(value);
    }
    void Reset() {
        values_.clear();
        seen_ = 0;
        stride_ = 1;
    }
    std::vector<double> values_;

private:
    size_t seen_ = 0;
    size_t stride_ = 1;
};

struct Collector {
    CThinnedList positions, times;                 // of the array being read
    std::vector<double> donePositions, doneTimes;  // of the last complete arrays
    bool found = false;
};

HRESULT KeyframesCallback(LONG type, const BYTE* name, LONG nameLength, const BYTE*, LONG, const BYTE* data,
                          LONG dataLength, void* context) {
    auto& c = *static_cast<Collector*>(context);
    const bool isPositions = Named(name, nameLength, "filepositions");
    if (isPositions || Named(name, nameLength, "times")) {
        CThinnedList& list = isPositions ? c.positions : c.times;
        if (type == kAmfStrictArray) {
            (isPositions ? c.donePositions : c.doneTimes) = std::move(list.values_);
            list.Reset();
        } else {
            double value = 0.0;
            list.Add(type == kAmfNumber && ValueToDouble(type, data, dataLength, &value) == S_OK ? value : -1.0);
        }
        return S_OK;
    }
    if ((type == kAmfObject || type == kAmfEcmaArray) && Named(name, nameLength, "keyframes")) {
        c.found = true;
        return S_FALSE;  // nothing after it is needed
    }
    return S_OK;
}

}  // namespace

HRESULT ParseKeyframes(const BYTE* buffer, DWORD length, std::vector<FlvKeyframe>* keyframes) {
    static const BYTE kName[] = {0, 9, 'k', 'e', 'y', 'f', 'r', 'a', 'm', 'e', 's'};
    if (buffer == nullptr || std::search(buffer, buffer + length, kName, kName + sizeof kName) == buffer + length) {
        return S_FALSE;
    }
    Collector c;
    CAmfParser parser(buffer, length);
    const HRESULT hr = parser.Parse(KeyframesCallback, &c);
    if (!c.found) return FAILED(hr) ? hr : S_FALSE;
    keyframes->clear();
    const size_t n = std::min(c.donePositions.size(), c.doneTimes.size());
    for (size_t i = 0; i < n; ++i) {
        const double position = c.donePositions[i];
        const double ms = c.doneTimes[i] * 1000.0;
        // Finite, not negative, within what a stream offset and a 32-bit time hold.
        if (!(position >= 0.0 && position < 9007199254740992.0 && ms >= 0.0 && ms < 4294967295.0)) continue;
        keyframes->push_back(
            FlvKeyframe{static_cast<LONGLONG>(position), static_cast<DWORD>(static_cast<LONGLONG>(ms + 0.5))});
    }
    return S_OK;
}
