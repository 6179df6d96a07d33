// The worker thread of the diagnostic scan: it runs one surface test, chosen by the parameter block's
// TestType, through its runner, stores the runner's result in the result block and, when it has ended,
// calls the run's completion handler on the main thread. One thread per test run; it deletes itself
// after its completion handler.
//
// While it runs, the disk device's three status channels reach the result block on the main thread
// through the synchronise hook this thread installs: a blocking queued call that the worker waits on.
// Closing the toolbox (StopAndWait) releases a worker waiting there, so the main thread can wait for the
// worker's end without both waiting on each other.
#pragma once

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "disk/HardDrive.h"
#include "disk/device/DiskDevice.h"
#include "toolbox/SurfaceTestBlocks.h"

class DiskAccess : public QThread {
    Q_OBJECT
public:
    // Borrows all four; installs the hook on the device (when there is one) and starts at once.
    DiskAccess(_HARD_DRIVE* drive, DiskDevice* device, PARAM_LIST* params, REPLY_LIST* reply);
    ~DiskAccess() override;

    // Main thread: asks the running test to stop; it ends with "User Cancel" after its current wait.
    void Stop();
    // Main thread, when the toolbox closes: stops the test, lets it run on without the main thread and
    // waits for its end. The completion handler does not run; the caller deletes the object.
    void StopAndWait();

    // Out-flags in order: spare (always false), SCSI, USB-or-SAS, RAID; exact compare of the bus text.
    void GetTransportFlags(bool& spare, bool& scsi, bool& usbOrSas, bool& raid) const;

protected:
    void run() override;

private:
    void Execute();
    void SetName();
    void RunSeqRead();
    void RunSeqWrite();
    void RunRandomRead();
    void RunRandomWrite();
    // The disk device's hook: runs call on the main thread and returns when it has run (or at once when
    // the main thread has stopped taking calls).
    void Synchronize(const std::function<void()>& call);
    // The OnTerminate handler, on the main thread after the worker has ended.
    void ThreadTerminate();

    _HARD_DRIVE* FDrive;
    DiskDevice* FDevice;
    PARAM_LIST* FParams;
    REPLY_LIST* FReply;

    std::mutex callMutex_;
    std::condition_variable callDone_;
    std::uint64_t callsAsked_ = 0;
    std::uint64_t callsRun_ = 0;
    bool released_ = false; // under callMutex_: the main thread takes no more calls
    // A stop asked for stays asked for: the test clears the device's request when its loop starts, so a
    // stop that came before that is asked again at the worker's next call to the main thread.
    std::atomic<bool> stopWanted_{false};
};
