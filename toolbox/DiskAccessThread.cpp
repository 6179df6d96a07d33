/*
 * Runs one surface test on a QThread that its constructor starts. run calls Execute, which picks
 * the runner by TestType and stores the runner's result in the reply block. The worker reaches the
 * main thread only through Synchronize, which posts the call as a queued lambda and waits on
 * callDone_ until its ticket has run or released_ is set. callMutex_ guards released_ and both
 * counters. When the thread ends, finished brings ThreadTerminate to the object's own thread; it
 * calls the completion handler and schedules deletion, unless StopAndWait released the object
 * first.
 */
#include "toolbox/DiskAccessThread.h"

#include <pthread.h>

#include <string>

#include "disk/discovery/DriveRules.h"
#include "disk/surface/CommandRunner.h"
#include "toolbox/SurfaceTestCalls.h"

DiskAccess::DiskAccess(_HARD_DRIVE* drive, DiskDevice* device, PARAM_LIST* params, REPLY_LIST* reply)
    : FDrive(drive), FDevice(device), FParams(params), FReply(reply) {
    // The object belongs to the thread that built it, so finished, sent from the worker, arrives
    // there as a queued call.
    connect(this, &QThread::finished, this, &DiskAccess::ThreadTerminate);
    if (FDevice != nullptr) {
        // The hook is set before start, so the test's first status call already goes through
        // Synchronize.
        FDevice->SynchronizeHook = [this](const std::function<void()>& call) { Synchronize(call); };
    }
    start();
}

DiskAccess::~DiskAccess() {
    // A thread object never goes while its thread runs.
    if (isRunning()) {
        // StopAndWait releases a worker blocked in Synchronize, so the wait here can return.
        StopAndWait();
    }
}

void DiskAccess::Stop() {
    // The flag is set before the device is asked, so the stop persists if the device call throws
    // or is undone.
    stopWanted_ = true;
    try {
        if (FDevice != nullptr) {
            FDevice->Stop();
        }
    } catch (...) {
    }
}

void DiskAccess::StopAndWait() {
    {
        const std::lock_guard lock(callMutex_);
        // released_ is set under the mutex before the notify, so a waiting worker sees it in its
        // predicate. Lambdas still queued after this skip their call.
        released_ = true;
    }
    callDone_.notify_all();
    Stop();
    wait();
}

void DiskAccess::Synchronize(const std::function<void()>& call) {
    // A stop already asked for is repeated at each call, because the test clears the device's
    // request when its loop starts.
    if (stopWanted_ && FDevice != nullptr) {
        FDevice->Stop();
    }
    // Called on the object's own thread, the call runs at once. Waiting there would never end,
    // since the queued lambda needs that thread's event loop.
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    std::unique_lock lock(callMutex_);
    if (released_) {
        return;
    }
    // Tickets rise by one per call. Calls from the worker run in order, so the waiter with ticket
    // 3 returns once callsRun_ reaches 3.
    const std::uint64_t ticket = ++callsAsked_;
    QMetaObject::invokeMethod(
        this,
        [this, call, ticket] {
            {
                const std::lock_guard guard(callMutex_);
                if (!released_) {
                    // The call runs under callMutex_, so StopAndWait's release either waits for a
                    // running call or makes the call skip.
                    call();
                }
                callsRun_ = ticket;
            }
            callDone_.notify_all();
        },
        Qt::QueuedConnection);
    // The wait gives up callMutex_ while it blocks, which lets the queued lambda take it.
    callDone_.wait(lock, [&] { return released_ || callsRun_ >= ticket; });
}

void DiskAccess::run() {
    try {
        Execute();
    } catch (...) {
        // The result keeps the scan set-up's 0.
    }
    // Nothing may reach this thread's hook once it has ended.
    if (FDevice != nullptr) {
        // The hook is cleared on the worker itself, before finished is sent.
        FDevice->SynchronizeHook = nullptr;
    }
}

