// Device nodes, their property rows, a controller's I/O resources and the IDE channel rule, the
// re-enumeration request and the storage descriptor query.
#include <algorithm>
#include <cstring>

#include "disk/discovery/DiskEnumerator.h"

namespace {

// One row of the device property table: the label printed before the value and the
// configuration-manager property read for it. Rows with a zero code are filled by GetIdentityRows
// instead of a registry read.
struct _PROPERTY_ROW_SOURCE {
    const char* Label;
    ULONG Property; // CM_DRP_ code; 0 for the rows of the instance ID and the status
};

// The order here is the order of a node's property rows, so the row indexes used below
// (RowService, RowUiNumber, RowDescription and the rest) pick both a label here and the matching
// value in a node's Properties. Moving or inserting an entry shifts every later index.
const _PROPERTY_ROW_SOURCE PropertyRows[DevicePropertyRowCount] = {
    {"Device Instance: ", 0},
    {"Status: ", 0},
    {"Problem: ", 0},
    {"Service: ", CM_DRP_SERVICE},
    {"Capabilities: ", CM_DRP_CAPABILITIES},
    {"Config Flags: ", CM_DRP_CONFIGFLAGS},
    {"Manufacturer: ", CM_DRP_MFG},
    {"Class: ", CM_DRP_CLASS},
    {"Hardware IDs: ", CM_DRP_HARDWAREID},
    {"Compatible IDs: ", CM_DRP_COMPATIBLEIDS},
    {"Class Guid: ", CM_DRP_CLASSGUID},
    {"Location: ", CM_DRP_LOCATION_INFORMATION},
    {"Bus number: ", CM_DRP_BUSNUMBER},
    {"Enumerator name: ", CM_DRP_ENUMERATOR_NAME},
    {"Description: ", CM_DRP_DEVICEDESC},
    {"Friendly name: ", CM_DRP_FRIENDLYNAME},
    {"Driver: ", CM_DRP_DRIVER},
    {"Physical Object Name: ", CM_DRP_PHYSICAL_DEVICE_OBJECT_NAME},
    {"UI number: ", CM_DRP_UI_NUMBER},
    {"Upper filters: ", CM_DRP_UPPERFILTERS},
    {"Lower filters: ", CM_DRP_LOWERFILTERS},
    {"Bustype GUID: ", CM_DRP_BUSTYPEGUID},
    {"Legacy bus type: ", CM_DRP_LEGACYBUSTYPE},
    {"Device type: ", CM_DRP_DEVTYPE},
    {"Device Address: ", CM_DRP_ADDRESS},
};

// A text that ends at its first NUL or at the end of the bytes.
std::string TextOf(const char* bytes, std::size_t size) {
    // strnlen bounds the scan by size, so a buffer filled to its end without a terminator yields
    // all its bytes and nothing past them.
    return std::string(bytes, strnlen(bytes, size));
}

// The I/O port pair that a channel uses, by the rule shared by a controller's own resources and its
// parent's: the only command range, or the channel's own among several.
bool PickPortPair(const _PORT_RANGE_TABLE& table, std::uint8_t channelIndex, std::size_t& pair) {
    // Only eight command slots exist, so the channel index is tested against the stored count, not
    // the reported one.
    const std::uint32_t stored = std::min<std::uint32_t>(table.Count, 8);
    // A lone command range serves whichever channel asks, so a controller reporting one range
    // gives it to channel 0 and channel 1 alike.
    if (table.Count == 1) {
        pair = 0;
        return true;
    }
    // With several ranges the channel index selects its own pair: ranges stored as 0x1F0 then
    // 0x170 give channel 1 the pair at index 1. An empty table, or an index at or past the stored
    // count, yields false and leaves pair unchanged.
    if (table.Count > 1 && channelIndex < stored) {
        pair = channelIndex;
        return true;
    }
    return false;
}

} // namespace

