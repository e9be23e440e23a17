/*
 * Formats trace texts and passes them to the one installed sink, on the calling thread; without a
 * sink a trace returns before formatting.
 */
#include "com/dmx_trace.h"

#if defined(DMX_TRACE_ENABLED) && DMX_TRACE_ENABLED

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
struct TraceHook {
    DmxTraceSink sink;
    void* context;
};
std::atomic<const TraceHook*> currentHook{nullptr};
TraceHook hooks[2];
int nextHook = 0;
}  // namespace

// Only tests install a sink, from one thread, while no traced work runs.
void SetDmxTraceSink(DmxTraceSink sink, void* context) {
    if (sink == nullptr) {
        currentHook.store(nullptr);
        return;
    }
    // The two slots alternate, so the hook published now is not the one being rewritten.
    TraceHook& h = hooks[nextHook];
    nextHook ^= 1;
    h.sink = sink;
    h.context = context;
    currentHook.store(&h);
}

void DmxTrace(const char* format, ...) {
    const TraceHook* h = currentHook.load();
    if (h == nullptr) return;
    // Longer texts are cut to 511 characters and a terminator.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    h->sink(text, h->context);
}

#endif
