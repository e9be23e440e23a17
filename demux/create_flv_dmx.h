// Creation of the FLV demultiplexer filter, for the class factory and the tools.
#pragma once

#include "com/non_delegating_unknown.h"

// Builds a new filter aggregated by outer (or standing alone when outer is null),
// with a reference count of 0. Returns null when it cannot be allocated, the one way
// its construction fails; hr (the class table's creation signature) is not written.
INonDelegatingUnknown* CreateFlvDmx(IUnknown* outer, HRESULT* hr);
