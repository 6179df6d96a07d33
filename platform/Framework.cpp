// The framework pieces: date formats on the layer's clock, the program's own path, and the framework's
// linear congruential random generator (same sequence for the same seed as the original runtime's).
#include "platform/Framework.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits.h>
#include <mutex>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Machine.h"
#include "platform/win32.h"

namespace platform {

namespace {

struct DateParts {
    int year, month, day, hour, minute, second, millisecond;
};

// Treats the value as a UTC-style count, because the local offset is already in it. Flooring to
// days places times before 1970 on the previous day, so inDay is always within 0 to 24 h.
DateParts SplitLocalTime(std::int64_t localTime) {
    using namespace std::chrono;
    const nanoseconds ns{localTime};
    const sys_days day = floor<days>(sys_time<nanoseconds>{ns});
    const year_month_day ymd{day};
    const nanoseconds inDay = ns - day.time_since_epoch();
    const hh_mm_ss<nanoseconds> hms{inDay};
    return {static_cast<int>(ymd.year()),
            static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())),
            static_cast<int>(hms.hours().count()),
            static_cast<int>(hms.minutes().count()),
            static_cast<int>(hms.seconds().count()),
            static_cast<int>(duration_cast<milliseconds>(hms.subseconds()).count())};
}

// Pads with zeros to the width but never cuts: Padded(345, 1) stays "345" and Padded(7, 2) gives
// "07".
std::string Padded(int value, int width) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%0*d", width, value);
    return text.data();
}

// Length of the run of `c` (case-insensitive) starting at `at`.
std::size_t RunLength(const std::string& pattern, std::size_t at) {
    // Precondition: at < pattern.size(). "MMm" starting at 0 gives 3, since case is ignored.
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[at])));
    std::size_t n = 0;
    while (at + n < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[at + n])) == c) {
        ++n;
    }
    return n;
}

std::mutex executableMutex;
// An empty string means no override.
std::string executableFolderOverride;

std::string HostExecutablePath() {
    std::array<char, PATH_MAX> path{};
    // readlink writes no NUL terminator, so the result is built from n bytes. On failure or an
    // empty read it returns an empty string.
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : std::string();
}

std::string FileNamePart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::mutex randomMutex;
// Starts at 0, so without Randomize or SeedRandom every run draws the same sequence.
std::uint32_t randSeed = 0;

} // namespace

// Walks the pattern in runs of one letter. Quoted text is copied without its quotes, and an
// unmatched quote copies the rest of the pattern. For "yyyy-mm-dd hh:mm" at 2024-03-15 09:30 the
// result is "2024-03-15 09:30". The second "mm" gives minutes because the "hh" before it set
// afterHour, and ':' does not clear it.
std::string FormatDateTime(const std::string& pattern, std::int64_t localTime) {
    const DateParts t = SplitLocalTime(localTime);
    std::string out;
    bool afterHour = false; // "m" right after an hour field means minutes, as in the framework
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[i])));
        if (c == '"' || c == '\'') {
            const auto end = pattern.find(pattern[i], i + 1);
            const auto stop = end == std::string::npos ? pattern.size() : end;
            out.append(pattern, i + 1, stop - i - 1);
            // Past the closing quote, or at the end when there is none. Quoted text leaves
            // afterHour as it was.
            i = stop == pattern.size() ? stop : stop + 1;
            continue;
        }
        const std::size_t run = RunLength(pattern, i);
        const int width = run >= 2 ? 2 : 1;
        switch (c) {
            case 'y':
                // Three or more y give four digits; one or two give year % 100, so 2024 becomes
                // "24".
                out += run >= 3 ? Padded(t.year, 4) : Padded(t.year % 100, 2);
                break;
            case 'm':
                out += Padded(afterHour ? t.minute : t.month, width);
                break;
            case 'd':
                out += Padded(t.day, width);
                break;
            case 'h':
                out += Padded(t.hour, width);
                break;
            case 'n':
                out += Padded(t.minute, width);
                break;
            case 's':
                out += Padded(t.second, width);
                break;
            case 'z':
                // Three or more z give three digits; fewer give width 1, which Padded does not
                // truncate.
                out += Padded(t.millisecond, run >= 3 ? 3 : 1);
                break;
            default:
                // Any other run, letters or not, is copied as it stands.
                out.append(pattern, i, run);
                break;
        }
        // Every letter decides afterHour for the next 'm' run: 'h' sets it, and any other letter,
        // 'm' included, clears it.
        if (std::isalpha(static_cast<unsigned char>(c))) {
            afterHour = c == 'h';
        }
        i += run;
    }
    return out;
}

