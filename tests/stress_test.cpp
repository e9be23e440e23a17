// State changes, seeks and rate changes from several threads against running pins,
// with downstream sinks that behave well, slowly, block while paused or refuse. The
// run must end without deadlock (every wait here has a time-out), with every sample
// back in its allocator, every reader flush paired, every reference given back and
// no library object left alive. The threads pace each other in steps, not by the
// clock, so that a loaded machine runs the same mix of calls, only slower.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "com/live_objects.h"
#include "demux/dmx_output_pin.h"
#include "dshow/pool_allocator.h"
#include "tests/filter_support/dmx_graph.h"

namespace {

enum class Downstream { Normal, Slow, BlockWhilePaused, Refuse, Fail };

void Configure(CSinkFilter* sink, Downstream behaviour) {
    switch (behaviour) {
    case Downstream::Normal:
        // Like a renderer: quality messages and a stop-position query on the
        // streaming thread, which must not wait for any lock a seek holds.
        sink->SetProbeUpstream(true);
        break;
    case Downstream::Slow:
        sink->SetSampleDelay(1);
        sink->SetProbeUpstream(true);
        break;
    case Downstream::BlockWhilePaused:
        sink->SetBlockWhilePaused(true);
        break;
    case Downstream::Refuse:
        sink->SetReceiveResult(S_FALSE, 7);
        break;
    case Downstream::Fail:
        sink->SetReceiveResult(E_FAIL, 3);
        break;
    }
}

// Holds a pin's allocator across the graph's life to count its samples at the end.
CPoolAllocator* HoldAllocator(CDmxOutputPin* pin) {
    IMemAllocator* allocator = pin ? pin->Allocator() : nullptr;
    auto* memory = dynamic_cast<CPoolAllocator*>(allocator);  // the pins offer their own pool
    if (memory) memory->AddRef();
    return memory;
}

void Seek(IMediaSeeking* seeking, std::mt19937& random) {
    LONGLONG start = static_cast<LONGLONG>(random() % 110) * 1000000;  // 0 ... 10.9 s
    LONGLONG stop = start + static_cast<LONGLONG>(random() % 40) * 1000000;
    DWORD currentFlags = AM_SEEKING_AbsolutePositioning;
    if (random() % 3 == 0) currentFlags |= AM_SEEKING_NoFlush;
    if (random() % 2 == 0) currentFlags |= AM_SEEKING_ReturnTime;
    const DWORD stopFlags = random() % 2 ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning;
    const HRESULT hr = seeking->SetPositions(&start, currentFlags, &stop, stopFlags);
    EXPECT_EQ(S_OK, hr);
}

void Probe(IMediaSeeking* seeking, std::mt19937& random) {
    static const double rates[] = {0.5, 1.0, 2.0, 1.0};
    if (random() % 4 == 0) {
        EXPECT_EQ(S_OK, seeking->SetRate(rates[random() % 4]));
    }
    LONGLONG current = 0, stop = 0;
    EXPECT_EQ(S_OK, seeking->GetPositions(&current, &stop));
    EXPECT_GE(current, 0);
}

// The steps of the controlling thread and the workers: the controller starts a step
// and changes the graph's state while every worker makes its calls of that step, then
// waits for all of them before the next.
class Steps {
public:
    explicit Steps(int workers) : workers_(workers) {}

    void Start(int step) {
        std::lock_guard<std::mutex> hold(lock_);
        step_ = step;
        finished_ = 0;
        changed_.notify_all();
    }
    // Until every worker finished the current step, at most kDmxWait.
    bool WaitFinished() {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::milliseconds(kDmxWait), [this] { return finished_ == workers_; });
    }
    void End() {
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
        changed_.notify_all();
    }

    // A worker: the step after `done`, or -1 once the run ended.
    int Next(int done) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return ended_ || step_ > done; });
        return ended_ ? -1 : step_;
    }
    void Finished() {
        std::lock_guard<std::mutex> hold(lock_);
        ++finished_;
        changed_.notify_all();
    }

private:
    const int workers_;
    std::mutex lock_;
    std::condition_variable changed_;
    int step_ = -1;
    int finished_ = 0;
    bool ended_ = false;
};

constexpr int kSteps = 100;
constexpr int kCallsPerStep = 2;  // seeks and probes of each worker in one step

class Stress : public ::testing::TestWithParam<Downstream> {};

