// simctl [description.json]
// simctl --print-built-in
//
// Loads a machine description (the argument, else $QUORVANE_MACHINE, else the built-in machine),
// checks it, installs it and shows, through the Win32-shaped layer itself, its disks, volumes and
// free space, and the drives as the programs list them, the maker's marked. Exit status 1 when the
// description is wrong. --print-built-in prints the built-in machine's description to start one from.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "disk/discovery/DiskEnumerator.h"
#include "disk/discovery/DriveRules.h"
#include "platform/Machine.h"
#include "platform/win32.h"
#include "sim/MachineDescription.h"
#include "sim/SimMachine.h"
#include "sim/simctl/DeviceView.h"

namespace {

// Descriptor offsets count from the start of the reply, and 0 means the field is absent. strnlen
// keeps the read inside the buffer when there is no terminator: at offset 36 of a 40-byte reply,
// at most 4 bytes are read.
std::string DescriptorText(const std::vector<std::uint8_t>& bytes, DWORD offset) {
    if (offset == 0 || offset >= bytes.size()) {
        return {};
    }
    const auto* text = reinterpret_cast<const char*>(bytes.data() + offset);
    return std::string(text, strnlen(text, bytes.size() - offset));
}

// The drive is opened with no access rights, which is enough for the query requests. A failed open
// prints the error and ends the disk's line.
void ShowDisk(const sim::SimMachine& machine, std::size_t index) {
    const sim::SimDisk& disk = machine.Disk(index);
    const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(disk.number);
    std::printf("  %s  %s", path.c_str(), std::string(sim::AttachmentName(disk.setup.attachment)).c_str());
    HANDLE h =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::printf("  (cannot be opened: error %u)\n", GetLastError());
        return;
    }
    DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    if (DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry, &returned,
                        nullptr)) {
        // The size is the machine's own sector count times the reported sector size, in decimal
        // GB: 1,000,000 sectors of 512 bytes show as 0.51 GB.
        std::printf("  %llu sectors of %u bytes (%.2f GB; C/H/S %lld/%u/%u)",
                    static_cast<unsigned long long>(disk.SectorCount()), geometry.BytesPerSector,
                    static_cast<double>(disk.SectorCount()) * geometry.BytesPerSector / 1e9,
                    static_cast<long long>(geometry.Cylinders.QuadPart), geometry.TracksPerCylinder,
                    geometry.SectorsPerTrack);
    }
    STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
    std::vector<std::uint8_t> descriptor(512);
    if (DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, descriptor.data(),
                        static_cast<DWORD>(descriptor.size()), &returned, nullptr)) {
        // Shrinking to the returned size makes DescriptorText refuse offsets that point past the
        // reply.
        descriptor.resize(returned);
        STORAGE_DEVICE_DESCRIPTOR d{};
        // A reply shorter than the descriptor leaves the rest zero, so its offsets give empty
        // text.
        std::memcpy(&d, descriptor.data(), std::min(sizeof d, descriptor.size()));
        std::printf("\n      model \"%s\"  firmware \"%s\"  serial \"%s\"  bus type %d",
                    DescriptorText(descriptor, d.ProductIdOffset).c_str(),
                    DescriptorText(descriptor, d.ProductRevisionOffset).c_str(),
                    DescriptorText(descriptor, d.SerialNumberOffset).c_str(), static_cast<int>(d.BusType));
    }
    std::printf("%s\n", disk.vanished ? "  (vanished)" : "");
    CloseHandle(h);
}

void ShowVolumes() {
    // The first call returns the size the list needs. The list holds roots such as "C:\", each
    // with its terminator, and ends with an empty string.
    std::vector<char> list(GetLogicalDriveStringsA(0, nullptr));
    GetLogicalDriveStringsA(static_cast<DWORD>(list.size()), list.data());
    for (const char* root = list.data(); *root != '\0'; root += std::strlen(root) + 1) {
        static const char* const kTypes[] = {"unknown", "no root", "removable", "fixed",
                                             "remote",  "cdrom",   "ramdisk"};
        const UINT type = GetDriveTypeA(root);
        // Drive types 0 to 6 index the name table, and any other value prints "?".
        std::printf("  %s  %-9s", root, type < 7 ? kTypes[type] : "?");
        // The root "D:\" opens the volume device "\\.\D:".
        const std::string device = std::string("\\\\.\\") + root[0] + ":";
        HANDLE h = CreateFileA(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
        STORAGE_DEVICE_NUMBER number{};
        DWORD returned = 0;
        // A volume that cannot be opened, or does not answer, just prints no disk and partition.
        if (h != INVALID_HANDLE_VALUE && DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                                                         &number, sizeof number, &returned, nullptr)) {
            std::printf("  disk %u partition %u", number.DeviceNumber, number.PartitionNumber);
        }
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
        // freeBytes is what the caller may use; the line prints the volume's whole free space,
        // totalFree.
        ULARGE_INTEGER freeBytes{}, total{}, totalFree{};
        if (GetDiskFreeSpaceExA(root, &freeBytes, &total, &totalFree)) {
            std::printf("  size %llu bytes (%.2f GB)  free %llu bytes (%.2f GB)",
                        static_cast<unsigned long long>(total.QuadPart),
                        static_cast<double>(total.QuadPart) / 1e9,
                        static_cast<unsigned long long>(totalFree.QuadPart),
                        static_cast<double>(totalFree.QuadPart) / 1e9);
        } else {
            std::printf("  (free space unknown: error %u)", GetLastError());
        }
        std::printf("\n");
    }
}

