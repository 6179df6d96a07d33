// A fresh folder under the system's temporary directory (or another base), removed with everything in it
// at the end.
#pragma once

#include <filesystem>
#include <string>

namespace test {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "quorvane",
                        const std::filesystem::path& base = std::filesystem::temp_directory_path());
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string String() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// In memory where the system has it (/dev/shm), else the temporary directory: state files are synced on
// every save, which a real disk makes cost milliseconds.
std::filesystem::path MemoryFolderBase();

} // namespace test
