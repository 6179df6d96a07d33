/*
 * Turns a JSON machine description into a MachineSetup. Every bad value is refused with
 * std::invalid_argument, whose message begins with a dotted path such as disks[1].usb.port.
 * ObjectReader wraps one object, refuses unknown keys when built, and gives typed reads with
 * fallbacks. One reader each handles the Windows version, a disk, a volume and a fault. Disks are
 * read before volumes and faults, which check disk indexes against them, and volumes before
 * faults, which may mark a volume full. The file also parses description text with editor-style
 * error positions and supplies the default description, registry and libraries.
 */
#include "sim/MachineDescription.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "sim/DescriptionChecks.h"
#include "sim/SimRegistry.h"

namespace sim {

namespace {

using nlohmann::json;

[[noreturn]] void Refuse(const std::string& where, const std::string& what) {
    // Every refusal throws invalid_argument with the text "place: problem".
    throw std::invalid_argument(where + ": " + what);
}

// One JSON object of the description at a named place, with typed reads that say where they failed.
class ObjectReader {
public:
    ObjectReader(const json& object, std::string where, std::initializer_list<std::string_view> keys)
        : object_(object), where_(std::move(where)) {
        // Unknown keys are refused when the reader is built, so a misspelt key fails instead of
        // being silently ignored.
        if (!object_.is_object()) {
            Refuse(where_, "expected an object");
        }
        const std::set<std::string_view> known(keys);
        for (const auto& [key, value] : object_.items()) {
            if (!known.count(key)) {
                Refuse(where_, "unknown key \"" + key + "\"");
            }
        }
    }

    bool Has(const char* key) const { return object_.contains(key); }
    const json& At(const char* key) const { return object_.at(key); }
    // The place "disks[0]" and key "port" give "disks[0].port".
    std::string Place(const char* key) const { return where_ + "." + key; }

    std::string Text(const char* key, std::string fallback = {}) const {
        // A missing key gives the fallback, while a key present with the wrong type is refused
        // rather than defaulted.
        if (!Has(key)) {
            return fallback;
        }
        if (!At(key).is_string()) {
            Refuse(Place(key), "expected a text");
        }
        return At(key).get<std::string>();
    }

    bool Flag(const char* key, bool fallback) const {
        if (!Has(key)) {
            return fallback;
        }
        if (!At(key).is_boolean()) {
            Refuse(Place(key), "expected true or false");
        }
        return At(key).get<bool>();
    }

    std::uint64_t Unsigned(const char* key, std::uint64_t fallback,
                           std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) const {
        // max bounds the value so that the callers' static_cast to a narrower type cannot wrap;
        // 0xFFFF is passed for a WORD, for example.
        if (!Has(key)) {
            return fallback;
        }
        const json& v = At(key);
        if (!description::IsWholeNumberUpTo(v, max)) {
            Refuse(Place(key), "expected a whole number from 0 to " + std::to_string(max));
        }
        return v.get<std::uint64_t>();
    }

    std::int64_t Signed(const char* key, std::int64_t fallback, std::int64_t min, std::int64_t max) const {
        if (!Has(key)) {
            return fallback;
        }
        const json& v = At(key);
        // An unsigned JSON number fits only when max is at least 0 and the number is at most max;
        // min needs no check there. A negative number must be an integer from min to max. For
        // example, count -1 passes with min -1, while 1000000001 fails against a max of 1e9.
        const bool fits =
            v.is_number_unsigned()
                ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::max<std::int64_t>(max, 0))
                : v.is_number_integer() && v.get<std::int64_t>() >= min && v.get<std::int64_t>() <= max;
        if (!fits) {
            Refuse(Place(key),
                   "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max));
        }
        return v.get<std::int64_t>();
    }

    // A number from min to max; allowed names that range in the message. The bounds keep every
    // conversion of the value to clock and byte counts defined.
    double Number(const char* key, double fallback, double min, double max, const char* allowed) const {
        if (!Has(key)) {
            return fallback;
        }
        const json& v = At(key);
        // Bounds are inclusive. Any JSON number type passes, so 1.5 is accepted.
        if (!v.is_number() || !(v.get<double>() >= min && v.get<double>() <= max)) {
            Refuse(Place(key), std::string("expected ") + allowed);
        }
        return v.get<double>();
    }

