// Where the commands of a surface test go: the set-up of random slots (range, fixed transfer size, slot
// count, length modulus, 48-bit flag), the draw of each command's length and slot from the device's
// generator, the cut at the end of the target, and the steps per pass of a history replay. Pure: the
// caller hands in the generator's values. Slot arithmetic is 64-bit throughout; more than 2^32 - 1
// slots are drawn from two generator values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The values of a run that the slot set-up reads (the run's own copies).
struct _SLOT_REQUEST {
    std::uint64_t DiskBytes = 0;
    std::uint32_t BytesPerSector = 512;
    std::uint32_t TransferSectors = 0; // 0: TransferKB
    std::uint32_t TransferKB = 0;
    std::uint64_t StartLba = 0;
    std::uint64_t EndLba = 0; // 0: the last LBA
    bool RandomLength = false;
    std::uint32_t MaxRandomSectors = 0; // in 512-byte units; 0: 10,240
};

struct _SLOT_PLAN {
    std::uint64_t DiskBytes = 0; // after the 128 GB rule
    std::uint64_t LastLba = 0;
    std::uint64_t StartLba = 0;
    std::uint64_t EndLba = 0;
    std::uint64_t StartOffset = 0;
    std::uint32_t BytesPerSector = 512;
    std::uint32_t FixedTransferBytes = 0;
    std::uint64_t SlotCount = 0;
    std::uint32_t LengthModulus = 10241;
    std::uint32_t RandomLengthBufferBytes = 0; // the largest random length
    std::uint64_t TargetEndBytes = 0;          // where the end of the target cuts a command
    bool Is48Bit = false;
};

// One command's place and size.
struct _PLANNED_COMMAND {
    std::uint64_t Offset = 0;
    std::uint64_t Lba = 0;
    std::uint32_t Length = 0;
};

class ReadPlan {
public:
    static constexpr std::uint64_t Ata48BitThreshold = 128'000'000'000ULL;
    static constexpr std::uint64_t GeometrySize128GB = 128'034'708'480ULL;
    static constexpr std::uint64_t IdentifySize128GB = 128'035'676'160ULL;
    static constexpr std::uint32_t DefaultRandomBufferBytes = 5'242'880;
    static constexpr std::uint32_t MaxRandomSectorsLimit = 8'388'608; // its 512-byte product passes 32 bits

    static bool Is48Bit(std::uint64_t diskBytes) { return diskBytes > Ata48BitThreshold; }
    // A 128 GB drive's geometry size becomes its IDENTIFY size; no other size changes.
    static std::uint64_t AdjustedDiskBytes(std::uint64_t diskBytes);

    // A sector size of at least 512 that is a power of two; why not, in words, else empty.
    static std::string SectorSizeRefusal(std::uint32_t bytesPerSector);
    // The ATA commands count 512-byte sectors: on that route a target of other sectors would be read or
    // written at the wrong places, so it is refused; why, in words, else empty.
    static std::string AtaRouteRefusal(bool useAtaCommand, std::uint32_t bytesPerSector);
    // A raw drive and an unbuffered test file take only whole sectors: a fixed transfer size of part of one
    // would fail on a healthy drive, so it is refused; why, in words, else empty.
    static std::string PartSectorRefusal(std::uint64_t transferBytes, std::uint32_t bytesPerSector);
    // The sequential tests' transfer size: 0, past 32 bits or not whole sectors; why, in words, else empty.
    static std::string ChunkSizeRefusal(std::uint64_t transferBytes, std::uint32_t bytesPerSector);
    // bytes rounded up to whole sectors.
    static std::uint64_t WholeSectors(std::uint64_t bytes, std::uint32_t bytesPerSector);

    // The set-up of random slots: 1, 73 "Lba Error" when StartLba lies past the last LBA, or 4 "Command
    // Syntax Error" with the reason in refusal when the values leave no slot or overflow.
    static std::uint8_t PlanSlots(const _SLOT_REQUEST& request, _SLOT_PLAN& plan, std::string& refusal);

    // The length a random-length draw gives: draw mod the modulus (0 counts as 1) times 512 bytes, rounded
    // up to whole sectors of the target (so on 512-byte sectors exactly that).
    static std::uint32_t RandomLength(const _SLOT_PLAN& plan, std::uint32_t draw);
    // How many generator values one slot draw takes: two when the slots do not fit 32 bits.
    static int SlotDraws(const _SLOT_PLAN& plan) { return plan.SlotCount > 0xFFFF'FFFFULL ? 2 : 1; }
    // The slot of one draw; high is the first value of a two-value draw and 0 otherwise.
    static std::uint64_t Slot(const _SLOT_PLAN& plan, std::uint32_t high, std::uint32_t low);
    // The command at slot r of the given length, cut to end at the end of the target (its last whole
    // sector, but on 512-byte sectors its last byte).
    static _PLANNED_COMMAND SlotCommand(const _SLOT_PLAN& plan, std::uint64_t slot, std::uint32_t length);

    // Steps per pass of a replay: the history's step count times the ratio, truncated.
    static std::uint64_t StepsPerPass(std::size_t historySteps, double replayRatio);
    static bool ReplayRatioValid(double replayRatio) { return replayRatio >= 0.0 && replayRatio <= 1.0; }
};
