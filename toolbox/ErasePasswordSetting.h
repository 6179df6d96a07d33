// The password the secure format sets on the drive and erases with. It is a setting of the program,
// taken from the environment so that it is never stored by us; the built-in value is its default.
#pragma once

#include <string>

inline constexpr const char* kErasePasswordVariable = "QUORVANE_ERASE_PASSWORD";

// The setting when it can stand in the drive's 32-byte password field as text (printable ASCII, 1 to 32
// bytes, more than blanks), else the default.
std::string ErasePasswordSetting();
