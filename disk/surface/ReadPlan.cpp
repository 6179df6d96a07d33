/*
 * Checks a surface test's sector size, transfer size and LBA range, turns them into a slot plan,
 * and places each random command within that plan. PlanSlots validates in a fixed order and fills
 * the plan only after every size check passes. RandomLength, Slot and SlotCommand then read that
 * plan to turn the caller's generator values into an offset, an LBA and a length cut at the
 * target's end.
 */
#include "disk/surface/ReadPlan.h"

#include <utility>

#include "disk/AnsiString.h"

namespace {

constexpr std::uint8_t kPass = 1;
constexpr std::uint8_t kSyntaxError = 4;
constexpr std::uint8_t kLbaError = 73;
constexpr std::uint32_t kUnitBytes = 512;

// The fixed transfer size in bytes, or 0 when its product does not fit 32 bits.
std::uint64_t FixedTransferBytes(const _SLOT_REQUEST& request) {
    return request.TransferSectors != 0 ? std::uint64_t{request.BytesPerSector} * request.TransferSectors
                                        : std::uint64_t{request.TransferKB} * 1024;
}

} // namespace

std::uint64_t ReadPlan::AdjustedDiskBytes(std::uint64_t diskBytes) {
    return diskBytes == GeometrySize128GB ? IdentifySize128GB : diskBytes;
}

std::string ReadPlan::SectorSizeRefusal(std::uint32_t bytesPerSector) {
    // A power of two has one bit set, so x & (x - 1) is 0: 4096 & 4095 is 0 and passes, while 1536
    // & 1535 is 1024 and is refused. Zero and anything below 512 fail the first test.
    if (bytesPerSector < 512 || (bytesPerSector & (bytesPerSector - 1)) != 0) {
        return AnsiFormat("Bytes Per Sector %u Is Not A Power Of Two Of At Least 512", bytesPerSector);
    }
    return {};
}

std::string ReadPlan::AtaRouteRefusal(bool useAtaCommand, std::uint32_t bytesPerSector) {
    if (useAtaCommand && bytesPerSector != 512) {
        return AnsiFormat("Sector Size %u Is Not The 512 Bytes ATA Commands Count", bytesPerSector);
    }
    return {};
}

std::string ReadPlan::PartSectorRefusal(std::uint64_t transferBytes, std::uint32_t bytesPerSector) {
    // A sector size of 0 skips the check; 6144 bytes on 4096-byte sectors leaves 2048 and is
    // refused.
    if (bytesPerSector != 0 && transferBytes % bytesPerSector != 0) {
        return AnsiFormat("Transfer Size Of %llu Bytes Is Not Whole Sectors Of %u Bytes",
                          static_cast<unsigned long long>(transferBytes), bytesPerSector);
    }
    return {};
}

std::string ReadPlan::ChunkSizeRefusal(std::uint64_t transferBytes, std::uint32_t bytesPerSector) {
    if (transferBytes == 0) {
        return "Transfer Size Is 0";
    }
    if (transferBytes > 0xFFFF'FFFFULL) {
        return "Transfer Size Does Not Fit 32 Bits";
    }
    return PartSectorRefusal(transferBytes, bytesPerSector);
}

std::uint64_t ReadPlan::WholeSectors(std::uint64_t bytes, std::uint32_t bytesPerSector) {
    // With 4096-byte sectors, 1000 bytes become 4096 and 4096 stays 4096; a sector size of 0
    // returns bytes unchanged.
    return bytesPerSector == 0 ? bytes : (bytes + bytesPerSector - 1) / bytesPerSector * bytesPerSector;
}