    char Letter(const char* key, char fallback) const {
        if (!Has(key)) {
            return fallback;
        }
        const std::string text = Text(key);
        // Takes one alphabetic character in either case and returns it upper-cased: "d" gives 'D'.
        if (text.size() != 1 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
            Refuse(Place(key), "expected one drive letter, got \"" + text + "\"");
        }
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }

    const json& Array(const char* key) const {
        // There is no fallback. Callers check Has first, because json's at throws its own
        // out_of_range for a missing key.
        if (!At(key).is_array()) {
            Refuse(Place(key), "expected an array");
        }
        return At(key);
    }

private:
    const json& object_;
    std::string where_;
};

std::string Indexed(const std::string& where, std::size_t i) {
    // "disks" and 2 give "disks[2]".
    return where + "[" + std::to_string(i) + "]";
}

platform::WindowsVersion ReadWindows(const json& object) {
    const ObjectReader r(object, "windows",
                         {"major", "minor", "build", "service_pack", "service_pack_major",
                          "service_pack_minor", "product_type", "edition", "architecture", "platform_id",
                          "suite_mask", "extended_info", "server_r2", "media_center", "tablet_pc", "folder"});
    // Starts from WindowsVersion's defaults, so only the keys given change anything.
    platform::WindowsVersion v;
    v.major = static_cast<DWORD>(r.Unsigned("major", v.major, 0xFFFFFFFF));
    v.minor = static_cast<DWORD>(r.Unsigned("minor", v.minor, 0xFFFFFFFF));
    v.build = static_cast<DWORD>(r.Unsigned("build", v.build, 0xFFFFFFFF));
    v.servicePack = r.Text("service_pack", v.servicePack);
    v.servicePackMajor = static_cast<WORD>(r.Unsigned("service_pack_major", v.servicePackMajor, 0xFFFF));
    v.servicePackMinor = static_cast<WORD>(r.Unsigned("service_pack_minor", v.servicePackMinor, 0xFFFF));
    v.productType = static_cast<BYTE>(r.Unsigned("product_type", v.productType, 0xFF));
    v.edition = static_cast<DWORD>(r.Unsigned("edition", v.edition, 0xFFFFFFFF));
    v.architecture = static_cast<WORD>(r.Unsigned("architecture", v.architecture, 0xFFFF));
    v.platformId = static_cast<DWORD>(r.Unsigned("platform_id", v.platformId, 2));
    v.suiteMask = static_cast<WORD>(r.Unsigned("suite_mask", v.suiteMask, 0xFFFF));
    v.extendedInfo = r.Flag("extended_info", v.extendedInfo);
    v.serverR2 = r.Flag("server_r2", v.serverR2);
    v.mediaCenter = r.Flag("media_center", v.mediaCenter);
    v.tabletPc = r.Flag("tablet_pc", v.tabletPc);
    v.folder = r.Text("folder", v.folder);
    // The folder must be at least three characters, with ':' second and '\' third, as in
    // C:\Windows.
    if (v.folder.size() < 3 || v.folder[1] != ':' || v.folder[2] != '\\') {
        Refuse(r.Place("folder"), "expected a folder such as C:\\Windows");
    }
    return v;
}

DiskSetup ReadDisk(const json& object, const std::string& where, const std::filesystem::path& baseFolder) {
    const ObjectReader r(object, where, {"drive",       "attachment",
                                         "number",      "removable",
                                         "bus_type",    "scsi_address",
                                         "instance_id", "controller_instance_id",
                                         "vendor",      "product",
                                         "revision",    "serial",
                                         "vanished",    "bytes_per_second",
                                         "access_us",   "port",
                                         "ide",         "usb",
                                         "plugged",     "file_backed"});
    // "drive" is the only required key of a disk; the others fall back to defaults.
    if (!r.Has("drive")) {
        Refuse(where, "\"drive\" is missing");
    }
    const json& drive = r.At("drive");
    DiskSetup disk;
    try {
        disk.drive = Drive::FromJson(drive, baseFolder);
    } catch (const std::exception& e) {
        // The drive model names its own places from "drive" on: they continue this disk's place.
        const std::string what = e.what();
        // Messages from the drive model that already start at "drive:" or "drive." only get the
        // disk's place and a dot in front: "disks[0]" + "." + "drive.capacity_sectors: ...". Any
        // other message is placed at disks[0].drive.
        if (what.rfind("drive:", 0) == 0 || what.rfind("drive.", 0) == 0) {
            throw std::invalid_argument(where + "." + what);
        }
        Refuse(r.Place("drive"), what);
    }
    if (!disk.drive) {
        // A drive model that returns no drive without throwing is refused as well.
        Refuse(r.Place("drive"), "the drive model gave no drive");
    }
    // The attachment defaults to "ahci"; names that AttachmentFromName does not know are refused.
    const std::string attachment = r.Text("attachment", "ahci");
    const auto parsed = AttachmentFromName(attachment);
    if (!parsed) {
        Refuse(r.Place("attachment"), "unknown attachment \"" + attachment + "\"");
    }
    disk.attachment = *parsed;
    // number, bus_type and port are read only when present, so the 0 passed as fallback is never
    // used and DiskSetup's own defaults stay.
    if (r.Has("number")) {
        disk.number = static_cast<DWORD>(r.Unsigned("number", 0, 999));
    }
    disk.removable = r.Flag("removable", false);
    if (r.Has("bus_type")) {
        disk.busType = static_cast<int>(r.Unsigned("bus_type", 0, 0x7F));
    }
    if (r.Has("scsi_address")) {
        const ObjectReader a(r.At("scsi_address"), r.Place("scsi_address"),
                             {"port", "path", "target", "lun"});
        // Each scsi_address field falls back to 0 on its own, so an empty object gives address
        // 0/0/0/0.
        disk.scsiAddress = ScsiAddressSetup{static_cast<std::uint8_t>(a.Unsigned("port", 0, 0xFF)),
                                            static_cast<std::uint8_t>(a.Unsigned("path", 0, 0xFF)),
                                            static_cast<std::uint8_t>(a.Unsigned("target", 0, 0xFF)),
                                            static_cast<std::uint8_t>(a.Unsigned("lun", 0, 0xFF))};
    }
    disk.instanceId = r.Text("instance_id");
    disk.controllerInstanceId = r.Text("controller_instance_id");
    disk.vendor = r.Text("vendor");
    disk.product = r.Text("product");
    disk.revision = r.Text("revision");
    disk.serial = r.Text("serial");
    disk.vanished = r.Flag("vanished", false);
    disk.fileBacked = r.Flag("file_backed", false);
    disk.plugged = r.Flag("plugged", true);
    if (r.Has("port")) {
        disk.port = static_cast<int>(r.Unsigned("port", 0, 255));
    }
    if (r.Has("ide")) {
        const ObjectReader ide(r.At("ide"), r.Place("ide"), {"channel", "device", "resources"});
        // channel falls back to 0 and resources to true, while device stays at its default unless
        // given.
        disk.ide.channel = static_cast<int>(ide.Unsigned("channel", 0, 1));
        if (ide.Has("device")) {
            disk.ide.device = static_cast<int>(ide.Unsigned("device", 0, 1));
        }
        disk.ide.resources = ide.Flag("resources", true);
    }
    if (r.Has("usb")) {
        const ObjectReader usb(r.At("usb"), r.Place("usb"),
                               {"controller", "hubs", "port", "vendor_id", "product_id", "release",
                                "manufacturer", "product", "serial", "configured"});
        disk.usb.controller = static_cast<std::size_t>(usb.Unsigned("controller", 0, 9));
        if (usb.Has("hubs")) {
            const json& hubs = usb.Array("hubs");
            for (std::size_t h = 0; h < hubs.size(); ++h) {
                // Each hub must be a JSON integer from 1 to 8. The float 2.0 fails
                // is_number_integer and is refused.
                if (!hubs[h].is_number_integer() || hubs[h].get<std::int64_t>() < 1 ||
                    hubs[h].get<std::int64_t>() > 8) {
                    Refuse(Indexed(usb.Place("hubs"), h), "expected a port number 1 to 8");
                }
                disk.usb.hubs.push_back(hubs[h].get<int>());
            }
        }
        if (usb.Has("port")) {
            disk.usb.port = static_cast<int>(usb.Unsigned("port", 1, 8));
        }
        // vendor_id, product_id and release keep the DiskSetup defaults when absent.
        disk.usb.vendorId = static_cast<WORD>(usb.Unsigned("vendor_id", disk.usb.vendorId, 0xFFFF));
        disk.usb.productId = static_cast<WORD>(usb.Unsigned("product_id", disk.usb.productId, 0xFFFF));
        disk.usb.release = static_cast<WORD>(usb.Unsigned("release", disk.usb.release, 0xFFFF));
        disk.usb.manufacturer = usb.Text("manufacturer");
        disk.usb.product = usb.Text("product");
        disk.usb.serial = usb.Text("serial");
        disk.usb.configured = usb.Flag("configured", true);
    }
    // 0 leaves transfers without time; a slower rate than 1 kB/s makes no drive.
    disk.bytesPerSecond = r.Number("bytes_per_second", disk.bytesPerSecond, 0, 1e12,
                                   "0 (no transfer time) or a number from 1000 to 1e12");
    // Number allows 0 to 1e12, and this refuses the gap between them. 500 is refused, while 0 and
    // 1000 pass.
    if (disk.bytesPerSecond > 0 && disk.bytesPerSecond < 1000) {
        Refuse(r.Place("bytes_per_second"), "expected 0 (no transfer time) or a number from 1000 to 1e12");
    }
    // The fallback is the current default converted to microseconds. The value read is turned back
    // into nanoseconds: 8500 becomes 8,500,000. The 60e6 cap keeps the product within int64.
    disk.accessNanos =
        static_cast<std::int64_t>(r.Number("access_us", static_cast<double>(disk.accessNanos) / 1000.0, 0,
                                           60e6, "a number from 0 to 60e6") *
                                  1000.0);
    return disk;
}

UINT DriveTypeFromName(const std::string& name, const std::string& where) {
    // Names are case-sensitive, so "Fixed" is refused.
    static const std::map<std::string, UINT, std::less<>> kTypes{{"fixed", DRIVE_FIXED},
                                                                 {"removable", DRIVE_REMOVABLE},
                                                                 {"cdrom", DRIVE_CDROM},
                                                                 {"remote", DRIVE_REMOTE},
                                                                 {"ramdisk", DRIVE_RAMDISK}};
    const auto it = kTypes.find(name);
    if (it == kTypes.end()) {
        Refuse(where, "unknown volume type \"" + name + "\"");
    }
    return it->second;
}

VolumeSetup ReadVolume(const json& object, const std::string& where, std::size_t diskCount) {
    const ObjectReader r(
        object, where,
        {"letter", "disk", "type", "size_bytes", "used_bytes", "full", "media_present", "plugged"});
    // "letter" is required, so the 'C' fallback passed to Letter is never used.
    if (!r.Has("letter")) {
        Refuse(where, "\"letter\" is missing");
    }
    VolumeSetup v;
    v.letter = r.Letter("letter", 'C');
    if (r.Has("disk")) {
        const auto disk = r.Unsigned("disk", 0);
        // The index must name a disk already read: "disk": 2 with two disks is refused.
        if (disk >= diskCount) {
            Refuse(r.Place("disk"), "there is no disk " + std::to_string(disk));
        }
        v.disk = static_cast<std::size_t>(disk);
    }
    // The type defaults to "fixed".
    v.type = DriveTypeFromName(r.Text("type", "fixed"), r.Place("type"));
    v.sizeBytes = r.Unsigned("size_bytes", 0);
    v.usedBytes = r.Unsigned("used_bytes", 0);
    // full, media_present and plugged fall back to false, true and true.
    v.full = r.Flag("full", false);
    v.mediaPresent = r.Flag("media_present", true);
    v.plugged = r.Flag("plugged", true);
    return v;
}

// Faults "full" and "vanish" are states of a volume or disk; the others go into the fault list.
void ReadFault(const json& object, const std::string& where, MachineSetup& setup) {
    // Every kind shares one key set, so keys meant for another kind, such as "bytes" on a "flush"
    // fault, are read without complaint.
    const ObjectReader r(object, where,
                         {"kind", "path", "disk", "volume", "skip", "count", "error", "bytes", "offset"});
    static const std::map<std::string, FaultKind, std::less<>> kKinds{
        {"open", FaultKind::OpenFails},
        {"short_read", FaultKind::ShortRead},
        {"short_write", FaultKind::ShortWrite},
        {"seek", FaultKind::MisplacedSeek},
        {"flush", FaultKind::FlushFails},
        {"geometry", FaultKind::GeometryFails},
        {"device_number", FaultKind::DeviceNumberFails},
        {"descriptor", FaultKind::DescriptorFails},
        {"scsi_address", FaultKind::ScsiAddressFails},
        {"usb_name_size", FaultKind::UsbNameSize},
        {"usb_name_cut", FaultKind::UsbNameCut},
        {"corrupt_read", FaultKind::CorruptRead},
        {"shell_open", FaultKind::ShellOpenFails},
    };
    const std::string kind = r.Text("kind");
    Fault fault;
    fault.path = r.Text("path");
    // path, disk and volume are read before the kind is known, so a bad disk index is refused for
    // any kind.
    if (r.Has("disk")) {
        const auto disk = r.Unsigned("disk", 0);
        if (disk >= setup.disks.size()) {
            Refuse(r.Place("disk"), "there is no disk " + std::to_string(disk));
        }
        fault.disk = static_cast<std::size_t>(disk);
    }
    if (r.Has("volume")) {
        fault.volume = r.Letter("volume", 'C');
    }
    // A vanish fault adds nothing to the fault list. It sets the disk's vanished flag, as the
    // disk's own "vanished": true does.
    if (kind == "vanish") {
        if (!fault.disk) {
            Refuse(where, "a \"vanish\" fault needs \"disk\"");
        }
        setup.disks[*fault.disk].vanished = true;
        return;
    }
    if (kind == "full") {
        // Marks the first volume with that letter as full. A letter no volume has is refused,
        // which is why volumes must be read before faults.
        if (!fault.volume) {
            Refuse(where, "a \"full\" fault needs \"volume\"");
        }
        for (auto& v : setup.volumes) {
            if (v.letter == *fault.volume) {
                v.full = true;
                return;
            }
        }
        Refuse(r.Place("volume"), std::string("there is no volume ") + *fault.volume);
    }
    // Any kind other than vanish, full and the table's names is refused.
    const auto it = kKinds.find(kind);
    if (it == kKinds.end()) {
        Refuse(r.Place("kind"), "unknown fault kind \"" + kind + "\"");
    }
    fault.kind = it->second;
    // skip defaults to 0, count to -1 and error to 0.
    fault.skip = static_cast<int>(r.Unsigned("skip", 0, 1'000'000'000));
    fault.count = static_cast<int>(r.Signed("count", -1, -1, 1'000'000'000));
    fault.error = static_cast<DWORD>(r.Unsigned("error", 0, 0xFFFFFFFF));
    // One transfer moves at most 4 GiB; a seek lands at most 2^48 bytes away, which keeps the sum with
    // any disk's position inside the file offsets.
    fault.bytes = r.Signed("bytes", -1, -1, 0xFFFFFFFF);
    // The offset falls back to Fault's default and may lie up to 2^48 either way.
    fault.offset = r.Signed("offset", fault.offset, -(std::int64_t{1} << 48), std::int64_t{1} << 48);
    setup.faults.push_back(fault);
}

} // namespace

nlohmann::json DefaultMachineDescription() {
    // Gives a complete description in the same JSON form MachineSetupFromJson reads: a Windows
    // version, two AHCI disks with their drive models, volumes C and D on those disks, an empty
    // registry and a connected network.
    return json{
        {"name", "default"},
        {"windows",
         {{"major", 6},
          {"minor", 1},
          {"build", 7601},
          {"service_pack", "Service Pack 1"},
          {"service_pack_major", 1},
          {"service_pack_minor", 0},
          {"product_type", 1},
          {"edition", 0x30},
          {"architecture", 9}}},
        {"current_drive", "C"},
        {"disks", json::array({
                      {{"attachment", "ahci"},
                       {"scsi_address", {{"port", 0}, {"path", 0}, {"target", 0}, {"lun", 0}}},
                       {"drive",
                        {{"model", "Zantrel SSD 256GB"},
                         {"serial", "ZT25600000000001"},
                         {"firmware", "ZT100A01"},
                         {"apid", "ZTP10A01"},
                         {"wwn", "500000000A1B2C3D"},
                         {"rotation", 1},
                         {"capacity_sectors", 500118192},
                         // One drive's history: 1,234 hours in 87 sessions, 3.2 TB written by the host
                         // (0xF1 counts quarter megabytes), every block erased about 24 times (the
                         // writes amplified about twice), 12 blocks retired into a reserve that keeps 97 %.
                         {"attributes", json::array({{{"id", 0x01},
                                                      {"flags", 0x000B},
                                                      {"current", 100},
                                                      {"worst", 100},
                                                      {"raw", 0},
                                                      {"threshold", 50}},
                                                     {{"id", 0x05},
                                                      {"flags", 0x0013},
                                                      {"current", 100},
                                                      {"worst", 100},
                                                      {"raw", 12},
                                                      {"threshold", 10}},
                                                     {{"id", 0x09},
                                                      {"flags", 0x0012},
                                                      {"current", 100},
                                                      {"worst", 100},
                                                      {"raw", 1234},
                                                      {"threshold", 0}},
                                                     {{"id", 0x0C},
                                                      {"flags", 0x0012},
                                                      {"current", 100},
                                                      {"worst", 100},
                                                      {"raw", 87},
                                                      {"threshold", 0}},
                                                     {{"id", 0xB1},
                                                      {"flags", 0x0012},
                                                      {"current", 99},
                                                      {"worst", 99},
                                                      {"raw", 24},
                                                      {"threshold", 0}},
                                                     {{"id", 0xB2},
                                                      {"flags", 0x0013},
                                                      {"current", 100},
                                                      {"worst", 100},
                                                      {"raw", 12},
                                                      {"threshold", 10}},
                                                     {{"id", 0xAD},
                                                      {"flags", 0x0012},
                                                      {"current", 99},
                                                      {"worst", 99},
                                                      {"raw", 24},
                                                      {"threshold", 0}},
                                                     {{"id", 0xC0},
                                                      {"flags", 0x0012},
                                                      {"current", 100},
                                                      {"worst", 100},
                                                      {"raw", 9},
                                                      {"threshold", 0}},
                                                     {{"id", 0xC2},
                                                      {"flags", 0x0022},
                                                      {"current", 67},
                                                      {"worst", 55},
                                                      {"raw", 33},
                                                      {"threshold", 0}},
                                                     {{"id", 0xC7},
                                                      {"flags", 0x000B},
                                                      {"current", 100},
                                                      {"worst", 100},
                                                      {"raw", 0},
                                                      {"threshold", 50}},
                                                     {{"id", 0xE8},
                                                      {"flags", 0x0013},
                                                      {"current", 97},
                                                      {"worst", 97},
                                                      {"raw", 97},
                                                      {"threshold", 0}},
                                                     {{"id", 0xF1},
                                                      {"flags", 0x0012},
                                                      {"current", 100},
                                                      {"worst", 100},
                                                      {"raw", 13421773},
                                                      {"threshold", 0}}})},
                         {"vendor",
                          {{"model_code", 22},
                           {"temperature", 0},
                           {"link_speed", 3},
                           {"reserved_space", 97},
                           {"firmware_name", "ZTP10A01"},
                           {"eeprom",
                            {{"wwn", "500000000A1B2C3D"},
                             {"serial", "ZT25600000000001"},
                             {"pcba", "PB2560A0017"}}}}}}}},
                      {{"attachment", "ahci"},
                       {"scsi_address", {{"port", 0}, {"path", 1}, {"target", 0}, {"lun", 0}}},
                       {"bytes_per_second", 160e6},
                       {"access_us", 8500},
                       {"drive",
                        {{"model", "Velmora VM1000HD"},
                         {"serial", "VM1T00000000042"},
                         {"firmware", "VM02"},
                         {"rotation", 7200},
                         {"capacity_sectors", 1953525168ULL}}}},
                  })},
        {"volumes", json::array({
                        {{"letter", "C"}, {"disk", 0}, {"used_bytes", 41875931136ULL}},
                        {{"letter", "D"}, {"disk", 1}, {"used_bytes", 214748364800ULL}},
                    })},
        {"registry", json::object()},
        {"network", {{"connected", true}}},
    };
}

MachineSetup MachineSetupFromJson(const nlohmann::json& description,
                                  const std::filesystem::path& baseFolder) {
    // Only these top-level keys are accepted. Every part is optional and keeps MachineSetup's
    // defaults when absent.
    const ObjectReader r(description, "machine",
                         {"name", "state_folder", "windows", "language", "current_drive", "disks", "volumes",
                          "libraries", "registry", "network", "faults", "computer_name", "usb_controllers",
                          "file_versions"});
    MachineSetup setup;
    setup.name = r.Text("name", setup.name);
    if (r.Has("state_folder")) {
        const std::filesystem::path folder = r.Text("state_folder");
        if (folder.empty()) {
            Refuse(r.Place("state_folder"), "must not be empty");
        }
        // A relative state_folder is resolved against baseFolder, and stays relative when there is
        // none. "state" with base /tests gives /tests/state. An empty text is refused.
        setup.stateFolder = folder.is_absolute() || baseFolder.empty() ? folder : baseFolder / folder;
    }
    if (r.Has("windows")) {
        setup.windows = ReadWindows(r.At("windows"));
    }
    if (r.Has("language")) {
        // language changes setup.language only when given; otherwise the setup keeps its default.
        setup.language = static_cast<LANGID>(r.Unsigned("language", 0x0409, 0xFFFF));
    }
    setup.computerName = r.Text("computer_name", setup.computerName);
    // Checked even when the key is absent, so the default name must pass too. A 16-character name,
    // or one with a blank, is refused.
    if (setup.computerName.empty() || setup.computerName.size() > MAX_COMPUTERNAME_LENGTH ||
        setup.computerName.find_first_of("\\/:*?\"<>| ") != std::string::npos) {
        Refuse(r.Place("computer_name"), "expected 1 to 15 characters without \\ / : * ? \" < > | or blanks");
    }
    // At most 10 USB controllers are allowed.
    setup.usbControllers = static_cast<std::size_t>(r.Unsigned("usb_controllers", setup.usbControllers, 10));
    if (r.Has("file_versions")) {
        const json& files = r.At("file_versions");
        if (!files.is_object()) {
            Refuse("file_versions", "expected an object of file path -> version text");
        }
        for (const auto& [file, version] : files.items()) {
            if (!version.is_string()) {
                Refuse("file_versions." + file, "expected a version text such as \"5.1.2700.2180\"");
            }
            // The version text is kept as given; its form is not checked.
            setup.fileVersions[file] = version.get<std::string>();
        }
    }
    setup.currentDrive = r.Letter("current_drive", setup.currentDrive);
    // Disks are read in array order, and a disk's position is the index that volumes and faults
    // refer to.
    if (r.Has("disks")) {
        const json& disks = r.Array("disks");
        for (std::size_t i = 0; i < disks.size(); ++i) {
            setup.disks.push_back(ReadDisk(disks[i], Indexed("disks", i), baseFolder));
        }
    }
    if (r.Has("volumes")) {
        const json& volumes = r.Array("volumes");
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            setup.volumes.push_back(ReadVolume(volumes[i], Indexed("volumes", i), setup.disks.size()));
        }
    }
    if (r.Has("libraries")) {
        const json& libraries = r.At("libraries");
        if (!libraries.is_object()) {
            Refuse("libraries", "expected an object of library name -> entry point names");
        }
        // A libraries object replaces whatever the setup held instead of adding to it, so an empty
        // object leaves no libraries at all.
        setup.libraries.clear();
        for (const auto& [name, entries] : libraries.items()) {
            if (!entries.is_array() ||
                !std::all_of(entries.begin(), entries.end(), [](const json& e) { return e.is_string(); })) {
                Refuse("libraries." + name, "expected an array of entry point names");
            }
            setup.libraries[name] = entries.get<std::vector<std::string>>();
        }
    }
    if (r.Has("registry")) {
        const json& registry = r.At("registry");
        if (!registry.is_object()) {
            Refuse("registry", "expected an object of key path -> values");
        }
        for (const auto& [key, values] : registry.items()) {
            // An empty NormalisedKey result means the path starts with no recognised hive, and the
            // key is refused.
            if (NormalisedKey(key).empty()) {
                Refuse("registry." + key,
                       "a key starts with HKEY_CURRENT_USER, HKCU, HKEY_LOCAL_MACHINE, HKLM, "
                       "HKEY_CLASSES_ROOT, HKCR, HKEY_USERS or HKU");
            }
            if (values.is_null()) {
                // Removes a standard key (and what the description gave it so far).
                for (auto it = setup.registry.begin(); it != setup.registry.end();) {
                    it = NormalisedKey(it->first) == NormalisedKey(key) ? setup.registry.erase(it)
                                                                        : std::next(it);
                }
                continue;
            }
            if (!values.is_object()) {
                Refuse("registry." + key, "expected an object of value name -> value, or null");
            }
            // Unlike libraries, registry values merge into any existing entry under this key,
            // value name by value name.
            auto& target = setup.registry[key];
            for (const auto& [name, value] : values.items()) {
                const std::string place = "registry." + key + "." + name;
                // A text gives a text value, an integer from 0 to 4294967295 a number value, and
                // an array of texts, even an empty one, a multi-text value. -1, 1.5 and true are
                // refused.
                if (value.is_string()) {
                    target[name] = TextValue(value.get<std::string>());
                } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
                           value.get<std::int64_t>() <= 0xFFFFFFFF) {
                    target[name] = NumberValue(value.get<DWORD>());
                } else if (value.is_array() && std::all_of(value.begin(), value.end(),
                                                           [](const json& t) { return t.is_string(); })) {
                    target[name] = MultiTextValue(value.get<std::vector<std::string>>());
                } else {
                    Refuse(place, "expected a text, a number 0 to 4294967295 or an array of texts");
                }
            }
        }
    }
    if (r.Has("network")) {
        // The network object accepts only "connected", which defaults to true.
        const ObjectReader n(r.At("network"), "network", {"connected"});
        setup.networkConnected = n.Flag("connected", true);
    }
    if (r.Has("faults")) {
        const json& faults = r.Array("faults");
        for (std::size_t i = 0; i < faults.size(); ++i) {
            // Faults come last because they refer to disks and volumes read above.
            ReadFault(faults[i], Indexed("faults", i), setup);
        }
    }
    return setup;
}

nlohmann::json ReadDescriptionFile(const std::filesystem::path& file) {
    std::error_code error;
    // Missing files and folders get their own messages. Any other status error falls through to
    // the open, which reports that the file cannot be read.
    const auto status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        throw std::invalid_argument(file.string() + ": there is no such file");
    }
    if (status.type() == std::filesystem::file_type::directory) {
        throw std::invalid_argument(file.string() + ": is a folder, not a description file");
    }
    // Reads in binary so that byte offsets match what the parser counts.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::invalid_argument(file.string() + ": cannot be read");
    }
    return ParseDescriptionText(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), file.string());
}

