// The drive discovery: walks the Windows device tree, probes every fixed disk through the disk device
// and describes it in one _HARD_DRIVE record, in location order, and writes the device log
// Log/DevEventLog.log beside the program. One object per program, used on its main thread only.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "disk/AnsiString.h"
#include "disk/DeviceNode.h"
#include "disk/DriveNameLetter.h"
#include "disk/HardDrive.h"
#include "disk/device/DiskDevice.h"
#include "disk/discovery/Os.h"
#include "disk/discovery/UsbDevice.h"
#include "platform/win32.h"

// The I/O port and memory ranges of a controller's resources. Control range i belongs to command
// range i; ends are inclusive.
struct _PORT_RANGE {
    std::uint64_t Base = 0;
    std::uint64_t End = 0;
};

struct _PORT_RANGE_TABLE {
    std::uint32_t Count = 0; // command ranges found; at most 8 are stored
    _PORT_RANGE Command[8];
    _PORT_RANGE Control[8];
    _PORT_RANGE Memory;
};

// Adds one resource descriptor {base, end, flags} to the table: an 8-port I/O range is a command block,
// a range of 1 to 4 ports the control block of the command block read last, a 32-bit memory range (flag
// 0x2) of whole kilobytes the memory range. Returns true when it was a command block.
bool AddPortRange(_PORT_RANGE_TABLE& table, std::uint64_t base, std::uint64_t end, std::uint32_t flags);

// What the drive discovery reads of a storage device descriptor.
struct _STORAGE_DESCRIPTION {
    int BusType = 0;
    std::uint8_t RemovableMedia = 0;
    std::string ProductRevision; // trimmed
    std::string SerialNumber;    // trimmed
};

// Decodes the STORAGE_DEVICE_DESCRIPTOR that a driver returned. A text whose offset lies outside the
// returned bytes is empty; a text without its terminator inside them is cut at their end.
_STORAGE_DESCRIPTION DecodeStorageDescriptor(std::span<const std::uint8_t> descriptor);

// The storage bus name of a descriptor's bus type value; "Unknown" for values without a name.
std::string StorageBusName(int busType);

// A text for the device log: its control characters (a drive's texts may carry any byte) become "?".
std::string LogText(const std::string& text);

// The number of a property row's text ("0x%08x"), converted as the framework's StrToInt does (decimal, or
// hexadecimal after "0x"); throws the framework's EConvertError for any other text.
int RowValueNumber(const std::string& text);

class DiskEnumerator {
public:
    DiskEnumerator();
    ~DiskEnumerator();
    DiskEnumerator(const DiskEnumerator&) = delete;
    DiskEnumerator& operator=(const DiskEnumerator&) = delete;

    // Rescans the machine; out receives a copy of the disks found, ordered by location. false when a
    // step of the scan ended in an exception (out is then empty). Never throws.
    bool Enumerate(std::vector<_HARD_DRIVE>& out);
    // Both programs call this right before every scan.
    void ClearFirmwareFilter();

    // Puts a record into its state before a probe fills it (some texts and identity values stay).
    static void ResetDrive(_HARD_DRIVE& drive);
    // Pads text on the right with fill up to width characters; longer texts stay as they are.
    static void PadRight(std::string& text, unsigned width, char fill);
    // Device-interface paths of a device instance ID: "\\?\" + the ID with "\" and "/" as "#" + the
    // interface's "#{guid}".
    static void GetUsbDevicePath(std::string& out, std::string instanceId);
    static void GetDiskDevicePath(std::string& out, std::string instanceId);
    static void GetStoragePortPath(std::string& out, std::string instanceId);
    static void GetHdcPath(std::string& out, std::string instanceId);

    // What the last scan read, for diagnostics and tests.
    const _DEVICE_NODE& Tree() const { return RootNode; }
    const std::vector<_USBDEVICE>& UsbDevices() const { return UsbList; }
    const std::vector<std::string>& UsbChains() const { return UsbPortChains; }
    const std::vector<_DRIVE_NAME_LETTER>& LetterMap() const { return DriveLetterMap; }
    const std::string& SystemRoot() const { return WindowsRoot; }
    int WindowsCode() const { return OsType; }
    const std::string& WindowsFullText() const { return OsFullText; }
    const std::string& WindowsBriefText() const { return OsBriefText; }
    const std::string& WindowsArchText() const { return OsArchText; }
    bool LogOpen() const { return EventLog.is_open(); }

private:
    // Scan
    void GetUsbDevices();
    void FlattenUsbTree(std::vector<_HC>& controllers);
    void AddUsbDevices(const std::vector<_USBDEVICE>& devices, const std::string& prefix);
    CONFIGRET ScanDeviceTree();
    CONFIGRET EnumerateDeviceTree();
    void EnumerateChildren(DEVINST parentDevInst, DEVINST firstDevInst, _DEVICE_NODE* parentNode,
                           std::vector<std::unique_ptr<_DEVICE_NODE>>& children);
    bool ReenumerateDevices();
    static CRITICAL_SECTION* Lock();

