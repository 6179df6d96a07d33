// The maker's web site and server. The host lies under the reserved .invalid domain, so that neither
// program ever reaches a real host by accident; tests point it at a local server instead.
#pragma once

#include <string>
#include <string_view>

// A macro as well, so that the language blocks can splice the address into their literal texts.
#define QUORVANE_MAKER_WEB_HOST "www.zantrel.invalid"
#define QUORVANE_MAKER_SITE_ADDRESS "http://" QUORVANE_MAKER_WEB_HOST

namespace resources {

inline constexpr std::string_view kMakerWebHost = QUORVANE_MAKER_WEB_HOST;
inline constexpr std::string_view kMakerSiteAddress = QUORVANE_MAKER_SITE_ADDRESS;

// Only tests set it, to reach a server of their own, e.g. "127.0.0.1:8080".
inline constexpr const char* kMakerHostVariable = "QUORVANE_MAKER_HOST";

// The host (and optional ":port") the programs send their requests to and build their page addresses
// with: the value of QUORVANE_MAKER_HOST when it is a plain host name or address with an optional
// port, else kMakerWebHost. Anything else is ignored, so the variable cannot slip a path, a user or a
// second address into the addresses built from it.
std::string MakerHost();

// Text from a drive or a server on its way into an address: every byte but the unreserved ones
// (letters, digits, '-', '.', '_', '~') as %XX, so it can neither end the value nor start another.
std::string EncodeQueryValue(std::string_view text);

} // namespace resources
