// Windows-form paths of the library mapped to host paths: "X:\..." and a leading "\" go to folders of
// the current machine; other backslashes become slashes; host paths are left alone. Every file the
// library opens (CreateFileA, file streams, the file helpers) goes through MapPath.
#pragma once

#include <string>

namespace platform {

std::string MapPath(const std::string& windowsPath);

// File helpers the library uses, on Windows-form paths.
std::string ExtractFileDir(const std::string& path);
std::string ExtractFileName(const std::string& path);
bool DirectoryExists(const std::string& path);
bool ForceDirectories(const std::string& path);
bool FileExists(const std::string& path);
bool DeleteFile(const std::string& path);

} // namespace platform
