// What the disk library knows of each ATA opcode: register layout, data direction, SAT protocol, the
// number of bytes it moves and how much sense data a bridge returns for it. Pure functions.
#pragma once

#include <cstdint>

enum class AtaDataClass {
    NonData,
    PioDataIn,
    PioDataOut,
    DmaDataIn,
    DmaDataOut,
    QueuedDmaDataIn,
    QueuedDmaDataOut,
    Unlisted, // the direction follows the lengths the caller gives
};

inline constexpr std::uint8_t SatProtocolNonData = 3;
inline constexpr std::uint8_t SatProtocolPioDataIn = 4;
inline constexpr std::uint8_t SatProtocolPioDataOut = 5;
inline constexpr std::uint8_t SatProtocolDma = 6;
inline constexpr std::uint8_t SatProtocolQueuedDma = 12;

// Filled in the 48-bit register layout.
bool IsAta48BitOpcode(std::uint8_t opcode);
AtaDataClass AtaOpcodeClass(std::uint8_t opcode);
bool IsDataInClass(AtaDataClass dataClass);
bool IsDataOutClass(AtaDataClass dataClass);
// The SAT protocol of a listed class; the non-data protocol for an unlisted one.
std::uint8_t SatProtocolOf(AtaDataClass dataClass);

// Bytes the opcode moves for the given 16-bit count and feature arguments, the sector-number argument
// (bits 7:0 of the LBA-low argument) and the LBA 47:32 argument; -1 when the opcode is unlisted and the
// caller's length decides.
std::int64_t AtaExpectedLength(std::uint8_t opcode, int count, int feature, int sectorNumber, int lbaHigh);

// Sense bytes the SCSI routes decode after CHECK CONDITION.
std::uint8_t AtaSenseLength(std::uint8_t opcode);

// Sent with ATA_FLAGS_USE_DMA on the ATA pass-through routes.
bool IsAtaDmaOpcode(std::uint8_t opcode);