void DiskAccess::Execute() {
    SetName();
    // 1 is a sequential read, 2 a sequential write, 3 a random read and 4 a random write. Any
    // other value leaves the result untouched.
    switch (FParams->TestType) {
        case 1:
            RunSeqRead();
            break;
        case 2:
            RunSeqWrite();
            break;
        case 3:
            RunRandomRead();
            break;
        case 4:
            RunRandomWrite();
            break;
        default:
            // The toolbox asks for the two random tests only.
            break;
    }
}

void DiskAccess::SetName() {
    pthread_setname_np(pthread_self(), "DiskAccess");
}

void DiskAccess::GetTransportFlags(bool& spare, bool& scsi, bool& usbOrSas, bool& raid) const {
    // SCSI comes from ViaCmdIde, USB-or-SAS from ViaSat and RAID from ViaLsi.
    const TRANSPORT_FLAGS flags = TransportFlagsOf(*FDrive, BusTextMatch::Exact);
    spare = false;
    scsi = flags.ViaCmdIde != 0;
    usbOrSas = flags.ViaSat != 0;
    raid = flags.ViaLsi != 0;
}

void DiskAccess::ThreadTerminate() {
    // The worker emits the signal as it ends; let it finish before anything starts the next run.
    wait();
    {
        const std::lock_guard lock(callMutex_);
        // After a release the handler and deleteLater are skipped, because StopAndWait's caller
        // deletes the object.
        if (released_) {
            return;
        }
    }
    try {
        // The handler needs both the object and the member pointer. Its exceptions are swallowed
        // so that deleteLater still runs.
        if (FReply->OnDoneObject != nullptr && FReply->OnDone != nullptr) {
            (FReply->OnDoneObject->*FReply->OnDone)();
        }
    } catch (...) {
    }
    deleteLater();
}

void DiskAccess::RunRandomRead() {
    FReply->TestResult = CallRandomRead(FDevice, *FDrive, *FParams, *FReply);
}

void DiskAccess::RunSeqRead() {
    bool spare = false, scsi = false, usbOrSas = false, raid = false;
    GetTransportFlags(spare, scsi, usbOrSas, raid);
    const PARAM_LIST& p = *FParams;
    REPLY_LIST& r = *FReply;
    _HARD_DRIVE& d = *FDrive;
    // The port bases are cut to their low 32 bits and the printer port to 16 bits. The transport
    // flags go in as 1 or 0, three arguments are passed as null, and progress is written back
    // through the reply's pointers.
    FReply->TestResult = CommandRunner::SeqRead(
        FDevice, p.DumpLock, p.SharedStateLock, std::string(d.DevicePath), std::string(d.DiskInstanceId),
        std::string(p.TestFilePath), p.TestFileSizeKB, &r.MessageList, &r.PendingMessageList,
        d.TaskFileOutPrev, d.TaskFileOut, static_cast<std::uint32_t>(d.CommandPortBase & 0xFFFFFFFF),
        static_cast<std::uint32_t>(d.ControlPortBase & 0xFFFFFFFF), d.Master, nullptr, nullptr, nullptr,
        static_cast<std::uint32_t>(p.TransferKB), p.LoopCount, static_cast<std::uint32_t>(p.TimeLimit),
        p.StartLba, p.EndLba, static_cast<std::uint32_t>(p.DataLimitMB),
        static_cast<std::uint32_t>(p.TransferSectors), p.AvgRateUpperLimit, p.AvgRateLowerLimit,
        p.ContinueOnError, p.AccessTimeUpperLimit, p.AccessTimeLowerLimit, p.UseAtaCommand, p.CommandTimeout,
        p.AtaBuffered, p.PortIo, p.UseChkSum, p.CheckLba, p.AccumulateRdt, &r.RdtTotals, p.RandomLength,
        static_cast<std::uint32_t>(p.MaxRandomSectors), p.ReplayHistory, &r.SeqHistory, scsi ? 1 : 0,
        &d.ScsiAddressRaw, p.UseSaveLog, p.SaveLogPath, d.OsType, usbOrSas ? 1 : 0, raid ? 1 : 0, p.PauseMs,
        p.CheckTimeStamp, p.PowerCycle, static_cast<std::uint16_t>(p.PrinterPort & 0xFFFF), p.PowerCycleValue,
        p.UseSharedState, &r.SharedState, &r.SharedCount, p.ReplayRatio,
        static_cast<std::uint32_t>(p.ReadLimitMB), p.SenseKeyRetry, p.MaxRateUpperLimit, p.MaxRateLowerLimit,
        p.MinRateUpperLimit, p.MinRateLowerLimit, &r.CurrentLba, &r.ProgressPercent, &r.CurrentLoop);
}

