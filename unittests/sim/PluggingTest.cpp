/*
 * Tests the simulated machine's disk and volume plugging as a Win32 program sees it. Recorder
 * registers a device-change callback for its lifetime and stores each broadcast together with the
 * drive roots visible at that moment. Take hands back what was gathered and clears it, so each
 * phase of a test checks only its own events. Each test builds a JSON description from the default
 * one, installs it, then plugs or unplugs disks and volumes and compares the broadcasts, their
 * order, the roots and devnode presence. The last test checks that descriptions placing disks
 * where they cannot go are refused with std::invalid_argument.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/DeviceNotifications.h"
#include "platform/win32.h"
#include "support/ScopedHandle.h"
#include "support/TestMachine.h"

namespace {

using nlohmann::json;

// What a window procedure would have seen, with what the machine showed at that moment.
struct Seen {
    WPARAM event = 0;
    DWORD deviceType = 0;
    DWORD unitMask = 0;
    std::string roots; // GetLogicalDriveStringsA during the callback, roots joined
};

class Recorder {
public:
    Recorder() {
        // Registered in the constructor and released in the destructor, so broadcasts are recorded
        // only while the Recorder exists.
        registration_ =
            platform::RegisterDeviceChangeCallback([this](UINT message, WPARAM wParam, LPARAM lParam) {
                EXPECT_EQ(message, WM_DEVICECHANGE);
                // Roots are read inside the callback, so each record shows whether a volume was
                // already visible, or already gone, when its broadcast arrived.
                Seen seen{wParam, 0, 0, Roots()};
                // A zero lParam carries no header, which leaves deviceType and unitMask at 0.
                if (lParam != 0) {
                    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
                    seen.deviceType = header->dbch_devicetype;
                    // Only volume broadcasts carry a unit mask; any other header type keeps
                    // unitMask at 0.
                    if (header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
                        seen.unitMask = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam)->dbcv_unitmask;
                    }
                }
                seen_.push_back(seen);
            });
    }
    ~Recorder() { platform::UnregisterDeviceChangeCallback(registration_); }
    // Moves the records out and leaves the list empty, so two calls never return the same
    // broadcast.
    std::vector<Seen> Take() { return std::exchange(seen_, {}); }

    static std::string Roots() {
        char buffer[128] = {};
        const DWORD length = GetLogicalDriveStringsA(sizeof buffer, buffer);
        std::string roots;
        for (DWORD i = 0; i < length; ++i) {
            roots += buffer[i] == '\0' ? ' ' : buffer[i];
        }
        return roots;
    }

private:
    int registration_ = 0;
    std::vector<Seen> seen_;
};

// Bit of a drive letter in a volume unit mask, counting A as bit 0: Letter('E') is 1 << 4, 0x10.
constexpr DWORD Letter(char letter) {
    return 1u << (letter - 'A');
}

// CM_LOCATE_DEVNODE_NORMAL succeeds only for a devnode that is present. The const_cast is there
// because the API takes a non-const string.
bool DiskNodePresent(const std::string& instanceId) {
    DEVINST devnode = 0;
    return CM_Locate_DevNodeA(&devnode, const_cast<char*>(instanceId.c_str()), CM_LOCATE_DEVNODE_NORMAL) ==
           CR_SUCCESS;
}

TEST(Plugging, UnplugAndPlugBroadcastVolumeChangesAfterTheMachineChanged) {
    auto description = test::DefaultDescription();
    // The added disk is Disk(2) behind a USB bridge and carries both E and F, so unplugging it
    // must announce two volumes.
    description["disks"].push_back({{"attachment", "usb-bridge"},
                                    {"usb", {{"hubs", json::array({2})}}},
                                    {"drive", {{"model", "Bridged SSD"}, {"capacity_sectors", 2000000}}}});
    description["volumes"].push_back({{"letter", "E"}, {"disk", 2}});
    description["volumes"].push_back({{"letter", "F"}, {"disk", 2}});
    auto& machine = test::InstallMachine(description);
    const std::string disk = machine.Disk(2).setup.instanceId;
    const std::string bridge = machine.Disk(2).setup.controllerInstanceId;
    // The devnode found before unplugging is kept to compare with the one found after plugging
    // back.
    DEVINST before = 0;
    ASSERT_EQ(CM_Locate_DevNodeA(&before, const_cast<char*>(disk.c_str()), 0), CR_SUCCESS);
    // Created after installation, so only the unplug and plug broadcasts are recorded.
    Recorder recorder;

    machine.UnplugDisk(2);
    auto seen = recorder.Take();
    // Removal order: one remove-complete per volume, E before F, then a single devnodes-changed.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].event, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(seen[0].deviceType, DBT_DEVTYP_VOLUME);
    EXPECT_EQ(seen[0].unitMask, Letter('E'));
    EXPECT_EQ(seen[1].unitMask, Letter('F'));
    EXPECT_EQ(seen[0].roots, "C:\\ D:\\ "); // already gone when the program hears of it
    EXPECT_EQ(seen[2].event, DBT_DEVNODES_CHANGED);
    // Both the disk and its bridge controller lose their devnodes, while disk 0 keeps its own.
    EXPECT_FALSE(DiskNodePresent(disk));
    EXPECT_FALSE(DiskNodePresent(bridge));
    EXPECT_TRUE(DiskNodePresent(machine.Disk(0).setup.instanceId));
    // GetLastError is read right after the failed open, before another call can change it.
    EXPECT_EQ(test::OpenReadWrite("\\\\.\\PhysicalDrive2"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    machine.UnplugDisk(2); // nothing left to unplug
    EXPECT_TRUE(recorder.Take().empty());

    machine.PlugDisk(2);
    seen = recorder.Take();
    // Arrival order is the reverse of removal: devnodes-changed first, then one arrival per
    // volume, with the roots already listing E and F.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].event, DBT_DEVNODES_CHANGED);
    EXPECT_EQ(seen[1].event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(seen[1].unitMask, Letter('E'));
    EXPECT_EQ(seen[1].roots, "C:\\ D:\\ E:\\ F:\\ ");
    EXPECT_EQ(seen[2].unitMask, Letter('F'));
    DEVINST after = 0;
    ASSERT_EQ(CM_Locate_DevNodeA(&after, const_cast<char*>(disk.c_str()), 0), CR_SUCCESS);
    EXPECT_EQ(after, before); // a device keeps its devnode
    test::ScopedHandle back(test::OpenReadWrite("\\\\.\\PhysicalDrive2"));
    EXPECT_TRUE(back.Valid());
}

TEST(Plugging, DescribedUnpluggedDisksAndVolumesComeLater) {
    auto description = test::DefaultDescription();
    // Disk 1 and the remote Z start unplugged, so only C is visible after installation and disk 1
    // has no devnode.
    description["disks"][1]["plugged"] = false;
    description["volumes"].push_back({{"letter", "Z"}, {"type", "remote"}, {"plugged", false}});
    auto& machine = test::InstallMachine(description);
    EXPECT_EQ(Recorder::Roots(), "C:\\ ");
    EXPECT_FALSE(DiskNodePresent(machine.Disk(1).setup.instanceId));
    Recorder recorder;

    machine.PlugVolume('Z');
    auto seen = recorder.Take();
    ASSERT_EQ(seen.size(), 2u);
    // Of the two broadcasts only the second is checked; it is the arrival of Z, with Z already
    // among the roots.
    EXPECT_EQ(seen[1].event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(seen[1].unitMask, Letter('Z'));
    EXPECT_EQ(seen[1].roots, "C:\\ Z:\\ ");

    machine.PlugDisk(1);
    seen = recorder.Take();
    ASSERT_EQ(seen.size(), 2u);
    // Plugging disk 1 brings back its volume D as the second broadcast.
    EXPECT_EQ(seen[1].unitMask, Letter('D'));
    EXPECT_TRUE(DiskNodePresent(machine.Disk(1).setup.instanceId));

    // A volume of an unplugged disk stays away until its disk is back.
    machine.UnplugVolume('D');
    machine.UnplugDisk(1);
    // Drops the broadcasts of both unplugs, so the next Take holds only what PlugVolume('D')
    // caused.
    recorder.Take();
    machine.PlugVolume('D');
    seen = recorder.Take();
    // Only a devnodes-changed comes, with no arrival, and the roots still lack D.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, DBT_DEVNODES_CHANGED);
    EXPECT_EQ(Recorder::Roots(), "C:\\ Z:\\ ");
}

TEST(Plugging, PlacesThatCannotBeAreRefused) {
    auto disk = [](json usb) {
        return json{{"attachment", "usb-bridge"}, {"usb", usb}, {"drive", {{"capacity_sectors", 1000000}}}};
    };
    // Each array is one refused placement: port 9, two disks on port 2, a hub chain and a port
    // that both use 3, and the hub chain {1, 5}.
    for (const json& disks :
         {json::array({disk({{"port", 9}})}), json::array({disk({{"port", 2}}), disk({{"port", 2}})}),
          json::array({disk({{"hubs", {3}}}), disk({{"port", 3}})}),
          json::array({disk({{"hubs", {1, 5}}})})}) {
        // Streaming the dump puts the refused description into the failure message.
        EXPECT_THROW(test::InstallMachine(json{{"disks", disks}}), std::invalid_argument) << disks.dump();
    }
    const json ide = {{"attachment", "ide"}, {"drive", {{"capacity_sectors", 1000000}}}};
    // Three IDE disks in one description are refused.
    EXPECT_THROW(test::InstallMachine(json{{"disks", {ide, ide, ide}}}), std::invalid_argument);
    const json ahci = {{"attachment", "ahci"}, {"port", 1}, {"drive", {{"capacity_sectors", 1000000}}}};
    // Two AHCI disks on the same port 1 are refused.
    EXPECT_THROW(test::InstallMachine(json{{"disks", {ahci, ahci}}}), std::invalid_argument);
}

} // namespace
