/*
 * Builds the simulated device tree from the machine's disks, volumes and count of USB controllers.
 * A Builder adds a fixed root, HAL, ACPI and PCI bus chain, then storage controllers with their
 * disks and CD-ROMs, USB host controllers with their hub and bridge models, and a volume manager
 * with one node per present volume. Each node is first filled in as a NodeText, and Add turns it
 * into a devnode whose properties are set only for non-empty texts and set numbers.
 * DeviceIdentities hands out handles, driver keys and object names keyed by the lower-cased
 * instance id, so one id always gets the same values from one identities object. The free
 * functions derive default instance ids from a disk's setup.
 */
#include "sim/DeviceTopology.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

namespace sim {

namespace {

// A class name and its class GUID text. Add stores them as CM_DRP_CLASS and CM_DRP_CLASSGUID, and
// DriverKey numbers driver keys per GUID.
struct DeviceClass {
    std::string_view name;
    std::string_view guid;
};
constexpr DeviceClass kComputer{"Computer", "{4d36e966-e325-11ce-bfc1-08002be10318}"};
constexpr DeviceClass kSystem{"System", "{4d36e97d-e325-11ce-bfc1-08002be10318}"};
constexpr DeviceClass kHdc{"hdc", "{4d36e96a-e325-11ce-bfc1-08002be10318}"};
constexpr DeviceClass kScsiAdapter{"SCSIAdapter", "{4d36e97b-e325-11ce-bfc1-08002be10318}"};
constexpr DeviceClass kDiskDrive{"DiskDrive", "{4d36e967-e325-11ce-bfc1-08002be10318}"};
constexpr DeviceClass kCdrom{"CDROM", "{4d36e965-e325-11ce-bfc1-08002be10318}"};
constexpr DeviceClass kUsb{"USB", "{36fc9e60-c465-11cf-8056-444553540000}"};
constexpr DeviceClass kVolume{"Volume", "{71a27cdd-812a-11d0-bec7-08002be2092f}"};

// The status of an ordinary started devnode. Root-enumerated and USB nodes add DN_ROOT_ENUMERATED
// or DN_REMOVABLE to it, and the tree root uses a set without DN_DISABLEABLE.
constexpr ULONG kStarted = DN_DRIVER_LOADED | DN_STARTED | DN_DISABLEABLE | DN_NT_ENUMERATOR | DN_NT_DRIVER;
constexpr DWORD kPciBus = 5; // INTERFACE_TYPE PCIBus
// Port counts recorded on root hub and external hub models.
constexpr int kRootHubPorts = 8;
constexpr int kExternalHubPorts = 4;

// GUID_BUS_TYPE_PCI and GUID_BUS_TYPE_USB as the property stores them.
constexpr GUID kPciBusType{0xc8ebdfb0, 0xb510, 0x11d0, {0x80, 0xe5, 0x00, 0xa0, 0xc9, 0x25, 0x42, 0xe3}};
constexpr GUID kUsbBusType{0x9d7debbc, 0xc85d, 0x11d1, {0x9e, 0xb4, 0x00, 0x60, 0x08, 0xc3, 0xa1, 0x9a}};

// The GUID's bytes as they lie in memory, which is the form the bus type GUID property holds.
std::vector<std::uint8_t> GuidBytes(const GUID& guid) {
    std::vector<std::uint8_t> bytes(sizeof guid);
    std::memcpy(bytes.data(), &guid, sizeof guid);
    return bytes;
}

// Case is folded byte by byte through tolower; identity keys, hashes and hub name matching all go
// through this so that case never matters.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Zero-padded upper-case hex with at least `digits` digits; for example Hex(0xE8, 2) gives "E8"
// and Hex(5, 4) gives "0005".
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Zero-padded decimal with at least `digits` digits; Decimal(3, 2) gives "03" and Decimal(12, 4)
// gives "0012".
std::string Decimal(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*u", digits, value);
    return text;
}

// The texts of one devnode before it goes into the tree.
struct NodeText {
    // The instance id. It is also the key for the handle, driver key and object name, and its part
    // before the first backslash becomes the enumerator name.
    std::string id;
    DeviceClass deviceClass{};
    // When false, Add stores no class, class GUID, driver key or config flags. Only the tree root
    // is built this way.
    bool classed = true;
    std::string service;
    std::string description;
    std::string friendlyName;
    std::string manufacturer;
    std::string location;
    std::vector<std::string> hardwareIds;
    std::vector<std::string> compatibleIds;
    std::vector<std::string> upperFilters;
    // Each optional number becomes a property only when set, so an unset address is absent rather
    // than 0.
    std::optional<DWORD> uiNumber;
    std::optional<DWORD> address;
    std::optional<DWORD> capabilities;
    std::optional<DWORD> busNumber;
    std::optional<DWORD> legacyBusType;
    std::optional<GUID> busType;
    std::vector<platform::DeviceResource> resources;
    // Defaults to an ordinary started node; the root, HAL, volume manager and USB nodes override
    // it.
    ULONG status = kStarted;
};

// A resource descriptor as the configuration manager hands it out: the bytes of its structure.
template <typename Descriptor>
platform::DeviceResource ResourceOf(RESOURCEID type, const Descriptor& descriptor) {
    // The resource's data is exactly the descriptor's bytes, sizeof(Descriptor) long.
    platform::DeviceResource resource{type, std::vector<std::uint8_t>(sizeof descriptor)};
    std::memcpy(resource.data.data(), &descriptor, sizeof descriptor);
    return resource;
}

// Builds one I/O range of `length` ports from `base`. The end is inclusive (base + length - 1) and
// the alignment mask is the complement of length - 1; for example base 0x1F0 with length 8 gives
// end 0x1F7 and a mask ending in ...F8.
platform::DeviceResource IoRange(DWORDLONG base, DWORDLONG length) {
    IO_RESOURCE io{};
    io.IO_Header.IOD_Count = 1;
    io.IO_Header.IOD_Type = sizeof(IO_RANGE);
    io.IO_Header.IOD_Alloc_Base = base;
    io.IO_Header.IOD_Alloc_End = base + length - 1;
    io.IO_Header.IOD_DesFlags = fIOD_IO | fIOD_10_BIT_DECODE;
    io.IO_Data[0].IOR_Align = ~(length - 1);
    io.IO_Data[0].IOR_nPorts = static_cast<DWORD>(length);
    io.IO_Data[0].IOR_Min = base;
    io.IO_Data[0].IOR_Max = base + length - 1;
    io.IO_Data[0].IOR_RangeFlags = io.IO_Header.IOD_DesFlags;
    return ResourceOf(ResType_IO, io);
}

// Builds a memory range in the same layout; for example 0x800 bytes at 0xF7E00000 end at
// 0xF7E007FF, with a mask ending in ...F800.
platform::DeviceResource MemoryRange(DWORDLONG base, DWORDLONG length) {
    MEM_RESOURCE mem{};
    mem.MEM_Header.MD_Count = 1;
    mem.MEM_Header.MD_Type = sizeof(MEM_RANGE);
    mem.MEM_Header.MD_Alloc_Base = base;
    mem.MEM_Header.MD_Alloc_End = base + length - 1;
    mem.MEM_Header.MD_Flags = fMD_RAM | fMD_32;
    mem.MEM_Data[0].MR_Align = ~(length - 1);
    mem.MEM_Data[0].MR_nBytes = static_cast<ULONG>(length);
    mem.MEM_Data[0].MR_Min = base;
    mem.MEM_Data[0].MR_Max = base + length - 1;
    mem.MEM_Data[0].MR_Flags = mem.MEM_Header.MD_Flags;
    return ResourceOf(ResType_Mem, mem);
}

// What a storage controller of a kind of attachment looks like.
struct ControllerLook {
    DeviceClass deviceClass;
    std::string_view service;
    std::string_view description;
    std::string_view manufacturer;
};

// The class, service, description and manufacturer for each attachment. The final return is
// reached only for a value outside the enum.
ControllerLook LookOf(Attachment attachment) {
    switch (attachment) {
        case Attachment::Ahci:
            return {kHdc, "msahci", "Standard AHCI 1.0 Serial ATA Controller",
                    "(Standard IDE ATA/ATAPI controllers)"};
        case Attachment::IdeChannel:
            return {kHdc, "atapi", "ATA Channel", "(Standard IDE ATA/ATAPI controllers)"};
        case Attachment::IntelRaid:
            return {kScsiAdapter, "iaStor", "SATA RAID Controller", "Intel"};
        case Attachment::LsiRaid:
            return {kScsiAdapter, "megasas", "MegaRAID SAS Adapter", "LSI"};
        case Attachment::ScsiAdapter:
            return {kScsiAdapter, "SI3124", "SATA Host Controller", "(Standard SCSI adapters)"};
        case Attachment::SasDisk:
            return {kScsiAdapter, "LSI_SAS2", "SAS2 Host Bus Adapter", "LSI"};
        case Attachment::UsbBridge:
            return {kUsb, "USBSTOR", "USB Mass Storage Device", "Compatible USB storage device"};
    }
    return {kScsiAdapter, "", "Storage Controller", ""};
}

// Resources a PCI storage controller is given; none of them is an IDE port block.
std::vector<platform::DeviceResource> ControllerResources(Attachment attachment, std::size_t ordinal) {
    // Each controller's memory window sits 0x10000 below the one before it by ordinal: ordinal 0
    // starts at 0xF7E00000 and ordinal 2 at 0xF7DE0000.
    const DWORDLONG memory = 0xF7E00000 - 0x10000 * ordinal;
    switch (attachment) {
        case Attachment::Ahci:
        case Attachment::IntelRaid:
            return {MemoryRange(memory, 0x800)};
        case Attachment::LsiRaid:
        case Attachment::SasDisk:
            // The I/O block steps down by 0x100 per ordinal in the same way, so ordinal 1 gets
            // 0xDF00-0xDFFF.
            return {IoRange(0xE000 - 0x100 * ordinal, 0x100), MemoryRange(memory, 0x4000)};
        case Attachment::ScsiAdapter:
            return {MemoryRange(memory, 0x8000)};
        // IDE channels and USB bridges get nothing here; the IDE controller's ports are set by
        // AddIdeController.
        default:
            return {};
    }
}

// The text before the first backslash, upper-cased; for example "pci\VEN_1\x" gives "PCI". An id
// with no backslash is taken whole.
std::string EnumeratorOf(const std::string& id) {
    return Upper(id.substr(0, id.find('\\')));
}

// Strips spaces only, and only at both ends; empty or all-space text gives "".
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Joins with one space and skips an empty side; for example ("", "ATA Device") gives "ATA Device"
// and ("A", "B") gives "A B".
std::string Joined(const std::string& a, const std::string& b) {
    return a.empty() ? b : (b.empty() ? a : a + " " + b);
}

// Holds references to the input and the identities, so both must outlive the Builder.
// BuildTopology uses each Builder for a single Build call.
class Builder {
public:
    Builder(const TopologyInput& input, DeviceIdentities& identities)
        : input_(input), identities_(identities), topology_(std::make_shared<Topology>()) {}

