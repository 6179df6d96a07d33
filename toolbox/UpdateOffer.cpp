/*
 * Reads the download address and version from the update server's reply. They are accepted only
 * when the address parses strictly as http or https without user info on the configured host and
 * port, the version holds only file-name characters, and it compares above the own version.
 * Versions compare as lists of numbers, not as text, so 2.0.10 is above 2.0.9.
 */
#include "toolbox/UpdateOffer.h"

#include <QUrl>

#include <algorithm>
#include <charconv>

std::string ExtractTagValue(std::string_view text, std::string_view start, std::string_view end) {
    const std::size_t s = text.find(start);
    if (s == std::string_view::npos) {
        return {};
    }
    // The first end tag that begins after the start tag's first character.
    const std::size_t e = text.find(end, s + 1);
    // An end tag found inside the start tag itself puts e below the value's first index and yields
    // empty text instead of a negative length.
    if (e == std::string_view::npos || e < s + start.size()) {
        return {};
    }
    return std::string(text.substr(s + start.size(), e - s - start.size()));
}

_PROGRAM_UPDATE_INFO_ DecodeUpdateReply(std::span<const char> reply) {
    const std::string text(reply.begin(), reply.end());
    _PROGRAM_UPDATE_INFO_ info;
    // Appending "<br/>" lets the address run to the reply's end; the version search sees the reply
    // as sent, so an unclosed version reads as empty.
    info.DownloadUrl = ExtractTagValue(text + "<br/>", "DownLoadURL=", "<br/>");
    info.NewVersion = ExtractTagValue(text, "Version=", "<br/>");
    return info;
}

std::optional<std::vector<std::uint32_t>> ParseVersion(std::string_view text) {
    std::vector<std::uint32_t> parts;
    std::size_t begin = 0;
    while (true) {
        const std::size_t dot = std::min(text.find('.', begin), text.size());
        const std::string_view part = text.substr(begin, dot - begin);
        // An empty part covers a leading, trailing or doubled dot; nine digits at most keep a part
        // below 1,000,000,000, so the loop below stays within uint32.
        if (part.empty() || part.size() > 9 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (char c : part) {
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        parts.push_back(value);
        if (dot == text.size()) {
            return parts;
        }
        begin = dot + 1;
    }
}

bool IsNewerVersion(std::string_view offered, std::string_view own) {
    const auto offer = ParseVersion(offered);
    if (!offer) {
        return false;
    }
    const auto mine = ParseVersion(own);
    if (!mine) {
        return true;
    }
    const std::size_t count = std::max(offer->size(), mine->size());
    for (std::size_t i = 0; i < count; ++i) {
        // Missing parts read as 0: offered 2.1 against own 2.0.5 compares 2 with 2, then 1 with 0,
        // and stops there as newer.
        const std::uint32_t a = i < offer->size() ? (*offer)[i] : 0;
        const std::uint32_t b = i < mine->size() ? (*mine)[i] : 0;
        if (a != b) {
            return a > b;
        }
    }
    return false;
}

bool IsMakerDownloadAddress(std::string_view address, std::string_view makerHost) {
    const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())),
                   QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || !url.userInfo().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return false;
    }
    const std::size_t colon = makerHost.find(':');
    // Without a colon the whole setting is the host and port stays -1, which only matches an
    // address with no explicit port.
    const std::string_view host = makerHost.substr(0, colon);
    int port = -1;
    if (colon != std::string_view::npos) {
        const std::string_view digits = makerHost.substr(colon + 1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // An empty or non-numeric port, such as "host:" or "host:8x", rejects every address.
        if (error != std::errc() || end != digits.data() + digits.size()) {
            return false;
        }
    }
    return url.host().compare(QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size())),
                              Qt::CaseInsensitive) == 0 &&
           url.port(-1) == port;
}

bool IsSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

bool IsUpdateOffer(const _PROGRAM_UPDATE_INFO_& info, std::string_view ownVersion,
                   std::string_view makerHost) {
    return !info.DownloadUrl.empty() && info.DownloadUrl != "NULL" &&
           IsMakerDownloadAddress(info.DownloadUrl, makerHost) && IsSafeFileName(info.NewVersion) &&
           IsNewerVersion(info.NewVersion, ownVersion);
}
