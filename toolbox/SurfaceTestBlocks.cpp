/*
 * Builds the two diagnostic-scan parameter blocks; each field left unset keeps its zero default.
 */
#include "toolbox/SurfaceTestBlocks.h"

PARAM_LIST ReadScanParams(CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock) {
    PARAM_LIST p;
    p.TestType = 3;
    p.TransferKB = 512;
    p.TimeLimit = 60;
    p.CommandCount = 300;
    p.LoopCount = 1;
    p.ReplayRatio = 1.0;
    p.DumpLock = dumpLock;
    p.SharedStateLock = sharedStateLock;
    return p; // the raw drive: no test file
}

PARAM_LIST WriteScanParams(CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock) {
    // The write half inherits transfer size, command count and locks from the read half. It then
    // trades the time limit for a 512 MB data limit.
    PARAM_LIST p = ReadScanParams(dumpLock, sharedStateLock);
    p.TestType = 4;
    p.DataLimitMB = 512;
    p.TimeLimit = 0;
    p.RandomWordFill = 1;
    p.FlushAfterWrite = 1;
    p.TestFilePath = "Test.tmp";
    p.TestFileSizeKB = 524288;
    return p;
}

void ResetReply(REPLY_LIST& reply) {
    reply = REPLY_LIST{};
}
