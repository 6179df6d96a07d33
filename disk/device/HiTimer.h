// High-resolution stopwatch on the performance counter. Its waits run on the layer's clock and end
// early when Abort is called, from any thread.
#pragma once

#include <atomic>
#include <cstdint>

class HiTimer {
public:
    HiTimer();
    ~HiTimer();
    HiTimer(const HiTimer&) = delete;
    HiTimer& operator=(const HiTimer&) = delete;

    void Start();
    void Start(bool reset);
    void Stop();
    void Reset();

    // Seconds of the running interval; takes a new counter reading.
    double GetElapsedSeconds();
    // Accumulated seconds; a running interval counts up to the latest reading, no new one is taken.
    double GetTotalSeconds() const;

    // Waits restart the stopwatch with a reset; afterwards the accumulated time is the time waited.
    void WaitSeconds(double seconds);
    void WaitMilliseconds(double milliseconds);
    // Ends a running wait. A wait started later clears the request, so it does not carry over.
    void Abort();

private:
    bool Running() const { return StartCount != 0; }
    std::int64_t Counter() const;
    void Wait(double seconds);

    std::int64_t Frequency = 0;   // counter ticks per second
    std::int64_t StartCount = 0;  // reading at the start of the running interval; 0 when stopped
    std::int64_t LastCount = 0;   // latest reading of Stop or GetElapsedSeconds
    std::int64_t Accumulated = 0; // ticks of the finished intervals since the last reset
    std::int64_t Overhead = 0;    // ticks one start and stop cost, subtracted from every interval
    bool NoCounter = false;
    std::atomic<bool> AbortWait{false};
};
