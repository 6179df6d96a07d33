// Test helpers for the maker's protocol and the drive queries: the common command parameters with
// named defaults, the calls of DiskDevice with them, and the drive of the running test's machine.
#pragma once

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "AtaTestBench.h"
#include "disk/device/DiskDevice.h"
#include "platform/Clock.h"
#include "sim/Drive.h"
#include "sim/VendorFirmware.h"
#include "support/TempFolder.h"
#include "support/TestMachine.h"

namespace vendorbench {

// kSsdPath is disk 0 of the default machine, the path the discovery tests list for it;
// kMissingPath is a drive number the channel tests expect to fail to open with ResultOpenFailed.
inline constexpr const char* kSsdPath = "\\\\.\\PhysicalDrive0";
inline constexpr const char* kMissingPath = "\\\\.\\PhysicalDrive9";

// The default machine's disk 0 (the maker's SSD), or the only disk of an installed machine.
inline sim::Drive& Ssd() {
    // Looked up on every call rather than kept, so after InstallMachine or InstallVendorDrive it
    // reaches the newly installed machine's disk 0.
    return test::Machine().DiskDrive(0);
}

inline sim::VendorSetup VendorValues() {
    // Vendor() is dereferenced without a check, so disk 0 must carry vendor firmware.
    return Ssd().Vendor()->Setup();
}

inline void SetVendorValues(const sim::VendorSetup& setup) {
    // Changes the live drive's setup, so the very next command already sees it; the channel tests
    // make a phase fail this way without installing a new machine.
    Ssd().Vendor()->Update(setup);
}

// A machine with one drive of the maker's behind the route's attachment.
inline void InstallVendorDrive(const atabench::RouteCase& route, sim::VendorSetup vendor = {}) {
    sim::DriveSetup setup;
    // The sector count the discovery tests also expect of the default machine's SSD.
    setup.capacitySectors = 500118192;
    setup.vendor = std::move(vendor);
    // Only the route's attachment is used here; the route's flags reach the device through
    // Bench::On.
    atabench::InstallDrive(route.attachment, setup);
}

inline double Seconds() {
    // Now() divided by 1e9, so a tick is a nanosecond; the channel tests compare two readings to
    // tell whether a call waited.
    return static_cast<double>(platform::Now()) / 1e9;
}

// The commands the drive received, as (opcode, feature) pairs.
inline std::vector<std::pair<int, int>> Opcodes(const sim::Drive& drive) {
    std::vector<std::pair<int, int>> sent;
    // Keeps only the current task file's command and features registers, in the order the drive
    // received them.
    for (const sim::CommandRecord& r : drive.CommandLog()) {
        sent.emplace_back(r.currentIn.command, r.currentIn.features);
    }
    return sent;
}

// A numeric locale with a comma as decimal separator: an installed one, else one made for the test run.
inline std::optional<std::string> CommaLocale() {
    // A function-local static, so the probe runs once per process and every later call returns the
    // same answer; a locale built below is made at most once.
    static const std::optional<std::string> name = []() -> std::optional<std::string> {
        for (const char* candidate : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, candidate) != nullptr) {
                // Puts the numeric locale back to C, so the probe itself leaves the formatting and
                // parsing of numbers unchanged.
                std::setlocale(LC_NUMERIC, "C");
                return candidate;
            }
        }
        // Static, so the folder lasts as long as the cached name that depends on it; std::system
        // returns nonzero when localedef fails or cannot be run, and the run then has no comma
        // locale.
        static test::TempFolder folder("quorvane-locale");
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + folder.String() + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            return std::nullopt;
        }
        // Makes later setlocale calls look for locales in the folder localedef wrote to; the 1
        // overwrites any LOCPATH already set.
        setenv("LOCPATH", folder.String().c_str(), 1);
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
            return std::nullopt;
        }
        std::setlocale(LC_NUMERIC, "C");
        return "de_DE.UTF-8";
    }();
    return name;
}

// Sets the numeric locale for one scope; the destructor restores C, not whatever was set before,
// and copying is deleted so the restore happens once. A name setlocale rejects leaves the locale
// as it was.
class ScopedNumericLocale {
public:
    explicit ScopedNumericLocale(const std::string& name) { std::setlocale(LC_NUMERIC, name.c_str()); }
    ~ScopedNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }
    ScopedNumericLocale(const ScopedNumericLocale&) = delete;
    ScopedNumericLocale& operator=(const ScopedNumericLocale&) = delete;
};

// Holds the arguments every DiskDevice query takes, so each wrapper passes the same message list,
// task-file output buffers, address and route flags. The defaults are every route flag zero and OS
// type 11, the OsType the discovery tests expect of the default machine.
struct Bench {
    DiskDevice device{""};
    MessageList messages;
    std::uint8_t previousOut[8] = {};
    std::uint8_t currentOut[8] = {};
    SCSI_ADDRESS address = atabench::ScsiAddress();
    int timeout = 0;
    int buffered = 0;
    int viaCmdIde = 0;
    int viaPortIo = 0;
    int osType = 11;
    int viaSat = 0;
    int viaLsi = 0;

