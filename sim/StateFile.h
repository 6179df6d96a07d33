// Files the machine keeps in its state folder between runs. Two programs may run on one machine at once
// and share that folder, so a state file is only ever replaced whole: a run that stops at any point, or
// a save that fails, leaves the file as it was before or as it is after, and a reader never sees half of
// it. Reading one never blocks, whatever sits at its path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sim {

// Writes `text` to a temporary file beside `file` under a name no other save uses (created new, never
// through a symbolic link put there), makes it durable, renames it over `file` and syncs the folder.
// False, with `file` untouched and no temporary file left, when any step fails.
bool ReplaceStateFile(const std::filesystem::path& file, std::string_view text);

struct StateFileText {
    enum class Found {
        Nothing,    // no file there
        Unopened,   // something there that could not be opened (no permission, no descriptors left ...)
        Text,       // a regular file, read whole
        NotRegular, // a FIFO, a device, a folder ..., or a file that could not be read whole
    };
    Found found = Found::Nothing;
    std::string text;
};

// Opens the path without blocking and reads it only when it is a regular file.
StateFileText ReadStateFile(const std::filesystem::path& file);

} // namespace sim
