#include "disk/device/HiTimer.h"

#include <cmath>

#include "platform/Clock.h"
#include "platform/win32.h"

HiTimer::HiTimer() {
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) {
        NoCounter = true;
    } else {
        Frequency = frequency.QuadPart;
        Start();
        Stop();
        Overhead = Accumulated;
    }
    StartCount = 0;
    LastCount = 0;
    Accumulated = 0;
    AbortWait = false;
}

HiTimer::~HiTimer() {
    if (!NoCounter && Running()) {
        Stop();
    }
}

std::int64_t HiTimer::Counter() const {
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

void HiTimer::Start() {
    if (!NoCounter) {
        StartCount = Counter();
    }
}

void HiTimer::Start(bool reset) {
    if (NoCounter) {
        return;
    }
    if (reset) {
        Reset();
    }
    StartCount = Counter();
}

void HiTimer::Stop() {
    // A stopped stopwatch has no interval to add (StartCount 0 would add the whole counter).
    if (NoCounter || !Running()) {
        return;
    }
    LastCount = Counter();
    Accumulated += LastCount - StartCount - Overhead;
    StartCount = 0;
}

void HiTimer::Reset() {
    if (Running()) {
        Stop();
    }
    Accumulated = 0;
}

double HiTimer::GetElapsedSeconds() {
    if (NoCounter || !Running()) {
        return 0.0;
    }
    LastCount = Counter();
    return static_cast<double>(LastCount - Overhead - StartCount) / static_cast<double>(Frequency);
}

double HiTimer::GetTotalSeconds() const {
    if (NoCounter) {
        return 0.0;
    }
    if (!Running()) {
        return static_cast<double>(Accumulated) / static_cast<double>(Frequency);
    }
    return static_cast<double>(Accumulated + LastCount - StartCount - Overhead) /
           static_cast<double>(Frequency);
}

void HiTimer::WaitSeconds(double seconds) {
    Wait(seconds);
}

void HiTimer::WaitMilliseconds(double milliseconds) {
    Wait(milliseconds / 1000.0);
}

void HiTimer::Abort() {
    AbortWait = true;
}

void HiTimer::Wait(double seconds) {
    AbortWait = false;
    Start(true);
    // One wait on the layer's clock instead of polling the counter: it sleeps (or jumps the virtual
    // clock), pumps the GUI thread's messages when this is that thread, and ends on Abort.
    constexpr double longestWait = 1e8; // about three years; keeps the deadline inside 64 bits
    const double clamped = std::isnan(seconds) || seconds < 0.0 ? 0.0 : std::fmin(seconds, longestWait);
    const platform::Nanos deadline = platform::Now() + platform::FromSeconds(clamped);
    for (;;) {
        try {
            platform::WaitUntil(deadline, &AbortWait);
            break;
        } catch (...) {
            // Message processing failed; the wait goes on until its time or an abort. A virtual clock
            // moves only by waits, so there the rest of the wait passes at once.
            if (AbortWait || platform::Now() >= deadline) {
                break;
            }
            if (platform::VirtualClockInUse()) {
                platform::Elapse(deadline - platform::Now());
                break;
            }
        }
    }
    Stop();
}
