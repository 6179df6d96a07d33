// The transport flags of a drive record's commands, as the programs and as the discovery's own probe
// compare the bus text.
#include <gtest/gtest.h>

#include <string>

#include "disk/discovery/DriveRules.h"

namespace {

struct FlagsCase {
    const char* busType;
    TRANSPORT_FLAGS exact;   // the programs
    TRANSPORT_FLAGS trimmed; // the discovery's probe
};

constexpr TRANSPORT_FLAGS None{};
constexpr TRANSPORT_FLAGS CmdIde{1, 0, 0};
constexpr TRANSPORT_FLAGS Sat{0, 1, 0};
constexpr TRANSPORT_FLAGS Lsi{0, 0, 1};

std::string Describe(const TRANSPORT_FLAGS& flags) {
    return "CmdIde " + std::to_string(flags.ViaCmdIde) + ", Sat " + std::to_string(flags.ViaSat) + ", Lsi " +
           std::to_string(flags.ViaLsi);
}

} // namespace

TEST(DriveRules, TransportFlagsOfEachBusText) {
    const FlagsCase cases[] = {
        {"SCSI", CmdIde, CmdIde},
        {"USB", Sat, Sat},
        {"SAS", Sat, Sat},
        {"RAID", Lsi, Lsi},
        // Where the two compares part: the probe takes iSCSI as SCSI and trims the text first.
        {"iSCSI", None, CmdIde},
        {" SCSI ", None, CmdIde},
        {"iSCSI ", None, CmdIde},
        // Only the SCSI compare trims; the others stay exact in both.
        {"USB ", None, None},
        {"RAID ", None, None},
        // Buses the executor routes by the Windows version, and texts no compare takes.
        {"SATA", None, None},
        {"ATA", None, None},
        {"RAID-Intel", None, None},
        {"scsi", None, None},
        {"ISCSI", None, None},
        {"Unknown", None, None},
        {"", None, None},
    };
    for (const FlagsCase& c : cases) {
        SCOPED_TRACE(std::string("bus \"") + c.busType + "\"");
        _HARD_DRIVE drive;
        drive.BusType = c.busType;
        EXPECT_EQ(Describe(TransportFlagsOf(drive, BusTextMatch::Exact)), Describe(c.exact));
        EXPECT_EQ(Describe(TransportFlagsOf(drive, BusTextMatch::TrimmedScsiOrIscsi)), Describe(c.trimmed));
    }
}
