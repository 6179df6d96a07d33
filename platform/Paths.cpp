/*
 * Helpers on Windows-form paths. MapPath forwards to the backend, and the Extract helpers split at
 * the last "\", "/" or ":". The existence checks read GetFileAttributesA, and ForceDirectories
 * creates missing parents recursively before the folder itself.
 */
#include "platform/Paths.h"

#include "platform/Backend.h"
#include "platform/win32.h"

namespace platform {

namespace {
// Position of the last path delimiter ("\", "/" or the drive colon), npos when there is none.
std::size_t LastDelimiter(const std::string& path) {
    return path.find_last_of("\\/:");
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}
} // namespace

std::string MapPath(const std::string& windowsPath) {
    return Backend()->MapPath(windowsPath);
}

// As the framework does it: "C:\a\b.txt" -> "C:\a", "C:\b.txt" -> "C:\", "\x.bin" -> "\", "x" -> "".
std::string ExtractFileDir(const std::string& path) {
    std::size_t end = LastDelimiter(path);
    if (end == std::string::npos) {
        return {};
    }
    // A trailing separator is dropped unless the character before it is also a delimiter. For
    // "C:\a\b.txt", end is 4 and path[3] is 'a', so the result is "C:\a". For "C:\b.txt", end is 2
    // and path[1] is ':', so "C:\" is kept.
    if (end > 0 && IsSeparator(path[end]) && path.find_first_of("\\/:", end - 1) != end - 1) {
        return path.substr(0, end);
    }
    return path.substr(0, end + 1);
}

std::string ExtractFileName(const std::string& path) {
    const std::size_t end = LastDelimiter(path);
    return end == std::string::npos ? path : path.substr(end + 1);
}

bool DirectoryExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::string& path) {
    std::string folder = path;
    // Strips trailing separators so that "C:\a\" becomes "C:\a", but keeps a root such as "C:\" or
    // "\" whole.
    while (folder.size() > 1 && IsSeparator(folder.back()) && folder[folder.size() - 2] != ':') {
        folder.pop_back();
    }
    if (folder.empty()) {
        return false;
    }
    if (DirectoryExists(folder)) {
        return true;
    }
    const std::string parent = ExtractFileDir(folder);
    // ExtractFileDir of a root returns the root itself (for example "C:\" gives "C:\"), so `parent
    // != folder` ends the recursion there.
    if (!parent.empty() && parent != folder && !ForceDirectories(parent)) {
        return false;
    }
    // A failed create still counts as success when the folder exists afterwards.
    return CreateDirectoryA(folder.c_str(), nullptr) || DirectoryExists(folder);
}

bool DeleteFile(const std::string& path) {
    return DeleteFileA(path.c_str()) != FALSE;
}

} // namespace platform
