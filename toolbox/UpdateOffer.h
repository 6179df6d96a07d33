// What the maker's update server offers, read from its reply, and whether the toolbox takes it. The
// reply is outside input: its address must point back to the maker's own server, and its version text
// becomes a file name only when it is a plain dotted version.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One check's view of the server's offer.
struct _PROGRAM_UPDATE_INFO_ {
    std::string DownloadUrl; // the reply's DownLoadURL value
    std::string Unused;      // nothing fills it
    std::string NewVersion;  // the reply's Version value
    std::string Cleared;     // set empty by the check, read by nothing
};

// The text between the first start tag and the first end tag that begins after it; empty when either is
// missing.
std::string ExtractTagValue(std::string_view text, std::string_view start, std::string_view end);

// The two fields of a reply. The address may be the reply's last field without its closing "<br/>"; the
// version may not.
_PROGRAM_UPDATE_INFO_ DecodeUpdateReply(std::span<const char> reply);

// A dotted version as numbers: "2.0.10" -> {2, 0, 10}. Only digits and single dots, at most 9 digits a
// part; anything else (empty text, letters, blanks, "..") gives nothing.
std::optional<std::vector<std::uint32_t>> ParseVersion(std::string_view text);

// Whether the offered version is above the own one, part by part, missing parts counting as 0 (so 2.0
// equals 2.0.0). An offered version that is no dotted version is never newer; an own version that cannot
// be read makes every readable offer newer.
bool IsNewerVersion(std::string_view offered, std::string_view own);

// Whether an address from the reply may be downloaded: http or https, no user part, on the maker's host
// (host and, when the setting names one, port as the setting gives them).
bool IsMakerDownloadAddress(std::string_view address, std::string_view makerHost);

// Whether a name from the reply can stand as a file name in the download folder: letters, digits, '.',
// '_' and '-' only, and neither "." nor "..".
bool IsSafeFileName(std::string_view name);

// Whether a check's reply is an offer to take: an address that is neither empty nor "NULL" and points to
// the maker's server, a version that can name the file and is above the own version.
bool IsUpdateOffer(const _PROGRAM_UPDATE_INFO_& info, std::string_view ownVersion,
                   std::string_view makerHost);