    // The fixed chain root, HAL, ACPI, PCI comes first so later nodes have parents. Storage, then
    // USB, then volumes fixes the order in which children are added to the tree.
    std::shared_ptr<const Topology> Build() {
        NodeText root;
        root.id = "HTREE\\ROOT\\0";
        root.classed = false;
        root.status = DN_DRIVER_LOADED | DN_STARTED | DN_NT_ENUMERATOR | DN_NT_DRIVER;
        // Parent 0 marks the node as the tree root.
        const DEVINST rootHandle = Add(0, root);

        NodeText hal;
        hal.id = "ROOT\\ACPI_HAL\\0000";
        hal.deviceClass = kComputer;
        hal.description = "ACPI x64-based PC";
        hal.manufacturer = "(Standard computers)";
        hal.hardwareIds = {"acpiapic"};
        hal.status = kStarted | DN_ROOT_ENUMERATED;
        const DEVINST halHandle = Add(rootHandle, hal);

        NodeText acpi;
        acpi.id = "ACPI_HAL\\PNP0C08\\0";
        acpi.deviceClass = kSystem;
        acpi.service = "ACPI";
        acpi.description = "Microsoft ACPI-Compliant System";
        acpi.manufacturer = "Microsoft";
        acpi.hardwareIds = {"ACPI_HAL\\PNP0C08", "*PNP0C08"};
        const DEVINST acpiHandle = Add(halHandle, acpi);

        NodeText pci;
        pci.id = "ACPI\\PNP0A08\\0";
        pci.deviceClass = kSystem;
        pci.service = "pci";
        pci.description = "PCI bus";
        pci.manufacturer = "(Standard system devices)";
        pci.hardwareIds = {"ACPI\\PNP0A08", "*PNP0A08"};
        pci.compatibleIds = {"ACPI\\PNP0A03", "*PNP0A03"};
        pci.busNumber = 0;
        const DEVINST pciHandle = Add(acpiHandle, pci);

        AddStorageControllers(pciHandle);
        AddUsbControllers(pciHandle);
        AddVolumeManager(rootHandle);
        return topology_;
    }

private:
    DEVINST Add(DEVINST parent, const NodeText& text) {
        platform::DeviceNode node;
        // The handle is taken from identities_ by instance id, so a node with a repeated id gets
        // the handle already given to that id.
        node.handle = identities_.Handle(text.id);
        node.instanceId = text.id;
        node.parent = parent;
        node.status = text.status;
        node.allocated = text.resources;
        auto& p = node.properties;
        const auto put = [&p](ULONG code, const std::string& value) {
            if (!value.empty()) {
                p[code] = platform::TextProperty(value);
            }
        };
        const auto putNumber = [&p](ULONG code, const std::optional<DWORD>& value) {
            if (value) {
                p[code] = platform::NumberProperty(*value);
            }
        };
        const auto putList = [&p](ULONG code, const std::vector<std::string>& values) {
            if (!values.empty()) {
                p[code] = platform::MultiTextProperty(values);
            }
        };
        if (text.classed) {
            put(CM_DRP_CLASS, std::string(text.deviceClass.name));
            put(CM_DRP_CLASSGUID, std::string(text.deviceClass.guid));
            put(CM_DRP_DRIVER, identities_.DriverKey(text.id, std::string(text.deviceClass.guid)));
            // Config flags 0 is stored for every classed node, unlike the optional numbers below,
            // which are stored only when set.
            p[CM_DRP_CONFIGFLAGS] = platform::NumberProperty(0);
        }
        put(CM_DRP_SERVICE, text.service);
        put(CM_DRP_DEVICEDESC, text.description);
        put(CM_DRP_FRIENDLYNAME, text.friendlyName);
        put(CM_DRP_MFG, text.manufacturer);
        put(CM_DRP_LOCATION_INFORMATION, text.location);
        put(CM_DRP_ENUMERATOR_NAME, EnumeratorOf(text.id));
        put(CM_DRP_PHYSICAL_DEVICE_OBJECT_NAME, identities_.ObjectName(text.id));
        putList(CM_DRP_HARDWAREID, text.hardwareIds);
        putList(CM_DRP_COMPATIBLEIDS, text.compatibleIds);
        putList(CM_DRP_UPPERFILTERS, text.upperFilters);
        putNumber(CM_DRP_UI_NUMBER, text.uiNumber);
        putNumber(CM_DRP_ADDRESS, text.address);
        putNumber(CM_DRP_CAPABILITIES, text.capabilities);
        putNumber(CM_DRP_BUSNUMBER, text.busNumber);
        putNumber(CM_DRP_LEGACYBUSTYPE, text.legacyBusType);
        if (text.busType) {
            p[CM_DRP_BUSTYPEGUID] = platform::BinaryProperty(GuidBytes(*text.busType));
        }
        // The tree's Add returns the stored node; its handle is what children pass as their
        // parent.
        return topology_->tree.Add(std::move(node)).handle;
    }

