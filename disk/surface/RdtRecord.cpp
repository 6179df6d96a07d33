#include "disk/surface/RdtRecord.h"

std::uint64_t RdtRecord::ReadTotal(const _RDT_DATA* rdt) {
    return rdt ? rdt->SeqReadBytes + rdt->RandomReadBytes : 0;
}

std::uint64_t RdtRecord::WriteTotal(const _RDT_DATA* rdt) {
    return rdt ? rdt->SeqWriteBytes + rdt->RandomWriteBytes : 0;
}

bool RdtRecord::ReadCapReached(const _RDT_DATA*, std::uint64_t, std::uint32_t) {
    return false;
}

bool RdtRecord::WriteCapReached(const _RDT_DATA*, std::uint64_t, std::uint32_t) {
    return false;
}

void RdtRecord::UpdateRandomRead(_RDT_DATA*, const _COMMAND_STATISTICS&, double, bool) {}
