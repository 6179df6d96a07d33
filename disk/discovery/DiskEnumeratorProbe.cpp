// The per-disk probe: one disk node of the device tree becomes one _HARD_DRIVE record, and the disk's
// lines go into the device log.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "disk/Message.h"
#include "disk/decode/CustomerCode.h"
#include "disk/discovery/CustomerBrands.h"
#include "disk/discovery/DiskEnumerator.h"
#include "disk/discovery/DriveRules.h"
#include "platform/Framework.h"

namespace {

// Each character goes through unsigned char so bytes above 0x7F reach toupper as valid
// non-negative values.
std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string UpperTrim(const std::string& text) {
    return UpperCase(Trim(text));
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Formats the location as port-target-lun-path, for example "2-0-0-0". This is the text that
// becomes the SortKey.
std::string LocationText(const _HARD_DRIVE& drive) {
    return AnsiFormat("%d-%d-%d-%d", drive.DiskScsiPort, drive.DiskScsiTarget, drive.DiskScsiLun,
                      drive.DiskScsiPath);
}

// The framework's integer-to-hex of a 64-bit value: upper-case digits, at least `digits` of them.
std::string IntToHex(std::uint64_t value, int digits) {
    // "%0*llX" pads with zeros to at least digits and never truncates. For example, 0x1F0 with 4
    // digits gives "01F0".
    return AnsiFormat("%0*llX", digits, static_cast<unsigned long long>(value));
}

} // namespace

// Reads BusType, RemovableMedia and the revision and serial string offsets at their
// STORAGE_DEVICE_DESCRIPTOR positions. A span too short for a field gives zeros there instead of
// reading past its end.
_STORAGE_DESCRIPTION DecodeStorageDescriptor(std::span<const std::uint8_t> descriptor) {
    const auto field = [&](std::size_t offset, std::size_t bytes) -> std::uint32_t {
        std::uint32_t value = 0;
        // Little-endian assembly. Bytes beyond the span add nothing, so a field cut off by the end
        // keeps only its in-range low bytes.
        for (std::size_t i = 0; i < bytes && offset + i < descriptor.size(); ++i) {
            value |= static_cast<std::uint32_t>(descriptor[offset + i]) << (8 * i);
        }
        return value;
    };
    const auto text = [&](std::uint32_t offset) -> std::string {
        // Offset 0 means the descriptor carries no such string. An offset at or past the end also
        // gives empty text.
        if (offset == 0 || offset >= descriptor.size()) {
            return {};
        }
        const char* start = reinterpret_cast<const char*>(descriptor.data()) + offset;
        // strnlen keeps the read inside the span even when the string has no NUL.
        return Trim(" " + std::string(start, strnlen(start, descriptor.size() - offset)));
    };
    _STORAGE_DESCRIPTION description;
    description.BusType = static_cast<int>(field(offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType), 4));
    description.RemovableMedia =
        static_cast<std::uint8_t>(field(offsetof(STORAGE_DEVICE_DESCRIPTOR, RemovableMedia), 1));
    description.ProductRevision = text(field(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset), 4));
    description.SerialNumber = text(field(offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset), 4));
    return description;
}

// The bus type indexes the names by position, so 7 gives "USB" and 11 gives "SATA". 127 gives
// "MAX_RESERVED"; any other value outside the table gives "Unknown".
std::string StorageBusName(int busType) {
    static const char* const Names[] = {"Unknown", "SCSI",  "ATAPI", "ATA",  "1394", "SSA", "FIBRE", "USB",
                                        "RAID",    "iSCSI", "SAS",   "SATA", "SD",   "MMC", "MAX"};
    if (busType >= 0 && busType < static_cast<int>(std::size(Names))) {
        return Names[busType];
    }
    return busType == 127 ? "MAX_RESERVED" : "Unknown";
}

std::string LogText(const std::string& text) {
    std::string clean = text;
    for (char& c : clean) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes and DEL become '?', so a device string with an embedded newline cannot
        // split a log line. Bytes from 0x80 up pass unchanged.
        if (byte < 0x20 || byte == 0x7F) {
            c = '?';
        }
    }
    return clean;
}