// Sorts one resource range into the table. An eight-byte range without flag bit 0x2 becomes the
// next command range. A one-to-four-byte range without it becomes the control range of the latest
// command range. A range with the bit whose length is a multiple of 1024 becomes the memory range.
// Only a command range returns true, even when the table is full and the range is dropped. A zero
// base or end, or an end below the base, is refused with the table untouched.
bool AddPortRange(_PORT_RANGE_TABLE& table, std::uint64_t base, std::uint64_t end, std::uint32_t flags) {
    if (base == 0 || end == 0 || end < base) {
        return false;
    }
    // Both ends are inclusive: 0x1F0 to 0x1F7 gives 8.
    const std::uint64_t length = end - base + 1;
    if ((flags & 0x2) == 0) {
        if (length == 8) {
            if (table.Count < 8) {
                table.Command[table.Count] = {base, end};
                ++table.Count;
            }
            return true;
        }
        // Control ranges pair by position. One that arrives before any command range has no slot
        // and is lost, and a second one for the same command range replaces the first.
        if (length >= 1 && length <= 4 && table.Count >= 1 && table.Count <= 8) {
            table.Control[table.Count - 1] = {base, end};
        }
        return false;
    }
    // A later qualifying memory range replaces an earlier one.
    if (length % 1024 == 0) {
        table.Memory = {base, end};
    }
    return false;
}

// Depth-first: each child's subtree is emptied before the node drops its own child list, name and
// rows.
void DiskEnumerator::ClearNode(_DEVICE_NODE& node) {
    for (auto& child : node.Children) {
        ClearNode(*child);
    }
    node.Name.clear();
    node.Properties.clear();
    node.Children.clear();
}

// The friendly name wins and the device description is the fallback; the fixed text comes back
// only when both reads fail.
std::string DiskEnumerator::GetDeviceName(DEVINST devInst) {
    char buffer[460] = {};
    ULONG length = sizeof(buffer);
    if (CM_Get_DevNode_Registry_Property_ExA(devInst, CM_DRP_FRIENDLYNAME, nullptr, buffer, &length, 0,
                                             MachineHandle) == CR_SUCCESS) {
        return TextOf(buffer, sizeof(buffer));
    }
    // Cleared so nothing the failed friendly-name read left in the buffer can show through the
    // description.
    std::memset(buffer, 0, sizeof(buffer));
    length = sizeof(buffer);
    if (CM_Get_DevNode_Registry_Property_ExA(devInst, CM_DRP_DEVICEDESC, nullptr, buffer, &length, 0,
                                             MachineHandle) == CR_SUCCESS) {
        return TextOf(buffer, sizeof(buffer));
    }
    return "Unknown Device";
}

// Writes the property as text. A failed read clears the text and sets valid false. DWORD, string
// and multi-string values set it true, and any other type leaves valid as it was.
void DiskEnumerator::GetRegistryProperty(DEVINST devInst, ULONG property, std::string& text, bool& valid) {
    char buffer[1024] = {};
    ULONG length = sizeof(buffer);
    ULONG type = REG_NONE;
    if (CM_Get_DevNode_Registry_Property_ExA(devInst, property, &type, buffer, &length, 0, MachineHandle) !=
        CR_SUCCESS) {
        valid = false;
        text.clear();
        return;
    }
    // The call reports in length the bytes it wrote or needed, so the count is capped at the
    // buffer before use.
    const std::size_t size = std::min<std::size_t>(length, sizeof(buffer));
    switch (type) {
        case REG_DWORD: {
            DWORD value = 0;
            // Copies at most four bytes; a shorter value leaves the upper bytes zero.
            std::memcpy(&value, buffer, std::min<std::size_t>(size, sizeof(value)));
            text = AnsiFormat("0x%08x", static_cast<unsigned>(value));
            valid = true;
            break;
        }
        case REG_MULTI_SZ: {
            text.clear();
            std::size_t at = 0;
            // Joins the strings with commas, so "A\0B\0\0" gives "A,B". The loop stops at the
            // empty string that ends the list or at the end of the data, and each step moves past
            // one string and its terminator.
            while (at < size && buffer[at] != '\0') {
                const std::string item = TextOf(buffer + at, size - at);
                if (!text.empty()) {
                    text += ',';
                }
                text += item;
                at += item.size() + 1;
            }
            valid = true;
            break;
        }
        case REG_SZ:
            text = TextOf(buffer, size);
            valid = true;
            break;
        default:
            // Binary values (the bus type GUID) give their bytes up to the first zero and leave the
            // flag as the row before left it.
            text = TextOf(buffer, size);
            break;
    }
}

