/*
 * Converts attachments to and from their text names and decides which pass-through routes reach
 * the drive for each attachment. A refused route fails as an illegal SCSI request when it is one
 * of the two SCSI pass-through routes, and as an invalid function otherwise.
 */
#include "sim/Attachment.h"

#include <array>
#include <utility>

namespace sim {

namespace {
// Both lookups scan this table in order; an attachment missing from it is named "?", and an
// unknown name yields no attachment.
constexpr std::array<std::pair<Attachment, std::string_view>, 7> kNames{{
    {Attachment::Ahci, "ahci"},
    {Attachment::IdeChannel, "ide"},
    {Attachment::IntelRaid, "intel-raid"},
    {Attachment::LsiRaid, "lsi-raid"},
    {Attachment::ScsiAdapter, "scsi-adapter"},
    {Attachment::UsbBridge, "usb-bridge"},
    {Attachment::SasDisk, "sas"},
}};
} // namespace

std::optional<Attachment> AttachmentFromName(std::string_view name) {
    for (const auto& [a, n] : kNames) {
        if (n == name) {
            return a;
        }
    }
    return std::nullopt;
}

std::string_view AttachmentName(Attachment a) {
    for (const auto& [v, n] : kNames) {
        if (v == a) {
            return n;
        }
    }
    return "?";
}

// Every disk stack takes SCSI pass-through requests; only a translating layer (the AHCI port driver, a
// USB bridge) understands the ATA PASS-THROUGH command block, the others refuse it as an unknown
// operation code.
RouteAnswer AnswerFor(Attachment attachment, Route route) {
    // Only the two SCSI pass-through routes count as SCSI here. Lsi and CmdIde are miniport
    // requests, so a refusal of either falls to InvalidFunction.
    const bool scsi = route == Route::Scsi || route == Route::ScsiDirect;
    switch (attachment) {
        case Attachment::Ahci:
            if (route == Route::Ide || route == Route::Ata || route == Route::AtaDirect || scsi) {
                return RouteAnswer::Serve;
            }
            break;
        case Attachment::IdeChannel:
            if (route == Route::Ide || route == Route::Ata || route == Route::AtaDirect) {
                return RouteAnswer::Serve;
            }
            break;
        case Attachment::IntelRaid:
            if (route == Route::Ata || route == Route::AtaDirect) {
                return RouteAnswer::Serve;
            }
            break;
        case Attachment::LsiRaid:
            if (route == Route::Lsi) {
                return RouteAnswer::Serve;
            }
            break;
        case Attachment::ScsiAdapter:
            if (route == Route::CmdIde) {
                return RouteAnswer::Serve;
            }
            break;
        case Attachment::UsbBridge:
            if (scsi) {
                return RouteAnswer::Serve;
            }
            break;
        // SasDisk serves no route at all, so SAT requests get IllegalRequest and every other route
        // gets InvalidFunction.
        case Attachment::SasDisk:
            break;
    }
    // Example: UsbBridge with Route::Ata falls through to this line and gets InvalidFunction;
    // IntelRaid with Route::Scsi gets IllegalRequest.
    return scsi ? RouteAnswer::IllegalRequest : RouteAnswer::InvalidFunction;
}

} // namespace sim
