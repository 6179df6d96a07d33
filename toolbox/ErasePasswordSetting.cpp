/*
 * Reads the erase password from an environment variable, and falls back to the built-in default
 * when it is unset or cannot stand as the drive's password text.
 */
#include "toolbox/ErasePasswordSetting.h"

#include "disk/decode/SecurityBlock.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

bool FitsPasswordField(std::string_view text) {
    const auto printable = [](char c) { return c >= 0x20 && c <= 0x7E; };
    // A value of only blanks, such as "   ", is printable and fits the field, but finds no other
    // character and so is refused.
    return !text.empty() && text.size() <= SecurityPasswordBytes &&
           std::all_of(text.begin(), text.end(), printable) &&
           text.find_first_not_of(' ') != std::string_view::npos;
}

} // namespace

std::string ErasePasswordSetting() {
    const char* value = std::getenv(kErasePasswordVariable);
    if (value != nullptr && FitsPasswordField(value)) {
        return value;
    }
    return SecureErasePasswordDefault;
}