// Appends exactly three rows in table order: instance ID, status and problem. A failed read still
// appends its row, with an error text and valid false, so later row positions stay fixed.
void DiskEnumerator::GetIdentityRows(DEVINST devInst, std::vector<_DEVICE_PROPERTIES>& rows) {
    _DEVICE_PROPERTIES row;
    char id[460] = {};
    row.Label = PropertyRows[RowDeviceInstance].Label;
    if (CM_Get_Device_ID_ExA(devInst, id, sizeof(id), 0, MachineHandle) == CR_SUCCESS) {
        row.Value = TextOf(id, sizeof(id));
        row.Valid = true;
    } else {
        row.Value = "Fail to retrieve Device ID";
        row.Valid = false;
    }
    rows.push_back(row);

    ULONG status = 0;
    ULONG problem = 0;
    // One call gives both values, so the status and problem rows succeed or fail together.
    const bool read = CM_Get_DevNode_Status_Ex(&status, &problem, devInst, 0, MachineHandle) == CR_SUCCESS;
    row.Label = PropertyRows[RowStatus].Label;
    row.Value = read ? AnsiFormat("0x%08x", static_cast<unsigned>(status)) : "Fail to retrieve Device Status";
    row.Valid = read;
    rows.push_back(row);
    row.Label = PropertyRows[RowProblem].Label;
    row.Value =
        read ? AnsiFormat("0x%08x", static_cast<unsigned>(problem)) : "Fail to retrieve Device Problem";
    row.Valid = read;
    rows.push_back(row);
}

void DiskEnumerator::GetDeviceProperties(DEVINST devInst, std::vector<_DEVICE_PROPERTIES>& rows) {
    GetIdentityRows(devInst, rows);
    // One row record serves all registry rows, so a row whose read sets no flag keeps the one before.
    _DEVICE_PROPERTIES row = rows.back();
    for (int index = RowService; index < DevicePropertyRowCount; ++index) {
        row.Label = PropertyRows[index].Label;
        GetRegistryProperty(devInst, PropertyRows[index].Property, row.Value, row.Valid);
        rows.push_back(row);
    }
}

// For a device without class details the identity rows are still read. Every registry row is a
// single space marked invalid, so the row count matches GetDeviceProperties.
void DiskEnumerator::GetUnclassedDeviceProperties(DEVINST devInst, std::vector<_DEVICE_PROPERTIES>& rows) {
    GetIdentityRows(devInst, rows);
    for (int index = RowService; index < DevicePropertyRowCount; ++index) {
        rows.push_back(_DEVICE_PROPERTIES{PropertyRows[index].Label, " ", false});
    }
}

int DiskEnumerator::ClassImageIndexOf(const char* classGuidText) {
    return ClassImageIndexOfGuidText(ClassImageList, classGuidText);
}

// Finds the root of the device tree and asks for it to be re-enumerated; false when either call
// fails.
bool DiskEnumerator::ReenumerateDevices() {
    DEVINST root = 0;
    if (CM_Locate_DevNodeA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) {
        return false;
    }
    return CM_Reenumerate_DevNode(root, 0) == CR_SUCCESS;
}