int RowValueNumber(const std::string& text) {
    // The framework's conversion: decimal, or hexadecimal after "0x" or "$"; anything else is refused.
    const std::string trimmed = Trim(text);
    std::size_t at = 0;
    bool negative = false;
    // The sign is read before the prefix. So "-0x10" gives -16, "$FF" gives 255, and "12a" throws.
    if (at < trimmed.size() && (trimmed[at] == '-' || trimmed[at] == '+')) {
        negative = trimmed[at] == '-';
        ++at;
    }
    int base = 10;
    if (trimmed.compare(at, 2, "0x") == 0 || trimmed.compare(at, 2, "0X") == 0) {
        base = 16;
        at += 2;
    } else if (trimmed.compare(at, 1, "$") == 0) {
        base = 16;
        at += 1;
    }
    std::uint64_t value = 0;
    const std::size_t first = at;
    for (; at < trimmed.size(); ++at) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(trimmed[at])));
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        // Accumulation stops once the value exceeds 32 bits, so a long digit string cannot wrap
        // the 64-bit accumulator. The check after the loop then throws.
        if (digit < 0 || value > 0xFFFFFFFFull) {
            break;
        }
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    // Throws when there are no digits, when a non-digit remains, or when the value exceeds
    // 0xFFFFFFFF.
    if (at == first || at != trimmed.size() || value > 0xFFFFFFFFull) {
        throw platform::FrameworkException("EConvertError", "'" + text + "' is not a valid integer value");
    }
    // Values from 0x80000000 up wrap to negative, so "0xFFFFFFFF" gives -1.
    const auto number = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return negative ? -number : number;
}

namespace {

// A numeric row a node may lack: when it was read, its value and the flag that says so.
bool TakeNumberRow(const _DEVICE_PROPERTIES& row, std::uint8_t& valid, std::int32_t& value) {
    // An invalid row leaves valid and value as the caller had them. A valid row whose text is not
    // a number throws from RowValueNumber.
    if (!row.Valid) {
        return false;
    }
    valid = 1;
    value = RowValueNumber(row.Value);
    return true;
}

} // namespace

// Everything not moved across below returns to its default value, so no field of an earlier disk
// leaks into this record.
void DiskEnumerator::ResetDrive(_HARD_DRIVE& drive) {
    _HARD_DRIVE reset;
    // The probe writes these itself; the reset leaves them.
    reset.OsFullText = std::move(drive.OsFullText);
    reset.OsBriefText = std::move(drive.OsBriefText);
    reset.OsArchText = std::move(drive.OsArchText);
    reset.BusText = std::move(drive.BusText);
    reset.ModeText = std::move(drive.ModeText);
    reset.PortText = std::move(drive.PortText);
    reset.Location = std::move(drive.Location);
    // Identify writes these whenever it passes.
    reset.IdentifyData.AdditionalProductId = std::move(drive.IdentifyData.AdditionalProductId);
    reset.IdentifyData.MaxLba28 = drive.IdentifyData.MaxLba28;
    reset.IdentifyData.MaxLba48 = drive.IdentifyData.MaxLba48;
    reset.IdentifyData.Lba48Supported = drive.IdentifyData.Lba48Supported;
    reset.IdentifyData.LogicalSectorBytes = drive.IdentifyData.LogicalSectorBytes;
    reset.IdentifyData.CapacityGB = drive.IdentifyData.CapacityGB;
    reset.IdentifyData.NonRotating = drive.IdentifyData.NonRotating;
    drive = std::move(reset);
}

// The result lands in the DecodedCode member, which ReadVendorFirmware, ReadCustomerCode and
// ReadEeprom all read. Each call replaces the previous result.
void DiskEnumerator::DecodeFirmwareCode(std::string text, int* kind) {
    DecodedCode = DecodeCustomerCode(text, kind);
}

void DiskEnumerator::WriteLogLine(const std::string& line) {
    // When the log is not open, the line is dropped. std::endl flushes after every line.
    if (EventLog.is_open()) {
        EventLog << line << std::endl;
    }
}

// A log line that fails leaves the rest of the probe alone.
void DiskEnumerator::WriteIdentityLines(const _HARD_DRIVE& drive) {
    try {
        WriteLogLine("IDF_ModelName :" + LogText(drive.ModelName));
        WriteLogLine("IDF_SerialNumber :" + LogText(drive.SerialNumber));
        WriteLogLine("IDF_PID :" + LogText(drive.ProductId));
        WriteLogLine("IDF_VID :" + LogText(drive.VendorId));
        WriteLogLine("IDF_FW :" + LogText(drive.FirmwareRevision));
        WriteLogLine("IDF_FWV :" + LogText(drive.AdditionalProductId));
        WriteLogLine("VU_FW :" + LogText(drive.VendorFirmware));
        WriteLogLine("Device_Path :" + LogText(drive.DevicePath));
        WriteLogLine("Monitor_Title :" + LogText(drive.Title));
    } catch (...) {
    }
}

