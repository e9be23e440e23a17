// The debug trace hook. Operations pass fixed texts (printf-style) with their
// arguments; release builds compile the calls away and nothing is ever shown to a
// user. Test builds may install a sink that captures the formatted texts.
#pragma once

#if defined(DMX_TRACE_ENABLED) && DMX_TRACE_ENABLED

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void DmxTrace(const char* format, ...);

// Receives every formatted trace text; called on the tracing thread.
using DmxTraceSink = void (*)(const char* text, void* context);
void SetDmxTraceSink(DmxTraceSink sink, void* context);

#else

template <typename... Args>
inline void DmxTrace(const char*, Args&&...) {}

#endif
