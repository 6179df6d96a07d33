// Data-in replies that a drive ends early, through the whole stack: every route reports the bytes moved
// its own way, and no reply shorter than asked is decoded from the buffer's stale or zeroed bytes.
#include <gtest/gtest.h>

#include "VendorTestBench.h"

namespace {

using namespace vendorbench;
using atabench::RouteCase;
using sim::CommandFault;

enum class Reply { Identify, SmartData, SmartThresholds, Status, HardwareModel, FirmwareName, EepromPage };

// The rows a short reply ends with on each route: the ATA commands take the request the flags choose,
// the maker's commands always the direct ones; the hardware model query answers with its own row. The
// IDE request carries no data out, so the maker's channel never gets past its command block there
// (row 33) and none of its replies is read at all.
struct RouteRows {
    const char* route;
    int ata;
    int vendor;
    bool carriesVendor = true;
};
constexpr RouteRows kShortRows[] = {
    {"ide", 32, 33, false},    {"ata", 36, 41},       {"ata-direct", 41, 41}, {"scsi", 155, 167},
    {"scsi-direct", 167, 167}, {"cmd-ide", 100, 100}, {"lsi", 100, 100},
};
constexpr int kHardwareModelFailed = 178;

struct ReplyCase {
    const char* name;
    Reply reply;
    CommandFault fault; // picks the command that carries the reply
    std::uint32_t shortBy;
};

const ReplyCase kReplies[] = {
    {"IDENTIFY", Reply::Identify, CommandFault{}.ForCommand(0xEC), 1},
    {"SMART data", Reply::SmartData, CommandFault{}.ForCommand(0xB0).ForFeature(0xD0), 150},
    {"SMART thresholds", Reply::SmartThresholds, CommandFault{}.ForCommand(0xB0).ForFeature(0xD1), 511},
    // "TmBr" and nothing after it.
    {"vendor status", Reply::Status, CommandFault{}.ForCommand(0xFF).ForFeature(0xFD), 508},
    {"hardware model", Reply::HardwareModel, CommandFault{}.ForCommand(0xFF).ForFeature(0xFD), 400},
    {"firmware name", Reply::FirmwareName, CommandFault{}.ForCommand(0xFF).ForFeature(0xFD), 508},
    {"EEPROM page", Reply::EepromPage, CommandFault{}.ForCommand(0xE4).ForFeature(0x01), 256},
};

bool IsVendorReply(Reply reply) {
    return reply != Reply::Identify && reply != Reply::SmartData && reply != Reply::SmartThresholds;
}

// Whether the route reads the reply from the drive at all.
bool Reaches(Reply reply, const RouteRows& rows) {
    return !IsVendorReply(reply) || rows.carriesVendor;
}

int ExpectedRow(Reply reply, const RouteRows& rows) {
    if (!IsVendorReply(reply)) {
        return rows.ata;
    }
    // The EEPROM read asks for the hardware model first.
    const bool hardwareModelFirst = reply == Reply::EepromPage && !rows.carriesVendor;
    return reply == Reply::HardwareModel || hardwareModelFirst ? kHardwareModelFailed : rows.vendor;
}

// The maker's drive behind the route, with attributes that have thresholds.
void InstallMakersDrive(const RouteCase& route) {
    sim::DriveSetup setup;
    setup.capacitySectors = 500118192;
    setup.attributes = {{0x05, 0x33, 100, 100, 0, 10}, {0x09, 0x32, 99, 99, 1234, 0}};
    setup.vendor = sim::VendorSetup{}.Temperature(40).FirmwareName("ZTP1X2Y3");
    atabench::InstallDrive(route.attachment, setup);
}

struct Outcome {
    std::uint8_t row = 0;
    bool decoded = false;
};

Outcome Ask(Bench& b, Reply reply) {
    Outcome out;
    switch (reply) {
        case Reply::Identify: {
            _IDENTIFY identify{};
            out.row = b.device.Identify(kSsdPath, &b.messages, b.previousOut, b.currentOut, 0, 0, 0,
                                        b.timeout, b.buffered, b.viaCmdIde, b.viaPortIo, &b.address, 0,
                                        b.osType, b.viaSat, b.viaLsi, 0, 0, &identify);
            out.decoded = identify.Valid == 1 || !b.device.ModelName.empty();
            break;
        }
        case Reply::SmartData:
        case Reply::SmartThresholds: {
            std::vector<_SMART_ATTRIBUTE_DATA> attributes;
            out.row = b.Smart(attributes);
            const bool thresholds = std::any_of(attributes.begin(), attributes.end(),
                                                [](const auto& a) { return a.Threshold != 0; });
            out.decoded = reply == Reply::SmartData ? !attributes.empty() : thresholds;
            break;
        }
        case Reply::Status: {
            std::uint32_t value = 12345;
            out.row = b.Temperature(&value);
            out.decoded = value != 12345 || b.AnyLineContains("Temperture");
            break;
        }
        case Reply::HardwareModel:
            out.row = b.HardwareModel();
            out.decoded =
                b.device.HardwareModel.ModelCode != -1 || !b.device.HardwareModel.VersionText.empty();
            break;
        case Reply::FirmwareName: {
            std::string name = "unset";
            out.row = b.Firmware(name);
            out.decoded = !name.empty();
            break;
        }
        case Reply::EepromPage: {
            out.row = b.Eeprom();
            _Q4T_EEPROM_TABLE table;
            // The caller parses the page only when the read passed.
            out.decoded = out.row == ResultPass &&
                          b.device.ParseEEPROM(22, b.device.ReadBuffer, table) == ResultPass &&
                          !table.DriveSerialNumber.empty();
            break;
        }
    }
    return out;
}

std::string ShortLine(std::uint32_t received) {
    return "Data In Length Error ! (Received = " + std::to_string(received) + ", Expected = 512)";
}

TEST(ShortTransfer, EveryRouteRefusesEveryShortReplyWithItsRowAndLine) {
    for (const RouteRows& rows : kShortRows) {
        const RouteCase& route = atabench::RouteNamed(rows.route);
        for (const ReplyCase& c : kReplies) {
            SCOPED_TRACE(std::string(c.name) + " on " + route.name);
            InstallMakersDrive(route);
            Ssd().AddFault(CommandFault(c.fault).EndDataInShort(c.shortBy));
            Bench b;
            b.On(route);
            const Outcome out = Ask(b, c.reply);
            EXPECT_EQ(out.row, ExpectedRow(c.reply, rows));
            EXPECT_FALSE(out.decoded);
            const bool reached = Reaches(c.reply, rows);
            EXPECT_EQ(atabench::HasLine(b.messages, ShortLine(512 - c.shortBy), clRed), reached);
            const auto log = Ssd().CommandLog();
            EXPECT_EQ(std::any_of(log.begin(), log.end(),
                                  [&](const sim::CommandRecord& r) {
                                      return r.faulted && r.moved == 512 - c.shortBy;
                                  }),
                      reached)
                << "the drive ended the data phase early";
        }
    }
}

TEST(ShortTransfer, AWholeReplyStillDecodesOnEveryRoute) {
    for (const RouteRows& rows : kShortRows) {
        const RouteCase& route = atabench::RouteNamed(rows.route);
        for (const ReplyCase& c : kReplies) {
            if (!Reaches(c.reply, rows)) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + " on " + route.name);
            InstallMakersDrive(route);
            Bench b;
            b.On(route);
            const Outcome out = Ask(b, c.reply);
            EXPECT_TRUE(out.decoded);
            if (c.reply != Reply::HardwareModel) {
                EXPECT_EQ(out.row, ResultPass);
            }
            EXPECT_FALSE(b.AnyLineContains("Data In Length Error"));
        }
    }
}

} // namespace