// Zeroes the descriptor and the returned count first, so a failed query leaves no stale bytes. A
// reply longer than 256 bytes is cut at the buffer, and returned tells how much came back.
bool DiskEnumerator::QueryStorageDescriptor(HANDLE device, std::uint8_t (&descriptor)[256], DWORD& returned) {
    std::memset(descriptor, 0, sizeof(descriptor));
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    query.AdditionalParameters[0] = 0;
    returned = 0;
    return DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), descriptor,
                           sizeof(descriptor), &returned, nullptr) != FALSE;
}

// Reads the first configuration of the given kind and feeds each resource descriptor through
// AddPortRange. Each descriptor handle is freed once the next is in hand; the last one and the
// configuration are freed after the loop. Returns true only when at least one command range was
// stored, though memory and control ranges may have been written when it returns false.
bool DiskEnumerator::GetPortResources(DEVINST devInst, ULONG kind, _PORT_RANGE_TABLE& table) {
    table = _PORT_RANGE_TABLE{};
    LOG_CONF configuration = 0;
    if (CM_Get_First_Log_Conf_Ex(&configuration, devInst, kind, MachineHandle) != CR_SUCCESS) {
        return false;
    }
    RES_DES current = 0;
    RES_DES next = 0;
    RESOURCEID type = ResType_None;
    // The first step starts from the configuration, and later steps from the descriptor just read.
    while (CM_Get_Next_Res_Des_Ex(&next, current == 0 ? configuration : current, ResType_All, &type, 0,
                                  MachineHandle) == CR_SUCCESS) {
        if (current != 0) {
            CM_Free_Res_Des_Handle(current);
        }
        current = next;
        std::uint8_t data[sizeof(IO_RESOURCE)] = {};
        // A failed data read ends the walk early but keeps the ranges already stored.
        if (CM_Get_Res_Des_Data_Ex(current, data, sizeof(data), 0, MachineHandle) != CR_SUCCESS) {
            break;
        }
        IO_DES header{};
        std::memcpy(&header, data, sizeof(header));
        AddPortRange(table, header.IOD_Alloc_Base, header.IOD_Alloc_End, header.IOD_DesFlags);
    }
    if (current != 0) {
        CM_Free_Res_Des_Handle(current);
    }
    CM_Free_Log_Conf_Handle(configuration);
    return table.Count > 0;
}

