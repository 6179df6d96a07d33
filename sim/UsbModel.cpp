/*
 * Builds the byte images the simulated USB devices send: configuration descriptor sets for a mass
 * storage device and for a hub, string descriptors and the language list. A configuration set is
 * built by appending each descriptor struct in order and then patching wTotalLength once the full
 * size is known.
 */
#include "sim/UsbModel.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Copies the object's bytes as they lie in memory, so the struct's layout is exactly what the host
// reads.
template <typename T>
void Append(std::vector<std::uint8_t>& out, const T& descriptor) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&descriptor);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Must run after the last descriptor is appended, since wTotalLength counts the whole set: 9 + 9 +
// 7 + 7 = 32 bytes for the mass storage set and 9 + 9 + 7 = 25 for the hub. The set must begin
// with the configuration descriptor.
void SetTotalLength(std::vector<std::uint8_t>& set) {
    const auto total = static_cast<USHORT>(set.size());
    std::memcpy(set.data() + offsetof(USB_CONFIGURATION_DESCRIPTOR, wTotalLength), &total, sizeof total);
}

} // namespace

std::vector<std::uint8_t> MassStorageConfiguration() {
    std::vector<std::uint8_t> set;
    // wTotalLength is written as 0 here and filled in by SetTotalLength.
    Append(set, USB_CONFIGURATION_DESCRIPTOR{9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 1, 1, 0, 0xC0, 0x32});
    // Bulk-only transport of SCSI commands: class 8, subclass 6, protocol 0x50.
    Append(set, USB_INTERFACE_DESCRIPTOR{9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, 0, 2, 0x08, 0x06, 0x50, 0});
    Append(set, USB_ENDPOINT_DESCRIPTOR{7, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x81, 0x02, 512, 0});
    Append(set, USB_ENDPOINT_DESCRIPTOR{7, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x02, 0x02, 512, 0});
    SetTotalLength(set);
    return set;
}

std::vector<std::uint8_t> HubConfiguration() {
    std::vector<std::uint8_t> set;
    Append(set, USB_CONFIGURATION_DESCRIPTOR{9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 1, 1, 0, 0xE0, 0x32});
    Append(set, USB_INTERFACE_DESCRIPTOR{9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, 0, 1, 0x09, 0x00, 0x00, 0});
    Append(set, USB_ENDPOINT_DESCRIPTOR{7, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x81, 0x03, 1, 12});
    SetTotalLength(set);
    return set;
}

// The cap of 126 characters keeps the length byte at 2 + 2 * 126 = 254, which fits in a byte. Each
// character is stored low byte first, so u"AB" becomes {6, 3, 'A', 0, 'B', 0}.
std::vector<std::uint8_t> StringDescriptor(const std::u16string& text) {
    const std::size_t characters = std::min<std::size_t>(text.size(), 126);
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(2 + 2 * characters), USB_STRING_DESCRIPTOR_TYPE};
    for (std::size_t i = 0; i < characters; ++i) {
        out.push_back(static_cast<std::uint8_t>(text[i] & 0xFF));
        out.push_back(static_cast<std::uint8_t>(text[i] >> 8));
    }
    return out;
}

std::vector<std::uint8_t> LanguageDescriptor() {
    return {4, USB_STRING_DESCRIPTOR_TYPE, kUsbLanguage & 0xFF, kUsbLanguage >> 8};
}

// Each byte is widened unchanged, so bytes from 0x80 to 0xFF become the code points of the same
// value.
std::u16string Utf16(const std::string& text) {
    std::u16string out;
    for (unsigned char c : text) {
        out += static_cast<char16_t>(c);
    }
    return out;
}

} // namespace sim
