// A vendor status reply of a drive and the texts its value gives.
#include "disk/decode/StatusReply.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const _STATUS_REPLY reply = DecodeStatusReply(input.Block<StatusReplyBytes>());
    TemperatureText(reply.Value);
    SataSpeedText(reply.Value);
    ReservedSpaceText(reply.Value);
    return 0;
}