// Fills the drive's channel fields in order: the channel UI number, the SCSI channel index, ports
// from the controller's resources, then from its parent's, then the fixed legacy IDE ports, and
// last the low-port rule. The parent and legacy steps run only while CommandPortBase is still
// zero. The controller must carry a full set of property rows, because rows.at throws otherwise.
void DiskEnumerator::GetChannelInfo(_HARD_DRIVE& drive, const _DEVICE_NODE& controller) {
    const auto& rows = controller.Properties;
    // The UI number of the channel: the controller's own, else its nearest ancestor's.
    drive.ChannelUiNumberValid = 0;
    if (rows.at(RowUiNumber).Valid) {
        drive.ChannelUiNumberValid = 1;
        drive.ChannelUiNumber = static_cast<std::uint8_t>(RowValueNumber(rows.at(RowUiNumber).Value) & 0xFF);
        drive.ChannelService = rows.at(RowService).Value;
        drive.ChannelDescription = rows.at(RowDescription).Value;
    } else {
        for (const _DEVICE_NODE* ancestor = controller.Parent; ancestor != nullptr;
             ancestor = ancestor->Parent) {
            // An ancestor may hold fewer rows, so its size is checked before indexing.
            if (ancestor->Properties.size() > RowUiNumber && ancestor->Properties[RowUiNumber].Valid) {
                drive.ChannelUiNumberValid = 1;
                drive.ChannelUiNumber =
                    static_cast<std::uint8_t>(RowValueNumber(ancestor->Properties[RowUiNumber].Value) & 0xFF);
                drive.ChannelService = ancestor->Properties[RowService].Value;
                drive.ChannelDescription = rows.at(RowDescription).Value;
                break;
            }
        }
    }
    // Only SCSI drives take the channel index from the SCSI path; other buses keep the index
    // already in the record.
    if (drive.DiskEnumeratorName == "SCSI") {
        drive.ChannelIndex = drive.ScsiAddressRaw.PathId;
    }
    // Zero marks "no ports found yet" for the fallbacks below.
    drive.CommandPortBase = 0;

    // Records the memory range whenever one is present, even when no port pair fits the channel.
    // Only then does it copy the chosen command and control bases.
    const auto takePorts = [&](const _PORT_RANGE_TABLE& table) {
        if (table.Memory.Base != 0) {
            drive.MemoryRangeValid = 1;
            drive.MemoryRangeBase = table.Memory.Base;
            drive.MemoryRangeLength = table.Memory.End - table.Memory.Base + 1;
        }
        std::size_t pair = 0;
        if (!PickPortPair(table, drive.ChannelIndex, pair)) {
            return;
        }
        drive.PortsValid = 1;
        drive.CommandPortBase = table.Command[pair].Base;
        drive.ControlPortBase = table.Control[pair].Base;
        drive.ControlPortLength =
            static_cast<std::uint8_t>((table.Control[pair].End - table.Control[pair].Base + 1) & 0xFF);
        // The first device of its channel, whichever node's resources gave the ports.
        if (drive.DiskUiNumberValid != 0) {
            drive.Master = drive.DiskUiNumber == 0 ? 1 : 0;
        }
    };

    // GetPortResources resets the table, so the same object serves both reads.
    _PORT_RANGE_TABLE table;
    if (GetPortResources(controller.DevInst, ALLOC_LOG_CONF, table)) {
        drive.ChannelService = rows.at(RowService).Value;
        drive.ChannelDescription = rows.at(RowDescription).Value;
        takePorts(table);
    }
    // A controller whose own ranges did not fit the channel also lands here, because takePorts
    // then leaves the command base at zero.
    if (drive.CommandPortBase == 0) {
        if (controller.Parent != nullptr &&
            GetPortResources(controller.ParentDevInst, ALLOC_LOG_CONF, table)) {
            drive.ChannelService = controller.Parent->Properties.at(RowService).Value;
            drive.ChannelDescription = rows.at(RowDescription).Value;
            takePorts(table);
        } else if (drive.ChannelUiNumberValid != 0 && drive.ChannelUiNumber == 0 &&
                   drive.ControllerInstanceId.find("PCIIDE\\IDECHANNEL") != std::string::npos) {
            // A legacy IDE channel without resources of its own sits at the standard ports.
            drive.ChannelService = "atapi";
            drive.ChannelDescription = rows.at(RowDescription).Value;
            // Channel index 0 takes 0x1F0 and 0x3F6 as master, and index 1 takes 0x170 and 0x376.
            // Any other index keeps the atapi service but gets no ports.
            if (drive.ChannelIndex == 0) {
                drive.PortsValid = 1;
                drive.CommandPortBase = 0x1F0;
                drive.ControlPortBase = 0x3F6;
                drive.ControlPortLength = 1;
                drive.Master = 1;
            } else if (drive.ChannelIndex == 1) {
                drive.PortsValid = 1;
                drive.CommandPortBase = 0x170;
                drive.ControlPortBase = 0x376;
                drive.ControlPortLength = 1;
                drive.Master = 0;
            }
        }
    }
    // Any command base from 1 to 0x1F0 sets the channel UI number to 0 over whatever was found
    // before, so both 0x170 and 0x1F0 report channel 0.
    if (drive.CommandPortBase >= 1 && drive.CommandPortBase <= 0x1F0) {
        drive.ChannelUiNumberValid = 1;
        drive.ChannelUiNumber = 0;
    }
}