// The drives as the library finds them, through the whole stack: what the programs list and which of
// them are the maker's (those the toolbox shows status and SMART details of).
void ShowDriveList() {
    DiskEnumerator enumerator;
    std::vector<_HARD_DRIVE> drives;
    enumerator.Enumerate(drives);
    for (const _HARD_DRIVE& drive : drives) {
        std::string letters;
        // Each root adds its letter and colon, so "C:\" and "E:\" give "[C:E:]".
        for (const std::string& root : drive.DriveLetters) {
            letters += root.substr(0, 2);
        }
        std::printf("  %s%s\n      %s\n", drive.ComboText.c_str(),
                    letters.empty() ? "" : (" [" + letters + "]").c_str(),
                    IsMakerDrive(drive)
                        ? "the maker's drive"
                        : "not the maker's drive: no firmware text of it carries the maker's customer "
                          "code (see README)");
    }
}

} // namespace

int main(int argc, char** argv) {
    // More than one argument is a usage error with exit status 1, while --help or -h prints the
    // same text with status 0.
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
        std::fprintf(stderr,
                     "usage: simctl [machine-description.json]\n"
                     "       simctl --print-built-in\n"
                     "Checks a machine description (default: $QUORVANE_MACHINE or the built-in machine)\n"
                     "and shows its disks, volumes and free space, the drives as the programs list them\n"
                     "(the maker's marked), its device tree and its USB topology. --print-built-in prints\n"
                     "the built-in machine's description, to start one of your own from.\n");
        return argc == 2 ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--print-built-in") == 0) {
        // The description is printed as JSON indented by two spaces.
        std::printf("%s\n", sim::DefaultMachineDescription().dump(2).c_str());
        return 0;
    }
    const char* env = std::getenv("QUORVANE_MACHINE");
    // An argument wins over the environment. An unset or empty variable both leave the name empty,
    // which selects the built-in machine.
    const std::string file = argc == 2 ? argv[1] : (env != nullptr ? env : "");
    std::shared_ptr<sim::SimMachine> machine;
    try {
        if (file.empty()) {
            machine = sim::SimMachine::FromDescription(sim::DefaultMachineDescription());
        } else {
            // The file's own errors name it already; those of its contents are given its name once.
            const nlohmann::json description = sim::ReadDescriptionFile(file);
            try {
                // A file's description is also given the file's folder.
                machine =
                    sim::SimMachine::FromDescription(description, std::filesystem::path(file).parent_path());
            } catch (const std::exception& e) {
                throw std::invalid_argument(file + ": " + e.what());
            }
        }
    } catch (const std::exception& e) {
        // Errors of the built-in description get that prefix, because there is no file name to
        // show. Any error ends with status 1, before anything is installed.
        std::fprintf(stderr, "simctl: %s%s\n", file.empty() ? "built-in machine: " : "", e.what());
        return 1;
    }
    // The machine is installed before the views below, which all query it through the Win32-shaped
    // calls.
    platform::InstallMachine(machine);

    const platform::WindowsVersion v = machine->Version();
    std::printf("machine \"%s\"  (%s)\n", machine->Name().c_str(), file.empty() ? "built-in" : file.c_str());
    // Any architecture other than AMD64 is shown as 32-bit.
    std::printf("  Windows %u.%u build %u %s, edition 0x%X, %s, language 0x%04X, computer %s\n", v.major,
                v.minor, v.build, v.servicePack.c_str(), v.edition,
                v.architecture == PROCESSOR_ARCHITECTURE_AMD64 ? "64-bit" : "32-bit", machine->Language(),
                machine->ComputerName().c_str());
    std::printf("  state folder %s\n", machine->StateFolder().string().c_str());
    std::printf("disks:\n");
    // Disks are shown by their index in the machine; the path uses each disk's own number, which
    // need not match the index.
    for (std::size_t i = 0; i < machine->DiskCount(); ++i) {
        ShowDisk(*machine, i);
    }
    std::printf("volumes:\n");
    ShowVolumes();
    std::printf("drives as the programs list them:\n");
    ShowDriveList();
    std::printf("device tree:\n");
    simctl::ShowDeviceTree();
    std::printf("USB (chains as the drive discovery counts them):\n");
    simctl::ShowUsbTopology();
    return 0;
}
