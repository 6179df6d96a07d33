// The version-information block that GetFileVersionInfoA fills and VerQueryValueA reads: the fixed
// part, one translation and the named texts of that translation. The layer's own compact layout;
// callers reach it only through VerQueryValueA.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"

namespace platform {

struct VersionResource {
    std::string fileVersion; // "a.b.c.d"; missing parts count as 0
    std::string productVersion;
    WORD language = 0x0409;
    WORD codePage = 1252;
    std::vector<std::pair<std::string, std::string>> texts; // FileVersion, ProductVersion, ...
};

// The fixed part of a version text: "1.0.0.0" -> MS 0x00010000, LS 0x00000000.
VS_FIXEDFILEINFO FixedInfoOf(const std::string& fileVersion, const std::string& productVersion);

std::vector<std::uint8_t> EncodeVersionResource(const VersionResource& resource);

// The value that a sub-block names inside an encoded block: its bytes (a text with its NUL) and its
// length as VerQueryValueA reports it (bytes for "\" and the translation, characters with the NUL for
// a text). nullopt for an unknown sub-block or a damaged block.
struct VersionValue {
    std::size_t offset = 0;
    UINT length = 0;
};
std::optional<VersionValue> FindVersionValue(std::span<const std::uint8_t> block,
                                             const std::string& subBlock);

} // namespace platform
