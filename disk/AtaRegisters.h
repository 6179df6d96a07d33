// The bytes of an ATA register block, in the order of IDEREGS and of the ATA pass-through task files.
// Sent: FR, SC, SN, CL, CH, DEV, CMD; returned: ERR in place of FR, STS in place of CMD.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t AtaRegisterBlockSize = 8;
inline constexpr std::size_t AtaFeature = 0; // ERR when returned
inline constexpr std::size_t AtaError = 0;
inline constexpr std::size_t AtaSectorCount = 1;
inline constexpr std::size_t AtaSectorNumber = 2; // LBA 7:0 (previous block: 31:24)
inline constexpr std::size_t AtaCylinderLow = 3;  // LBA 15:8 (previous block: 39:32)
inline constexpr std::size_t AtaCylinderHigh = 4; // LBA 23:16 (previous block: 47:40)
inline constexpr std::size_t AtaDeviceHead = 5;
inline constexpr std::size_t AtaCommand = 6; // STS when returned
inline constexpr std::size_t AtaStatus = 6;

inline constexpr std::uint8_t AtaStatusErr = 0x01;
inline constexpr std::uint8_t AtaDeviceLba = 0x40;
