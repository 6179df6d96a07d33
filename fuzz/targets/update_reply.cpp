// The update server's reply: its two fields, and whether the toolbox would take the offer. The first
// byte splits the input into the reply and a host setting, so both sides of the address check vary.
#include "fuzz/FuzzInput.h"
#include "toolbox/UpdateOffer.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::size_t hostLength = input.Byte() % 32;
    const auto rest = input.Rest();
    const std::size_t split = rest.size() < hostLength ? rest.size() : hostLength;
    const std::string host(reinterpret_cast<const char*>(rest.data()), split);
    const auto reply = rest.subspan(split);

    const _PROGRAM_UPDATE_INFO_ info =
        DecodeUpdateReply({reinterpret_cast<const char*>(reply.data()), reply.size()});
    IsUpdateOffer(info, "1.0.0", host.empty() ? "www.zantrel.invalid" : host);
    IsNewerVersion(info.NewVersion, info.DownloadUrl);
    IsSafeFileName(info.NewVersion);
    return 0;
}
