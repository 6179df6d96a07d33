// Files the machine keeps in its state folder between runs. Two programs may run on one machine at once
// and share that folder, so a state file is only ever replaced whole: a run that stops at any point, or
// a save that fails, leaves the file as it was before or as it is after, and a reader never sees half of
// it. Reading one never blocks, whatever sits at its path.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace sim {

// Writes `text` to a temporary file beside `file` under a name no other save uses (created new, never
// through a symbolic link put there), makes it durable, renames it over `file` and syncs the folder.
// Why it failed, with `file` untouched and no temporary file left; no error when it is replaced.
// Callers hold the state folder's lock (StateFolderLock), so that a start can tell what a stopped run
// left behind (RemoveLeftTemporaries).
std::error_code ReplaceStateFile(const std::filesystem::path& file, std::string_view text);

struct StateFileText {
    enum class Found {
        Nothing,    // no file there
        Busy,       // it could not be opened or read for now (no descriptors or memory left, an
                    // interrupted call): left as it is, to be read again later
        Text,       // a regular file, read whole
        Unreadable, // anything else: a FIFO, a socket, a device, a folder, a link that loops, a file
                    // this user may not read, or one that could not be read whole
    };
    Found found = Found::Nothing;
    std::string text;
    std::error_code error; // why, when Busy or Unreadable
};

// Opens the path without blocking and reads it only when it is a regular file.
StateFileText ReadStateFile(const std::filesystem::path& file);

// Removes from `folder` the temporary files of saves of the named state files ("<stateFile>.new-<pid>-<n>",
// and "<stateFile>.new" as saves once named them), and nothing else: the folder may be one the user keeps
// files of their own in, whatever their names. Only under the state folder's lock: every save holds it
// from creating its temporary file to renaming it, so whatever is found then belongs to a run that
// stopped on the way. A link there is removed, never followed; a folder is left.
void RemoveLeftTemporaries(const std::filesystem::path& folder, std::span<const std::string> stateFiles);

} // namespace sim
