// What the readers of machine, drive and vendor descriptions check alike, and how they name what they refuse.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sim::description {

[[noreturn]] inline void Fail(const std::string& where, const std::string& what) {
    throw std::invalid_argument(where + ": " + what);
}

inline std::string Quoted(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

// A whole number from 0 to max: neither negative nor fractional, and within max.
inline bool IsWholeNumberUpTo(const nlohmann::json& v, std::uint64_t max) {
    return v.is_number_integer() && (v.is_number_unsigned() || v.get<std::int64_t>() >= 0) &&
           v.get<std::uint64_t>() <= max;
}

} // namespace sim::description