std::uint8_t ReadPlan::PlanSlots(const _SLOT_REQUEST& request, _SLOT_PLAN& plan, std::string& refusal) {
    // Each call starts from a default plan, so a refusal leaves no values of an earlier call
    // behind.
    plan = {};
    refusal = SectorSizeRefusal(request.BytesPerSector);
    if (!refusal.empty()) {
        return kSyntaxError;
    }
    const std::uint64_t randomBufferBytes =
        WholeSectors(request.MaxRandomSectors != 0 ? std::uint64_t{request.MaxRandomSectors} * kUnitBytes
                                                   : DefaultRandomBufferBytes,
                     request.BytesPerSector);
    // 8,388,608 units of 512 bytes are exactly 2^32, so the limit keeps the unrounded buffer below
    // 32 bits, and the second test catches rounding past it. For example, 100 units on 4096-byte
    // sectors give 51,200 bytes, which round up to 53,248.
    if (request.MaxRandomSectors >= MaxRandomSectorsLimit || randomBufferBytes > 0xFFFF'FFFFULL) {
        refusal = AnsiFormat("Max Random Sectors %u Is Too Large", request.MaxRandomSectors);
        return kSyntaxError;
    }
    const std::uint64_t fixed = FixedTransferBytes(request);
    if (fixed == 0 || fixed > 0xFFFF'FFFFULL) {
        refusal =
            AnsiFormat("Transfer Size Of %llu Bytes Is Out Of Range", static_cast<unsigned long long>(fixed));
        return kSyntaxError;
    }
    refusal = PartSectorRefusal(fixed, request.BytesPerSector);
    if (!refusal.empty()) {
        return kSyntaxError;
    }
    plan.BytesPerSector = request.BytesPerSector;
    plan.RandomLengthBufferBytes = static_cast<std::uint32_t>(randomBufferBytes);
    // The 48-bit flag reads the size before the 128 GB adjustment.
    plan.Is48Bit = Is48Bit(request.DiskBytes);
    plan.DiskBytes = AdjustedDiskBytes(request.DiskBytes);
    // The modulus is one more than the largest length in units, so draw mod it runs from 0 to that
    // largest; 10241 matches the default of 10,240 units.
    plan.LengthModulus = request.MaxRandomSectors != 0 ? request.MaxRandomSectors + 1 : 10241;
    plan.FixedTransferBytes = static_cast<std::uint32_t>(fixed);

    plan.StartLba = request.StartLba;
    plan.EndLba = request.EndLba;
    if (plan.StartLba > plan.EndLba) {
        std::swap(plan.StartLba, plan.EndLba);
    }
    // Without this check, LastLba below would wrap past zero.
    if (plan.DiskBytes < request.BytesPerSector) {
        refusal = "The Target Holds No Whole Sector";
        return kSyntaxError;
    }
    plan.LastLba = plan.DiskBytes / request.BytesPerSector - 1;
    if (plan.StartLba > plan.LastLba) {
        // This returns 73 with refusal empty, since every earlier check left it empty.
        return kLbaError;
    }
    // A target of larger sectors is cut at its last whole sector, which an unbuffered handle reads; one of
    // 512-byte sectors keeps its cut at its last byte, whole sector or not, as its runs always had it.
    plan.TargetEndBytes =
        request.BytesPerSector == kUnitBytes ? plan.DiskBytes : (plan.LastLba + 1) * request.BytesPerSector;
    plan.StartOffset = plan.StartLba * request.BytesPerSector;
    if (plan.EndLba == 0 || plan.EndLba > plan.LastLba) {
        plan.EndLba = plan.LastLba;
    }
    // A command of the fixed size at the last slot ends one sector before EndLba.
    const std::uint64_t rangeBytes = (plan.EndLba - plan.StartLba + 1) * request.BytesPerSector;
    if (rangeBytes < fixed + request.BytesPerSector) {
        refusal =
            AnsiFormat("Lba 0x%llX To 0x%llX Holds No Slot For A Transfer Of %llu Bytes",
                       static_cast<unsigned long long>(plan.StartLba),
                       static_cast<unsigned long long>(plan.EndLba), static_cast<unsigned long long>(fixed));
        return kSyntaxError;
    }
    // For example, LBAs 0 to 99 on 512-byte sectors hold 51,200 bytes, and a 4096-byte transfer
    // gives (51,200 - 4096) / 512 = 92 slots. The last one, slot 91, starts at byte 46,592 and
    // ends at 50,688, the start of LBA 99.
    plan.SlotCount = (rangeBytes - fixed) / request.BytesPerSector;
    return kPass;
}

std::uint32_t ReadPlan::RandomLength(const _SLOT_PLAN& plan, std::uint32_t draw) {
    // With modulus 10241, draw 20483 leaves 1 and gives 512 bytes, and draw 10241 leaves 0, which
    // also gives 512. On 4096-byte sectors a remainder of 3 gives 1536, rounded up to 4096.
    const std::uint32_t units = draw % plan.LengthModulus;
    // A valid plan's largest length, rounded, fits 32 bits: PlanSlots refuses any other.
    return static_cast<std::uint32_t>(
        WholeSectors(std::uint64_t{units == 0 ? 1 : units} * kUnitBytes, plan.BytesPerSector));
}

std::uint64_t ReadPlan::Slot(const _SLOT_PLAN& plan, std::uint32_t high, std::uint32_t low) {
    if (plan.SlotCount == 0) {
        return 0;
    }
    const std::uint64_t value = SlotDraws(plan) == 2 ? std::uint64_t{high} << 32 | low : low;
    return value % plan.SlotCount;
}

_PLANNED_COMMAND ReadPlan::SlotCommand(const _SLOT_PLAN& plan, std::uint64_t slot, std::uint32_t length) {
    _PLANNED_COMMAND command;
    command.Offset = slot * plan.BytesPerSector + plan.StartOffset;
    // StartOffset is StartLba whole sectors, so the LBA comes out as StartLba plus slot.
    command.Lba = command.Offset / plan.BytesPerSector;
    command.Length = length;
    if (command.Offset + length > plan.TargetEndBytes) {
        // Only a command that would pass TargetEndBytes is shortened, to the bytes left before
        // that point.
        command.Length = static_cast<std::uint32_t>(plan.TargetEndBytes - command.Offset);
    }
    return command;
}

std::uint64_t ReadPlan::StepsPerPass(std::size_t historySteps, double replayRatio) {
    if (!ReplayRatioValid(replayRatio)) {
        return 0;
    }
    // The product is truncated: 7 steps at 0.5 give 3, and 1000 at 0.25 give 250; a ratio outside
    // 0 to 1 gives 0.
    return static_cast<std::uint64_t>(static_cast<double>(historySteps) * replayRatio);
}
