// Counters, ticks, sleeps and local time, all read from the layer's one clock.
#include <chrono>

#include "platform/Clock.h"
#include "platform/win32.h"

namespace {
// A performance counter of 10 MHz, as current systems report it.
constexpr LONGLONG kCounterFrequency = 10'000'000;
// Each count is 100 ns; the counter is the nanosecond clock divided by this, with the remainder
// dropped.
constexpr LONGLONG kNanosPerCount = 1'000'000'000 / kCounterFrequency;
} // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    if (lpPerformanceCount == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    lpPerformanceCount->QuadPart = platform::Now() / kNanosPerCount;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    if (lpFrequency == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    lpFrequency->QuadPart = kCounterFrequency;
    return TRUE;
}

DWORD GetTickCount() {
    // Milliseconds from the nanosecond clock, cut to 32 bits, so the count wraps after 2^32 ms,
    // about 49.7 days.
    return static_cast<DWORD>(platform::Now() / 1'000'000);
}

void Sleep(DWORD dwMilliseconds) {
    // Waits until an absolute time on the same clock. Converting to Nanos before multiplying stops
    // a large DWORD from overflowing 32 bits.
    platform::WaitUntil(platform::Now() + static_cast<platform::Nanos>(dwMilliseconds) * 1'000'000);
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    using namespace std::chrono;
    // A null pointer is ignored, and no error is set.
    if (lpSystemTime == nullptr) {
        return;
    }
    const nanoseconds ns{platform::LocalTimeNow()};
    // The value is read as a count since the epoch, with no zone applied here. floor rather than
    // truncation puts times before the epoch on the earlier day.
    const sys_days day = floor<days>(sys_time<nanoseconds>{ns});
    const year_month_day ymd{day};
    const hh_mm_ss<nanoseconds> hms{ns - day.time_since_epoch()};
    lpSystemTime->wYear = static_cast<WORD>(static_cast<int>(ymd.year()));
    lpSystemTime->wMonth = static_cast<WORD>(static_cast<unsigned>(ymd.month()));
    lpSystemTime->wDay = static_cast<WORD>(static_cast<unsigned>(ymd.day()));
    // c_encoding numbers Sunday as 0, which matches the SYSTEMTIME day-of-week field.
    lpSystemTime->wDayOfWeek = static_cast<WORD>(weekday{day}.c_encoding());
    lpSystemTime->wHour = static_cast<WORD>(hms.hours().count());
    lpSystemTime->wMinute = static_cast<WORD>(hms.minutes().count());
    lpSystemTime->wSecond = static_cast<WORD>(hms.seconds().count());
    lpSystemTime->wMilliseconds = static_cast<WORD>(duration_cast<milliseconds>(hms.subseconds()).count());
}
