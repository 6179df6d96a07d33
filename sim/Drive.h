// A simulated SATA drive: its medium, and the ATA command set it answers whichever route carried the
// command (IDENTIFY DEVICE, SMART, the security feature set, READ/WRITE DMA (EXT), FLUSH CACHE), with
// the faults its description injects and a log of the commands it received. The machine owns drives
// through shared pointers; a disk of the machine refers to one. Safe to use from several threads: the
// drive carries out one command at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/AtaCommand.h"
#include "sim/DriveFaults.h"
#include "sim/DriveSetup.h"
#include "sim/IdentifyData.h"
#include "sim/Medium.h"
#include "sim/SecurityState.h"
#include "sim/SmartData.h"

namespace sim {

class VendorFirmware;

class Drive {
public:
    // Commands the drive does not know go to this handler (the maker's vendor-unique commands). It runs
    // with the drive's lock held and may call the drive's public operations. No answer: ABRT.
    using CommandHandler = std::function<std::optional<AtaOutcome>(Drive& drive, const AtaRequest& request)>;

    static constexpr std::size_t kLogLimit = 100'000; // oldest records are dropped beyond it

    // A drive of the given size with the default identity.
    explicit Drive(std::uint64_t sectorCount);
    // Throws std::invalid_argument when the description is inconsistent.
    explicit Drive(const DriveSetup& setup);

    // Builds a drive from the "drive" object of a machine description (schema: DriveSetup.h). Throws
    // std::invalid_argument with a readable text when the description is wrong.
    static std::shared_ptr<Drive> FromJson(const nlohmann::json& description,
                                           const std::filesystem::path& baseDir = {});
    static std::shared_ptr<Drive> Create(const DriveSetup& setup) { return std::make_shared<Drive>(setup); }

    Medium& Sectors() { return medium_; }
    const Medium& Sectors() const { return medium_; }
    std::uint64_t SectorCount() const { return medium_.SectorCount(); }
    // Bytes of a logical sector: the unit of the LBAs and sector counts of READ/WRITE DMA (EXT), as on a
    // drive with 4096-byte sectors, and of the raw disk's transfers.
    std::uint32_t SectorBytes() const { return medium_.SectorBytes(); }

    // Carries out one ATA command. The modelled time (an erase, a late completion) passes on the
    // layer's clock before it returns.
    AtaOutcome Execute(const AtaRequest& request);

    IdentifyData Identify() const;
    SmartSector SmartValues() const;
    SmartSector SmartThresholds() const;
    SenseFormat SatSenseFormat() const { return senseFormat_; }

    bool SecurityEnabled() const;
    bool SecurityLocked() const;
    bool SecurityFrozen() const;
    // Raw sector I/O of the layer should refuse a locked drive, as the drive refuses media access.
    bool MediaAccessAllowed() const { return !SecurityLocked(); }
    // Power off and on.
    void PowerCycle();

    void AddFault(const CommandFault& fault);
    void ClearFaults();

    std::vector<CommandRecord> CommandLog() const;
    void ClearCommandLog();

    void SetCommandHandler(CommandHandler handler);

    // Runs after every SECURITY ERASE UNIT that erased the medium (also when its completion is lost on
    // the way back), outside the drive's lock: the machine empties the volumes that lie on the drive.
    using EraseHook = std::function<void()>;
    void SetEraseHook(EraseHook hook);

    // The maker's firmware of a drive described with a "vendor" object (it answers through the command
    // handler); null for other drives.
    std::shared_ptr<VendorFirmware> Vendor() const { return vendor_; }

private:
    struct Answer {
        AtaOutcome outcome;
        platform::Nanos modelled = 0;
    };

    Answer Dispatch(const AtaRequest& request, const std::optional<CommandFault>& fault);
    static Answer LoseCompletion(const AtaRequest& request, const CommandFault& fault, const Answer& done);
    Answer Run(const AtaRequest& request, const std::optional<CommandFault>& fault);
    AtaOutcome DeliverIn(const AtaRequest& request, std::span<const std::uint8_t> bytes) const;
    AtaOutcome IdentifyDevice(const AtaRequest& request, const std::optional<CommandFault>& fault) const;
    AtaOutcome Smart(const AtaRequest& request) const;
    // READ DMA (EXT) when toHost, else WRITE DMA (EXT).
    AtaOutcome TransferDma(const AtaRequest& request, bool ext, bool toHost);
    Answer Security(const AtaRequest& request);
    platform::Nanos EraseTime(bool enhanced) const;
    void Record(const AtaRequest& request, const AtaOutcome& outcome, bool faulted);

    mutable std::recursive_mutex mutex_;
    Medium medium_;
    IdentifyData identify_;
    SmartSector smartValues_{};
    SmartSector smartThresholds_{};
    SecurityState security_;
    bool lba48_ = true;
    SenseFormat senseFormat_ = SenseFormat::Descriptor;
    DriveFaults faults_;
    CommandHandler handler_;
    EraseHook eraseHook_;
    bool erased_ = false; // the command being carried out erased the medium
    std::shared_ptr<VendorFirmware> vendor_;
    std::deque<CommandRecord> log_;
};

} // namespace sim
