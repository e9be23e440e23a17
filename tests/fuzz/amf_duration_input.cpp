// The AMF0 target: every value the parser reports must lie inside the buffer, the
// parse must end with one of its documented results, and the duration search must
// agree with itself.
#include <cstring>
#include <vector>

#include "flv/amf_parser.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_inputs.h"

namespace {

struct ReportCheck {
    const BYTE* begin;
    const BYTE* end;
    std::string failure;  // the first broken invariant
    long reports = 0;
};

bool Inside(const ReportCheck& c, const BYTE* p, LONG length) {
    return p != nullptr && length >= 0 && p >= c.begin && p <= c.end && length <= c.end - p;
}

std::string CheckReport(const ReportCheck& c, LONG type, const BYTE* name, LONG nameLength, const BYTE* valueStart,
                        LONG valueLength, const BYTE* data, LONG dataLength) {
    // Every AMF0 marker but the reserved movie clip (4) and record set (14); the AVM+
    // switch (17) ends the parse without a report.
    const bool known = type >= 0 && type <= 16 && type != 4 && type != 14;
    FUZZ_CHECK(known, "type " + std::to_string(type));
    FUZZ_CHECK(name == nullptr ? nameLength == 0 : Inside(c, name, nameLength), "name out of the buffer");
    FUZZ_CHECK(Inside(c, valueStart, valueLength) && valueLength >= 1, "value out of the buffer");
    FUZZ_CHECK(Inside(c, data, dataLength) && data > valueStart, "data out of the buffer");
    FUZZ_CHECK(data + dataLength == valueStart + valueLength, "data and value end apart");
    FUZZ_CHECK(*valueStart == type, "marker " + std::to_string(*valueStart) + " reported as " + std::to_string(type));
    return {};
}

HRESULT CheckingCallback(LONG type, const BYTE* name, LONG nameLength, const BYTE* valueStart, LONG valueLength,
                         const BYTE* data, LONG dataLength, void* context) {
    auto* c = static_cast<ReportCheck*>(context);
    ++c->reports;
    c->failure = CheckReport(*c, type, name, nameLength, valueStart, valueLength, data, dataLength);
    return c->failure.empty() ? S_OK : E_ABORT;  // no result of the parser's own
}

std::string CheckFullParse(const BYTE* bytes, DWORD size) {
    ReportCheck check{bytes, bytes + size, {}};
    CAmfParser parser(bytes, size);
    const HRESULT result = parser.Parse(CheckingCallback, &check);
    if (!check.failure.empty()) return check.failure;
    const bool documented = result == S_OK || result == E_NOTIMPL || result == STG_E_INVALIDHEADER;
    FUZZ_CHECK(documented, "Parse returned " + HrText(result));
    // Every value takes at least one byte, so the reports are bounded by the size.
    FUZZ_CHECK(check.reports <= static_cast<long>(size), std::to_string(check.reports) + " reports");
    return {};
}

std::string CheckDuration(const BYTE* bytes, DWORD size) {
    DWORD first = 0xDEADBEEF;
    const HRESULT hr = ParseDuration(bytes, size, &first);
    FUZZ_CHECK(hr == S_OK || hr == E_FAIL, "ParseDuration returned " + HrText(hr));
    if (hr == E_FAIL) FUZZ_CHECK(first == 0xDEADBEEF, "written on failure");
    DWORD second = 0xDEADBEEF;
    FUZZ_CHECK(ParseDuration(bytes, size, &second) == hr && second == first, "a second parse differs");
    return {};
}

}  // namespace

std::string RunAmfDurationInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFF) return {};  // a script-data payload is at most 24 bits long
    // A copy of exactly the input's length, so that ASan sees any read past it.
    std::vector<BYTE> bytes(data, data + size);
    const BYTE* p = bytes.empty() ? nullptr : bytes.data();
    const auto n = static_cast<DWORD>(size);
    std::string failure = CheckFullParse(p, n);
    if (failure.empty()) failure = CheckDuration(p, n);
    return failure;
}
