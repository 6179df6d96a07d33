// The USB topology of the machine, read through the host-controller and hub drivers: host controllers
// "\\.\HCD0" to "\\.\HCD9", each one's root hub, its ports and the hubs behind them, with the driver key
// and description of every connected device. The drive discovery finds a USB disk's place by its
// driver key in this tree.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/UsbNode.h"
#include "platform/win32.h"

// One host controller.
struct _HC {
    std::string Name; // "\\.\HCD" and the number
    HANDLE Handle = INVALID_HANDLE_VALUE;
    std::string DriverKey;
    std::string Description;
    std::vector<_USBDEVICE> Devices; // the root hub, when it could be opened
    int ImageIndex = -1;
};

// The name of a port's connection status, empty for values without a name.
std::string ConnectionStatusName(std::uint32_t status);

// A 16-bit little-endian value.
std::uint16_t ReadLe16(const std::uint8_t* bytes);

// Whether a device has string descriptors: its device descriptor (18 bytes) names a manufacturer,
// product or serial string, or its configuration descriptor (the whole set of descriptors) names one
// in a configuration or interface descriptor. The walk stops at a descriptor shorter than 2 bytes or
// running past the set, and fails on a configuration or interface descriptor of the wrong length.
bool HasStringDescriptorIndexes(std::span<const std::uint8_t> deviceDescriptor,
                                std::span<const std::uint8_t> configuration);

// The non-zero string indexes of the configuration and interface descriptors of a configuration set,
// in order, walked as above (a wrong length ends the walk).
std::vector<std::uint8_t> ConfigurationStringIndexes(std::span<const std::uint8_t> configuration);

// The most bytes a name answer of the USB drivers (header, UTF-16 name and its NUL) may claim; a
// claim beyond it is refused before anything is allocated for the answer.
inline constexpr std::size_t UsbNameReplyMaxBytes = 4096;

// The whole size the head of a name answer claims (the ActualLength just before the name at nameOffset),
// read only from the bytes the driver returned; 0 when they do not reach it, or it claims no character
// or more than UsbNameReplyMaxBytes.
std::size_t UsbNameReplySize(std::span<const std::uint8_t> head, std::size_t nameOffset);

// The UTF-16 name of a name answer: the whole characters the driver returned from nameOffset on, up to
// the first NUL.
std::vector<WCHAR> UsbNameCharacters(std::span<const std::uint8_t> reply, std::size_t nameOffset);

// The image index of a device class in list, the class given as its GUID text in braces; -1 when the
// text is no such GUID or the list has no image for the class. The drive discovery uses it too.
int ClassImageIndexOfGuidText(SP_CLASSIMAGELIST_DATA& list, const char* classGuidText);

class UsbDevice {
public:
    UsbDevice();
    ~UsbDevice();
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    // Rescans the machine's host controllers and returns them.
    std::vector<_HC>& GetHostControllers();

    int ConnectedCount = 0;
    std::uint8_t ReadDescriptors = 1;
    int HubCount = 0;
    std::string DescriptionText; // the description of the last lookup
    _HC WorkController;
    std::vector<_HC> HostControllers;
    SP_CLASSIMAGELIST_DATA ClassImageList{};

private:
    void ScanHostControllers();
    void ReleaseHostControllers();
    void ReleaseDeviceNode(_USBDEVICE& node);
    void ResetDeviceNode(_USBDEVICE& node);
    void ResetController(_HC& controller);
    void OpenRootHub(std::vector<_USBDEVICE>& devices, const std::string& hubName, const std::string& label);
    void OpenExternalHub(_USBDEVICE& node, int port, const std::string& hubName);
    bool OpenHub(_USBDEVICE& node, const std::string& hubName);
    void ScanHubPorts(_USBDEVICE& hub, HANDLE hubHandle, int portCount);

    std::string QueryControllerDriverKey(HANDLE controller);
    std::string QueryRootHubName(HANDLE controller);
    std::string QueryHubName(HANDLE hub, int port);
    std::string QueryConnectionDriverKey(HANDLE hub, int port);
    std::string QueryConnectionName(HANDLE hub, int port, DWORD code);
    const std::string* LookupDeviceDescription(const std::string& driverKey, int& imageIndex);
    int ClassImageIndexOf(DEVINST devInst);

    std::uint8_t* ReadConfigurationDescriptor(HANDLE hub, int port, int index);
    _STRING_DESCRIPTOR_NODE* ReadStringDescriptors(HANDLE hub, int port, const std::uint8_t* deviceDescriptor,
                                                   const std::uint8_t* configRequest);
    void ReadStringDescriptorsForIndex(HANDLE hub, int port, std::uint8_t index,
                                       const _STRING_DESCRIPTOR_NODE& languages,
                                       _STRING_DESCRIPTOR_NODE*& tail);
    _STRING_DESCRIPTOR_NODE* ReadStringDescriptor(HANDLE hub, int port, std::uint8_t index,
                                                  std::uint16_t language);
    // The name of a driver's name answer in the system code page; empty on failure.
    std::string NameText(const std::vector<std::uint8_t>& reply, std::size_t nameOffset);
};
