// File version resources: the running program carries the build's version; other files carry what
// the machine says of them.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Backend.h"
#include "platform/Framework.h"
#include "platform/Paths.h"
#include "platform/VersionResource.h"
#include "platform/win32.h"

#ifndef QUORVANE_VERSION
// Builds without QUORVANE_VERSION report 0.0.0, which ProgramVersion widens to 0.0.0.0.
#define QUORVANE_VERSION "0.0.0"
#endif

namespace {

// The build's version with all four parts: "1.0.0" -> "1.0.0.0".
std::string ProgramVersion() {
    std::string version = QUORVANE_VERSION;
    for (auto dots = std::count(version.begin(), version.end(), '.'); dots < 3; ++dots) {
        version += ".0";
    }
    return version;
}

// Whether a path names the running program (on this system its file has no ".exe" suffix).
bool IsRunningProgram(const std::string& path) {
    const std::filesystem::path program = platform::ExecutablePath();
    // Both the path as given and its mapped form are tried, each against three tests: the name
    // minus a trailing ".exe", the exact text, and filesystem::equivalent.
    for (std::string candidate : {path, platform::MapPath(path)}) {
        if (candidate.size() > 4 && candidate.ends_with(".exe") &&
            candidate.substr(0, candidate.size() - 4) == program) {
            return true;
        }
        if (candidate == program.string()) {
            return true;
        }
        std::error_code error;
        // The error_code overload does not throw; a missing file or other failure sets error, and
        // the test then counts as no match.
        if (std::filesystem::equivalent(candidate, program, error) && !error) {
            return true;
        }
    }
    return false;
}

// Encodes the version resource for a file, or returns nullopt when the name is empty or the
// machine gives no version text. The one version string serves as file and product version, both
// numeric and textual.
std::optional<std::vector<std::uint8_t>> VersionBlock(LPCSTR file) {
    if (file == nullptr || *file == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    std::string version;
    if (IsRunningProgram(file)) {
        version = ProgramVersion();
    } else if (const auto text = platform::Backend()->FileVersionText(file)) {
        version = *text;
    } else {
        return std::nullopt;
    }
    platform::VersionResource resource;
    resource.fileVersion = version;
    resource.productVersion = version;
    resource.texts = {{"FileVersion", version}, {"ProductVersion", version}};
    return platform::EncodeVersionResource(resource);
}

} // namespace

// The block is encoded anew on every call, here only to report its size; the handle output is
// always 0.
DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
    if (lpdwHandle != nullptr) {
        *lpdwHandle = 0;
    }
    const auto block = VersionBlock(lptstrFilename);
    return block ? static_cast<DWORD>(block->size()) : 0;
}

BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
    if (lpData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto block = VersionBlock(lptstrFilename);
    if (!block) {
        return FALSE;
    }
    // dwLen is checked against a freshly encoded block, so it must be at least what
    // GetFileVersionInfoSizeA reported for the same file.
    if (dwLen < block->size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpData, block->data(), block->size());
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
    if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr) {
        return FALSE;
    }
    // The block states its own size in its head; FindVersionValue checks it before reading further.
    const auto* bytes = static_cast<const std::uint8_t*>(pBlock);
    std::uint32_t size = 0;
    // The four bytes at offset 4 are read with memcpy, so pBlock need not be aligned.
    std::memcpy(&size, bytes + 4, sizeof size);
    // On success the out pointer addresses the value inside the caller's own block, so it stays
    // valid only as long as that block does.
    const auto value = platform::FindVersionValue(std::span<const std::uint8_t>(bytes, size), lpSubBlock);
    if (!value) {
        return FALSE;
    }
    *lplpBuffer = const_cast<std::uint8_t*>(bytes + value->offset);
    if (puLen != nullptr) {
        *puLen = value->length;
    }
    return TRUE;
}
