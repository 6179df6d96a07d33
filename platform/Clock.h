// The one clock of the layer. Every counter reading, time stamp and wait goes through it, so that
// tests can run the long waits of the system instantly with the same sequence of calls.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

// Nanoseconds on the layer's monotonic time line.
using Nanos = std::int64_t;

Nanos Now();

// Local wall-clock time as nanoseconds since 1970-01-01 00:00 local time (virtual clocks start at a
// fixed date and move with Now()).
Nanos LocalTimeNow();

// Waits until Now() >= deadline or *abort becomes true (abort may be null). On the thread that
// installed the pump hook the hook runs between slices of at most 10 ms; other threads only sleep.
// With the virtual clock the wait runs the pump once (on that thread) and then jumps the clock to the
// deadline, unless abort is set by then.
void WaitUntil(Nanos deadline, const std::atomic<bool>* abort = nullptr);

// A simulated operation took this long: the virtual clock moves by it, the real clock sleeps it.
void Elapse(Nanos duration);

// The message-pump hook: installed by a GUI program on its GUI thread; runs only on that thread.
void InstallPumpHook(std::function<void()> pump);
void RemovePumpHook();

// Tests: switch every clock reading to a virtual time line shared by all threads. Install it before
// any object of the system exists. Reading the clock never moves it.
void UseVirtualClock(bool on);
bool VirtualClockInUse();

constexpr Nanos FromSeconds(double s) {
    return static_cast<Nanos>(s * 1e9);
}
constexpr Nanos FromMilliseconds(double ms) {
    return static_cast<Nanos>(ms * 1e6);
}

} // namespace platform