TEST_P(Stress, ConcurrentControlEndsCleanly) {
    ASSERT_EQ(0, DmxLiveObjectCount());
    FlvPlan plan;
    plan.videoTags = 275;  // 11 s
    plan.keyEveryMs = 1000;
    plan.audioTags = 275;
    plan.durationSeconds = 11;
    SourceRef memory = MakeMemorySource(BuildFlv(plan));
    CPoolAllocator* allocators[2] = {nullptr, nullptr};
    {
        CDmxGraph g(memory.get());
        ASSERT_EQ(S_OK, g.Connect());
        Configure(g.VideoSink(), GetParam());
        Configure(g.AudioSink(), GetParam() == Downstream::Fail ? Downstream::Slow : GetParam());
        allocators[0] = HoldAllocator(g.OutputPin(L"Video"));
        allocators[1] = HoldAllocator(g.OutputPin(L"Audio"));
        ASSERT_NE(nullptr, allocators[0]);
        ASSERT_NE(nullptr, allocators[1]);

        IMediaSeeking* faces[3] = {g.seeking, nullptr, nullptr};
        g.seeking->AddRef();
        g.OutputPin(L"Video")->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&faces[1]));
        g.OutputPin(L"Audio")->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&faces[2]));

        Steps steps(3);
        std::vector<std::thread> workers;
        for (int t = 0; t < 3; ++t) {
            workers.emplace_back([&, t] {
                std::mt19937 random(1000 + t);
                for (int step = steps.Next(-1); step >= 0; step = steps.Next(step)) {
                    for (int call = 0; call < kCallsPerStep; ++call) {
                        Seek(faces[t], random);
                        Probe(faces[(t + 1) % 3], random);
                    }
                    steps.Finished();
                }
            });
        }
        // The graph's state is driven from this one thread, as the graph requires.
        std::mt19937 random(7);
        for (int step = 0; step < kSteps; ++step) {
            steps.Start(step);
            switch (random() % 3) {
            case 0:
                g.graph->Pause();
                break;
            case 1:
                g.graph->Run(0);
                break;
            default:
                g.graph->Stop();
                break;
            }
            if (!steps.WaitFinished()) {
                ADD_FAILURE() << "the workers did not finish step " << step;
                break;
            }
        }
        steps.End();
        for (std::thread& w : workers) w.join();
        ASSERT_EQ(S_OK, g.graph->Stop());
        for (IMediaSeeking* face : faces) face->Release();

        EXPECT_EQ(0, allocators[0]->OutstandingCount());
        EXPECT_EQ(0, allocators[1]->OutstandingCount());
        // One last full run still plays from the start after all this.
        LONGLONG zero = 0, none = 0x7FFFFFFFFFFFFFFFLL;
        ASSERT_EQ(S_OK, g.seeking->SetRate(1.0));
        ASSERT_EQ(S_OK, g.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, &none,
                                                AM_SEEKING_AbsolutePositioning));
        Configure(g.VideoSink(), Downstream::Normal);
        g.VideoSink()->SetSampleDelay(0);
        g.VideoSink()->SetBlockWhilePaused(false);
        g.VideoSink()->SetReceiveResult(S_OK);
        g.VideoSink()->ClearRecords();
        ASSERT_EQ(S_OK, g.graph->Run(0));
        ASSERT_TRUE(g.VideoSink()->WaitForEndOfStream(kDmxWait));
        EXPECT_EQ(275u, g.VideoSink()->SampleCount());
        ASSERT_EQ(S_OK, g.graph->Stop());
    }
    EXPECT_EQ(memory->BeginFlushCount(), memory->EndFlushCount());
    EXPECT_EQ(1, memory->References());
    for (CPoolAllocator* allocator : allocators) {
        if (!allocator) continue;
        EXPECT_EQ(0, allocator->OutstandingCount());
        allocator->Release();
    }
    EXPECT_EQ(0, DmxLiveObjectCount());
}

std::string DownstreamName(const ::testing::TestParamInfo<Downstream>& info) {
    static const char* const names[] = {"Normal", "Slow", "BlockWhilePaused", "Refuse", "Fail"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Downstreams, Stress,
                         ::testing::Values(Downstream::Normal, Downstream::Slow, Downstream::BlockWhilePaused,
                                           Downstream::Refuse, Downstream::Fail),
                         DownstreamName);

}  // namespace
