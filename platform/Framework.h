// The small framework pieces the library uses in place of a GUI framework's runtime: the exception
// class with a class name, date formats, the executable's name and folder, and the random generator.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

// The framework's exception: a class name (e.g. "EAccessViolation", "EConvertError") and a message.
class FrameworkException : public std::runtime_error {
public:
    FrameworkException(std::string className, const std::string& message)
        : std::runtime_error(message), className_(std::move(className)) {}
    const std::string& ClassName() const { return className_; }

private:
    std::string className_;
};

// Formats the layer's local time now with the framework's date patterns: "yyyy", "mm", "dd", "hh",
// "nn", "ss", "zzz" and literal characters, e.g. "yyyy-mm-dd hh:nn:ss", "mmddhhnnsszzz",
// "yyyymmddhhnnss".
std::string FormatNow(const std::string& pattern);
// The same for a given local time (nanoseconds since 1970-01-01 00:00 local time, as LocalTimeNow()).
std::string FormatDateTime(const std::string& pattern, std::int64_t localTime);

// The running program's executable path and folder (host paths, folder without trailing slash).
std::string ExecutablePath();
std::string ExecutableFolder();
// Tests give each process its own application folder (Log/, dumps, downloads beside the program);
// an empty folder returns to the real one. ExecutablePath() then names the program inside that folder.
void OverrideExecutableFolder(const std::string& folder);

// Whether the programs' windows have somewhere to show: a display named by $DISPLAY or $WAYLAND_DISPLAY,
// or a window system chosen by $QT_QPA_PLATFORM (e.g. offscreen).
bool DesktopSessionPresent();
// What a program says when it starts without one.
std::string NoDesktopSessionText(const std::string& program);

// Builds the machine the program runs on (see CurrentMachine). When that fails, as with a description
// that cannot be used, says why on stderr and, when a display shows windows, in an error box captioned
// with the program's name; then returns false.
bool StartMachine(const std::string& program);

// The framework's random generator: Randomize() seeds it from the clock, RandomInt(n) draws from
// [0, n). Tests may seed it to a fixed value with SeedRandom.
void Randomize();
std::int32_t RandomInt(std::int32_t range);
void SeedRandom(std::uint32_t seed);

} // namespace platform
