/*
 * Tells by text alone what a Windows-form path names. ParseWindowsPath looks at the start of the
 * path: "\\.\" names go to DevicePath, and "\\?\" names go to InterfacePath unless they begin with
 * a drive letter, which is parsed again as a plain drive path. Other double-separator starts count
 * as network shares, and "X:" starts and lone "\" starts have their rest resolved by
 * ResolveInside. Everything else is a host path with its backslashes turned to slashes, and every
 * comparison here ignores case and treats "\" and "/" alike.
 */
#include "sim/MachinePaths.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace sim {

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(),
                                                      [](char a, char b) { return Lower(a) == Lower(b); });
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsDriveLetter(std::string_view text) {
    return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// Splits on both separators and resolves "." and ".." the way Windows does below a root: ".." at the
// root stays at the root.
std::string ResolveInside(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop runs while start equals the size, so the last part is visited too; the empty parts
    // that doubled or trailing separators give are dropped. For example, "a\.\b\..\..\..\c" gives
    // a, skips ".", adds b, then the three ".." leave an empty list (the last one at the root),
    // and c follows, so the result is "c".
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        // After the last part, end equals the size, so start passes it and the loop stops.
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) {
            out += '/';
        }
        out += p;
    }
    return out;
}

ParsedPath DevicePath(std::string_view name) {
    ParsedPath parsed;
    parsed.kind = PathKind::OtherDevice;
    constexpr std::string_view kDrive = "PhysicalDrive";
    // Any name that starts with "PhysicalDrive", in any case, returns here; with no digits, or
    // with anything but digits after it, it stays OtherDevice.
    if (StartsWithNoCase(name, kDrive)) {
        const std::string_view digits = name.substr(kDrive.size());
        // At most nine digits keep std::stoul within a 32-bit number, as 999999999 fits;
        // "physicaldrive12" gives 12.
        if (!digits.empty() && digits.size() <= 9 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            parsed.kind = PathKind::PhysicalDrive;
            parsed.number = static_cast<std::uint32_t>(std::stoul(std::string(digits)));
        }
        return parsed;
    }
    // Only a bare "X:" is a volume device, so "\\.\C:" gives C while "\\.\C:\x" stays OtherDevice.
    if (name.size() == 2 && IsDriveLetter(name)) {
        parsed.kind = PathKind::VolumeDevice;
        parsed.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    }
    return parsed;
}

ParsedPath InterfacePath(std::string_view name) {
    ParsedPath parsed;
    parsed.kind = PathKind::OtherDevice;
    const auto hash = name.rfind('#');
    // The last '#' must follow at least one character and be followed by '{', and the name must
    // end in '}', so "{}" is the shortest part that is taken. The part before the '#' becomes the
    // lower-cased key, and the rest, braces included, becomes the lower-cased GUID.
    if (hash == std::string_view::npos || hash == 0 || name.size() < hash + 3 || name[hash + 1] != '{' ||
        name.back() != '}') {
        return parsed;
    }
    parsed.kind = PathKind::DeviceInterface;
    for (char c : name.substr(0, hash)) {
        parsed.interfaceKey += Lower(c);
    }
    for (char c : name.substr(hash + 1)) {
        parsed.interfaceGuid += Lower(c);
    }
    return parsed;
}

} // namespace

ParsedPath ParseWindowsPath(std::string_view path) {
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
        (path[2] == '.' || path[2] == '?') && IsSeparator(path[3])) {
        const std::string_view name = path.substr(4);
        // "\\?\C:" and "\\?\C:\x" are parsed as "C:" and "C:\x", while "\\?\C:x" goes to
        // InterfacePath.
        if (path[2] == '?' && IsDriveLetter(name) && (name.size() == 2 || IsSeparator(name[2]))) {
            return ParseWindowsPath(name);
        }
        return path[2] == '.' ? DevicePath(name) : InterfacePath(name);
    }
    ParsedPath parsed;
    // This check follows the "\\.\" and "\\?\" forms, so only the other double-separator starts
    // reach it.
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        parsed.kind = PathKind::OtherDevice; // a network share: the machine has none
        return parsed;
    }
    // "C:x", which has no separator after the colon, is resolved from the root like "C:\x";
    // "c:\Win\..\x" gives letter C and inside "x".
    if (IsDriveLetter(path)) {
        parsed.kind = PathKind::VolumeFile;
        parsed.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        parsed.inside = ResolveInside(path.substr(2));
        return parsed;
    }
    // Only a backslash marks the current drive, so "/x" falls through to HostFile.
    if (!path.empty() && path[0] == '\\') {
        parsed.kind = PathKind::CurrentDriveFile;
        parsed.inside = ResolveInside(path.substr(1));
        return parsed;
    }
    // Host paths keep "." and ".." as given.
    parsed.kind = PathKind::HostFile;
    parsed.inside.assign(path);
    std::replace(parsed.inside.begin(), parsed.inside.end(), '\\', '/');
    return parsed;
}

std::string EncodeInstanceId(std::string_view instanceId) {
    std::string out;
    for (char c : instanceId) {
        // "USBSTOR\Disk&Ven_X" becomes "usbstor#disk&ven_x".
        out += IsSeparator(c) ? '#' : Lower(c);
    }
    return out;
}

bool SameWindowsPath(std::string_view a, std::string_view b) {
    // Nothing is normalised and the lengths must be equal, so "C:\a\" and "C:\a" differ, as do
    // "C:\a" and "C:\.\a".
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (IsSeparator(x) && IsSeparator(y)) || Lower(x) == Lower(y);
           });
}

bool HasInvalidNameCharacters(std::string_view inside) {
    // Separators are allowed here, and ':' is refused because the drive letter is not part of the
    // inside path.
    return std::any_of(inside.begin(), inside.end(), [](char c) {
        return c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' || c == ':' ||
               static_cast<unsigned char>(c) < 0x20;
    });
}

} // namespace sim