// Under the virtual clock this uses the fixed virtual date, so texts are the same on every run.
std::string FormatNow(const std::string& pattern) {
    return FormatDateTime(pattern, LocalTimeNow());
}

std::string ExecutablePath() {
    const std::string host = HostExecutablePath();
    std::lock_guard lock(executableMutex);
    if (executableFolderOverride.empty()) {
        return host;
    }
    // With an override, the host program's file name is placed in the given folder. If readlink
    // failed, the result is the folder followed by "/".
    return executableFolderOverride + "/" + FileNamePart(host);
}

std::string ExecutableFolder() {
    {
        std::lock_guard lock(executableMutex);
        if (!executableFolderOverride.empty()) {
            return executableFolderOverride;
        }
    }
    const std::string host = HostExecutablePath();
    const auto slash = host.find_last_of('/');
    // Without a slash, for example when readlink failed, the folder is ".".
    return slash == std::string::npos ? std::string(".") : host.substr(0, slash);
}

void OverrideExecutableFolder(const std::string& folder) {
    std::lock_guard lock(executableMutex);
    executableFolderOverride = folder;
    // Trailing slashes are dropped but a lone "/" is kept: "/opt/q//" becomes "/opt/q". An empty
    // folder clears the override.
    while (executableFolderOverride.size() > 1 && executableFolderOverride.back() == '/') {
        executableFolderOverride.pop_back();
    }
}

bool DesktopSessionPresent() {
    // Any one of the three variables being non-empty counts as a session.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

std::string NoDesktopSessionText(const std::string& program) {
    return program +
           " shows windows and needs a desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n" +
           "Start it from a desktop session, or without one under a virtual display: xvfb-run " + program +
           "\n";
}

// The machine is discarded here; only the check that it can be built matters. Unlike Backend, a
// failure is reported and returned as false rather than ending the program.
bool StartMachine(const std::string& program) {
    try {
        CurrentMachine();
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
        const char* windows = std::getenv("QT_QPA_PLATFORM");
        // No box when Qt is told to draw offscreen or minimal, since it would not be seen.
        const bool shown = windows == nullptr || (std::string_view(windows) != "offscreen" &&
                                                  std::string_view(windows) != "minimal");
        if (DesktopSessionPresent() && shown) {
            MessageBoxA(nullptr, e.what(), program.c_str(), MB_OK | MB_ICONERROR);
        }
        return false;
    }
}

void Randomize() {
    std::lock_guard lock(randomMutex);
    // Current time in 100 ns units, cut to 32 bits; under the virtual clock the seed depends only
    // on virtual time.
    randSeed = static_cast<std::uint32_t>(Now() / 100);
}

std::int32_t RandomInt(std::int32_t range) {
    std::lock_guard lock(randomMutex);
    // The seed steps even when range is 0 or less, so such calls still move the sequence on.
    randSeed = randSeed * 0x08088405u + 1u;
    if (range <= 0) {
        return 0;
    }
    // The high 32 bits of seed × range, always in [0, range): a seed of 0x80000000 with a range of
    // 10 gives 5.
    return static_cast<std::int32_t>(
        (static_cast<std::uint64_t>(randSeed) * static_cast<std::uint32_t>(range)) >> 32);
}

void SeedRandom(std::uint32_t seed) {
    std::lock_guard lock(randomMutex);
    randSeed = seed;
}

} // namespace platform
