// Decoding of the 512-byte IDENTIFY DEVICE sector: a pure function over the bytes a drive returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "disk/Identify.h"

inline constexpr std::size_t IdentifySectorBytes = 512;

// Every field of the record but Valid, which stays 0. ATA texts carry their first character in each
// word's high byte; the serial is read only when its second and fourth characters are letters or digits.
_IDENTIFY DecodeIdentifySector(std::span<const std::uint8_t, IdentifySectorBytes> sector);
