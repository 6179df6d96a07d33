/*
 * Picks the host the programs address, taking the environment value only when it passes a strict
 * host-with-optional-port check, and percent-encodes text bound for query values.
 */
#include "resources/MakerHosts.h"

#include <cstdlib>

namespace resources {

namespace {

bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// At most five digits keeps value far below overflow; "0" and "65536" fail the range, while
// "08080" passes as port 8080.
bool IsPort(std::string_view text) {
    if (text.empty() || text.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

bool IsHostWithOptionalPort(std::string_view text) {
    // Everything after the first colon must be a port, so a second colon, a path, an '@' or a
    // bracket makes the check fail; with no colon, substr keeps the whole text as host.
    const auto colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    if (host.empty()) {
        return false;
    }
    for (char c : host) {
        if (!IsHostCharacter(c)) {
            return false;
        }
    }
    return colon == std::string_view::npos || IsPort(text.substr(colon + 1));
}

} // namespace

std::string MakerHost() {
    const char* value = std::getenv(kMakerHostVariable);
    if (value != nullptr && IsHostWithOptionalPort(value)) {
        return value;
    }
    return std::string(kMakerWebHost);
}

std::string EncodeQueryValue(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // The unsigned byte keeps c >> 4 within kHex for bytes above 0x7F: UTF-8 'é' (C3 A9)
        // becomes "%C3%A9", and a space becomes "%20".
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

} // namespace resources