    static NodeText PciFunction(std::string id, unsigned device, unsigned function) {
        NodeText node;
        node.id = std::move(id);
        node.location =
            "PCI bus 0, device " + std::to_string(device) + ", function " + std::to_string(function);
        // Device goes in the upper 16 bits and function in the lower ones; device 0x1F, function 2
        // gives 0x1F0002.
        node.address = device << 16 | function;
        node.busNumber = 0;
        node.legacyBusType = kPciBus;
        node.busType = kPciBusType;
        node.capabilities = 0x00000000;
        const auto ids = node.id.substr(0, node.id.rfind('\\'));
        // The hardware ids are the instance id without its last part, and that text cut before
        // "&SUBSYS". For example "PCI\VEN_A&DEV_B&SUBSYS_C&REV_D\X" gives
        // "PCI\VEN_A&DEV_B&SUBSYS_C&REV_D" and "PCI\VEN_A&DEV_B". Without "&SUBSYS" both ids are
        // the same text.
        node.hardwareIds = {ids, ids.substr(0, ids.find("&SUBSYS"))};
        return node;
    }

    // ---- storage controllers and their disks
    struct Controller {
        std::string id;
        Attachment attachment = Attachment::Ahci;
        // Taken from the first disk seen for this controller's ordinal.
        int channel = 0;                             // IDE channels
        std::vector<std::shared_ptr<SimDisk>> disks; // plugged ones, in position order
    };

