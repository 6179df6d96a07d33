// Files the machine keeps in its state folder between runs, replaced whole: a run that stops at any
// point, or a save that fails, leaves the file as it was before or as it is after, never half of it.
#pragma once

#include <filesystem>
#include <string_view>

namespace sim {

// Writes `text` beside `file` under a name of its own (created new, never through a symbolic link put
// there), makes it durable, then renames it over `file`. False, with `file` untouched, when any step fails.
bool ReplaceStateFile(const std::filesystem::path& file, std::string_view text);

} // namespace sim
