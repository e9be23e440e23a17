// The conformance tests, one function for each test of the peer's suite they follow
// (named in every check they make). Each builds what it needs and leaves nothing.
#pragma once

#include "conformance_check.h"
#include "conformance_fixture.h"

struct CConformance {
    CChecks& checks;
    CFilterLibrary& library;
    CMedia media;
};

// pin_tests.cpp
void TestInterfaces(CConformance& c);
void TestAggregation(CConformance& c);
void TestEnumPins(CConformance& c);
void TestFindPin(CConformance& c);
void TestPinInfo(CConformance& c);
void TestMediaTypes(CConformance& c);
void TestEnumMediaTypes(CConformance& c);
void TestUnconnectedFilterState(CConformance& c);
void TestConnectPin(CConformance& c);
// seeking_tests.cpp
void TestSeeking(CConformance& c);
// streaming_tests.cpp
void TestStreaming(CConformance& c);
void TestWholeFile(CConformance& c);