// Each text passes through LogText first. An exception on any line skips only the lines after it.
void DiskEnumerator::WriteEepromLines(const _HARD_DRIVE& drive) {
    try {
        WriteLogLine("EEPROM_DriveSerialNumber :" + LogText(drive.EepromSerialNumber));
        WriteLogLine("EEPROM_PcbaNumber :" + LogText(drive.EepromPcbaNumber));
        WriteLogLine("EEPROM_WorldWideNamer :" + LogText(drive.EepromWorldWideName));
    } catch (...) {
    }
}

namespace {

// The disk node at index among the controller's children; null when there is none.
const _DEVICE_NODE* DiskNodeAt(const _DEVICE_NODE& controller, int index) {
    // Rejects negative indices and any index at or past the end of the children.
    if (index < 0 || controller.Children.size() < static_cast<std::size_t>(index) + 1) {
        return nullptr;
    }
    return controller.Children[static_cast<std::size_t>(index)].get();
}

// The bus name of a descriptor, refined by its controller: Intel's RAID, and SATA disks behind a SiI 3124
// (SCSI) or a SCSI enumerator (SAS). A row that cannot be read keeps the name found so far.
std::string RefinedBusName(std::string bus, const std::vector<_DEVICE_PROPERTIES>& c,
                           const _HARD_DRIVE& drive) {
    try {
        // at() throws on a missing row. The catch keeps the bus name as it stood before the throw.
        if (bus == "RAID" && c.at(RowManufacturer).Value == "Intel") {
            bus = "RAID-Intel";
        } else if (bus == "SATA") {
            if (c.at(RowService).Value == "SI3124") {
                bus = "SCSI";
            } else if (drive.DiskEnumeratorName == "SCSI") {
                bus = "SAS";
            }
        }
    } catch (...) {
    }
    return bus;
}

// The controller's own rules, which outrank the descriptor's bus name, and the descriptor's texts. A row
// that cannot be read leaves the texts empty.
void ApplyControllerBusRules(_HARD_DRIVE& drive, const std::vector<_DEVICE_PROPERTIES>& c,
                             const _STORAGE_DESCRIPTION& description, std::string& bus) {
    try {
        // The class comparison ignores case and surrounding blanks. A SCSI-enumerated disk keeps
        // SAS or either RAID name; otherwise the SI3124 service decides between SCSI and SAS.
        if (UpperTrim(drive.ControllerClass) == "SCSIADAPTER" && drive.DiskEnumeratorName == "SCSI") {
            if (bus != "SAS" && bus != "RAID" && bus != "RAID-Intel") {
                bus = c.at(RowService).Value == "SI3124" ? "SCSI" : "SAS";
            }
        } else if (UpperTrim(drive.ControllerClass) == "HDC" && drive.DiskEnumeratorName == "SCSI") {
            // A disk instance id containing "VEN_ATA", in any case, gives ATA; any other gives
            // SAS.
            bus = Contains(UpperCase(drive.DiskInstanceId), "VEN_ATA") ? "ATA" : "SAS";
        }
        // These are reached only if no row lookup above threw, so a throw leaves both texts empty.
        drive.DescriptorRevision = description.ProductRevision;
        drive.DescriptorSerial = description.SerialNumber;
    } catch (...) {
    }
}

// The drive list's mode and port texts: the IDE channel's command ports and the device's place on it, an
// AHCI port, or neither.
void ChoosePortTexts(_HARD_DRIVE& drive, const std::string& bus, std::string& mode, std::string& port) {
    // PortsValid comes from GetChannelInfo in ReadChannelAndCapacity, which runs earlier. The mode
    // shows the command port base as 4 hex digits (0x1F0 gives "01F0"), and Master 1 gives "A0",
    // otherwise "B0".
    if (drive.PortsValid == 1) {
        drive.AhciPort = bus == "SAS" || bus == "SATA" ? 1 : 0;
        mode = IntToHex(drive.CommandPortBase, 4);
        port = drive.Master == 1 ? "A0" : "B0";
    } else if (Contains(UpperTrim(drive.ChannelService), "AHCI") ||
               Contains(UpperTrim(drive.ChannelDescription), "AHCI") || bus == "ATA" || bus == "SATA") {
        drive.AhciPort = 1;
        mode = "AHCI";
        std::string number;
        port = "P" + IntToAnsiString(drive.DiskUiNumber, number);
    } else {
        drive.AhciPort = 0;
        mode = "----";
        port = "--";
    }
}

// Whether the device path names a brand of the customer-brand table.
bool NamesKnownBrand(const std::string& devicePath) {
    const std::string upperPath = UpperTrim(devicePath);
    for (const auto& row : CustomerBrandTable) {
        // At most sizeof(row) bytes of each table row are read, so a row with no NUL is still read
        // within bounds.
        const std::string brand = UpperTrim(std::string(row, strnlen(row, sizeof(row))));
        // An empty row would name every drive.
        if (!brand.empty() && Contains(upperPath, brand.c_str())) {
            return true;
        }
    }
    return false;
}

// Every probe command passes the record's port values as the disk device's int arguments.
int PortArgument(std::uint64_t portBase) {
    // The 64-bit port base is narrowed to int for the device calls.
    return static_cast<int>(portBase);
}

// The probe's commands read the record's bus type: from the bus step on it holds the probe's own bus
// text, except on a mass-storage controller, where it is "USB" and gives ViaSat whatever the descriptor
// said.
TRANSPORT_FLAGS ProbeTransportFlags(const _HARD_DRIVE& drive) {
    return TransportFlagsOf(drive, BusTextMatch::TrimmedScsiOrIscsi);
}

} // namespace

