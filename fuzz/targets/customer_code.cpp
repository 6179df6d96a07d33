// The vendor firmware text a drive returns, read for its customer code.
#include <string>

#include "disk/decode/CustomerCode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int kind = 0;
    DecodeCustomerCode(std::string(reinterpret_cast<const char*>(data), size), &kind);
    return 0;
}
