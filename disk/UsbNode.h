// A node of the machine's USB tree as the discovery reads it: a root hub, an external hub or a port, with
// the string descriptors its device sent. A disk's record carries the port node it hangs on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

// One string descriptor a device sent, in a chain. Allocated with GlobalAlloc to hold the whole
// descriptor: its length byte, type 3 and the UTF-16 text.
struct _STRING_DESCRIPTOR_NODE {
    _STRING_DESCRIPTOR_NODE* Next;
    std::uint8_t DescriptorIndex;
    std::uint16_t LanguageId;
    std::uint8_t Descriptor[2];
};

// A root hub, an external hub or a port. The buffers behind the pointers and the hub handle belong to
// the tree under UsbDevice::HostControllers; copies carry the same values, which stay valid only until
// the next scan or the end of the UsbDevice.
struct _USBDEVICE {
    std::uint8_t Connected = 0; // hub: opened and answered; port: a device is connected
    std::uint8_t IsRootHub = 0;
    std::uint8_t IsHub = 0;         // the port's device is a hub
    std::uint8_t NotConfigured = 0; // a connected device without a current configuration
    std::string HubName;
    std::string HubPath; // "\\.\" + HubName
    HANDLE HubHandle = INVALID_HANDLE_VALUE;
    std::string DriverKey;
    std::string Description;
    std::string DisplayText;
    std::uint8_t* NodeInfo = nullptr;         // a hub's USB_NODE_INFORMATION
    std::uint8_t* ConnectionInfo = nullptr;   // a port's USB_NODE_CONNECTION_INFORMATION (366-byte buffer)
    std::uint8_t* ConfigDescriptor = nullptr; // USB_DESCRIPTOR_REQUEST + the whole configuration descriptor
    _STRING_DESCRIPTOR_NODE* StringDescriptors = nullptr;
    std::vector<_USBDEVICE> Children; // a hub's ports in port order
    int ImageIndex = -1;
};
