// One fixed disk as the drive discovery found it: where it sits in the device tree, the paths that
// open it, its bus and transport, its volumes, its IDE channel, its identity, its customer code and
// the texts of the drive list. A plain record: copies are deep (texts, lists, the USB node with its
// children, the identity record).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/DeviceNode.h"
#include "disk/Identify.h"
#include "disk/UsbNode.h"
#include "platform/win32.h"

struct _HARD_DRIVE {
    // Head
    std::uint8_t AhciPort = 0;
    std::int32_t OsType = 0;
    std::string OsFullText;
    std::string OsBriefText;
    std::string OsArchText;
    std::int32_t CustomerCode = 255; // 13 and 50 mark the maker's drives; 255 none
    std::uint8_t SolidState = 1;

    // Controller node: the device-tree node whose child the disk is.
    std::uint32_t ControllerDevInst = 0;
    std::string ControllerNodeName;
    std::string ControllerInstanceId;
    std::string ControllerInterfacePath;
    std::string ControllerService;
    std::string ControllerClass;
    std::string ControllerEnumeratorName;
    std::vector<_DEVICE_PROPERTIES> ControllerProperties;
    SCSI_ADDRESS ControllerScsiAddressRaw{};
    std::uint8_t ControllerUiNumberValid = 0;
    std::int32_t ControllerUiNumber = 0;
    std::uint8_t ControllerAddressValid = 0;
    std::int32_t ControllerAddress = 0;
    // The USB port node of a USB mass-storage disk. Its handle and buffer references are the scan's:
    // they are not owned by the record and are valid only until the next scan.
    _USBDEVICE UsbNode;
    std::string ControllerLocation;
    std::string ControllerDescription;
    std::uint16_t ControllerScsiPort = 0;
    std::uint16_t ControllerScsiPath = 0;
    std::uint16_t ControllerScsiTarget = 0;
    std::uint16_t ControllerScsiLun = 0;

    // Disk node
    std::uint32_t DiskDevInst = 0;
    std::string DiskNodeName;
    std::string DiskInstanceId;
    std::string DevicePath; // every disk device operation opens this path
    std::string DiskEnumeratorName;
    std::vector<_DEVICE_PROPERTIES> DiskProperties;

    // Paths, bus and identity
    std::string PhysicalDrivePath;
    std::string BusType; // transport flags derive from it: "SCSI", "USB"/"SAS", "RAID"
    std::string DiskFriendlyName;
    std::string ModelName;
    std::string SerialNumber;
    std::string VendorId;
    std::string ProductId;
    std::string FirmwareRevision;
    std::string AdditionalProductId;
    std::string VendorFirmware; // the text the customer code is decoded from
    std::string DescriptorRevision;
    std::string DescriptorSerial;
    std::string EepromWorldWideName;
    std::string ChannelService;
    std::string ChannelDescription;
    std::string BusText;  // BusType padded with blanks to four characters
    std::string ModeText; // "AHCI", the command port base in hexadecimal, or "----"
    std::string PortText; // "P" and the disk's UI number, "A0", "B0" or "--"
    std::uint16_t DiskScsiPort = 0;
    std::uint16_t DiskScsiPath = 0;
    std::uint16_t DiskScsiTarget = 0;
    std::uint16_t DiskScsiLun = 0;
    std::uint8_t RemovableMedia = 0;
    std::uint8_t DiskAddressValid = 0;
    std::int32_t DiskAddress = 0;
    std::vector<std::string> DriveLetters; // volume roots such as "C:\"
    SCSI_ADDRESS ScsiAddressRaw{};
    SCSI_ADDRESS ScsiAddressCopy{};
    std::string DiskLocation;
    std::string DiskDescription;
    std::uint8_t DiskUiNumberValid = 0;
    std::int32_t DiskUiNumber = 0;

    // IDE channel and ports
    std::uint8_t ChannelIndex = 0;
    std::uint8_t ChannelUiNumberValid = 0;
    std::uint8_t ChannelUiNumber = 0;
    std::uint8_t PortsValid = 0;
    std::uint64_t CommandPortBase = 0;
    std::uint64_t ControlPortBase = 0;
    std::uint8_t ControlPortLength = 0;
    std::uint8_t MemoryRangeValid = 0;
    std::uint64_t MemoryRangeBase = 0;
    std::uint64_t MemoryRangeLength = 0;
    std::uint8_t Master = 0;
    std::uint8_t SystemDisk = 0;

    // EEPROM, capacity and display
    std::string EepromSerialNumber;
    std::string EepromPcbaNumber;
    std::uint64_t CapacityBytes = 0;
    std::uint8_t KnownVendor = 0;
    std::int32_t CapacityClass = -1;
    std::string SortKey;  // always equal to Location; the list is ordered by it
    std::string Location; // USB port chain, "port-target-LUN-path", or "9-9-9-9"
    std::string Title;
    std::string ComboText;
    std::uint8_t Present = 0;

    // Returned register blocks and identity
    std::uint8_t TaskFileOut[8] = {};
    std::uint8_t TaskFileOutPrev[8] = {};
    _IDENTIFY IdentifyData;
};