// The steps run in a fixed order. Placement and identity feed the list texts, and the customer
// code decoded from the vendor firmware decides the EEPROM read. Every early exit still returns
// true, so the caller goes on to the next disk; only the record is dropped.
bool DiskEnumerator::ProbeDisk(_DEVICE_NODE& controller, int index) {
    const _DEVICE_NODE* disk = DiskNodeAt(controller, index);
    // A disk already in DriveList is marked present and gets no new record.
    if (MarkListedDrive(disk)) {
        return true;
    }
    _HARD_DRIVE drive;
    DescribeController(drive, controller);
    if (disk != nullptr) {
        // Without a disk node, the record holds only controller fields, and DevicePath stays
        // empty.
        DescribeDisk(drive, *disk);
    }
    // A disk with no mapped volume, or one rejected by FixedDisksOnly, is not recorded.
    if (!FindVolumes(drive)) {
        return true;
    }
    std::string bus;
    if (!ReadBus(drive, controller, bus) || !PlaceOnBus(drive, controller, bus)) {
        return true;
    }
    ReadChannelAndCapacity(drive, controller);
    // KnownVendor feeds ReadVendorFirmware's choice of whether to send the vendor command.
    drive.KnownVendor = NamesKnownBrand(drive.DevicePath) ? 1 : 0;
    MessageList messages; // the commands' lines; nobody reads them
    IdentifyDrive(drive, messages);
    ReadVendorFirmware(drive, messages);
    WriteListTexts(drive, bus);
    // This must follow ReadVendorFirmware because it decodes VendorFirmware. It also leaves in
    // DecodedCode the code that ReadEeprom tests.
    ReadCustomerCode(drive);
    WriteIdentityLines(drive);
    ReadEeprom(drive, messages);
    WriteEepromLines(drive);
    InsertDrive(std::move(drive));
    return true;
}

bool DiskEnumerator::MarkListedDrive(const _DEVICE_NODE* disk) {
    // The timestamp is used only in the log line for a drive already listed.
    const std::string stamp = platform::FormatNow("yyyy-mm-dd hh:nn:ss");
    std::string path;
    try {
        if (disk != nullptr) {
            // If the lookup throws, path becomes a marker text, and the comparison below runs on
            // that marker. A null disk leaves path empty.
            GetDiskDevicePath(path, disk->Properties.at(0).Value);
        }
    } catch (...) {
        path = "Get Device Path Exception";
    }
    // The first listed drive whose trimmed path matches is marked present and logged; the search
    // stops there.
    for (_HARD_DRIVE& listed : DriveList) {
        if (Trim(path) == Trim(listed.DevicePath)) {
            listed.Present = 1;
            WriteLogLine(stamp + " : " + LogText(path));
            return true;
        }
    }
    return false;
}

