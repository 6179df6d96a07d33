// Test helpers for the ATA command path: a machine with one drive behind a chosen controller or
// bridge, the transport flags that reach it, and DiskDevice::ATA with named arguments.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "disk/device/DiskDevice.h"
#include "sim/Drive.h"
#include "support/ScopedHandle.h"
#include "support/TestMachine.h"

namespace atabench {

inline constexpr const char* kDrivePath = "\\\\.\\PhysicalDrive0";

// How the library reaches the drive: the flags it passes and the request the drive should receive.
struct RouteCase {
    const char* name;
    sim::Attachment attachment;
    int buffered = 0;
    int viaCmdIde = 0;
    int viaSat = 0;
    int viaLsi = 0;
    unsigned osType = 11;
    sim::Route route = sim::Route::AtaDirect;
};

inline const std::vector<RouteCase>& AllRoutes() {
    static const std::vector<RouteCase> routes = {
        {"ide", sim::Attachment::Ahci, 0, 0, 0, 0, 5, sim::Route::Ide},
        {"ata", sim::Attachment::Ahci, 1, 0, 0, 0, 11, sim::Route::Ata},
        {"ata-direct", sim::Attachment::Ahci, 0, 0, 0, 0, 11, sim::Route::AtaDirect},
        {"scsi", sim::Attachment::UsbBridge, 1, 0, 1, 0, 11, sim::Route::Scsi},
        {"scsi-direct", sim::Attachment::UsbBridge, 0, 0, 1, 0, 11, sim::Route::ScsiDirect},
        {"cmd-ide", sim::Attachment::ScsiAdapter, 0, 1, 0, 0, 11, sim::Route::CmdIde},
        {"lsi", sim::Attachment::LsiRaid, 0, 0, 0, 1, 11, sim::Route::Lsi},
    };
    return routes;
}

inline const RouteCase& RouteNamed(const std::string& name) {
    for (const RouteCase& r : AllRoutes()) {
        if (name == r.name) {
            return r;
        }
    }
    throw std::invalid_argument("no route " + name);
}

// The SCSI address the machine reports for the drive.
inline constexpr sim::ScsiAddressSetup kAddress{5, 1, 2, 0};

inline SCSI_ADDRESS ScsiAddress() {
    return SCSI_ADDRESS{sizeof(SCSI_ADDRESS), kAddress.port, kAddress.path, kAddress.target, kAddress.lun};
}

// Installs a machine whose only disk is the drive, behind the attachment.
inline std::shared_ptr<sim::Drive> InstallDrive(sim::Attachment attachment,
                                                std::shared_ptr<sim::Drive> drive) {
    sim::MachineSetup setup;
    setup.name = "ata";
    sim::DiskSetup disk;
    disk.drive = drive;
    disk.attachment = attachment;
    disk.scsiAddress = kAddress;
    setup.disks.push_back(disk);
    test::InstallMachine(setup);
    return drive;
}

inline std::shared_ptr<sim::Drive> InstallDrive(sim::Attachment attachment,
                                                sim::DriveSetup setup = {.capacitySectors = 500118192}) {
    return InstallDrive(attachment, sim::Drive::Create(setup));
}

// The arguments of DiskDevice::ATA that the tests vary; the others are what every caller passes.
struct AtaCall {
    int command = 0xEC;
    int feature = 0;
    int count = 0;
    int lbaLow = 0;
    int lbaMiddle = 0;
    int lbaHigh = 0;
    std::uint8_t deviceRegister = 0;
    int inLength = 512;
    int outLength = 0;
    int randomFill = 0;
    int timeout = 60;
    int buffered = 0;
    int viaCmdIde = 0;
    int viaPortIo = 0;
    unsigned osType = 11;
    int randomSectorFill = 0;
    int force48 = 0;
    int viaSat = 0;
    int force28 = 0;
    int viaLsi = 0;
    int skipChecks = 0;

    AtaCall& On(const RouteCase& route) {
        buffered = route.buffered;
        viaCmdIde = route.viaCmdIde;
        viaSat = route.viaSat;
        viaLsi = route.viaLsi;
        osType = route.osType;
        return *this;
    }
};

// One open drive and the blocks and lines of the commands sent to it.
struct Session {
    DiskDevice device{""};
    test::ScopedHandle handle{test::OpenReadWrite(kDrivePath)};
    MessageList messages;
    std::uint8_t previousOut[8] = {};
    std::uint8_t currentOut[8] = {};
    SCSI_ADDRESS address = ScsiAddress();

    std::uint8_t Run(const AtaCall& c) {
        return device.ATA(handle.Get(), &messages, previousOut, currentOut, 0, 0, 0, c.command, c.feature,
                          c.count, c.lbaLow, c.lbaMiddle, c.lbaHigh, c.deviceRegister, c.inLength,
                          c.outLength, c.randomFill, 0, c.timeout, c.buffered, c.viaCmdIde, c.viaPortIo,
                          &address, 0, c.osType, c.randomSectorFill, c.force48, c.viaSat, c.force28, c.viaLsi,
                          c.skipChecks, 2);
    }
};

inline std::vector<std::string> Texts(const MessageList& messages) {
    std::vector<std::string> texts;
    for (const auto& line : messages) {
        texts.push_back(line.Text);
    }
    return texts;
}

inline bool HasLine(const MessageList& messages, const std::string& text, std::int32_t colour) {
    for (const auto& line : messages) {
        if (line.Text == text && line.Colour == colour) {
            return true;
        }
    }
    return false;
}

inline bool HasLineStartingWith(const MessageList& messages, const std::string& start) {
    for (const auto& line : messages) {
        if (line.Text.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace atabench