    // Device tree and properties
    void ClearNode(_DEVICE_NODE& node);
    std::string GetDeviceName(DEVINST devInst);
    void GetDeviceProperties(DEVINST devInst, std::vector<_DEVICE_PROPERTIES>& rows);
    void GetUnclassedDeviceProperties(DEVINST devInst, std::vector<_DEVICE_PROPERTIES>& rows);
    void GetIdentityRows(DEVINST devInst, std::vector<_DEVICE_PROPERTIES>& rows);
    void GetRegistryProperty(DEVINST devInst, ULONG property, std::string& text, bool& valid);
    int ClassImageIndexOf(const char* classGuidText);
    bool QueryStorageDescriptor(HANDLE device, std::uint8_t (&descriptor)[256], DWORD& returned);
    bool GetPortResources(DEVINST devInst, ULONG kind, _PORT_RANGE_TABLE& table);
    void GetChannelInfo(_HARD_DRIVE& drive, const _DEVICE_NODE& controller);

    // Paths, addresses and letters
    bool GetScsiAddress(const std::string& path, SCSI_ADDRESS& raw, std::uint16_t& port,
                        std::uint16_t& target, std::uint16_t& lun, std::uint16_t& pathId);
    int GetPhysicalDrivePath(std::string& out, std::string devicePath);
    bool GetDriveLetters();
    bool AddDriveLetter(const std::string& root, UINT driveType);
    void RemoveVolumeName(const std::string& root);

    // Probe: one disk node becomes one record. Its phases run in this order; a phase that returns false
    // abandons the disk.
    bool ProbeDisk(_DEVICE_NODE& controller, int index);
    // Locate: a disk whose path is listed already is marked present and logged with a time stamp.
    bool MarkListedDrive(const _DEVICE_NODE* disk);
    // Describe: what the controller node and the disk node say, and the controller's interface path.
    void DescribeController(_HARD_DRIVE& drive, const _DEVICE_NODE& controller);
    void FindControllerPath(_HARD_DRIVE& drive, const std::string& instanceId);
    void DescribeDisk(_HARD_DRIVE& drive, const _DEVICE_NODE& disk);
    // Locate: the physical drive and its volumes; false for a disk without one, or with a removable volume.
    bool FindVolumes(_HARD_DRIVE& drive);
    // Bus and location: the bus text from the storage descriptor and the controller's rules (false for
    // removable media and an unnamed bus), then the bus type, SCSI address or USB port chain and the first
    // title (false for a USB disk the scan skips).
    bool ReadBus(_HARD_DRIVE& drive, const _DEVICE_NODE& controller, std::string& bus);
    bool PlaceOnBus(_HARD_DRIVE& drive, const _DEVICE_NODE& controller, const std::string& bus);
    void PlaceByScsiAddress(_HARD_DRIVE& drive);
    void PlaceOnUsbPort(_HARD_DRIVE& drive, const std::vector<_DEVICE_PROPERTIES>& c);
    // Identify: the IDE channel's ports, the capacity, then the drive's own identity.
    void ReadChannelAndCapacity(_HARD_DRIVE& drive, const _DEVICE_NODE& controller);
    void IdentifyDrive(_HARD_DRIVE& drive, MessageList& messages);
    // Vendor texts: the vendor firmware text, the customer code it carries, and the EEPROM of a drive
    // with a code; the identity and EEPROM lines of the device log.
    void ReadVendorFirmware(_HARD_DRIVE& drive, MessageList& messages);
    void ReadCustomerCode(_HARD_DRIVE& drive);
    void ReadEeprom(_HARD_DRIVE& drive, MessageList& messages);
    void DecodeFirmwareCode(std::string text, int* kind);
    void WriteIdentityLines(const _HARD_DRIVE& drive);
    void WriteEepromLines(const _HARD_DRIVE& drive);
    // Record: the title and drive-list texts, and the place in the list, ordered by location text.
    void WriteListTexts(_HARD_DRIVE& drive, const std::string& bus);
    void InsertDrive(_HARD_DRIVE drive);
    void WriteLogLine(const std::string& line);

    std::unique_ptr<UsbDevice> Usb;
    std::vector<_USBDEVICE> UsbList;
    std::vector<std::string> UsbPortChains; // parallel to UsbList
    HMACHINE MachineHandle = nullptr;
    _DEVICE_NODE RootNode;
    std::string WindowsRoot;
    _DRIVE_NAME_LETTER DriveLetterWork;
    std::vector<_DRIVE_NAME_LETTER> DriveLetterMap;
    std::vector<std::string> VolumeNames; // nothing fills it
    std::vector<_HARD_DRIVE> DriveList;
    char MachineName[260] = {};
    int LastError = 0;
    bool SortOnInsert = true;
    SP_CLASSIMAGELIST_DATA ClassImageList{};
    bool SkipUsb = false;
    // Has no effect on the probe: both programs clear it before every scan.
    bool DropUnknownFirmware = true;
    bool FixedDisksOnly = true;
    std::unique_ptr<DiskDevice> Device;
    OS OsInfo;
    std::string OsFullText;
    std::string OsBriefText;
    std::string OsArchText;
    int OsType = 0;
    std::string FirmwareText;
    int DecodedCode = 255;
    int DecodedKind = 0;
    std::ofstream EventLog;

    bool LockInitialised = false;
};