void DiskAccess::RunSeqWrite() {
    bool spare = false, scsi = false, usbOrSas = false, raid = false;
    GetTransportFlags(spare, scsi, usbOrSas, raid);
    const PARAM_LIST& p = *FParams;
    REPLY_LIST& r = *FReply;
    _HARD_DRIVE& d = *FDrive;
    // Like the read, but with the write-only fill, the tag and time-stamp options, and the resume
    // offset and length written back to the reply.
    FReply->TestResult = CommandRunner::SeqWrite(
        FDevice, p.DumpLock, p.SharedStateLock, std::string(d.DevicePath), std::string(d.DiskInstanceId),
        std::string(p.TestFilePath), p.TestFileSizeKB, &r.MessageList, &r.PendingMessageList,
        d.TaskFileOutPrev, d.TaskFileOut, static_cast<std::uint32_t>(d.CommandPortBase & 0xFFFFFFFF),
        static_cast<std::uint32_t>(d.ControlPortBase & 0xFFFFFFFF), d.Master, nullptr, nullptr, nullptr,
        static_cast<std::uint32_t>(p.TransferKB), p.LoopCount, static_cast<std::uint32_t>(p.TimeLimit),
        p.StartLba, p.EndLba, p.WriteOnly, static_cast<std::uint32_t>(p.DataLimitMB),
        static_cast<std::uint32_t>(p.TransferSectors), p.AvgRateUpperLimit, p.AvgRateLowerLimit,
        p.ContinueOnError, p.AccessTimeUpperLimit, p.AccessTimeLowerLimit, p.RandomWordFill, p.UseLogLba,
        p.FlushAfterWrite, p.UseChkSum, p.UseAtaCommand, p.CommandTimeout, p.AtaBuffered, p.PortIo,
        p.AtaFlushCache, p.Force48Bit, p.AccumulateRdt, &r.RdtTotals, p.RandomLength,
        static_cast<std::uint32_t>(p.MaxRandomSectors), p.RecordHistory, &r.SeqHistory, p.Resume,
        &r.LastOffset, &r.LastLength, scsi ? 1 : 0, &d.ScsiAddressRaw, p.UseSaveLog, p.SaveLogPath, d.OsType,
        usbOrSas ? 1 : 0, raid ? 1 : 0, p.PauseMs, p.RandomSectorFill, p.UseTag, p.TagValue, p.WriteTimeStamp,
        p.PowerCycle, static_cast<std::uint16_t>(p.PrinterPort & 0xFFFF), p.PowerCycleValue, p.UseSharedState,
        &r.SharedState, &r.SharedCount, static_cast<std::uint32_t>(p.ReadLimitMB),
        static_cast<std::uint32_t>(p.WriteLimitMB), p.SenseKeyRetry, p.MaxRateUpperLimit, p.MaxRateLowerLimit,
        p.MinRateUpperLimit, p.MinRateLowerLimit, &r.CurrentLba, &r.ProgressPercent, &r.CurrentLoop);
}

void DiskAccess::RunRandomWrite() {
    FReply->TestResult = CallRandomWrite(FDevice, *FDrive, *FParams, *FReply);
}
