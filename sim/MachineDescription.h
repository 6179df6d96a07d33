// Machine descriptions in JSON. Keys (all optional unless marked; unknown keys are refused):
//
//   name            text: names the machine and its default state folder ("default")
//   state_folder    text: folder of the machine's volumes and registry journal (relative: to the
//                   description's folder)
//   windows         {major, minor, build, service_pack (text), service_pack_major, service_pack_minor,
//                    product_type (1 workstation), edition (product type number, 0x30 Professional),
//                    architecture (9 AMD64, 0 x86, 6 IA64), platform_id (2 NT, 1 Windows 9x),
//                    suite_mask (0x100), extended_info (bool, true: GetVersionExA takes the extended
//                    structure), server_r2, media_center, tablet_pc (bools: the system metrics),
//                    folder ("C:\Windows")}; default: Windows 7 Professional SP1 64-bit
//   language        number: LANGID; none: the user's locale ($LC_ALL, $LC_MESSAGES, $LANG)
//   computer_name   text: 1 to 15 characters ("USER-PC")
//   current_drive   text: letter whose volume "\" paths go to ("C")
//   disks           array of {drive (object, required: the drive model's own keys), attachment
//                    ("ahci", "ide", "intel-raid", "lsi-raid", "scsi-adapter", "usb-bridge", "sas"),
//                    number (PhysicalDrive number; default: index), removable (bool), bus_type (number),
//                    scsi_address {port, path, target, lun} (default: port = the controller's ordinal,
//                    path = the disk's port, target = the IDE device), instance_id (default: from the
//                    attachment, product, revision and place), controller_instance_id (default: one
//                    controller per attachment; a USB disk's own bridge), port (place on its
//                    controller: AHCI port, adapter path; default: the next free one),
//                    ide {channel (0), device (next free), resources (true: the channel's legacy ports
//                    are its allocated resources)}, usb {controller (0), hubs (array of the ports of
//                    external hubs on the way down from the root hub), port (next free), vendor_id,
//                    product_id, release, manufacturer, product, serial (string descriptors; default the
//                    disk's texts), configured (true)}, plugged (true), vendor, product, revision, serial
//                    (descriptor texts; product, revision and serial default to the model, firmware and
//                    serial of the drive's IDENTIFY data), vanished (bool), bytes_per_second (number),
//                    access_us (number), file_backed (bool: the sectors live in a sparse file of the
//                    state folder, disks/PhysicalDrive<number>.sectors, and stay there between runs;
//                    default: in memory)}
//   volumes         array of {letter (required), disk (index), type ("fixed", "removable", "cdrom",
//                    "remote", "ramdisk"), size_bytes (a volume of a disk lies on it, the first from
//                    byte 1 MiB on, each next one behind the one before; default: an equal share of
//                    what the sized volumes of the disk leave), used_bytes (modelled contents, at the
//                    start of the volume), full (bool), media_present (bool), plugged (true)}
//   usb_controllers number: USB host controllers (2; more when a USB disk names a later one)
//   libraries       object: library name -> array of entry point names (replaces the standard set)
//   registry        object: key path ("HKCU\..." or "HKEY_CURRENT_USER\...") -> object of value name ->
//                    text (REG_SZ), number (REG_DWORD) or array of texts (REG_MULTI_SZ); null removes a
//                    standard key (the current user's Run key, the product options)
//   file_versions   object: Windows file path -> version text of its version resource
//   network         {connected (bool)}
//   faults          array of {kind (required: "open", "short_read", "short_write", "seek", "flush",
//                    "geometry", "device_number", "descriptor", "scsi_address", "corrupt_read", "full",
//                    "vanish", "usb_name_size" (a name answer of the USB drivers at path claims bytes as
//                    its size), "usb_name_cut" (it returns only bytes bytes), "shell_open" (a shell open
//                    of path, or of anything, fails: ShellExecuteA sets error as the last error and
//                    returns it when it is 32 or less, else 31)), path, disk, volume, skip, count, error,
//                    bytes, offset}
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/MachineSetup.h"

namespace sim {

// The built-in machine: the maker's 256 GB SSD with volume C: and another maker's 1 TB disk with D:,
// Windows 7 Professional SP1 64-bit.
nlohmann::json DefaultMachineDescription();

// Checks a description and turns it into a setup. Throws std::invalid_argument naming the place and
// what is wrong there (e.g. "disks[1].volumes: unknown key \"sise\"").
MachineSetup MachineSetupFromJson(const nlohmann::json& description,
                                  const std::filesystem::path& baseFolder = {});

// Reads a description file. Throws std::invalid_argument for a missing file or malformed JSON.
nlohmann::json ReadDescriptionFile(const std::filesystem::path& file);
// The same for a description's text; fileName goes into the messages.
nlohmann::json ParseDescriptionText(const std::string& text, const std::string& fileName);

} // namespace sim
