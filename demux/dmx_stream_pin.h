// A pull-to-push output pin: the push output pin, a worker thread with a one-slot
// command channel running Process once per CmdRun, and the pin's own counted
// reference to the upstream IAsyncReader.
//
// Worker: CmdRun: reply S_OK, Process, then clean up the pin reader (begin flush,
// drain, end flush) and wait for the next command. CmdExit: reply S_OK and end.
//
// Locks: the thread access lock (going active and StopWorker, for their whole length)
// and the reader-flush lock (reader flush begin and end, also on the worker in its
// clean-up); their order with the filter's other locks: demux/dmx_filter.h.
#pragma once

#include "com/com_ref.h"
#include "demux/dmx_filter.h"
#include "demux/dmx_pin_seeking.h"
#include "dshow/am_thread.h"
#include "dshow/base_output_pin.h"

enum DmxThreadCommand : DWORD { CmdRun = 1, CmdExit = 2 };

class CDmxStreamPin : public CDmxPinSeeking, public CBaseOutputPin, public CAMThread {
public:
    // filter: not counted (its filter lock becomes the pin lock); phr becomes
    // E_POINTER when it is null.
    CDmxStreamPin(CDmxFilter* filter, HRESULT* phr, LPCWSTR name);
    // Ends a worker that still exists.
    ~CDmxStreamPin() override;

    // Going active: E_UNEXPECTED unless connected (allocator and pin reader); without
    // a worker, commit the allocator and start one; then CmdRun. Returns as soon as
    // the run has begun.
    HRESULT Active() override;
    // StopWorker; S_OK in every case.
    HRESULT Inactive() override;
    // StopWorker, release the pin reader and the allocator, then the base break.
    HRESULT BreakConnect() override;

    // One delivery run on the worker thread.
    virtual HRESULT Process() = 0;

    // Ends the worker: begin a reader flush, CmdExit, end the flush, wait for the
    // thread, decommit the allocator. S_FALSE without a worker. A failed reader
    // flush still ends the worker; its failure is then the result.
    HRESULT StopWorker();
    HRESULT BeginReaderFlush();
    HRESULT EndReaderFlush();
    // Collects and releases completed asynchronous samples of the pin reader.
    void DrainReader();

    // The pin reader (not counted for the caller), or null.
    IAsyncReader* PinReader() const { return pinReader_.Get(); }

protected:
    DWORD ThreadProc() override;
    // A stop waits long for the worker: decommit the allocator, which wakes a worker
    // waiting for a free buffer that downstream does not give back.
    void OnReplyOverdue() override;

    CComRef<IAsyncReader> pinReader_;  // held while connected

private:
    LONG readerFlushCount_ = 0;  // under the reader-flush lock
    CCritSec readerFlushLock_;
};