    // Groups non-USB disks by their placement's controller ordinal. The first disk seen for an
    // ordinal fixes that controller's id, attachment and IDE channel. Unplugged disks still create
    // their controller but are not listed in it.
    void AddStorageControllers(DEVINST pci) {
        std::vector<Controller> controllers; // in order of their ordinals
        // Maps each ordinal to its slot in `controllers`; slots are given in the order in which
        // disks first name an ordinal.
        std::map<std::size_t, std::size_t> byOrdinal;
        for (const auto& disk : input_.disks) {
            if (disk->setup.attachment == Attachment::UsbBridge) {
                continue;
            }
            auto [it, added] = byOrdinal.emplace(disk->placement.controller, controllers.size());
            if (added) {
                controllers.push_back(Controller{disk->setup.controllerInstanceId,
                                                 disk->setup.attachment,
                                                 disk->placement.ideChannel,
                                                 {}});
            }
            if (disk->plugged) {
                controllers[it->second].disks.push_back(disk);
            }
        }
        for (auto& controller : controllers) {
            // Sorting by (IDE channel, position) makes disk nodes go into the tree in that order.
            std::sort(controller.disks.begin(), controller.disks.end(), [](const auto& a, const auto& b) {
                return std::pair(a->placement.ideChannel, a->placement.position) <
                       std::pair(b->placement.ideChannel, b->placement.position);
            });
        }
        const bool hasCdrom = std::any_of(input_.volumes.begin(), input_.volumes.end(), [](const auto& v) {
            // A CD-ROM is a plugged volume of type DRIVE_CDROM with no disk behind it.
            return !v->disk && v->setup.type == DRIVE_CDROM && v->plugged;
        });
        const bool hasAhci = std::any_of(controllers.begin(), controllers.end(), [](const Controller& c) {
            return c.attachment == Attachment::Ahci;
        });
        // CD-ROMs hang under an AHCI controller. If no disk brought one, an AHCI controller with
        // the default id and no disks is appended to hold them.
        if (hasCdrom && !hasAhci) {
            DiskSetup ahci;
            controllers.push_back(Controller{DefaultControllerInstanceId(ahci, 0), Attachment::Ahci, 0, {}});
        }

        // All IdeChannel controllers share one IDE controller node, added when the loop meets the
        // first of them; later ones are skipped here.
        bool ideDone = false;
        unsigned slot = 2; // add-in cards; the chipset's own functions sit at 0x1F and below 0x1E
        for (std::size_t i = 0; i < controllers.size(); ++i) {
            const Controller& controller = controllers[i];
            if (controller.attachment == Attachment::IdeChannel) {
                if (!ideDone) {
                    AddIdeController(pci, controllers);
                    ideDone = true;
                }
                continue;
            }
            const ControllerLook look = LookOf(controller.attachment);
            const bool chipset = controller.attachment == Attachment::Ahci;
            // The AHCI controller sits at device 0x1F, function 2. Every other controller takes
            // the next add-in slot from 2 upward, at function 0.
            NodeText node = PciFunction(controller.id, chipset ? 0x1F : slot++, chipset ? 2 : 0);
            node.deviceClass = look.deviceClass;
            node.service = std::string(look.service);
            node.description = std::string(look.description);
            node.manufacturer = std::string(look.manufacturer);
            // Resources are spaced by the loop index i, so an IDE channel between two controllers
            // still uses up an index.
            node.resources = ControllerResources(controller.attachment, i);
            const DEVINST handle = Add(pci, node);
            // CD-ROMs start one past the highest disk position, or at 0 when the controller has no
            // plugged disks.
            int lastPosition = -1;
            for (const auto& disk : controller.disks) {
                AddScsiDisk(handle, *disk);
                lastPosition = std::max(lastPosition, disk->placement.position);
            }
            if (controller.attachment == Attachment::Ahci && hasCdrom) {
                AddCdroms(handle, controller.id, lastPosition + 1);
            }
        }
    }

    void AddIdeController(DEVINST pci, const std::vector<Controller>& controllers) {
        // The IDE controller is a fixed PCI function, device 7 function 1, with one 16-port I/O
        // range.
        NodeText node = PciFunction("PCI\\VEN_8086&DEV_7111&SUBSYS_00000000&REV_01\\3&11583659&0&39", 7, 1);
        node.deviceClass = kHdc;
        node.service = "pciide";
        node.description = "Standard Dual Channel PCI IDE Controller";
        node.manufacturer = "(Standard IDE ATA/ATAPI controllers)";
        node.resources = {IoRange(0xFFA0, 0x10)};
        const DEVINST handle = Add(pci, node);

        // Both channels are there, with or without disks.
        std::map<int, const Controller*> channels;
        for (const auto& controller : controllers) {
            if (controller.attachment == Attachment::IdeChannel) {
                // The map is keyed by channel, so channels are added in ascending order; a second
                // controller with the same channel is dropped by emplace.
                channels.emplace(controller.channel, &controller);
            }
        }
        // Channels 0 and 1 are always added; a channel no disk names gets the default id and no
        // disks.
        for (int channel : {0, 1}) {
            if (!channels.count(channel)) {
                channels.emplace(channel, nullptr);
            }
        }
        for (const auto& [channel, controller] : channels) {
            DiskSetup setup;
            setup.attachment = Attachment::IdeChannel;
            setup.ide.channel = channel;
            NodeText channelNode;
            channelNode.id = controller != nullptr ? controller->id : DefaultControllerInstanceId(setup, 0);
            channelNode.deviceClass = kHdc;
            channelNode.service = "atapi";
            channelNode.description = "ATA Channel " + std::to_string(channel);
            channelNode.manufacturer = "(Standard IDE ATA/ATAPI controllers)";
            channelNode.hardwareIds = {"Internal_IDE_Channel"};
            channelNode.compatibleIds = {"*PNP0600"};
            channelNode.address = static_cast<DWORD>(channel);
            channelNode.uiNumber = 0;
            // A channel gets legacy ports only if it has no controller or all of its plugged disks
            // have setup.ide.resources set; a controller with no plugged disks counts as all set.
            const bool resources =
                controller == nullptr || std::all_of(controller->disks.begin(), controller->disks.end(),
                                                     [](const auto& d) { return d->setup.ide.resources; });
            if (resources && channel <= 1) {
                // Channel 0 gets ports 0x1F0-0x1F7 and 0x3F6, channel 1 gets 0x170-0x177 and
                // 0x376; channels above 1 get none.
                channelNode.resources = {IoRange(channel == 0 ? 0x1F0 : 0x170, 8),
                                         IoRange(channel == 0 ? 0x3F6 : 0x376, 1)};
            }
            const DEVINST channelHandle = Add(handle, channelNode);
            if (controller != nullptr) {
                for (const auto& disk : controller->disks) {
                    AddIdeDisk(channelHandle, *disk);
                }
            }
        }
    }