void DiskEnumerator::DescribeController(_HARD_DRIVE& drive, const _DEVICE_NODE& controller) {
    const auto& c = controller.Properties;
    // The reset comes first so the OS texts written next replace the ones ResetDrive kept.
    ResetDrive(drive);
    drive.OsType = OsType;
    drive.OsFullText = OsFullText;
    drive.OsBriefText = OsBriefText;
    drive.OsArchText = OsArchText;
    drive.Present = 1;
    drive.ControllerDevInst = controller.DevInst;
    drive.ControllerNodeName = controller.Name;
    drive.ControllerInstanceId = c.at(RowDeviceInstance).Value;
    drive.ControllerService = c.at(RowService).Value;
    drive.ControllerClass = c.at(RowClass).Value;
    drive.ControllerEnumeratorName = c.at(RowEnumeratorName).Value;
    drive.ControllerLocation = c.at(RowLocation).Value;
    drive.ControllerDescription = c.at(RowDescription).Value;
    drive.ControllerProperties = c;
    if (TakeNumberRow(c.at(RowDeviceAddress), drive.ControllerAddressValid, drive.ControllerAddress)) {
        // The channel index is the low byte of the address: 0x0102 gives 2. A missing address row
        // gives 0.
        drive.ChannelIndex = static_cast<std::uint8_t>(drive.ControllerAddress & 0xFF);
    } else {
        drive.ChannelIndex = 0;
    }
    TakeNumberRow(c.at(RowUiNumber), drive.ControllerUiNumberValid, drive.ControllerUiNumber);
    FindControllerPath(drive, c.at(RowDeviceInstance).Value);
}

void DiskEnumerator::FindControllerPath(_HARD_DRIVE& drive, const std::string& instanceId) {
    // A MegaRAID controller answers on its storage port interface, every other one as a disk controller.
    if (UpperTrim(drive.ControllerClass) == "SCSIADAPTER" &&
        Contains(UpperCase(drive.ControllerService), "MEGASAS") &&
        Contains(drive.ControllerInstanceId, "VEN_1000") &&
        (Contains(drive.ControllerInstanceId, "DEV_0079") ||
         Contains(drive.ControllerInstanceId, "DEV_005B"))) {
        GetStoragePortPath(drive.ControllerInterfacePath, instanceId);
    } else {
        GetHdcPath(drive.ControllerInterfacePath, instanceId);
    }
    // The result is not checked. A failed query leaves the placeholder 9 in every controller
    // address field.
    GetScsiAddress(drive.ControllerInterfacePath, drive.ControllerScsiAddressRaw, drive.ControllerScsiPort,
                   drive.ControllerScsiTarget, drive.ControllerScsiLun, drive.ControllerScsiPath);
}

void DiskEnumerator::DescribeDisk(_HARD_DRIVE& drive, const _DEVICE_NODE& disk) {
    const auto& d = disk.Properties;
    drive.DiskDevInst = disk.DevInst;
    drive.DiskNodeName = disk.Name;
    drive.DiskInstanceId = d.at(RowDeviceInstance).Value;
    GetDiskDevicePath(drive.DevicePath, d.at(RowDeviceInstance).Value);
    drive.DiskEnumeratorName = d.at(RowEnumeratorName).Value;
    drive.DiskFriendlyName = d.at(RowFriendlyName).Value;
    drive.DiskProperties = d;
    TakeNumberRow(d.at(RowDeviceAddress), drive.DiskAddressValid, drive.DiskAddress);
    TakeNumberRow(d.at(RowUiNumber), drive.DiskUiNumberValid, drive.DiskUiNumber);
    // Every disk starts as master here.
    drive.Master = 1;
    drive.DiskLocation = d.at(RowLocation).Value;
    drive.DiskDescription = d.at(RowDescription).Value;
}

bool DiskEnumerator::FindVolumes(_HARD_DRIVE& drive) {
    // The root map is re-read for every probed disk.
    if (!GetDriveLetters() || DriveLetterMap.empty()) {
        return false;
    }
    GetPhysicalDrivePath(drive.PhysicalDrivePath, drive.DevicePath);
    if (drive.PhysicalDrivePath.empty()) {
        return false;
    }
    drive.DriveLetters.clear();
    bool systemDisk = false;
    for (const _DRIVE_NAME_LETTER& entry : DriveLetterMap) {
        // Only roots on the same physical drive as this disk count.
        if (entry.PhysicalPath != drive.PhysicalDrivePath) {
            continue;
        }
        if (WindowsRoot == entry.Root) {
            systemDisk = true;
        }
        // Under FixedDisksOnly, one removable root rejects the whole disk, even after other roots
        // were collected.
        if (FixedDisksOnly && entry.DriveType == static_cast<int>(DRIVE_REMOVABLE)) {
            return false;
        }
        drive.DriveLetters.push_back(entry.Root);
    }
    // The disk is the system disk when one of its roots equals WindowsRoot.
    drive.SystemDisk = systemDisk ? 1 : 0;
    return true;
}

