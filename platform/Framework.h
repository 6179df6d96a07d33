// The small framework pieces the library uses in place of a GUI framework's runtime: the exception
// class with a class name, date formats, the executable's name and folder, and the random generator.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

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

// The running program's executable path and folder (host paths, folder without trailing slash).
std::string ExecutablePath();
std::string ExecutableFolder();

// The framework's random generator: Randomize() seeds it from the clock, RandomInt(n) draws from
// [0, n). Tests may seed it to a fixed value with SeedRandom.
void Randomize();
std::int32_t RandomInt(std::int32_t range);
void SeedRandom(std::uint32_t seed);

} // namespace platform