namespace {

// Where a parse stopped, as an editor counts it, and what it found there.
std::string ParseErrorText(const std::string& text, std::size_t byte) {
    // The parser counts the byte it stopped at from 1; past the text, the text ended too early.
    const std::size_t at = std::min(byte > 0 ? byte - 1 : 0, text.size());
    // lineStart is the newline before at, or npos on the first line, where the column then counts
    // from the start of the text.
    const std::size_t lineStart = at == 0 ? 0 : text.rfind('\n', at - 1);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
    const std::size_t column = at - (lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1) + 1;
    std::string where = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
    // A position at or past the end means the text ended before the JSON was complete.
    if (at >= text.size()) {
        return where + "the text ends before the description is complete";
    }
    const auto c = static_cast<unsigned char>(text[at]);
    // A printable ASCII byte is quoted as a character; any other byte is shown in hex, so a tab
    // shows as 0x09.
    if (c >= 0x20 && c < 0x7F) {
        return where + "not valid JSON at '" + static_cast<char>(c) + "'";
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    return where + "not valid JSON at byte 0x" + kHex[c >> 4] + kHex[c & 0x0F];
}

} // namespace

nlohmann::json ParseDescriptionText(const std::string& text, const std::string& fileName) {
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        // e.byte is the parser's 1-based position, which ParseErrorText turns into a line and
        // column.
        throw std::invalid_argument(fileName + ": " + ParseErrorText(text, e.byte));
    } catch (const json::out_of_range&) {
        // json's out_of_range comes from a number too large to hold, such as 1e400.
        throw std::invalid_argument(fileName + ": holds a number beyond what a double holds");
    } catch (const json::exception&) {
        throw std::invalid_argument(fileName + ": not valid JSON");
    }
}

std::map<std::string, std::map<std::string, platform::RegistryValue>> StandardRegistry() {
    // Registry keys with their values, in the same form as setup.registry: the current user's Run
    // key with no values, and ProductOptions with ProductType set to WinNT.
    return {
        {"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", {}},
        {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions",
         {{"ProductType", TextValue("WinNT")}}},
    };
}

std::map<std::string, std::vector<std::string>> StandardLibraries() {
    // Library names mapped to their entry point names, in the same form as a description's
    // "libraries" object.
    return {
        {"fmifs.dll", {"FormatEx", "EnableVolumeCompression"}},
        {"Shell32.dll", {"SHFormatDrive"}},
        {"kernel32.dll", {"GetNativeSystemInfo", "GetProductInfo"}},
    };
}

} // namespace sim