bool DiskEnumerator::ReadBus(_HARD_DRIVE& drive, const _DEVICE_NODE& controller, std::string& bus) {
    const auto& c = controller.Properties;
    _STORAGE_DESCRIPTION description;
    const HANDLE physical =
        CreateFileA(drive.PhysicalDrivePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (physical != INVALID_HANDLE_VALUE) {
        std::uint8_t descriptor[256] = {};
        DWORD returned = 0;
        // When the descriptor fails, the bus type becomes "Unknown", the controller path is
        // rebuilt with the HDC builder, and the disk is placed by SCSI address. In that case bus
        // stays empty.
        if (!QueryStorageDescriptor(physical, descriptor, returned)) {
            drive.BusType = "Unknown";
            GetHdcPath(drive.ControllerInterfacePath, c.at(RowDeviceInstance).Value);
            PlaceByScsiAddress(drive);
        } else {
            // Only the bytes the driver returned count; offsets beyond them give no text.
            description =
                DecodeStorageDescriptor({descriptor, std::min<std::size_t>(returned, sizeof(descriptor))});
            bus = RefinedBusName(StorageBusName(description.BusType), c, drive);
        }
        try {
            CloseHandle(physical);
        } catch (...) {
        }
    }
    drive.RemovableMedia = description.RemovableMedia != 0 ? 1 : 0;
    // Under FixedDisksOnly, a disk that reports removable media is dropped.
    if (FixedDisksOnly && drive.RemovableMedia == 1) {
        return false;
    }
    ApplyControllerBusRules(drive, c, description, bus);
    // Only a bus that trims to "Unknown" rejects the disk. An empty bus passes this test.
    return Trim(bus) != "Unknown";
}

void DiskEnumerator::PlaceByScsiAddress(_HARD_DRIVE& drive) {
    // Location and SortKey both become the port-target-lun-path text of the disk's own SCSI
    // address.
    GetScsiAddress(drive.DevicePath, drive.ScsiAddressRaw, drive.DiskScsiPort, drive.DiskScsiTarget,
                   drive.DiskScsiLun, drive.DiskScsiPath);
    drive.ScsiAddressCopy = drive.ScsiAddressRaw;
    drive.Location = drive.SortKey = LocationText(drive);
}

bool DiskEnumerator::PlaceOnBus(_HARD_DRIVE& drive, const _DEVICE_NODE& controller, const std::string& bus) {
    const auto& c = controller.Properties;
    // A USBSTOR controller is placed by its USB port chain. SkipUsb drops such disks.
    if (UpperTrim(c.at(RowService).Value) == "USBSTOR") {
        if (SkipUsb) {
            return false;
        }
        PlaceOnUsbPort(drive, c);
    } else {
        // A non-USBSTOR disk whose bus reads "USB" is also dropped under SkipUsb.
        if (Trim(bus) == "USB" && SkipUsb) {
            return false;
        }
        drive.BusType = bus;
        PlaceByScsiAddress(drive);
    }
    if (drive.SortKey.empty()) {
        // A disk with no place found gets the same placeholder as an unread SCSI address.
        drive.Location = drive.SortKey = "9-9-9-9";
    }

    // A first title from what the device tree and the descriptor say; the drive's identity may replace it.
    if (!drive.DescriptorRevision.empty()) {
        // Produces a title such as "2-0-0-0 : Disk Name - 1.0 [SATA]". WriteListTexts replaces it
        // once the model name is known.
        drive.Title = AnsiFormat("%s : %s - %s [%s]", drive.SortKey.c_str(), drive.DiskFriendlyName.c_str(),
                                 drive.DescriptorRevision.c_str(), drive.BusType.c_str());
    } else {
        drive.Title = AnsiFormat("%s : %s [%s]", drive.SortKey.c_str(), drive.DiskFriendlyName.c_str(),
                                 drive.BusType.c_str());
    }
    return true;
}

void DiskEnumerator::PlaceOnUsbPort(_HARD_DRIVE& drive, const std::vector<_DEVICE_PROPERTIES>& c) {
    drive.BusType = "USB";
    GetUsbDevicePath(drive.ControllerInterfacePath, c.at(RowDeviceInstance).Value);
    // The mass-storage device's driver key names its port. An empty key names nothing (the root
    // hubs have none).
    const std::string& driverKey = c.at(RowDriver).Value;
    // UsbList and UsbPortChains pair up by index, and the loop stops at the shorter one. If
    // nothing matches, SortKey stays empty and PlaceOnBus falls back to "9-9-9-9".
    for (std::size_t i = 0; i < UsbList.size() && i < UsbPortChains.size() && !driverKey.empty(); ++i) {
        if (UsbList[i].DriverKey == driverKey) {
            drive.UsbNode = UsbList[i];
            drive.Location = drive.SortKey = UsbPortChains[i];
            break;
        }
    }
}

void DiskEnumerator::ReadChannelAndCapacity(_HARD_DRIVE& drive, const _DEVICE_NODE& controller) {
    // The channel fields are zeroed so GetChannelInfo starts clean and ports from another disk
    // cannot remain.
    drive.ChannelUiNumberValid = 0;
    drive.ChannelUiNumber = 0;
    drive.PortsValid = 0;
    drive.CommandPortBase = 0;
    drive.ControlPortBase = 0;
    drive.ControlPortLength = 0;
    drive.MemoryRangeValid = 0;
    drive.MemoryRangeBase = 0;
    drive.MemoryRangeLength = 0;
    GetChannelInfo(drive, controller);
    // The task-file output is cleared before the device commands write it.
    std::memset(drive.TaskFileOut, 0, sizeof(drive.TaskFileOut));

    try {
        DISK_GEOMETRY geometry{};
        if (Device &&
            Device->GetCapacityClass(drive.DevicePath, geometry, drive.CapacityClass) == ResultPass) {
            // Capacity is cylinders × tracks × sectors × bytes. The 64-bit cast on the first
            // factor keeps the whole product 64-bit: 1000 × 255 × 63 × 512 gives 8,225,280,000.
            drive.CapacityBytes = static_cast<std::uint64_t>(geometry.Cylinders.QuadPart) *
                                  geometry.TracksPerCylinder * geometry.SectorsPerTrack *
                                  geometry.BytesPerSector;
        } else {
            // A missing Device or a failed call gives 0. An exception leaves CapacityBytes as it
            // was.
            drive.CapacityBytes = 0;
        }
    } catch (...) {
    }
}

void DiskEnumerator::IdentifyDrive(_HARD_DRIVE& drive, MessageList& messages) {
    bool identified = false;
    try {
        const TRANSPORT_FLAGS flags = ProbeTransportFlags(drive);
        // A null Device counts as a failed identify.
        identified =
            Device &&
            Device->Identify(drive.DevicePath, &messages, drive.TaskFileOutPrev, drive.TaskFileOut,
                             PortArgument(drive.CommandPortBase), PortArgument(drive.ControlPortBase),
                             drive.Master, 0, 0, flags.ViaCmdIde, 0, &drive.ScsiAddressRaw, 0, drive.OsType,
                             flags.ViaSat, flags.ViaLsi, 0, 0, &drive.IdentifyData) == ResultPass;
        if (identified) {
            drive.SolidState = drive.IdentifyData.NonRotating;
            drive.ModelName = Device->GetModelName();
            drive.SerialNumber = drive.IdentifyData.SerialNumber;
            drive.ProductId = Device->GetProductId();
            drive.VendorId = Device->GetVendorId();
            drive.FirmwareRevision = Device->GetFirmwareRevision();
            drive.AdditionalProductId = drive.IdentifyData.AdditionalProductId;
        }
    } catch (...) {
        identified = false;
    }
    if (!identified) {
        // "NA" marks each identity text as unknown. Later steps test for exactly "NA".
        drive.ModelName = drive.SerialNumber = drive.ProductId = drive.VendorId = drive.FirmwareRevision =
            drive.AdditionalProductId = "NA";
    }
}

void DiskEnumerator::ReadVendorFirmware(_HARD_DRIVE& drive, MessageList& messages) {
    // A code in the identity's own firmware text, or a known brand, marks a drive worth the vendor command.
    FirmwareText = drive.FirmwareRevision == "NA" ? std::string() : drive.FirmwareRevision;
    DecodeFirmwareCode(Trim(FirmwareText), &DecodedKind);
    const bool noCode = DecodedCode == CustomerCodeNone;

    // An additional product id that differs from the firmware revision is used as the vendor
    // firmware directly, with no command sent.
    if (drive.AdditionalProductId != "NA" && !drive.AdditionalProductId.empty() &&
        Trim(drive.AdditionalProductId) != Trim(drive.FirmwareRevision)) {
        drive.VendorFirmware = drive.AdditionalProductId;
    } else if (drive.SolidState == 1 && (!noCode || drive.KnownVendor == 1)) {
        drive.VendorFirmware = "NA";
        try {
            const TRANSPORT_FLAGS flags = ProbeTransportFlags(drive);
            if (Device && Device->VU(drive.DevicePath, &messages, drive.TaskFileOutPrev, drive.TaskFileOut,
                                     PortArgument(drive.CommandPortBase), PortArgument(drive.ControlPortBase),
                                     drive.Master, 10, 0, flags.ViaCmdIde, 0, &drive.ScsiAddressRaw,
                                     drive.OsType, flags.ViaSat, flags.ViaLsi, 0x0A, 0x07, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 1, 512) == ResultPass) {
                const std::string text = Trim(Device->GetVUFirmwareText());
                // An empty reply is stored as "NA".
                drive.VendorFirmware = text.empty() ? "NA" : text;
            }
        } catch (...) {
            drive.VendorFirmware = "NA";
        }
    } else {
        drive.VendorFirmware = "NA";
    }
}

void DiskEnumerator::WriteListTexts(_HARD_DRIVE& drive, const std::string& bus) {
    // The title is replaced only after a successful identify, for example "2-0-0-0 : MODEL - FW
    // [SATA]".
    if (drive.ModelName != "NA") {
        drive.Title = AnsiFormat("%s : %s - %s [%s]", drive.SortKey.c_str(), Trim(drive.ModelName).c_str(),
                                 Trim(drive.FirmwareRevision).c_str(), drive.BusType.c_str());
    }

    try {
        std::string mode;
        std::string port;
        ChoosePortTexts(drive, bus, mode, port);
        // When the identity is unknown, the device tree's friendly name and the descriptor's
        // revision stand in.
        const std::string model = drive.ModelName == "NA" ? drive.DiskFriendlyName : drive.ModelName;
        const std::string firmware =
            drive.FirmwareRevision == "NA" ? drive.DescriptorRevision : drive.FirmwareRevision;
        std::string busText = drive.BusType;
        PadRight(busText, 4, ' ');
        drive.BusText = busText;
        drive.ModeText = mode;
        drive.PortText = port;
        // %.4s and %.2s cap the widths, so the bus "RAID-Intel" shows as "RAID".
        drive.ComboText = AnsiFormat("%.4s [%.4s/%.2s] %s %s", busText.c_str(), mode.c_str(), port.c_str(),
                                     Trim(model).c_str(), Trim(firmware).c_str());
    } catch (...) {
        drive.ComboText = "XXXX  [----/--]  Unknown Unknown";
    }
}

void DiskEnumerator::ReadCustomerCode(_HARD_DRIVE& drive) {
    // This decode replaces the DecodedCode that ReadVendorFirmware took from the identity's
    // firmware text.
    FirmwareText = drive.VendorFirmware == "NA" ? std::string() : drive.VendorFirmware;
    DecodeFirmwareCode(Trim(FirmwareText), &DecodedKind);
    drive.CustomerCode = DecodedCode;
}

void DiskEnumerator::ReadEeprom(_HARD_DRIVE& drive, MessageList& messages) {
    // The EEPROM is read only when the vendor firmware decoded to a customer code.
    if (DecodedCode != CustomerCodeNone) {
        try {
            const TRANSPORT_FLAGS flags = ProbeTransportFlags(drive);
            _Q4T_EEPROM_TABLE eeprom;
            if (Device &&
                Device->ReadEEPROM(drive.DevicePath, Lock(), &messages, drive.TaskFileOutPrev,
                                   drive.TaskFileOut, PortArgument(drive.CommandPortBase),
                                   PortArgument(drive.ControlPortBase), drive.Master, 0, 0, flags.ViaCmdIde,
                                   0, &drive.ScsiAddressRaw, drive.OsType, flags.ViaSat, flags.ViaLsi, 1,
                                   0) == ResultPass &&
                Device->ParseEEPROM(22, Device->GetReadBuffer(), eeprom) == ResultPass) {
                drive.EepromWorldWideName =
                    eeprom.WorldWideName == "0000000000000000" ? "" : eeprom.WorldWideName;
                drive.EepromSerialNumber = eeprom.DriveSerialNumber;
                drive.EepromPcbaNumber = eeprom.PcbaNumber;
            }
        } catch (...) {
        }
    }
}

void DiskEnumerator::InsertDrive(_HARD_DRIVE drive) {
    // Locations order as texts, and records with equal texts keep the order they were probed in.
    if (SortOnInsert) {
        // Text ordering means "10-0-0-0" sorts before "2-0-0-0". A new "2-0-0-0" goes between
        // "1-0-0-0" and "3-0-0-0".
        const auto after = std::find_if(DriveList.begin(), DriveList.end(), [&](const _HARD_DRIVE& listed) {
            return listed.SortKey > drive.SortKey;
        });
        DriveList.insert(after, std::move(drive));
    } else {
        DriveList.push_back(std::move(drive));
    }
}