    // The part shared by SCSI, IDE and USB disks; each caller adds the friendly name, ids,
    // location and any other numbers.
    static NodeText DiskNode(const SimDisk& disk) {
        NodeText node;
        node.id = disk.setup.instanceId;
        node.deviceClass = kDiskDrive;
        node.service = "disk";
        node.description = "Disk drive";
        node.manufacturer = "(Standard disk drives)";
        node.upperFilters = {"PartMgr"};
        node.capabilities = 0x00000010;
        return node;
    }

    void AddScsiDisk(DEVINST controller, const SimDisk& disk) {
        NodeText node = DiskNode(disk);
        // An empty vendor is shown as "ATA". For example product "X1" with revision "1.0" and no
        // vendor gives the name "X1 ATA Device" and the ids "SCSI\DiskATA_X1_1.0", "SCSI\DiskATA",
        // "GenDisk". With a vendor, the name ends "SCSI Disk Device" instead.
        const std::string vendor = disk.setup.vendor.empty() ? "ATA" : disk.setup.vendor;
        node.friendlyName = disk.setup.vendor.empty()
                                ? Joined(disk.setup.product, "ATA Device")
                                : Joined(Joined(disk.setup.vendor, disk.setup.product), "SCSI Disk Device");
        node.hardwareIds = {"SCSI\\Disk" + IdText(vendor) + "_" + IdText(disk.setup.product) + "_" +
                                IdText(disk.setup.revision),
                            "SCSI\\Disk" + IdText(vendor), "GenDisk"};
        node.compatibleIds = {"SCSI\\Disk", "SCSI\\RAW"};
        // The location text uses the disk's SCSI address, while the UI number and address use its
        // placement position.
        node.location = "Bus Number " + std::to_string(disk.address.path) + ", Target Id " +
                        std::to_string(disk.address.target) + ", LUN " + std::to_string(disk.address.lun);
        node.uiNumber = static_cast<DWORD>(disk.placement.position);
        node.address = static_cast<DWORD>(disk.placement.position);
        Add(controller, node);
    }

    void AddIdeDisk(DEVINST channel, const SimDisk& disk) {
        NodeText node = DiskNode(disk);
        node.friendlyName = disk.setup.product;
        // The first hardware id is the instance id without its last backslash part.
        node.hardwareIds = {node.id.substr(0, node.id.rfind('\\')), "GenDisk"};
        node.location = "Channel " + std::to_string(disk.placement.ideChannel) + ", Target " +
                        std::to_string(disk.placement.position) + ", Lun 0";
        node.uiNumber = static_cast<DWORD>(disk.placement.position);
        node.address = static_cast<DWORD>(disk.placement.position);
        Add(channel, node);
    }

    // Numbers CD-ROMs upward from `position` in volume order. Each id carries the controller id's
    // hash and the position as two decimal digits followed by "0000", so position 2 ends in
    // "&0&020000".
    void AddCdroms(DEVINST controller, const std::string& controllerId, int position) {
        for (const auto& volume : input_.volumes) {
            if (volume->disk || volume->setup.type != DRIVE_CDROM || !volume->plugged) {
                continue;
            }
            NodeText node;
            node.id = "SCSI\\CdRom&Ven_&Prod_DVD-ROM\\4&" + InstanceHash(controllerId) + "&0&" +
                      Decimal(static_cast<unsigned>(position), 2) + "0000";
            node.deviceClass = kCdrom;
            node.service = "cdrom";
            node.description = "CD-ROM Drive";
            node.friendlyName = "DVD-ROM ATA Device";
            node.manufacturer = "(Standard CD-ROM drives)";
            node.hardwareIds = {"SCSI\\CdRom_DVD-ROM", "GenCdRom"};
            node.compatibleIds = {"SCSI\\CdRom", "SCSI\\RAW"};
            node.uiNumber = static_cast<DWORD>(position);
            node.address = static_cast<DWORD>(position);
            // The position goes into the location's bus number; the target id is always 0.
            node.location = "Bus Number " + std::to_string(position) + ", Target Id 0, LUN 0";
            Add(controller, node);
            ++position;
        }
    }

    // ---- USB
    void AddUsbControllers(DEVINST pci) {
        // For host k, the instance id ends with hex 0xE8 + 8k (k = 1 gives "F0"), the PCI device
        // is 0x1D - k, and the memory is 0x400 bytes at 0xF7D00000 - 0x1000k.
        for (std::size_t k = 0; k < input_.usbControllers; ++k) {
            UsbHostModel host;
            host.instanceId = "PCI\\VEN_8086&DEV_1C2D&SUBSYS_00000000&REV_05\\3&11583659&0&" +
                              Hex(static_cast<unsigned>(0xE8 + 8 * k), 2);
            NodeText node = PciFunction(host.instanceId, 0x1D - static_cast<unsigned>(k), 0);
            node.deviceClass = kUsb;
            node.service = "usbehci";
            node.description = "Standard Enhanced PCI to USB Host Controller";
            node.manufacturer = "(Standard USB Host Controller)";
            node.resources = {MemoryRange(0xF7D00000 - 0x1000 * k, 0x400)};
            const DEVINST handle = Add(pci, node);
            host.driverKey = identities_.DriverKey(host.instanceId, std::string(kUsb.guid));

            auto root = std::make_shared<UsbNodeModel>();
            root->hub = true;
            root->portCount = kRootHubPorts;
            root->instanceId = "USB\\ROOT_HUB20\\4&" + InstanceHash(host.instanceId) + "&0";
            root->description = "USB Root Hub";
            root->hubName = HubName(root->instanceId);
            // The port models are built before any USB node is added, because AddPortDevices and
            // AssignAddresses walk them. An empty path selects every disk on this host controller.
            BuildPorts(*root, k, {});

            NodeText hub;
            hub.id = root->instanceId;
            hub.deviceClass = kUsb;
            hub.service = "usbhub";
            hub.description = root->description;
            hub.manufacturer = "(Standard USB Host Controller)";
            hub.hardwareIds = {"USB\\ROOT_HUB20&VID8086&PID1C2D&REV0005", "USB\\ROOT_HUB20"};
            hub.busType = kUsbBusType;
            hub.capabilities = 0x00000000;
            const DEVINST hubHandle = Add(handle, hub);
            root->driverKey = identities_.DriverKey(root->instanceId, std::string(kUsb.guid));
            // hubNumber_ counts hubs across all hosts in the order they are added, starting at 1
            // for the first root hub, and feeds "Hub_#" in port locations.
            hubNumber_ = hubNumber_ + 1;
            AddPortDevices(hubHandle, *root, hubNumber_);
            USHORT address = 1;
            // Addresses start at 1 for each root hub and go depth-first: a hub takes its address
            // before the devices behind it.
            AssignAddresses(*root, address);

            host.rootHub = root;
            topology_->hosts.push_back(std::move(host));
        }
    }

