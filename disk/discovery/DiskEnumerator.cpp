// The scan object: construction, one scan, the walk over the device tree and the USB lists.
#include "disk/discovery/DiskEnumerator.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

#include "platform/Framework.h"
#include "platform/Paths.h"

namespace {

// One process-wide lock beside the enumerator. The EEPROM read is handed its address and does not
// enter it; a program holds one enumerator at a time.
CRITICAL_SECTION DiscoveryLock;

// Trims the text, then uppercases it byte by byte through unsigned char, so bytes above 0x7F are
// passed safely to toupper.
std::string UpperTrim(const std::string& text) {
    std::string upper = Trim(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

bool IsDiskNode(const _DEVICE_NODE& node) {
    // A node with fewer property rows than the full set is never taken as a disk, which keeps the
    // row indexes below inside the vector.
    if (node.Properties.size() < DevicePropertyRowCount) {
        return false;
    }
    const std::string service = UpperTrim(node.Properties[RowService].Value);
    // The comparison ignores case and surrounding spaces: class DISKDRIVE with service DISK or
    // SFFDISK. Other services under the disk class are skipped.
    return UpperTrim(node.Properties[RowClass].Value) == "DISKDRIVE" &&
           (service == "DISK" || service == "SFFDISK");
}

} // namespace

CRITICAL_SECTION* DiskEnumerator::Lock() {
    return &DiscoveryLock;
}

DiskEnumerator::DiskEnumerator() {
    try {
        char folder[256] = {};
        const UINT length = GetWindowsDirectoryA(folder, sizeof(folder));
        // Zero means the call failed, and a length of the buffer size or more means the path did
        // not fit. Both cases fall back to "C:\".
        if (length == 0 || length >= sizeof(folder)) {
            WindowsRoot = "C:\\";
        } else {
            // Keeps the drive root only, for example "C:\Windows" becomes "C:\".
            WindowsRoot = std::string(folder, length).substr(0, 3);
        }
        OsInfo.GetOSInfo(OsFullText, OsBriefText, OsArchText, OsType);
        Usb = std::make_unique<UsbDevice>();
        Device = std::make_unique<DiskDevice>("");
        // The lock is initialised only after the USB and disk objects exist. If an earlier step
        // throws, LockInitialised stays false and the destructor does not delete an uninitialised
        // section.
        InitializeCriticalSection(&DiscoveryLock);
        LockInitialised = true;
        ClassImageList.cbSize = sizeof(SP_CLASSIMAGELIST_DATA);
        // The class image list is fetched once here and freed in the destructor; ClassImageIndexOf
        // reads from it.
        SetupDiGetClassImageList(&ClassImageList);
        const std::string logFolder = platform::ExecutableFolder() + "/Log";
        try {
            if (!platform::DirectoryExists(logFolder)) {
                platform::ForceDirectories(logFolder);
            }
        } catch (...) {
            // Without the folder the log stays closed; the scan does not depend on it.
        }
        // Truncated on open, so each enumerator starts an empty device log.
        EventLog.open(platform::MapPath(logFolder + "/DevEventLog.log"), std::ios::out | std::ios::trunc);
    } catch (...) {
        // Construction ends at the step that failed: without a disk device no scan probes a disk,
        // without the log no line is written.
    }
}

// Each release sits in its own try block, so a failure in one still lets the later ones run.
DiskEnumerator::~DiskEnumerator() {
    SetupDiDestroyClassImageList(&ClassImageList);
    try {
        Usb.reset();
    } catch (...) {
    }
    try {
        Device.reset();
    } catch (...) {
    }
    if (LockInitialised) {
        try {
            DeleteCriticalSection(&DiscoveryLock);
        } catch (...) {
        }
    }
    if (EventLog.is_open()) {
        EventLog.flush();
        EventLog.close();
    }
}

void DiskEnumerator::ClearFirmwareFilter() {
    DropUnknownFirmware = false;
}

bool DiskEnumerator::Enumerate(std::vector<_HARD_DRIVE>& out) {
    try {
        // Both lists are cleared first, so an exception later in the scan leaves out empty as the
        // header promises.
        out.clear();
        DriveList.clear();
        ReenumerateDevices();
        GetUsbDevices();
        ScanDeviceTree();
        // The result is copied out only after every step has finished.
        out = DriveList;
        return true;
    } catch (...) {
        return false;
    }
}

void DiskEnumerator::GetUsbDevices() {
    try {
        if (Usb) {
            FlattenUsbTree(Usb->GetHostControllers());
        }
    } catch (...) {
        // The USB lists keep what they had; disks behind USB then go without their port chain.
    }
}

void DiskEnumerator::FlattenUsbTree(std::vector<_HC>& controllers) {
    // An empty controller list returns before clearing, so the previous scan's USB lists stay in
    // use.
    if (controllers.empty()) {
        return;
    }
    UsbList.clear();
    UsbPortChains.clear();
    std::string prefix;
    for (std::size_t k = 0; k < controllers.size(); ++k) {
        const std::vector<_USBDEVICE> devices = controllers[k].Devices;
        // Controllers are numbered from 1, and each device's chain starts from that number.
        AddUsbDevices(devices, IntToAnsiString(static_cast<int>(k + 1), prefix));
    }
}

void DiskEnumerator::AddUsbDevices(const std::vector<_USBDEVICE>& devices, const std::string& prefix) {
    std::string position;
    for (std::size_t j = 0; j < devices.size(); ++j) {
        const _USBDEVICE& node = devices[j];
        // Positions are 1-based and joined with "-". The third device of controller 2 is "2-3",
        // and its first child is "2-3-1".
        const std::string chain = prefix + "-" + IntToAnsiString(static_cast<int>(j + 1), position);
        // Only connected, configured non-hub devices are listed, and each gets its chain in the
        // parallel vector. Every node, hubs included, is still descended into.
        if (node.Connected == 1 && node.IsHub != 1 && node.NotConfigured != 1) {
            UsbList.push_back(node);
            UsbPortChains.push_back(chain);
        }
        AddUsbDevices(node.Children, chain);
    }
}

CONFIGRET DiskEnumerator::ScanDeviceTree() {
    return EnumerateDeviceTree();
}

CONFIGRET DiskEnumerator::EnumerateDeviceTree() {
    ClearNode(RootNode);
    // The name becomes "\\" followed by the computer name. size leaves room for the two
    // backslashes, and the last byte is forced to a terminator.
    std::memset(MachineName, 0, sizeof(MachineName));
    MachineName[0] = '\\';
    MachineName[1] = '\\';
    DWORD size = sizeof(MachineName) - 2;
    GetComputerNameA(MachineName + 2, &size);
    MachineName[sizeof(MachineName) - 1] = '\0';
    CONFIGRET result = CM_Connect_MachineA(MachineName, &MachineHandle);
    if (result != CR_SUCCESS) {
        // A failed connection returns its code with RootNode already cleared, so the last tree is
        // not kept.
        return result;
    }
    try {
        DEVINST root = 0;
        if (CM_Locate_DevNode_ExA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL, MachineHandle) == CR_SUCCESS) {
            RootNode.DevInst = root;
            RootNode.ParentDevInst = 0;
            RootNode.Parent = nullptr;
            RootNode.ImageIndex = -1;
            // The root takes the bare computer name, without the leading backslashes.
            RootNode.Name = MachineName + 2;
            GetDeviceProperties(root, RootNode.Properties);
            DEVINST child = 0;
            if (CM_Get_Child_Ex(&child, root, 0, MachineHandle) == CR_SUCCESS) {
                EnumerateChildren(root, child, &RootNode, RootNode.Children);
            }
        }
    } catch (...) {
        // The scan ends; the connection does not outlive it.
        CM_Disconnect_Machine(MachineHandle);
        MachineHandle = nullptr;
        throw;
    }
    // On the normal path the disconnect's own result becomes the scan's result.
    result = CM_Disconnect_Machine(MachineHandle);
    MachineHandle = nullptr;
    return result;
}

void DiskEnumerator::EnumerateChildren(DEVINST parentDevInst, DEVINST firstDevInst, _DEVICE_NODE* parentNode,
                                       std::vector<std::unique_ptr<_DEVICE_NODE>>& children) {
    DEVINST current = firstDevInst;
    bool more = true;
    while (more) {
        DEVINST next = 0;
        // The next sibling is looked up before the current node is handled. When none exists, the
        // current node is still processed and the loop then ends.
        more = CM_Get_Sibling_Ex(&next, current, 0, MachineHandle) == CR_SUCCESS;

        // A braced GUID text is 38 characters, plus one for the terminator. The terminator is
        // forced because a failed or truncated read may leave none.
        char classGuid[39] = {};
        ULONG length = sizeof(classGuid);
        const bool classed =
            CM_Get_DevNode_Registry_Property_ExA(current, CM_DRP_CLASSGUID, nullptr, classGuid, &length, 0,
                                                 MachineHandle) == CR_SUCCESS;
        classGuid[sizeof(classGuid) - 1] = '\0';

        auto node = std::make_unique<_DEVICE_NODE>();
        node->DevInst = current;
        node->ParentDevInst = parentDevInst;
        node->Parent = parentNode;
        node->Name = GetDeviceName(current);
        if (classed) {
            node->ImageIndex = ClassImageIndexOf(classGuid);
            GetDeviceProperties(current, node->Properties);
        } else {
            node->ImageIndex = -1;
            GetUnclassedDeviceProperties(current, node->Properties);
        }
        children.push_back(std::move(node));
        // The node is owned by a unique_ptr, so this reference and the Parent pointers its
        // children receive stay valid as the vector grows.
        _DEVICE_NODE& appended = *children.back();

        DEVINST child = 0;
        if (CM_Get_Child_Ex(&child, current, 0, MachineHandle) == CR_SUCCESS) {
            EnumerateChildren(current, child, &appended, appended.Children);
        }
        // The controller's subtree is complete: its disks are probed now.
        for (std::size_t i = 0; i < appended.Children.size(); ++i) {
            if (IsDiskNode(*appended.Children[i])) {
                // The controller node is passed together with the child's index, so ProbeDisk
                // reaches the disk through its parent.
                ProbeDisk(appended, static_cast<int>(i));
            }
        }
        current = next;
    }
}
