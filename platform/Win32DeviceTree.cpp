// The configuration manager over the machine's device tree. Each call reads the tree as it is at that
// moment; devnodes are the machine's stable handles. Machine connections, logical configurations and
// resource descriptors are handles of the layer.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Backend.h"
#include "platform/win32.h"

namespace {

using Resources = std::vector<platform::DeviceResource>;

// A logical configuration (index -1) or one of its resource descriptors.
struct ConfigurationHandle {
    // Shared between a logical configuration handle and every descriptor handle taken from it, so
    // the list outlives both the tree it was copied from and the freeing of the configuration
    // handle.
    std::shared_ptr<const Resources> resources;
    // -1 marks a logical configuration; 0 or more is a descriptor's position in resources.
    long index = -1;
};

// Guards configurations, machines and nextHandle together.
std::mutex handlesMutex;
std::map<std::uintptr_t, ConfigurationHandle> configurations;
std::map<std::uintptr_t, bool> machines; // connected machine handles
// One counter, starting at 0x2000 and stepping by four, serves machine, configuration and
// descriptor handles, so no value is handed out to two of them.
std::uintptr_t nextHandle = 0x2000;

// The caller must hold handlesMutex.
std::uintptr_t NewHandle() {
    const std::uintptr_t handle = nextHandle;
    nextHandle += 4;
    return handle;
}

// A null handle is the local machine and is always accepted. Any other handle must come from
// CM_Connect_MachineA and not yet be disconnected.
bool KnownMachine(HMACHINE machine) {
    if (machine == nullptr) {
        return true; // the local machine
    }
    std::lock_guard lock(handlesMutex);
    return machines.count(reinterpret_cast<std::uintptr_t>(machine)) != 0;
}

// The devnode behind a handle in the current tree, or the CONFIGRET that says why there is none.
struct Located {
    std::shared_ptr<const platform::DeviceTree> tree;
    const platform::DeviceNode* node = nullptr;
    CONFIGRET result = CR_SUCCESS;
};

// Checks run in order: machine, zero devnode, then lookup in the tree. The tree is kept in the
// result so the node pointer stays valid while the caller reads it.
Located Locate(DEVINST devInst, HMACHINE machine) {
    Located out;
    if (!KnownMachine(machine)) {
        out.result = CR_INVALID_POINTER;
        return out;
    }
    if (devInst == 0) {
        out.result = CR_INVALID_DEVNODE;
        return out;
    }
    out.tree = platform::Backend()->Devices();
    out.node = out.tree ? out.tree->Find(devInst) : nullptr;
    out.result = out.node != nullptr ? CR_SUCCESS : CR_NO_SUCH_DEVINST;
    return out;
}

// *out is zeroed before the flags check, so every failure after the pointer check leaves 0 there.
// A pick of 0 becomes CR_NO_SUCH_DEVNODE.
CONFIGRET Related(PDEVINST out, DEVINST devInst, ULONG flags, HMACHINE machine,
                  DEVINST (*pick)(const platform::DeviceTree&, const platform::DeviceNode&)) {
    if (out == nullptr) {
        return CR_INVALID_POINTER;
    }
    *out = 0;
    if (flags != 0) {
        return CR_INVALID_FLAG;
    }
    const Located located = Locate(devInst, machine);
    if (located.result != CR_SUCCESS) {
        return located.result;
    }
    const DEVINST related = pick(*located.tree, *located.node);
    if (related == 0) {
        return CR_NO_SUCH_DEVNODE;
    }
    *out = related;
    return CR_SUCCESS;
}

DEVINST FirstChild(const platform::DeviceTree&, const platform::DeviceNode& node) {
    return node.children.empty() ? 0 : node.children.front();
}

// A node without a parent in the tree, or the last child of its parent, has no next sibling and
// gives 0.
DEVINST NextSibling(const platform::DeviceTree& tree, const platform::DeviceNode& node) {
    const platform::DeviceNode* parent = tree.Find(node.parent);
    if (parent == nullptr) {
        return 0;
    }
    const auto it = std::find(parent->children.begin(), parent->children.end(), node.handle);
    return it == parent->children.end() || it + 1 == parent->children.end() ? 0 : *(it + 1);
}

// A parent value of 0 is turned into CR_NO_SUCH_DEVNODE by Related.
DEVINST ParentOf(const platform::DeviceTree&, const platform::DeviceNode& node) {
    return node.parent;
}

// Strips one leading "\\" and compares without regard to case, so "\\host" matches "HOST".
bool SameComputer(std::string name, const std::string& computer) {
    if (name.rfind("\\\\", 0) == 0) {
        name.erase(0, 2);
    }
    return name.size() == computer.size() &&
           std::equal(name.begin(), name.end(), computer.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

CONFIGRET CM_Connect_MachineA(PCSTR UNCServerName, PHMACHINE phMachine) {
    if (phMachine == nullptr) {
        return CR_INVALID_POINTER;
    }
    *phMachine = nullptr;
    // A null or empty name, "\\" alone, or the machine's own computer name connects; any other
    // name gives CR_MACHINE_UNAVAILABLE. Each successful call gets a new handle.
    const std::string name = UNCServerName != nullptr ? UNCServerName : "";
    if (!name.empty() && name != "\\\\" && !SameComputer(name, platform::Backend()->ComputerName())) {
        return CR_MACHINE_UNAVAILABLE;
    }
    std::lock_guard lock(handlesMutex);
    const std::uintptr_t handle = NewHandle();
    machines[handle] = true;
    *phMachine = reinterpret_cast<HMACHINE>(handle);
    return CR_SUCCESS;
}

// Disconnecting the null local handle always succeeds; an unknown or already disconnected handle
// gives CR_INVALID_POINTER.
CONFIGRET CM_Disconnect_Machine(HMACHINE hMachine) {
    if (hMachine == nullptr) {
        return CR_SUCCESS;
    }
    std::lock_guard lock(handlesMutex);
    return machines.erase(reinterpret_cast<std::uintptr_t>(hMachine)) != 0 ? CR_SUCCESS : CR_INVALID_POINTER;
}

CONFIGRET CM_Locate_DevNode_ExA(PDEVINST pdnDevInst, DEVINSTID_A pDeviceID, ULONG ulFlags,
                                HMACHINE hMachine) {
    if (pdnDevInst == nullptr) {
        return CR_INVALID_POINTER;
    }
    *pdnDevInst = 0;
    // Only the low three flag bits are accepted.
    if (ulFlags & ~0x7u) {
        return CR_INVALID_FLAG;
    }
    if (!KnownMachine(hMachine)) {
        return CR_INVALID_POINTER;
    }
    const auto tree = platform::Backend()->Devices();
    if (!tree) {
        return CR_NO_SUCH_DEVNODE;
    }
    // A null or empty ID names the root devnode; a root of 0 means the tree has no nodes.
    if (pDeviceID == nullptr || *pDeviceID == '\0') {
        *pdnDevInst = tree->Root();
        return tree->Root() != 0 ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
    }
    // IDs longer than MAX_DEVICE_ID_LEN are refused before any lookup.
    if (std::strlen(pDeviceID) > MAX_DEVICE_ID_LEN) {
        return CR_INVALID_DEVICE_ID;
    }
    const platform::DeviceNode* node = tree->FindById(pDeviceID);
    if (node == nullptr) {
        return CR_NO_SUCH_DEVNODE;
    }
    *pdnDevInst = node->handle;
    return CR_SUCCESS;
}

CONFIGRET CM_Locate_DevNodeA(PDEVINST pdnDevInst, DEVINSTID_A pDeviceID, ULONG ulFlags) {
    return CM_Locate_DevNode_ExA(pdnDevInst, pDeviceID, ulFlags, nullptr);
}

CONFIGRET CM_Get_Child_Ex(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags, HMACHINE hMachine) {
    return Related(pdnDevInst, dnDevInst, ulFlags, hMachine, &FirstChild);
}

CONFIGRET CM_Get_Child(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
    return CM_Get_Child_Ex(pdnDevInst, dnDevInst, ulFlags, nullptr);
}

CONFIGRET CM_Get_Sibling_Ex(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags, HMACHINE hMachine) {
    return Related(pdnDevInst, dnDevInst, ulFlags, hMachine, &NextSibling);
}

CONFIGRET CM_Get_Sibling(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
    return CM_Get_Sibling_Ex(pdnDevInst, dnDevInst, ulFlags, nullptr);
}

CONFIGRET CM_Get_Parent_Ex(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags, HMACHINE hMachine) {
    return Related(pdnDevInst, dnDevInst, ulFlags, hMachine, &ParentOf);
}

CONFIGRET CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
    return CM_Get_Parent_Ex(pdnDevInst, dnDevInst, ulFlags, nullptr);
}

CONFIGRET CM_Get_Device_ID_ExA(DEVINST dnDevInst, PSTR Buffer, ULONG BufferLen, ULONG ulFlags,
                               HMACHINE hMachine) {
    if (Buffer == nullptr || BufferLen == 0) {
        return CR_INVALID_POINTER;
    }
    if (ulFlags != 0) {
        return CR_INVALID_FLAG;
    }
    const Located located = Locate(dnDevInst, hMachine);
    if (located.result != CR_SUCCESS) {
        return located.result;
    }
    const std::string& id = located.node->instanceId;
    // A short buffer is filled with the first BufferLen characters and no NUL. For example, an ID
    // of 10 characters with BufferLen 10 gets all 10 characters, unterminated, plus
    // CR_BUFFER_SMALL.
    if (BufferLen < id.size() + 1) {
        std::memcpy(Buffer, id.data(), BufferLen);
        return CR_BUFFER_SMALL;
    }
    std::memcpy(Buffer, id.c_str(), id.size() + 1);
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_IDA(DEVINST dnDevInst, PSTR Buffer, ULONG BufferLen, ULONG ulFlags) {
    return CM_Get_Device_ID_ExA(dnDevInst, Buffer, BufferLen, ulFlags, nullptr);
}

CONFIGRET CM_Get_DevNode_Status_Ex(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst,
                                   ULONG ulFlags, HMACHINE hMachine) {
    if (pulStatus == nullptr || pulProblemNumber == nullptr) {
        return CR_INVALID_POINTER;
    }
    *pulStatus = 0;
    *pulProblemNumber = 0;
    // Both outputs are already zeroed, so a bad flag or devnode leaves status and problem at 0.
    if (ulFlags != 0) {
        return CR_INVALID_FLAG;
    }
    const Located located = Locate(dnDevInst, hMachine);
    if (located.result != CR_SUCCESS) {
        return located.result;
    }
    *pulStatus = located.node->status;
    *pulProblemNumber = located.node->problem;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst, ULONG ulFlags) {
    return CM_Get_DevNode_Status_Ex(pulStatus, pulProblemNumber, dnDevInst, ulFlags, nullptr);
}

CONFIGRET CM_Get_DevNode_Registry_Property_ExA(DEVINST dnDevInst, ULONG ulProperty, PULONG pulRegDataType,
                                               PVOID Buffer, PULONG pulLength, ULONG ulFlags,
                                               HMACHINE hMachine) {
    if (pulLength == nullptr) {
        return CR_INVALID_POINTER;
    }
    if (ulFlags != 0) {
        return CR_INVALID_FLAG;
    }
    // Properties outside CM_DRP_MIN..CM_DRP_MAX are refused before the devnode is looked up.
    if (ulProperty < CM_DRP_MIN || ulProperty > CM_DRP_MAX) {
        return CR_INVALID_PROPERTY;
    }
    const Located located = Locate(dnDevInst, hMachine);
    if (located.result != CR_SUCCESS) {
        return located.result;
    }
    const auto it = located.node->properties.find(ulProperty);
    // A property the node lacks reports length 0 with CR_NO_SUCH_VALUE.
    if (it == located.node->properties.end()) {
        *pulLength = 0;
        return CR_NO_SUCH_VALUE;
    }
    const platform::DeviceProperty& property = it->second;
    if (pulRegDataType != nullptr) {
        *pulRegDataType = property.type;
    }
    const auto size = static_cast<ULONG>(property.data.size());
    // A null buffer or a too-small *pulLength works as a size query: the needed size is written
    // back and nothing is copied.
    if (Buffer == nullptr || *pulLength < size) {
        *pulLength = size;
        return CR_BUFFER_SMALL;
    }
    std::memcpy(Buffer, property.data.data(), size);
    *pulLength = size;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST dnDevInst, ULONG ulProperty, PULONG pulRegDataType,
                                            PVOID Buffer, PULONG pulLength, ULONG ulFlags) {
    return CM_Get_DevNode_Registry_Property_ExA(dnDevInst, ulProperty, pulRegDataType, Buffer, pulLength,
                                                ulFlags, nullptr);
}

CONFIGRET CM_Reenumerate_DevNode_Ex(DEVINST dnDevInst, ULONG ulFlags, HMACHINE hMachine) {
    if (ulFlags & ~0x7u) {
        return CR_INVALID_FLAG;
    }
    const Located located = Locate(dnDevInst, hMachine);
    if (located.result != CR_SUCCESS) {
        return located.result;
    }
    // The devnode is validated against the current tree first; the machine's own CONFIGRET is
    // returned unchanged.
    return platform::Backend()->Reenumerate(dnDevInst);
}

CONFIGRET CM_Reenumerate_DevNode(DEVINST dnDevInst, ULONG ulFlags) {
    return CM_Reenumerate_DevNode_Ex(dnDevInst, ulFlags, nullptr);
}

CONFIGRET CM_Get_First_Log_Conf_Ex(PLOG_CONF plcLogConf, DEVINST dnDevInst, ULONG ulFlags,
                                   HMACHINE hMachine) {
    // A null plcLogConf is allowed and asks only whether a configuration exists.
    if (plcLogConf != nullptr) {
        *plcLogConf = 0;
    }
    // Flags above OVERRIDE_LOG_CONF are refused.
    if (ulFlags > OVERRIDE_LOG_CONF) {
        return CR_INVALID_FLAG;
    }
    const Located located = Locate(dnDevInst, hMachine);
    if (located.result != CR_SUCCESS) {
        return located.result;
    }
    // The machine knows only what its devices were given: their allocated configuration.
    if (ulFlags != ALLOC_LOG_CONF || located.node->allocated.empty()) {
        return CR_NO_MORE_LOG_CONF;
    }
    if (plcLogConf == nullptr) {
        return CR_SUCCESS; // the caller only asked whether there is one
    }
    std::lock_guard lock(handlesMutex);
    const std::uintptr_t handle = NewHandle();
    // The allocated resources are copied now, so later changes to the tree do not change what this
    // handle and its descriptors return.
    configurations[handle] =
        ConfigurationHandle{std::make_shared<const Resources>(located.node->allocated), -1};
    *plcLogConf = handle;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_First_Log_Conf(PLOG_CONF plcLogConf, DEVINST dnDevInst, ULONG ulFlags) {
    return CM_Get_First_Log_Conf_Ex(plcLogConf, dnDevInst, ulFlags, nullptr);
}

CONFIGRET CM_Get_Next_Res_Des_Ex(PRES_DES prdResDes, RES_DES rdResDes, RESOURCEID ForResource,
                                 PRESOURCEID pResourceID, ULONG ulFlags, HMACHINE hMachine) {
    // With ResType_All, pResourceID is required, because it is the only way the caller learns each
    // descriptor's type.
    if (prdResDes == nullptr || (ForResource == ResType_All && pResourceID == nullptr)) {
        return CR_INVALID_POINTER;
    }
    *prdResDes = 0;
    if (ulFlags != 0) {
        return CR_INVALID_FLAG;
    }
    if (!KnownMachine(hMachine)) {
        return CR_INVALID_POINTER;
    }
    std::lock_guard lock(handlesMutex);
    // rdResDes may be a logical configuration (index -1, so the scan starts at 0) or a descriptor
    // (the scan starts after it). For example, with resources [Mem, IO, Mem] and ForResource Mem,
    // the configuration gives index 0, that gives index 2, and index 2 gives CR_NO_MORE_RES_DES.
    const auto it = configurations.find(rdResDes);
    if (it == configurations.end()) {
        return CR_INVALID_RES_DES;
    }
    const ConfigurationHandle from = it->second;
    for (std::size_t i = static_cast<std::size_t>(from.index + 1); i < from.resources->size(); ++i) {
        const RESOURCEID type = (*from.resources)[i].type;
        if (ForResource == ResType_All || ForResource == type) {
            // Each successful step creates a new descriptor handle that stays in the table until
            // CM_Free_Res_Des_Handle frees it.
            const std::uintptr_t handle = NewHandle();
            configurations[handle] = ConfigurationHandle{from.resources, static_cast<long>(i)};
            *prdResDes = handle;
            if (pResourceID != nullptr) {
                *pResourceID = type;
            }
            return CR_SUCCESS;
        }
    }
    return CR_NO_MORE_RES_DES;
}

CONFIGRET CM_Get_Next_Res_Des(PRES_DES prdResDes, RES_DES rdResDes, RESOURCEID ForResource,
                              PRESOURCEID pResourceID, ULONG ulFlags) {
    return CM_Get_Next_Res_Des_Ex(prdResDes, rdResDes, ForResource, pResourceID, ulFlags, nullptr);
}

namespace {
// The data of a resource descriptor handle; null when the handle names none.
const platform::DeviceResource* DescriptorData(RES_DES handle) {
    // Called with handlesMutex held; the returned pointer points into the shared resource list.
    const auto it = configurations.find(handle);
    if (it == configurations.end() || it->second.index < 0) {
        return nullptr;
    }
    return &(*it->second.resources)[static_cast<std::size_t>(it->second.index)];
}
} // namespace

CONFIGRET CM_Get_Res_Des_Data_Size(PULONG pulSize, RES_DES rdResDes, ULONG ulFlags) {
    if (pulSize == nullptr) {
        return CR_INVALID_POINTER;
    }
    if (ulFlags != 0) {
        return CR_INVALID_FLAG;
    }
    std::lock_guard lock(handlesMutex);
    const platform::DeviceResource* resource = DescriptorData(rdResDes);
    if (resource == nullptr) {
        return CR_INVALID_RES_DES;
    }
    *pulSize = static_cast<ULONG>(resource->data.size());
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Res_Des_Data_Ex(RES_DES rdResDes, PVOID Buffer, ULONG BufferLen, ULONG ulFlags,
                                 HMACHINE hMachine) {
    if (Buffer == nullptr) {
        return CR_INVALID_POINTER;
    }
    if (ulFlags != 0) {
        return CR_INVALID_FLAG;
    }
    if (!KnownMachine(hMachine)) {
        return CR_INVALID_POINTER;
    }
    std::lock_guard lock(handlesMutex);
    const platform::DeviceResource* resource = DescriptorData(rdResDes);
    if (resource == nullptr) {
        return CR_INVALID_RES_DES;
    }
    // A short buffer gets nothing copied.
    if (BufferLen < resource->data.size()) {
        return CR_BUFFER_SMALL;
    }
    std::memcpy(Buffer, resource->data.data(), resource->data.size());
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Res_Des_Data(RES_DES rdResDes, PVOID Buffer, ULONG BufferLen, ULONG ulFlags) {
    return CM_Get_Res_Des_Data_Ex(rdResDes, Buffer, BufferLen, ulFlags, nullptr);
}

namespace {
// Frees a handle of the kind asked for, a resource descriptor or a logical configuration; a handle of
// the other kind is refused with the caller's own error.
CONFIGRET FreeConfigurationHandle(std::uintptr_t handle, bool descriptor, CONFIGRET wrongHandle) {
    std::lock_guard lock(handlesMutex);
    const auto it = configurations.find(handle);
    // The kind is read from the index: 0 or more is a descriptor, -1 a configuration. For example,
    // a configuration handle passed to CM_Free_Res_Des_Handle gives CR_INVALID_RES_DES. Freeing a
    // configuration leaves its descriptors usable, since they share the resource list.
    if (it == configurations.end() || (it->second.index >= 0) != descriptor) {
        return wrongHandle;
    }
    configurations.erase(it);
    return CR_SUCCESS;
}
} // namespace

CONFIGRET CM_Free_Res_Des_Handle(RES_DES rdResDes) {
    return FreeConfigurationHandle(rdResDes, true, CR_INVALID_RES_DES);
}

CONFIGRET CM_Free_Log_Conf_Handle(LOG_CONF lcLogConf) {
    return FreeConfigurationHandle(lcLogConf, false, CR_INVALID_LOG_CONF);
}