    // Backslashes become '#', then '#' and kUsbHubInterface are appended; for example
    // "USB\ROOT_HUB20\4&x&0" becomes "USB#ROOT_HUB20#4&x&0#" followed by the interface text.
    static std::string HubName(const std::string& instanceId) {
        std::string name = instanceId;
        std::replace(name.begin(), name.end(), '\\', '#');
        return name + "#" + std::string(kUsbHubInterface);
    }

    // The devices behind one hub, from the USB disks that hang there (`path`: the hub ports on the way).
    void BuildPorts(UsbNodeModel& hub, std::size_t controller, const std::vector<int>& path) {
        // A USB disk belongs below this hub when its usbController matches and its hub list begins
        // with `path`. When the list is exactly `path`, the bridge sits on one of this hub's
        // ports; when it is longer, the next entry is the port of an external hub.
        for (const auto& disk : input_.disks) {
            const DiskPlacement& where = disk->placement;
            // Hubs stay when the disks behind them are unplugged; bridges leave with their disks.
            if (disk->setup.attachment != Attachment::UsbBridge || where.usbController != controller ||
                where.usbHubs.size() < path.size() ||
                !std::equal(path.begin(), path.end(), where.usbHubs.begin())) {
                continue;
            }
            if (where.usbHubs.size() == path.size()) {
                if (!disk->plugged) {
                    continue;
                }
                // bridges_ records which disk each bridge model stands for, so AddPortDevices can
                // add the disk node beneath it.
                hub.ports[where.usbPort] = BridgeModel(*disk);
                bridges_[hub.ports[where.usbPort].get()] = disk.get();
                continue;
            }
            const int port = where.usbHubs[path.size()];
            // The first disk that needs an external hub on a port builds it and fills it
            // recursively with every disk below it. Later disks on the same path find the port
            // taken and skip.
            if (!hub.ports.count(port)) {
                auto external = std::make_shared<UsbNodeModel>();
                external->hub = true;
                external->portCount = kExternalHubPorts;
                // The external hub's id ends in "&0&" and the decimal port, with the parent hub's
                // id hashed in, so equal ports on different hubs give different ids.
                external->instanceId = "USB\\VID_05E3&PID_0608\\5&" + InstanceHash(hub.instanceId) + "&0&" +
                                       std::to_string(port);
                external->description = "Generic USB Hub";
                external->hubName = HubName(external->instanceId);
                external->device = USB_DEVICE_DESCRIPTOR{
                    18, USB_DEVICE_DESCRIPTOR_TYPE, 0x0200, 0x09, 0, 1, 64, 0x05E3, 0x0608, 0x7702, 0, 1, 0,
                    1};
                external->configuration = HubConfiguration();
                external->strings[1] = u"USB2.0 Hub";
                std::vector<int> deeper = path;
                deeper.push_back(port);
                BuildPorts(*external, controller, deeper);
                hub.ports[port] = external;
            }
        }
    }

    std::shared_ptr<UsbNodeModel> BridgeModel(const SimDisk& disk) {
        const UsbPlacement& usb = disk.setup.usb;
        auto bridge = std::make_shared<UsbNodeModel>();
        bridge->instanceId = disk.setup.controllerInstanceId;
        bridge->description = "USB Mass Storage Device";
        bridge->configured = usb.configured;
        // The manufacturer falls back from the USB text to the disk vendor and then to "USB";
        // product and serial fall back to the disk's own.
        const std::string manufacturer = !usb.manufacturer.empty()
                                             ? usb.manufacturer
                                             : (!disk.setup.vendor.empty() ? disk.setup.vendor : "USB");
        const std::string product = !usb.product.empty() ? usb.product : disk.setup.product;
        const std::string serial = !usb.serial.empty() ? usb.serial : disk.setup.serial;
        std::uint8_t next = 1;
        // String indexes are given from 1 in manufacturer, product, serial order, and an empty
        // text gets 0 and uses no index. For example an empty product gives 1, 0, 2.
        const auto index = [&bridge, &next](const std::string& text) -> std::uint8_t {
            if (text.empty()) {
                return 0;
            }
            bridge->strings[next] = Utf16(text);
            return next++;
        };
        const std::uint8_t iManufacturer = index(manufacturer);
        const std::uint8_t iProduct = index(product);
        const std::uint8_t iSerial = index(serial);
        // Vendor id, product id and release come from the USB placement; the class fields stay 0,
        // so the interface in MassStorageConfiguration defines the class.
        bridge->device = USB_DEVICE_DESCRIPTOR{18,
                                               USB_DEVICE_DESCRIPTOR_TYPE,
                                               0x0200,
                                               0,
                                               0,
                                               0,
                                               64,
                                               usb.vendorId,
                                               usb.productId,
                                               usb.release,
                                               iManufacturer,
                                               iProduct,
                                               iSerial,
                                               1};
        bridge->configuration = MassStorageConfiguration();
        return bridge;
    }

