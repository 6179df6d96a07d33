// The executor's choice of transport, as a pure function of the flags: the routes the ATA bench drives
// through the whole stack, then the precedences between flags that no single route shows.
#include <gtest/gtest.h>

#include <map>

#include "AtaTestBench.h"
#include "disk/device/AtaRoute.h"

namespace {

using atabench::RouteCase;

// The library's route for each request the simulated drive tells apart.
AtaRoute LibraryRouteOf(sim::Route route) {
    static const std::map<sim::Route, AtaRoute> routes = {
        {sim::Route::Ide, AtaRoute::Ide},
        {sim::Route::Ata, AtaRoute::Ata},
        {sim::Route::AtaDirect, AtaRoute::AtaDirect},
        {sim::Route::Scsi, AtaRoute::Scsi},
        {sim::Route::ScsiDirect, AtaRoute::ScsiDirect},
        {sim::Route::CmdIde, AtaRoute::CmdIde},
        {sim::Route::Lsi, AtaRoute::Lsi},
    };
    return routes.at(route);
}

TEST(AtaRoute, EachRouteOfTheBenchIsChosenFromItsFlags) {
    for (const RouteCase& r : atabench::AllRoutes()) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ChooseAtaRoute(r.buffered, r.viaCmdIde, 0, r.osType, r.viaSat, r.viaLsi, 0),
                  LibraryRouteOf(r.route));
    }
}

struct ChoiceCase {
    const char* name;
    int buffered, viaCmdIde, viaPortIo;
    unsigned osType;
    int viaSat, viaLsi;
    std::uint8_t portAccessMode;
    AtaRoute route;
};

TEST(AtaRoute, FirstMatchingFlagWins) {
    const ChoiceCase cases[] = {
        // SAT and LSI come before the Windows version.
        {"SAT on XP without SP2", 0, 0, 0, 5, 1, 0, 0, AtaRoute::ScsiDirect},
        {"buffered SAT on XP without SP2", 1, 0, 0, 5, 1, 0, 0, AtaRoute::Scsi},
        {"LSI on XP without SP2", 0, 0, 0, 5, 0, 1, 0, AtaRoute::Lsi},
        {"buffered LSI", 1, 0, 0, 11, 0, 1, 0, AtaRoute::Lsi},
        {"SAT and LSI", 0, 0, 0, 11, 1, 1, 0, AtaRoute::ScsiDirect},
        // The Windows version comes before port access and "CMD_IDE ".
        {"CMD_IDE on XP without SP2", 0, 1, 0, 5, 0, 0, 0, AtaRoute::Ide},
        {"port access on XP without SP2", 0, 0, 1, 5, 0, 0, 0, AtaRoute::Ide},
        {"first version with ATA pass-through", 0, 0, 0, 6, 0, 0, 0, AtaRoute::AtaDirect},
        {"Server 2012", 1, 0, 0, 99, 0, 0, 0, AtaRoute::Ata},
        // Port access comes before the ATA requests.
        {"port access, buffered CMD_IDE", 1, 1, 1, 11, 0, 0, 0, AtaRoute::PortIo},
        {"buffered CMD_IDE", 1, 1, 0, 11, 0, 0, 0, AtaRoute::NoTransport},
        // A flag counts only when it is 1.
        {"flags of 2", 2, 2, 2, 11, 2, 2, 0, AtaRoute::AtaDirect},
        // The port-access mode overrides SAT, LSI and "CMD_IDE ", but not the Windows version.
        {"port-access mode over SAT", 1, 0, 0, 11, 1, 0, 1, AtaRoute::PortIo},
        {"port-access mode over LSI", 0, 0, 0, 11, 0, 1, 1, AtaRoute::PortIo},
        {"port-access mode over CMD_IDE", 0, 1, 0, 11, 0, 0, 1, AtaRoute::PortIo},
        {"port-access mode on XP without SP2", 0, 0, 0, 5, 1, 0, 1, AtaRoute::Ide},
        {"port-access mode of 2", 0, 1, 0, 11, 0, 0, 2, AtaRoute::CmdIde},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseAtaRoute(c.buffered, c.viaCmdIde, c.viaPortIo, c.osType, c.viaSat, c.viaLsi,
                                 c.portAccessMode),
                  c.route);
    }
}

} // namespace
