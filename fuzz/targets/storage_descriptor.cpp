// A storage device descriptor as a disk driver returns it.
#include "disk/discovery/DiskEnumerator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const _STORAGE_DESCRIPTION description = DecodeStorageDescriptor({data, size});
    StorageBusName(description.BusType);
    return 0;
}