    void AddPortDevices(DEVINST hubHandle, UsbNodeModel& hub, int hubNumber) {
        for (auto& [port, device] : hub.ports) {
            char location[40];
            // For example port 3 behind hub number 1 gives "Port_#0003.Hub_#0001".
            std::snprintf(location, sizeof location, "Port_#%04d.Hub_#%04d", port, hubNumber);
            NodeText node;
            node.id = device->instanceId;
            node.deviceClass = kUsb;
            node.description = device->description;
            node.location = location;
            node.address = static_cast<DWORD>(port);
            node.busType = kUsbBusType;
            node.status = kStarted | DN_REMOVABLE;
            char ids[64];
            std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X", device->device.idVendor,
                          device->device.idProduct);
            // For example vendor 0x1234, product 0xABCD, release 0x0100 give
            // "USB\VID_1234&PID_ABCD&REV_0100" and "USB\VID_1234&PID_ABCD".
            node.hardwareIds = {std::string(ids) + "&REV_" + Hex(device->device.bcdDevice, 4), ids};
            node.capabilities = 0x00000084; // removable, surprise removal allowed
            if (device->hub) {
                node.service = "usbhub";
                node.manufacturer = "(Generic USB Hub)";
                node.compatibleIds = {"USB\\Class_09&SubClass_00&Prot_01", "USB\\Class_09"};
                const DEVINST handle = Add(hubHandle, node);
                device->driverKey = identities_.DriverKey(device->instanceId, std::string(kUsb.guid));
                // A hub's number is taken when it is added, before its own ports are walked, so
                // hubs are numbered depth-first.
                hubNumber_ = hubNumber_ + 1;
                AddPortDevices(handle, *device, hubNumber_);
            } else {
                node.service = "USBSTOR";
                node.manufacturer = "Compatible USB storage device";
                node.compatibleIds = {"USB\\Class_08&SubClass_06&Prot_50", "USB\\Class_08"};
                const DEVINST handle = Add(hubHandle, node);
                device->driverKey = identities_.DriverKey(device->instanceId, std::string(kUsb.guid));
                // at() throws std::out_of_range for a non-hub model with no entry; BuildPorts
                // records an entry for every bridge it places.
                AddUsbDisk(handle, *bridges_.at(device.get()));
            }
        }
    }

    void AddUsbDisk(DEVINST bridge, const SimDisk& disk) {
        NodeText node = DiskNode(disk);
        // The friendly name is vendor, product and "USB Device" joined with empty parts skipped;
        // no vendor gives "<product> USB Device".
        node.friendlyName = Joined(Joined(disk.setup.vendor, disk.setup.product), "USB Device");
        node.hardwareIds = {"USBSTOR\\Disk" + IdText(disk.setup.vendor) + "_" + IdText(disk.setup.product) +
                                "_" + IdText(disk.setup.revision),
                            "USBSTOR\\Disk" + IdText(disk.setup.vendor), "USBSTOR\\GenDisk", "GenDisk"};
        node.capabilities = 0x00000094;
        node.status = kStarted | DN_REMOVABLE;
        Add(bridge, node);
    }

    // `next` is shared by reference through the recursion, so addresses are unique across one root
    // hub's whole tree.
    static void AssignAddresses(UsbNodeModel& hub, USHORT& next) {
        for (auto& [port, device] : hub.ports) {
            device->address = next++;
            if (device->hub) {
                AssignAddresses(*device, next);
            }
        }
    }

    // ---- volumes
    void AddVolumeManager(DEVINST root) {
        NodeText manager;
        manager.id = "ROOT\\VOLMGR\\0000";
        manager.deviceClass = kSystem;
        manager.service = "volmgr";
        manager.description = "Volume Manager";
        manager.manufacturer = "(Standard system devices)";
        manager.hardwareIds = {"ROOT\\VOLMGR"};
        manager.status = kStarted | DN_ROOT_ENUMERATED;
        const DEVINST handle = Add(root, manager);
        for (const auto& volume : input_.volumes) {
            // Only volumes that have a disk and are Present() get a node; CD-ROMs are added under
            // the AHCI controller instead.
            if (!volume->disk || !volume->Present()) {
                continue;
            }
            NodeText node;
            char id[96];
            // The disk number is added to a fixed base for the first group, the disk index fills
            // the last group, and the partition shifted left by 20 bits is printed as 16 hex
            // digits; partition 1 gives "#0000000000100000".
            std::snprintf(id, sizeof id, "STORAGE\\VOLUME\\{%08x-0000-0000-0000-%012x}#%016llX",
                          0x5c0d1a00u + volume->disk->number, static_cast<unsigned>(volume->disk->index),
                          static_cast<unsigned long long>(volume->partition) << 20);
            node.id = id;
            node.deviceClass = kVolume;
            node.service = "volsnap";
            node.description = "Generic volume";
            node.manufacturer = "Microsoft";
            node.hardwareIds = {"STORAGE\\Volume"};
            Add(handle, node);
        }
    }

    const TopologyInput& input_;
    DeviceIdentities& identities_;
    std::shared_ptr<Topology> topology_;
    // Links each bridge model placed by BuildPorts to its disk, for use by AddPortDevices.
    std::map<const UsbNodeModel*, const SimDisk*> bridges_;
    int hubNumber_ = 0;
};

} // namespace

// The first time a lower-cased id is seen it takes nextHandle_, which then advances; later calls
// return the stored handle.
DEVINST DeviceIdentities::Handle(const std::string& instanceId) {
    auto [it, added] = handles_.emplace(Lower(instanceId), nextHandle_);
    if (added) {
        ++nextHandle_;
    }
    return it->second;
}

// The key is "<class guid>\" plus a four-digit per-class counter from 0, so the second id seen in
// a class gets "\0001". Once an id has a key, the class GUID passed on later calls is ignored.
std::string DeviceIdentities::DriverKey(const std::string& instanceId, const std::string& classGuid) {
    auto it = driverKeys_.find(Lower(instanceId));
    if (it == driverKeys_.end()) {
        const int number = classCounts_[classGuid]++;
        it = driverKeys_
                 .emplace(Lower(instanceId), classGuid + "\\" + Decimal(static_cast<unsigned>(number), 4))
                 .first;
    }
    return it->second;
}

