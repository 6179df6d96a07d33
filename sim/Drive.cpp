/*
 * Simulates an ATA drive: a sector medium, a 512-byte IDENTIFY sector, the security feature set,
 * SMART value and threshold sectors, and a queue of command faults. All of these are built from a
 * DriveSetup that may give fields, a raw IDENTIFY sector or both. Execute takes the next matching
 * fault under the mutex and dispatches the command by opcode to the built-in handlers or the
 * optional command handler. The fault may replace, shorten or lose the answer, and the result is
 * logged. Security changes are written back into the IDENTIFY words, and an erase hook runs after
 * the lock is released.
 */
#include "sim/Drive.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/VendorFirmware.h"

namespace sim {

namespace {

constexpr std::uint8_t kReadDma = 0xC8;
constexpr std::uint8_t kReadDmaExt = 0x25;
constexpr std::uint8_t kWriteDma = 0xCA;
constexpr std::uint8_t kWriteDmaExt = 0x35;
constexpr std::uint8_t kWriteDmaFuaExt = 0x3D;
// The way a DMA command moves its sectors.
constexpr bool kToHost = true;
constexpr bool kFromHost = false;
constexpr std::uint8_t kSmart = 0xB0;
constexpr std::uint8_t kFlushCache = 0xE7;
constexpr std::uint8_t kIdentifyDevice = 0xEC;
constexpr std::uint8_t kSecuritySetPassword = 0xF1;
constexpr std::uint8_t kSecurityUnlock = 0xF2;
constexpr std::uint8_t kSecurityErasePrepare = 0xF3;
constexpr std::uint8_t kSecurityEraseUnit = 0xF4;
constexpr std::uint8_t kSecurityFreezeLock = 0xF5;
constexpr std::uint8_t kSecurityDisablePassword = 0xF6;

constexpr std::uint8_t kSmartReadData = 0xD0;
constexpr std::uint8_t kSmartReadThresholds = 0xD1;
constexpr std::uint8_t kSmartEnableOperations = 0xD8;
constexpr std::uint8_t kSmartReturnStatus = 0xDA;
// A SMART command is accepted only with these two values in LBA mid/high. RETURN STATUS answers
// with the exceeded pair when a threshold is crossed.
constexpr std::uint8_t kSmartKeyMid = 0x4F;
constexpr std::uint8_t kSmartKeyHigh = 0xC2;
constexpr std::uint8_t kSmartExceededMid = 0xF4;
constexpr std::uint8_t kSmartExceededHigh = 0x2C;

// The largest count words 60-61 may hold; a drive without 48-bit addressing is limited to it.
constexpr std::uint64_t kMax28BitSectors = 0x0FFFFFFF;
// LBAs are 48-bit; a description's "capacity_sectors" holds the same bound.
constexpr std::uint64_t kMaxSectors = (std::uint64_t{1} << 48) - 1;
constexpr std::uint32_t kLargeSectorBytes = 4096;
constexpr std::uint32_t kSecuritySectorBytes = 512;

// Converts minutes into 2-minute units, rounded up and capped at 255. For example, 5 minutes gives
// 3, 0 gives 0 and 600 gives 255.
std::uint16_t EraseWord(unsigned minutes) {
    return static_cast<std::uint16_t>(std::min((minutes + 1) / 2, 255u));
}

// An explicit "lba48" wins; otherwise the given IDENTIFY sector's word 83 bit 10 decides, and a
// drive built from fields alone is 48-bit.
bool Lba48Of(const DriveSetup& setup) {
    if (setup.lba48) {
        return *setup.lba48;
    }
    if (setup.identify) {
        return IdentifyData::FromBytes(*setup.identify).Bit(83, 10);
    }
    return true;
}

// An explicit capacity wins. Otherwise the given sector's max LBA, read in the drive's addressing
// mode, is used. A missing, zero or oversized capacity throws instead of building a drive.
std::uint64_t CapacityOf(const DriveSetup& setup) {
    if (setup.capacitySectors) {
        if (*setup.capacitySectors > kMaxSectors) {
            throw std::invalid_argument("drive: \"capacity_sectors\" must be at most " +
                                        std::to_string(kMaxSectors));
        }
        return *setup.capacitySectors;
    }
    if (!setup.identify) {
        throw std::invalid_argument("drive: \"capacity_sectors\" is missing");
    }
    const IdentifyData identify = IdentifyData::FromBytes(*setup.identify);
    const std::uint64_t sectors = Lba48Of(setup) ? identify.MaxLba48() : identify.MaxLba28();
    if (sectors == 0) {
        throw std::invalid_argument("drive: the IDENTIFY sector gives no capacity; set \"capacity_sectors\"");
    }
    if (sectors > kMaxSectors) {
        throw std::invalid_argument("drive: the IDENTIFY sector gives " + std::to_string(sectors) +
                                    " sectors, more than the " + std::to_string(kMaxSectors) +
                                    " a drive may hold; set \"capacity_sectors\"");
    }
    return sectors;
}

// Word 106 counts when bit 14 is set and bit 15 clear; its bit 12 says that words 117-118 give the
// logical sector's length in words.
std::uint64_t IdentifySectorBytes(const IdentifyData& id) {
    // For example, word 106 = 0x5000 with word 117 = 0x0800 and word 118 = 0 gives 2 × 2048 = 4096
    // bytes. Word 0x4000, without bit 12, gives 512.
    const std::uint16_t word106 = id.Word(106);
    if ((word106 & 0xC000) != 0x4000 || (word106 & 0x1000) == 0) {
        return kSectorSize;
    }
    return 2 * (std::uint64_t{id.Word(117)} | std::uint64_t{id.Word(118)} << 16);
}

// Sector size: an explicit value first, then the given IDENTIFY sector, then 512. Only 512 and
// 4096 pass.
std::uint32_t LogicalSectorBytesOf(const DriveSetup& setup) {
    if (setup.logicalSectorBytes) {
        if (*setup.logicalSectorBytes != kSectorSize && *setup.logicalSectorBytes != kLargeSectorBytes) {
            throw std::invalid_argument("drive: \"logical_sector_bytes\" must be 512 or 4096");
        }
        return *setup.logicalSectorBytes;
    }
    if (!setup.identify) {
        return kSectorSize;
    }
    const std::uint64_t bytes = IdentifySectorBytes(IdentifyData::FromBytes(*setup.identify));
    if (bytes != kSectorSize && bytes != kLargeSectorBytes) {
        throw std::invalid_argument(
            "drive: the IDENTIFY sector gives logical sectors of " + std::to_string(bytes) +
            " bytes (words 106, 117-118), not 512 or 4096; set \"logical_sector_bytes\"");
    }
    return static_cast<std::uint32_t>(bytes);
}

// A drive built from fields reports what it implements: SMART, security, FLUSH CACHE, 48-bit
// addressing, DMA and LBA.
IdentifyData DefaultIdentify() {
    IdentifyData id;
    id.SetWord(0, 0x0040);  // fixed ATA device
    id.SetWord(47, 0x8010); // READ/WRITE MULTIPLE up to 16 sectors
    id.SetWord(49, 0x0300); // LBA and DMA supported
    id.SetWord(53, 0x0006); // words 64-70 and 88 valid
    id.SetWord(80, 0x01F0); // ATA/ATAPI-4 to ACS
    id.SetWord(82, 0x0001); // SMART
    id.SetWord(83, 0x5000); // FLUSH CACHE
    id.SetWord(84, 0x4000);
    id.SetWord(85, 0x0001); // SMART enabled
    id.SetWord(86, 0x1000);
    id.SetWord(87, 0x4000);
    id.SetWord(88, 0x407F); // UDMA 0-6, mode 6 selected
    // The text fields sit at words 10-19 (serial, 20 characters), 23-26 (firmware, 8) and 27-46
    // (model, 40), matching the limits IdentifyOf checks.
    id.SetText(10, 10, "SIM0000000000001");
    id.SetText(23, 4, "1.00");
    id.SetText(27, 20, "SIMULATED SATA DRIVE");
    id.SetWord(89, EraseWord(2));
    id.SetWord(90, EraseWord(2));
    // Word 217 is the word a description's "rotation" overrides.
    id.SetWord(217, 1);
    return id;
}

// Words 60-61 always get the count clamped to 28 bits. Words 100-103 get the full count only when
// lba48, least significant word first. For example, 2^32 sectors with lba48 gives words 60-61 =
// 0x0FFFFFFF and words 100-103 = 0, 0, 1, 0.
void SetCapacity(IdentifyData& id, std::uint64_t sectors, bool lba48) {
    const auto sectors28 = static_cast<std::uint32_t>(std::min(sectors, kMax28BitSectors));
    id.SetWord(60, static_cast<std::uint16_t>(sectors28));
    id.SetWord(61, static_cast<std::uint16_t>(sectors28 >> 16));
    for (unsigned i = 0; i < 4; ++i) {
        id.SetWord(100 + i, lba48 ? static_cast<std::uint16_t>(sectors >> (16 * i)) : 0);
    }
    id.SetBit(83, 10, lba48);
    id.SetBit(86, 10, lba48);
}

// A 512-byte sector is what word 106 means without its bit 12; a drive that never said otherwise keeps
// the word as it was.
void SetLogicalSector(IdentifyData& id, std::uint32_t bytes) {
    const bool large = bytes != kSectorSize;
    if (!large && !id.Bit(106, 12)) {
        return;
    }
    std::uint16_t word106 = id.Word(106);
    // When bits 15:14 do not mark the word valid, the whole word is reset to 0x4000, dropping its
    // other bits.
    if ((word106 & 0xC000) != 0x4000) {
        word106 = 0x4000;
    }
    // For 4096 bytes this gives word 106 = 0x5000 and words 117-118 = 2048, 0. For 512 bit 12 is
    // cleared and words 117-118 are zeroed.
    id.SetWord(106, static_cast<std::uint16_t>(large ? word106 | 0x1000 : word106 & ~0x1000));
    const std::uint32_t words = large ? bytes / 2 : 0;
    id.SetWord(117, static_cast<std::uint16_t>(words));
    id.SetWord(118, static_cast<std::uint16_t>(words >> 16));
}

// Words 108-111 hold the WWN, most significant 16 bits first. Bit 8 of words 84 and 87 marks it
// present, so a zero WWN clears those bits.
void SetWwn(IdentifyData& id, std::uint64_t wwn) {
    for (unsigned i = 0; i < 4; ++i) {
        id.SetWord(108 + i, static_cast<std::uint16_t>(wwn >> (48 - 16 * i)));
    }
    id.SetBit(84, 8, wwn != 0);
    id.SetBit(87, 8, wwn != 0);
}

void CheckTextLength(const std::optional<std::string>& text, const char* key, std::size_t limit) {
    if (text && text->size() > limit) {
        throw std::invalid_argument("drive: \"" + std::string(key) + "\" must be at most " +
                                    std::to_string(limit) + " characters");
    }
}

// Field overrides are applied on top of the given or default sector. A given sector keeps its own
// capacity and sector-size words unless the description sets them. The 28-bit limit is still
// checked against the capacity in use.
IdentifyData IdentifyOf(const DriveSetup& setup) {
    CheckTextLength(setup.model, "model", 40);
    CheckTextLength(setup.serial, "serial", 20);
    CheckTextLength(setup.firmware, "firmware", 8);
    CheckTextLength(setup.apid, "apid", 8);
    IdentifyData id = setup.identify ? IdentifyData::FromBytes(*setup.identify) : DefaultIdentify();
    const bool lba48 = Lba48Of(setup);
    const std::uint64_t capacity = CapacityOf(setup);
    if (!lba48 && capacity > kMax28BitSectors) {
        throw std::invalid_argument("drive: a drive without \"lba48\" holds at most 268435455 sectors");
    }
    // A given sector's capacity words are rewritten only when the description sets capacity or
    // addressing explicitly.
    if (!setup.identify || setup.capacitySectors || setup.lba48) {
        SetCapacity(id, capacity, lba48);
    }
    if (!setup.identify || setup.logicalSectorBytes) {
        SetLogicalSector(id, LogicalSectorBytesOf(setup));
    }
    if (setup.serial) {
        id.SetText(10, 10, *setup.serial);
    }
    if (setup.firmware) {
        id.SetText(23, 4, *setup.firmware);
    }
    if (setup.model) {
        id.SetText(27, 20, *setup.model);
    }
    if (setup.apid) {
        id.SetText(170, 4, *setup.apid);
    }
    if (setup.rotation) {
        id.SetWord(217, *setup.rotation);
    }
    if (setup.wwn) {
        SetWwn(id, *setup.wwn);
    }
    if (setup.eraseMinutesNormal) {
        id.SetWord(89, EraseWord(*setup.eraseMinutesNormal));
    }
    if (setup.eraseMinutesEnhanced) {
        id.SetWord(90, EraseWord(*setup.eraseMinutesEnhanced));
    }
    return id;
}

// True when the description sets any security field, which makes the constructor rewrite the
// security words.
bool SecurityGiven(const SecuritySetup& s) {
    return s.supported || s.enabled || s.locked || s.frozen || s.enhancedErase || s.level || s.userPassword ||
           s.masterPassword;
}

// Starts from the given sector's word 128 when there is one; then each field the description sets
// overrides the matching setting.
SecuritySettings SecurityOf(const DriveSetup& setup) {
    SecuritySettings settings;
    if (setup.identify) {
        settings = SecurityState::FromWord128(IdentifyData::FromBytes(*setup.identify).Word(128));
    }
    const SecuritySetup& s = setup.security;
    // A description that enables, locks or freezes security on a sector that reports none supports it.
    const bool impliesSupport =
        s.enabled.value_or(false) || s.locked.value_or(false) || s.frozen.value_or(false);
    // An explicit "supported" wins, even false; otherwise support is what the sector reported or
    // what enabled, locked or frozen imply.
    settings.supported = s.supported.value_or(settings.supported || impliesSupport);
    settings.enabled = s.enabled.value_or(settings.enabled);
    settings.locked = s.locked.value_or(settings.locked);
    settings.frozen = s.frozen.value_or(settings.frozen);
    settings.enhancedEraseSupported = s.enhancedErase.value_or(settings.enhancedEraseSupported);
    settings.level = s.level.value_or(settings.level);
    if (s.userPassword) {
        settings.userPassword = PasswordFromText(*s.userPassword);
    }
    if (s.masterPassword) {
        settings.masterPassword = PasswordFromText(*s.masterPassword);
    }
    return settings;
}

// An unspecified direction is accepted both ways. The request's buffer must hold at least the
// bytes the command moves.
bool HostTakesIn(const AtaRequest& r, std::size_t bytes) {
    return (r.direction == DataDirection::In || r.direction == DataDirection::Unspecified) &&
           r.data.size() >= bytes;
}

bool HostGivesOut(const AtaRequest& r, std::size_t bytes) {
    return (r.direction == DataDirection::Out || r.direction == DataDirection::Unspecified) &&
           r.data.size() >= bytes;
}

// Maps a medium error to status and error registers: unreadable is an uncorrectable error,
// unwritable a device fault with abort, anything else ID not found. The failing LBA is put in the
// outcome.
AtaOutcome MediumFailure(const AtaRequest& request, MediumError error, bool ext, std::uint64_t lba) {
    AtaOutcome outcome;
    switch (error) {
        case MediumError::Unreadable:
            outcome = EndedWithError(request, kStatusError, kErrorUncorrectable);
            break;
        case MediumError::Unwritable:
            outcome = EndedWithError(request, kStatusFault, kErrorAbort);
            break;
        default:
            outcome = EndedWithError(request, kStatusError, kErrorIdNotFound);
            break;
    }
    PutLba(outcome, ext, lba);
    return outcome;
}

} // namespace

// The drive has done its part; what reaches the computer is the failure the fault names. A time-out
// ends when the request's time-out has passed (a request without one waits for the drive).
Drive::Answer Drive::LoseCompletion(const AtaRequest& request, const CommandFault& fault,
                                    const Answer& done) {
    // Keeps the drive's modelled time, so a lost completion still costs what the command took.
    Answer lost{CompletedOk(request), done.modelled};
    switch (fault.loss) {
        case CommandFault::Loss::TimeOut:
            lost.outcome.win32Error = ERROR_SEM_TIMEOUT;
            // A request without a positive time-out keeps the drive's own time instead.
            if (request.timeoutSeconds > 0) {
                lost.modelled = platform::FromSeconds(request.timeoutSeconds);
            }
            break;
        case CommandFault::Loss::CallError:
            lost.outcome.win32Error = fault.win32Error;
            break;
        case CommandFault::Loss::BridgeError:
            lost.outcome.sense = fault.sense;
            break;
    }
    return lost;
}

// A drive with only a capacity; every other field takes the defaults DefaultIdentify and the
// builders give.
Drive::Drive(std::uint64_t sectorCount) : Drive(DriveSetup{.capacitySectors = sectorCount}) {}

Drive::Drive(const DriveSetup& setup)
    : medium_(CapacityOf(setup), LogicalSectorBytesOf(setup)), identify_(IdentifyOf(setup)),
      security_(SecurityOf(setup)), lba48_(Lba48Of(setup)), senseFormat_(setup.senseFormat) {
    // A given sector keeps its own security words unless the description sets security; a sector
    // built from fields always gets them.
    if (!setup.identify || SecurityGiven(setup.security)) {
        security_.WriteWords(identify_);
    }
    // Explicit SMART sectors win over sectors built from the attribute list.
    smartValues_ = setup.smartData ? *setup.smartData : SmartData::BuildValues(setup.attributes);
    smartThresholds_ =
        setup.smartThresholds ? *setup.smartThresholds : SmartData::BuildThresholds(setup.attributes);
    for (const LbaRange& r : setup.unreadable) {
        medium_.AddUnreadable(r);
    }
    for (const LbaRange& r : setup.unwritable) {
        medium_.AddUnwritable(r);
    }
    for (const LbaRange& r : setup.corrupt) {
        medium_.AddSilentCorruption(r);
    }
    for (const CommandFault& f : setup.faults) {
        faults_.Add(f);
    }
    if (setup.vendor) {
        vendor_ = std::make_shared<VendorFirmware>(*setup.vendor);
        // The vendor firmware answers only opcodes that Run does not handle itself;
        // SetCommandHandler can later replace this handler.
        handler_ = [firmware = vendor_](Drive&, const AtaRequest& request) {
            return firmware->Answer(request);
        };
    }
}

std::shared_ptr<Drive> Drive::FromJson(const nlohmann::json& description,
                                       const std::filesystem::path& baseDir) {
    return Create(ParseDriveSetup(description, baseDir));
}

AtaOutcome Drive::Execute(const AtaRequest& request) {
    AtaOutcome outcome;
    EraseHook erased;
    {
        std::lock_guard lock(mutex_);
        // At most one fault is taken per command, before the drive sees it.
        const std::optional<CommandFault> fault = faults_.Take(request);
        using Effect = CommandFault::Effect;
        const Effect effect = fault ? fault->effect : Effect::None;
        platform::Nanos modelled = 0;
        // Win32 and sense faults complete without the drive seeing the command, so the security
        // state does not count it.
        if (effect == Effect::Win32Error) {
            outcome = CompletedOk(request);
            outcome.win32Error = fault->win32Error;
        } else if (effect == Effect::Sense) {
            outcome = CompletedOk(request);
            outcome.sense = fault->sense;
        } else {
            security_.CommandReceived(request.current.command);
            // An injected ATA error counts as a failed command for the security state, just as a
            // real abort would.
            if (effect == Effect::AtaError) {
                security_.CommandFailed();
                outcome = EndedWithError(request, fault->ataStatus, fault->ataError);
            } else {
                Answer answer = Dispatch(request, fault);
                if (effect == Effect::LostCompletion) {
                    answer = LoseCompletion(request, *fault, answer);
                }
                outcome = answer.outcome;
                modelled = answer.modelled;
            }
        }
        // The fault's delay is added to the modelled time. For example, a 6-minute erase with a
        // 1-second delay reports 361 seconds.
        outcome.duration = modelled + (fault ? fault->delay : 0);
        Record(request, outcome, fault.has_value());
        if (erased_) {
            erased_ = false;
            // The hook is copied under the lock and called after it is released, so it may call
            // this drive's locked accessors without deadlock.
            erased = eraseHook_;
        }
    }
    if (erased) {
        erased();
    }
    // Time passes outside the lock, so other threads can query the drive meanwhile.
    platform::Elapse(outcome.duration);
    return outcome;
}

Drive::Answer Drive::Dispatch(const AtaRequest& request, const std::optional<CommandFault>& fault) {
    // A command whose data never reach the request, or reach it cut short: the drive works on a copy of
    // the data area, and only what a short transfer moved goes back to the request.
    const CommandFault::Effect effect = fault ? fault->effect : CommandFault::Effect::None;
    if (effect != CommandFault::Effect::NoData && effect != CommandFault::Effect::ShortDataIn) {
        return Run(request, fault);
    }
    // For a NoData fault nothing is copied back, so the request's buffer keeps what it held
    // before.
    std::vector<std::uint8_t> scratch(request.data.begin(), request.data.end());
    AtaRequest effective = request;
    effective.data = scratch;
    Answer answer = Run(effective, fault);
    if (effect == CommandFault::Effect::ShortDataIn) {
        // For example, with 512 bytes moved and shortBy 200, only 312 bytes return to the request
        // and bytesMoved says 312. A shortBy of 512 or more gives 0.
        const std::uint32_t moved =
            answer.outcome.bytesMoved > fault->shortBy ? answer.outcome.bytesMoved - fault->shortBy : 0;
        std::copy_n(scratch.begin(), std::min<std::size_t>(moved, scratch.size()), request.data.begin());
        answer.outcome.bytesMoved = moved;
    }
    return answer;
}

// Built-in opcodes are handled first, so the command handler cannot override them. Anything
// neither handles is aborted.
Drive::Answer Drive::Run(const AtaRequest& request, const std::optional<CommandFault>& fault) {
    switch (request.current.command) {
        case kIdentifyDevice:
            return {IdentifyDevice(request, fault)};
        case kSmart:
            return {Smart(request)};
        case kReadDma:
            return {TransferDma(request, false, kToHost)};
        case kReadDmaExt:
            return {TransferDma(request, true, kToHost)};
        case kWriteDma:
            return {TransferDma(request, false, kFromHost)};
        case kWriteDmaExt:
        case kWriteDmaFuaExt:
            return {TransferDma(request, true, kFromHost)};
        case kFlushCache:
            return {CompletedOk(request)};
        case kSecuritySetPassword:
        case kSecurityUnlock:
        case kSecurityErasePrepare:
        case kSecurityEraseUnit:
        case kSecurityFreezeLock:
        case kSecurityDisablePassword:
            return Security(request);
        default:
            break;
    }
    if (handler_) {
        if (std::optional<AtaOutcome> outcome = handler_(*this, request)) {
            return {*outcome};
        }
    }
    return {Aborted(request)};
}

// Aborts unless the host takes data in and its buffer holds every byte. The data are then copied
// to the start of the buffer.
AtaOutcome Drive::DeliverIn(const AtaRequest& request, std::span<const std::uint8_t> bytes) const {
    if (!HostTakesIn(request, bytes.size())) {
        return Aborted(request);
    }
    std::copy(bytes.begin(), bytes.end(), request.data.begin());
    AtaOutcome outcome = CompletedOk(request);
    outcome.bytesMoved = static_cast<std::uint32_t>(bytes.size());
    return outcome;
}

AtaOutcome Drive::IdentifyDevice(const AtaRequest& request, const std::optional<CommandFault>& fault) const {
    std::array<std::uint8_t, IdentifyData::kSize> sector = identify_.Bytes();
    // The checksum byte is set one above the value that would make all 512 bytes sum to zero mod
    // 256, so the signature is present but the checksum fails.
    if (fault && fault->effect == CommandFault::Effect::IdentifyBadChecksum) {
        sector[510] = IdentifyData::kSignature;
        const unsigned sum = std::accumulate(sector.begin(), sector.end() - 1, 0u);
        sector[511] = static_cast<std::uint8_t>(256 - sum % 256 + 1);
    } else if (fault && fault->effect == CommandFault::Effect::IdentifyNoSignature) {
        // Clearing both bytes removes the signature and checksum together.
        sector[510] = 0;
        sector[511] = 0;
    }
    return DeliverIn(request, sector);
}

AtaOutcome Drive::Smart(const AtaRequest& request) const {
    if (request.current.lbaMid != kSmartKeyMid || request.current.lbaHigh != kSmartKeyHigh) {
        return Aborted(request);
    }
    switch (request.current.features) {
        case kSmartReadData:
            // Both read sectors go through DeliverIn, so a short or outgoing buffer aborts.
            return DeliverIn(request, smartValues_);
        case kSmartReadThresholds:
            return DeliverIn(request, smartThresholds_);
        case kSmartEnableOperations:
            return CompletedOk(request);
        case kSmartReturnStatus: {
            AtaOutcome outcome = CompletedOk(request);
            if (SmartData::ThresholdExceeded(smartValues_, smartThresholds_)) {
                outcome.current.lbaMid = kSmartExceededMid;
                outcome.current.lbaHigh = kSmartExceededHigh;
            }
            return outcome;
        }
        default:
            return Aborted(request);
    }
}

// Aborts for an extended command on a 28-bit drive, a locked drive, or a buffer that does not fit
// the count. Range is checked without adding lba and count, so the sum cannot overflow.
AtaOutcome Drive::TransferDma(const AtaRequest& request, bool ext, bool toHost) {
    const std::uint64_t lba = RequestLba(request, ext);
    const std::uint32_t count = RequestSectorCount(request, ext);
    const std::size_t bytes = std::size_t{count} * SectorBytes();
    const bool hostReady = toHost ? HostTakesIn(request, bytes) : HostGivesOut(request, bytes);
    if ((ext && !lba48_) || security_.Locked() || !hostReady) {
        return Aborted(request);
    }
    // For example, on 1000 sectors, LBA 998 with count 4 fails with ID not found before any sector
    // moves.
    if (lba >= SectorCount() || SectorCount() - lba < count) {
        return MediumFailure(request, MediumError::OutOfRange, ext, lba);
    }
    std::uint64_t done = 0;
    const std::span<std::uint8_t> sectors = request.data.first(bytes);
    const MediumError error = toHost ? medium_.Read(lba, sectors, &done) : medium_.Write(lba, sectors, &done);
    if (error != MediumError::None) {
        // The error LBA is the first sector not done. With lba 100 and 3 sectors done, it reports
        // 103 and 3 sectors' bytes as moved.
        AtaOutcome outcome = MediumFailure(request, error, ext, lba + done);
        outcome.bytesMoved = static_cast<std::uint32_t>(done * SectorBytes());
        return outcome;
    }
    AtaOutcome outcome = CompletedOk(request);
    outcome.bytesMoved = static_cast<std::uint32_t>(bytes);
    return outcome;
}

Drive::Answer Drive::Security(const AtaRequest& request) {
    const std::uint8_t opcode = request.current.command;
    // ERASE PREPARE and FREEZE LOCK carry no data; the other security commands need a 512-byte
    // sector from the host.
    const bool takesSector = opcode != kSecurityErasePrepare && opcode != kSecurityFreezeLock;
    if (takesSector && !HostGivesOut(request, kSecuritySectorBytes)) {
        return {Aborted(request)};
    }
    const std::span<const std::uint8_t> sector =
        takesSector ? request.data.first(kSecuritySectorBytes) : std::span<const std::uint8_t>{};
    const std::uint16_t before = security_.StateBits();
    bool done = false;
    bool enhanced = false;
    switch (opcode) {
        case kSecuritySetPassword:
            done = security_.SetPassword(sector);
            break;
        case kSecurityUnlock:
            done = security_.Unlock(sector);
            break;
        case kSecurityErasePrepare:
            done = security_.ErasePrepare();
            break;
        case kSecurityEraseUnit:
            done = security_.EraseUnit(sector, &enhanced);
            break;
        case kSecurityFreezeLock:
            done = security_.FreezeLock();
            break;
        // Run sends only the six security opcodes here, so this case is DISABLE PASSWORD.
        default:
            done = security_.DisablePassword(sector);
            break;
    }
    // A failed UNLOCK can use up the attempts, which word 128 reports too.
    if (security_.StateBits() != before) {
        security_.WriteWords(identify_);
    }
    if (!done) {
        return {Aborted(request)};
    }
    Answer answer{CompletedOk(request)};
    if (opcode == kSecurityEraseUnit) {
        // The medium is erased only after the security state accepted the command, and erased_
        // makes Execute run the erase hook.
        medium_.EraseAll();
        erased_ = true;
        answer.modelled = EraseTime(enhanced);
        answer.outcome.bytesMoved = kSecuritySectorBytes;
    } else if (takesSector) {
        answer.outcome.bytesMoved = kSecuritySectorBytes;
    }
    return answer;
}

// Words 89 and 90, bits 7:0: the erase time in units of 2 minutes; 255 stands for more than 508
// minutes, 0 for a time the drive does not report.
platform::Nanos Drive::EraseTime(bool enhanced) const {
    // For example, 3 units gives 6 minutes (360 seconds), 255 gives 510 minutes, and 0 gives no
    // time.
    const unsigned units = identify_.Word(enhanced ? 90 : 89) & 0xFFu;
    const unsigned minutes = units == 255 ? 510 : 2 * units;
    return platform::FromSeconds(60.0 * minutes);
}

// Called under the lock from Execute. The log keeps at most kLogLimit records, dropping the oldest
// first.
void Drive::Record(const AtaRequest& request, const AtaOutcome& outcome, bool faulted) {
    CommandRecord record;
    record.route = request.route;
    record.previousIn = request.previous;
    record.currentIn = request.current;
    record.previousOut = outcome.previous;
    record.currentOut = outcome.current;
    record.ext48 = request.ext48;
    record.direction = request.direction;
    // Length is the buffer the request offered, while moved is what the command actually
    // transferred.
    record.length = static_cast<std::uint32_t>(request.data.size());
    record.moved = outcome.bytesMoved;
    record.routeFlags = request.routeFlags;
    record.pathId = request.pathId;
    record.targetId = request.targetId;
    record.lun = request.lun;
    record.timeoutSeconds = request.timeoutSeconds;
    record.win32Error = outcome.win32Error;
    record.sense = outcome.sense;
    record.faulted = faulted;
    record.duration = outcome.duration;
    log_.push_back(record);
    if (log_.size() > kLogLimit) {
        log_.pop_front();
    }
}

// The accessors return copies taken under the lock, consistent with any command running at the
// same time.
IdentifyData Drive::Identify() const {
    std::lock_guard lock(mutex_);
    return identify_;
}

SmartSector Drive::SmartValues() const {
    std::lock_guard lock(mutex_);
    return smartValues_;
}

SmartSector Drive::SmartThresholds() const {
    std::lock_guard lock(mutex_);
    return smartThresholds_;
}

bool Drive::SecurityEnabled() const {
    std::lock_guard lock(mutex_);
    return security_.Enabled();
}

bool Drive::SecurityLocked() const {
    std::lock_guard lock(mutex_);
    return security_.Locked();
}

bool Drive::SecurityFrozen() const {
    std::lock_guard lock(mutex_);
    return security_.Frozen();
}

// A power cycle changes only the security state; the identify words are rewritten when its bits
// changed.
void Drive::PowerCycle() {
    std::lock_guard lock(mutex_);
    const std::uint16_t before = security_.StateBits();
    security_.PowerCycle();
    if (security_.StateBits() != before) {
        security_.WriteWords(identify_);
    }
}

void Drive::AddFault(const CommandFault& fault) {
    std::lock_guard lock(mutex_);
    faults_.Add(fault);
}

void Drive::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.Clear();
}

// A copy, oldest record first.
std::vector<CommandRecord> Drive::CommandLog() const {
    std::lock_guard lock(mutex_);
    return {log_.begin(), log_.end()};
}

void Drive::ClearCommandLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

void Drive::SetCommandHandler(CommandHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

// The hook runs after every successful SECURITY ERASE UNIT, outside the drive's lock.
void Drive::SetEraseHook(EraseHook hook) {
    std::lock_guard lock(mutex_);
    eraseHook_ = std::move(hook);
}

} // namespace sim
