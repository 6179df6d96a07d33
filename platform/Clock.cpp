// The layer's clock: the host's monotonic and local time in production, one shared virtual time line
// in tests. The virtual line moves only forward, and only by waits (to their deadline) and by the
// modelled durations of simulated operations.
#include "platform/Clock.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {

using namespace std::chrono_literals;

// The virtual counter starts an hour after "boot", at a fixed local date, so that counters and time
// stamps of a test run are the same on every machine.
constexpr Nanos kVirtualStart = std::chrono::nanoseconds(1h).count();
constexpr Nanos kVirtualLocalStart =
    std::chrono::duration_cast<std::chrono::nanoseconds>(
        (std::chrono::sys_days{std::chrono::year{2024} / 3 / 15} + 9h + 30min).time_since_epoch())
        .count();
constexpr Nanos kMaxSlice = std::chrono::nanoseconds(10ms).count();

std::atomic<bool> virtualClock{false};
std::atomic<Nanos> virtualNow{kVirtualStart};

struct PumpHook {
    std::thread::id thread;
    std::function<void()> pump;
};
std::mutex pumpMutex;
std::shared_ptr<const PumpHook> pumpHook;

std::shared_ptr<const PumpHook> CurrentPumpHook() {
    std::lock_guard lock(pumpMutex);
    return pumpHook;
}

// Runs the pump when the calling thread is the one that installed it.
void PumpIfOwner() {
    const auto hook = CurrentPumpHook();
    if (hook && hook->thread == std::this_thread::get_id() && hook->pump) {
        hook->pump();
    }
}

bool Aborted(const std::atomic<bool>* abort) {
    return abort != nullptr && abort->load();
}

void AdvanceVirtualTo(Nanos deadline) {
    Nanos now = virtualNow.load();
    while (now < deadline && !virtualNow.compare_exchange_weak(now, deadline)) {
    }
}

Nanos HostMonotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Nanos HostLocalNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return (static_cast<Nanos>(ts.tv_sec) + local.tm_gmtoff) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

Nanos Now() {
    return virtualClock.load() ? virtualNow.load() : HostMonotonicNow();
}

Nanos LocalTimeNow() {
    if (virtualClock.load()) {
        return kVirtualLocalStart + (virtualNow.load() - kVirtualStart);
    }
    return HostLocalNow();
}

void WaitUntil(Nanos deadline, const std::atomic<bool>* abort) {
    if (virtualClock.load()) {
        if (Aborted(abort)) {
            return;
        }
        PumpIfOwner();
        if (!Aborted(abort)) {
            AdvanceVirtualTo(deadline);
        }
        return;
    }
    for (;;) {
        if (Aborted(abort) || HostMonotonicNow() >= deadline) {
            return;
        }
        PumpIfOwner();
        const Nanos now = HostMonotonicNow();
        if (Aborted(abort) || now >= deadline) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(deadline - now, kMaxSlice)));
    }
}

void Elapse(Nanos duration) {
    if (duration <= 0) {
        return;
    }
    if (virtualClock.load()) {
        virtualNow.fetch_add(duration);
    } else {
        std::this_thread::sleep_for(std::chrono::nanoseconds(duration));
    }
}

void InstallPumpHook(std::function<void()> pump) {
    auto hook = std::make_shared<const PumpHook>(PumpHook{std::this_thread::get_id(), std::move(pump)});
    std::lock_guard lock(pumpMutex);
    pumpHook = std::move(hook);
}

void RemovePumpHook() {
    std::lock_guard lock(pumpMutex);
    pumpHook.reset();
}

void UseVirtualClock(bool on) {
    virtualClock.store(on);
}

bool VirtualClockInUse() {
    return virtualClock.load();
}

} // namespace platform