// Each new id gets "\Device\" plus eight hex digits from a running counter; counter 0x1A gives
// "\Device\0000001A".
std::string DeviceIdentities::ObjectName(const std::string& instanceId) {
    auto it = objectNames_.find(Lower(instanceId));
    if (it == objectNames_.end()) {
        it = objectNames_
                 .emplace(Lower(instanceId), "\\Device\\" + Hex(static_cast<unsigned>(nextObject_++), 8))
                 .first;
    }
    return it->second;
}

// Searches every host's hub tree depth-first with an explicit stack, and compares
// case-insensitively against the names of hub nodes only. Returns nullptr when nothing matches.
std::shared_ptr<const UsbNodeModel> Topology::FindHub(std::string_view name) const {
    const std::string wanted = Lower(std::string(name));
    std::vector<std::shared_ptr<const UsbNodeModel>> pending;
    for (const auto& host : hosts) {
        pending.push_back(host.rootHub);
    }
    while (!pending.empty()) {
        const auto node = pending.back();
        pending.pop_back();
        if (node->hub && Lower(node->hubName) == wanted) {
            return node;
        }
        for (const auto& [port, device] : node->ports) {
            pending.push_back(device);
        }
    }
    return nullptr;
}

std::shared_ptr<const Topology> BuildTopology(const TopologyInput& input, DeviceIdentities& identities) {
    return Builder(input, identities).Build();
}

// A 32-bit FNV-1a hash of the lower-cased seed, printed as eight lower-case hex digits, so seeds
// that differ only in case hash alike.
std::string InstanceHash(const std::string& seed) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : Lower(seed)) {
        hash = (hash ^ c) * 16777619u;
    }
    char text[12];
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

// Trims spaces, then replaces every character other than a letter, digit, '-' or '.' with '_'; for
// example " Disk 1/2 " gives "Disk_1_2".
std::string IdText(const std::string& text) {
    std::string out;
    for (char c : Trimmed(text)) {
        out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ? c : '_';
    }
    return out;
}

std::string DefaultDiskInstanceId(const SimDisk& disk) {
    const DiskSetup& setup = disk.setup;
    switch (setup.attachment) {
        case Attachment::UsbBridge: {
            const std::string serial = IdText(setup.serial);
            // A USB disk without a serial uses its disk index in place of it.
            return "USBSTOR\\Disk&Ven_" + IdText(setup.vendor) + "&Prod_" + IdText(setup.product) + "&Rev_" +
                   IdText(setup.revision) + "\\" + (serial.empty() ? std::to_string(disk.index) : serial) +
                   "&0";
        }
        case Attachment::IdeChannel: {
            std::string model = IdText(setup.product);
            std::string firmware = IdText(setup.revision);
            // Model and firmware are padded with '_' to at least 40 and 8 characters; longer texts
            // are kept whole.
            model.resize(std::max<std::size_t>(model.size(), 40), '_');
            firmware.resize(std::max<std::size_t>(firmware.size(), 8), '_');
            return "IDE\\Disk" + model + firmware + "\\5&" + InstanceHash(setup.controllerInstanceId) +
                   "&0&" + std::to_string(disk.placement.ideChannel) + "." +
                   std::to_string(disk.placement.position) + ".0";
        }
        default: {
            const std::string vendor = setup.vendor.empty() ? "ATA" : IdText(setup.vendor);
            // An empty vendor becomes "ATA". Path, target and LUN are two decimal digits each, so
            // path 0, target 1, LUN 0 gives "000100".
            return "SCSI\\Disk&Ven_" + vendor + "&Prod_" + IdText(setup.product) + "\\4&" +
                   InstanceHash(setup.controllerInstanceId) + "&0&" + Decimal(disk.address.path, 2) +
                   Decimal(disk.address.target, 2) + Decimal(disk.address.lun, 2);
        }
    }
}

// Each attachment has a fixed id; `index` is used only for a USB bridge without a serial and for
// the final fallback.
std::string DefaultControllerInstanceId(const DiskSetup& disk, std::size_t index) {
    switch (disk.attachment) {
        case Attachment::Ahci:
            return "PCI\\VEN_8086&DEV_1C02&SUBSYS_00000000&REV_05\\3&11583659&0&FA";
        case Attachment::IdeChannel:
            // The IDE channel id ends with the channel number, so channels 0 and 1 get different
            // ids.
            return "PCIIDE\\IDECHANNEL\\4&1f7dbc9f&0&" + std::to_string(disk.ide.channel);
        case Attachment::IntelRaid:
            return "PCI\\VEN_8086&DEV_2822&SUBSYS_00000000&REV_05\\3&11583659&0&FA";
        case Attachment::LsiRaid:
            return "PCI\\VEN_1000&DEV_0079&SUBSYS_92601000&REV_05\\4&2b9e0b3&0&0010";
        case Attachment::ScsiAdapter:
            return "PCI\\VEN_1095&DEV_3124&SUBSYS_00000000&REV_02\\4&1d54b6f&0&0020";
        case Attachment::SasDisk:
            return "PCI\\VEN_1000&DEV_0072&SUBSYS_30201000&REV_03\\4&3a1c5e4&0&0030";
        case Attachment::UsbBridge: {
            const std::string serial = IdText(!disk.usb.serial.empty() ? disk.usb.serial : disk.serial);
            char ids[40];
            std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X\\", disk.usb.vendorId, disk.usb.productId);
            // Without a serial, the id uses the hash of the index text and the index itself; index
            // 2 gives "5&" plus the hash of "2" plus "&0&2".
            return ids + (serial.empty()
                              ? "5&" + InstanceHash(std::to_string(index)) + "&0&" + std::to_string(index)
                              : serial);
        }
    }
    // Reached only for a value outside the enum.
    return "PCI\\VEN_0000&DEV_0000\\3&11583659&0&" + std::to_string(index);
}

} // namespace sim
