// How a disk is attached to the machine: the controller or bridge decides which pass-through routes
// reach the drive and how errors come back.
#pragma once

#include <optional>
#include <string_view>

#include "sim/AtaCommand.h"

namespace sim {

enum class Attachment {
    Ahci,        // IDE, ATA and SAT pass-through
    IdeChannel,  // legacy IDE channel: IDE and ATA pass-through
    IntelRaid,   // ATA pass-through
    LsiRaid,     // LSI/MEGASAS: the "LSILOGIC" miniport
    ScsiAdapter, // SI3124-style adapter: the "CMD_IDE " miniport
    UsbBridge,   // SAT only
    SasDisk,     // a true SAS disk: SAT refused with ILLEGAL REQUEST
};

std::optional<Attachment> AttachmentFromName(std::string_view name);
std::string_view AttachmentName(Attachment a);

// What the port driver, controller or bridge does with a request of a route.
enum class RouteAnswer {
    Serve,           // the request reaches the drive
    InvalidFunction, // the call fails with ERROR_INVALID_FUNCTION: nobody on the path knows the request
    IllegalRequest,  // the SCSI target refuses the command block: CHECK CONDITION, ILLEGAL REQUEST
};
RouteAnswer AnswerFor(Attachment attachment, Route route);

} // namespace sim
