/*
 * Builds and reads the layer's flat version block. The block is a 4-byte magic and a 4-byte total
 * size, a VS_FIXEDFILEINFO, a 2-byte language and a 2-byte code page, then name NUL value NUL
 * pairs. All of these are written by memcpy in host byte order. EncodeVersionResource lays out
 * that block, and FindVersionValue checks it and answers a sub-block with an offset and length
 * into it.
 */
#include "platform/VersionResource.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <tuple>

namespace platform {

namespace {

constexpr std::uint32_t kMagic = 0x49565651; // "QVVI"
constexpr std::size_t kHead = 8;             // magic, total size
constexpr std::size_t kFixedAt = kHead;
constexpr std::size_t kTranslationAt = kFixedAt + sizeof(VS_FIXEDFILEINFO);
constexpr std::size_t kTextsAt = kTranslationAt + 4;

std::uint32_t ReadU32(std::span<const std::uint8_t> block, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, block.data() + at, sizeof value);
    return value;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Takes up to four dot-separated decimal parts, each masked to 16 bits, with missing parts left at
// 0 and extra parts ignored. For example, "5.1.2700.2180" gives MS 0x00050001 and LS 0x0A8C0884.
std::pair<DWORD, DWORD> VersionWords(const std::string& text) {
    unsigned parts[4] = {0, 0, 0, 0};
    std::istringstream in(text);
    std::string part;
    for (int i = 0; i < 4 && std::getline(in, part, '.'); ++i) {
        parts[i] = static_cast<unsigned>(std::strtoul(part.c_str(), nullptr, 10)) & 0xFFFF;
    }
    return {parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]};
}

// The NUL-terminated text at `at`, its length without the NUL; nullopt when it runs past the block.
std::optional<std::size_t> TextLength(std::span<const std::uint8_t> block, std::size_t at) {
    if (at >= block.size()) {
        return std::nullopt;
    }
    const auto* begin = block.data() + at;
    // The search is bounded by the bytes left in the block, so a text without a NUL is reported as
    // nullopt, not read past.
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(begin, 0, block.size() - at));
    if (nul == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(nul - begin);
}

} // namespace

VS_FIXEDFILEINFO FixedInfoOf(const std::string& fileVersion, const std::string& productVersion) {
    VS_FIXEDFILEINFO info{};
    info.dwSignature = VS_FFI_SIGNATURE;
    info.dwStrucVersion = VS_FFI_STRUCVERSION;
    std::tie(info.dwFileVersionMS, info.dwFileVersionLS) = VersionWords(fileVersion);
    std::tie(info.dwProductVersionMS, info.dwProductVersionLS) = VersionWords(productVersion);
    info.dwFileFlagsMask = 0x3F;
    info.dwFileOS = VOS_NT_WINDOWS32;
    info.dwFileType = VFT_APP;
    return info;
}

std::vector<std::uint8_t> EncodeVersionResource(const VersionResource& resource) {
    // Starts zero-filled up to the texts, so the header can be filled in last, once the final size
    // is known.
    std::vector<std::uint8_t> block(kTextsAt, 0);
    const VS_FIXEDFILEINFO fixed = FixedInfoOf(resource.fileVersion, resource.productVersion);
    std::memcpy(block.data() + kFixedAt, &fixed, sizeof fixed);
    std::memcpy(block.data() + kTranslationAt, &resource.language, 2);
    std::memcpy(block.data() + kTranslationAt + 2, &resource.codePage, 2);
    for (const auto& [name, value] : resource.texts) {
        block.insert(block.end(), name.begin(), name.end());
        block.push_back(0);
        block.insert(block.end(), value.begin(), value.end());
        block.push_back(0);
    }
    // The size field covers the whole block, header and texts included.
    const auto size = static_cast<std::uint32_t>(block.size());
    std::memcpy(block.data(), &kMagic, 4);
    std::memcpy(block.data() + 4, &size, 4);
    return block;
}

std::optional<VersionValue> FindVersionValue(std::span<const std::uint8_t> block,
                                             const std::string& subBlock) {
    // The block must hold at least the header, fixed part and translation, and its recorded size
    // may not exceed the bytes actually given.
    if (block.size() < kTextsAt || ReadU32(block, 0) != kMagic || ReadU32(block, 4) > block.size()) {
        return std::nullopt;
    }
    // Bytes after the recorded size are ignored from here on.
    block = block.first(ReadU32(block, 4));
    // Lowering both sides makes sub-block names compare without regard to case.
    const std::string wanted = Lower(subBlock);
    // An empty sub-block or "\" names the fixed part, reported as its byte size.
    if (wanted.empty() || wanted == "\\") {
        return VersionValue{kFixedAt, static_cast<UINT>(sizeof(VS_FIXEDFILEINFO))};
    }
    if (wanted == "\\varfileinfo\\translation") {
        return VersionValue{kTranslationAt, 4};
    }
    WORD language = 0;
    WORD codePage = 0;
    std::memcpy(&language, block.data() + kTranslationAt, 2);
    std::memcpy(&codePage, block.data() + kTranslationAt + 2, 2);
    char prefix[40];
    // The prefix is built from the block's own translation as eight lowercase hex digits. For
    // example, language 0x0409 with code page 1252 gives "\stringfileinfo\040904e4\", so a query
    // for any other translation finds nothing.
    std::snprintf(prefix, sizeof prefix, "\\stringfileinfo\\%04x%04x\\", language, codePage);
    if (wanted.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    const std::string name = wanted.substr(std::strlen(prefix));
    // Walks the name/value pairs in order; the first name that matches wins, and a pair cut off
    // before its NUL ends the search with nullopt.
    for (std::size_t at = kTextsAt; at < block.size();) {
        const auto nameLength = TextLength(block, at);
        if (!nameLength) {
            return std::nullopt;
        }
        const std::size_t valueAt = at + *nameLength + 1;
        const auto valueLength = TextLength(block, valueAt);
        if (!valueLength) {
            return std::nullopt;
        }
        const std::string entry(reinterpret_cast<const char*>(block.data() + at), *nameLength);
        if (Lower(entry) == name) {
            // The reported length counts the NUL, so a value "1.0" gives length 4.
            return VersionValue{valueAt, static_cast<UINT>(*valueLength + 1)};
        }
        at = valueAt + *valueLength + 1;
    }
    return std::nullopt;
}

} // namespace platform