    // Copies the route's buffered, viaCmdIde, viaSat and viaLsi flags and its OS type; viaPortIo
    // and timeout keep their values. Returns the bench so a call can follow in the same
    // expression.
    Bench& On(const atabench::RouteCase& route) {
        buffered = route.buffered;
        viaCmdIde = route.viaCmdIde;
        viaSat = route.viaSat;
        viaLsi = route.viaLsi;
        osType = static_cast<int>(route.osType);
        return *this;
    }

    using Command = std::array<std::uint8_t, 14>;

    // Spreads the 14 command bytes c[0] to c[13] as separate arguments in order; a brace list such
    // as {0x21} sets c[0] and leaves the other thirteen zero.
    std::uint8_t Vu(HANDLE handle, const Command& c, int direction, std::uint32_t length) {
        return device.VU(handle, &messages, previousOut, currentOut, 0, 0, 0, timeout, buffered, viaCmdIde,
                         viaPortIo, &address, osType, viaSat, viaLsi, c[0], c[1], c[2], c[3], c[4], c[5],
                         c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], direction, length);
    }
    // Same call, but DiskDevice opens the path itself; the channel tests show it tries once and
    // keeps the caller's lines when the open fails.
    std::uint8_t Vu(const std::string& path, const Command& c, int direction, std::uint32_t length) {
        return device.VU(path, &messages, previousOut, currentOut, 0, 0, 0, timeout, buffered, viaCmdIde,
                         viaPortIo, &address, osType, viaSat, viaLsi, c[0], c[1], c[2], c[3], c[4], c[5],
                         c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], direction, length);
    }
    std::uint8_t HardwareModel(const std::string& path = kSsdPath) {
        return device.GetHardwareModel(path, nullptr, &messages, previousOut, currentOut, 0, 0, 0, timeout,
                                       buffered, viaCmdIde, viaPortIo, &address, osType, viaSat, viaLsi);
    }
    std::uint8_t HardwareInfo(_SSD_HARDWARE_INFO& info, const std::string& path = kSsdPath) {
        return device.GetHardwareInfo(path, nullptr, &messages, previousOut, currentOut, 0, 0, 0, timeout,
                                      buffered, viaCmdIde, viaPortIo, &address, osType, viaSat, viaLsi, info);
    }
    std::uint8_t Temperature(std::uint32_t* value, const std::string& path = kSsdPath) {
        return device.ReadTemperture(path, &messages, previousOut, currentOut, 0, 0, 0, timeout, buffered,
                                     viaCmdIde, viaPortIo, &address, osType, viaSat, viaLsi, value);
    }
    std::uint8_t SataSpeed(std::uint32_t* value, const std::string& path = kSsdPath) {
        return device.ReadSataSpeed(path, &messages, previousOut, currentOut, 0, 0, 0, timeout, buffered,
                                    viaCmdIde, viaPortIo, &address, osType, viaSat, viaLsi, value);
    }
    std::uint8_t ReservedSpace(std::uint32_t* value, const std::string& path = kSsdPath) {
        return device.GetAvailableReservedSpace(path, &messages, previousOut, currentOut, 0, 0, 0, timeout,
                                                buffered, viaCmdIde, viaPortIo, &address, osType, viaSat,
                                                viaLsi, value);
    }
    std::uint8_t Firmware(std::string& name, const std::string& path = kSsdPath) {
        return device.GetVUFirmware(path, &messages, previousOut, currentOut, 0, 0, 0, timeout, buffered,
                                    viaCmdIde, viaPortIo, &address, osType, viaSat, viaLsi, name);
    }
    std::uint8_t Eeprom(const std::string& path = kSsdPath, std::uint16_t feature = 1,
                        std::uint16_t count = 0) {
        return device.ReadEEPROM(path, nullptr, &messages, previousOut, currentOut, 0, 0, 0, timeout,
                                 buffered, viaCmdIde, viaPortIo, &address, osType, viaSat, viaLsi, feature,
                                 count);
    }
    // The defaults match the default SSD's customer code 13 and capacity class 256 in the
    // discovery tests, and the model code 22 that MakersSsd gives.
    std::uint8_t Smart(std::vector<_SMART_ATTRIBUTE_DATA>& attributes, int tableType = 13,
                       int capacityClass = 256, int modelCode = 22, const std::string& path = kSsdPath) {
        return device.GetSmartAttributeData(path, &messages, previousOut, currentOut, 0, 0, 0, timeout,
                                            buffered, viaCmdIde, viaPortIo, &address, osType, viaSat, viaLsi,
                                            &attributes, tableType, capacityClass, modelCode);
    }
    std::uint8_t Erase(const std::string& password = SecureErasePasswordDefault,
                       const std::string& path = kSsdPath) {
        return device.SecureErase(path, &messages, previousOut, currentOut, 0, 0, 0, timeout, buffered,
                                  viaCmdIde, viaPortIo, &address, osType, viaSat, viaLsi, password);
    }

    std::vector<std::string> Lines() const { return atabench::Texts(messages); }
    // A substring match against each line's Text; the colour is not looked at.
    bool AnyLineContains(const std::string& text) const {
        return std::any_of(messages.begin(), messages.end(), [&](const _MESSAGE_REPLY& line) {
            return line.Text.find(text) != std::string::npos;
        });
    }
};

} // namespace vendorbench
