/*
 * Translates between Attachment values and the short names machine descriptions use, scanning one
 * seven-entry table in both directions so that each name and its value stay paired in one place.
 */
#include "platform/sim/Attachment.h"

#include <array>
#include <utility>

namespace sim {

namespace {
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
    // A value missing from the table prints as "?", while an unknown name gives nullopt.
    return "?";
}

} // namespace sim
