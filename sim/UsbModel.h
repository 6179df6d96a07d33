// The USB side of the simulated machine: host controllers, their root hubs, external hubs and the
// devices on their ports, with the descriptors each device sends. Built with the device tree from the
// same disks, so that a port's driver key is its device's "Driver" property.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace sim {

struct UsbNodeModel {
    bool hub = false;
    int portCount = 0;       // hubs
    std::string instanceId;  // its devnode
    std::string driverKey;   // its devnode's "Driver" property
    std::string hubName;     // hubs: the name "\\.\" opens, e.g. "USB#ROOT_HUB20#4&...#{f18a0e88-...}"
    std::string description; // its devnode's description
    USB_DEVICE_DESCRIPTOR device{};
    std::vector<std::uint8_t> configuration;        // the whole configuration descriptor set
    std::map<std::uint8_t, std::u16string> strings; // by index, in the one language 0x0409
    bool configured = true;
    USHORT address = 0;
    std::map<int, std::shared_ptr<UsbNodeModel>> ports; // hubs: port number -> device
};

struct UsbHostModel {
    std::string instanceId;
    std::string driverKey;
    std::shared_ptr<UsbNodeModel> rootHub;
};

constexpr WORD kUsbLanguage = 0x0409;

// Descriptor sets of the devices the machine has.
std::vector<std::uint8_t> MassStorageConfiguration();
std::vector<std::uint8_t> HubConfiguration();

// A string descriptor: length, type 3, the UTF-16 text (at most 126 characters).
std::vector<std::uint8_t> StringDescriptor(const std::u16string& text);
// The language list (string descriptor 0).
std::vector<std::uint8_t> LanguageDescriptor();

std::u16string Utf16(const std::string& text); // Latin-1 text as UTF-16

} // namespace sim
