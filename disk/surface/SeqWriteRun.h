// One run of the sequential write test: the range StartLba..EndLba written pass after pass in whole
// transfers and a remainder, each transfer filled, stamped, written, flushed, read back and compared, on
// the units the other surface tests share. Internal to the disk library: DiskDevice::SeqWrite builds one
// run from its parameters and calls Run once. The transfer steps and the loop are in
// DiskDeviceSeqWrite.cpp, the pass end and the closing phases in SeqWriteClosing.cpp.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "disk/AccessStep.h"
#include "disk/Message.h"
#include "disk/RdtData.h"
#include "disk/device/DiskDevice.h"
#include "disk/surface/CacheFlusher.h"
#include "disk/surface/CommandStatistics.h"
#include "disk/surface/FailureReporter.h"
#include "disk/surface/SectorStamp.h"
#include "disk/surface/SurfaceFrame.h"
#include "disk/surface/SurfaceMover.h"
#include "disk/surface/TestVerdict.h"
#include "disk/surface/WriteTestParams.h"

// The values of one call: those of every write test, and the target and range of its passes.
struct _SEQ_WRITE_PARAMS : _WRITE_TEST_PARAMS {
    std::uint64_t DiskBytes = 0;
    std::uint32_t BytesPerSector = 0;
    std::uint32_t TransferSectors = 0;
    std::uint32_t TransferKB = 0;
    std::uint64_t StartLba = 0;
    std::uint64_t EndLba = 0;
    std::uint64_t* LastOffset = nullptr;
    std::uint32_t* LastLength = nullptr;
};

// The few true differences between a whole transfer of the chunk loop and the remainder transfer.
struct _TRANSFER_FORM {
    const char* PhasePrefix = "";     // "" or "Module-": the phase words of the exception lines
    bool StampGuardPerSector = false; // the remainder guards each sector's stamp on its own
    bool PauseAfterWrite = true;      // chunks pause after the write, the remainder after its read-back
    bool Retries = true;              // chunks: time-outs, shared state, sense keys and retries
};

// How the passes ended: normally (passes done, a limit or a cap), by a stop or a failure that ends the
// test (closing phases without the final progress), or at once with a code (no closing phases).
enum class SeqLoopEnd { Normal, Ended, AtOnce };

// What follows one transfer: the next one, the end of the chunk loop (time limit), the end of the
// passes without pass end (the remainder's time limit), the final progress (a cap or the data limit),
// or the end of the test (stop, failure) or a return at once.
enum class SeqNext { NextTransfer, EndChunkLoop, LeavePasses, Finish, Ended, AtOnce };

class SeqWriteRun {
public:
    SeqWriteRun(DiskDevice& device, _SEQ_WRITE_PARAMS params);

    std::uint8_t Run();

private:
    // ---- the loop and the transfers (DiskDeviceSeqWrite.cpp) ----
    // Row 4 with its line for a run that could not end or would write outside its target; empty when
    // the values are sound.
    std::string Refusal() const;
    bool CapsReached() const;
    SeqLoopEnd SetUp();
    void SetRange();
    SeqLoopEnd Passes();
    // One run of the chunk loop and the remainder of the pass.
    SeqNext ChunkLoop();
    SeqNext Remainder();
    // Sizes both buffers (the read buffer unless write-only); false sets atOnce_ to 16 or 15.
    bool SizeBuffers(std::uint32_t length);
    void Fill(const _TRANSFER_FORM& form);
    void Announce(const _TRANSFER_FORM& form, std::uint64_t offset);
    void Stamp(const _TRANSFER_FORM& form);
    // Writes the prepared transfer, with its retries, reads it back and compares it.
    SeqNext WriteTransfer(const _TRANSFER_FORM& form);
    _MOVE_OUTCOME WriteInsideRange(const _TRANSFER_FORM& form);
    void LogTransfer(const _TRANSFER_FORM& form, std::uint32_t bytesWritten);
    SeqNext ReadBack(const _TRANSFER_FORM& form);
    SeqNext Compare();
    SeqNext EndTest(std::uint8_t result);
    // The end-of-transfer step of a whole transfer and of the remainder.
    SeqNext ChunkDone(std::uint64_t chunkIndex);
    SeqNext RemainderDone();

    // ---- pass end and closing phases (SeqWriteClosing.cpp) ----
    void PassEndFlush();
    void RewindToStart();
    void Finish();
    bool SetBuffer();
    void CalData();
    void Close();

    DiskDevice& device_;
    _SEQ_WRITE_PARAMS p_;
    MessageList* messages_;
    SurfaceFrame frame_;
    HiTimer writeTimer_;
    HiTimer readTimer_;
    HiTimer passTimer_;
    HiTimer waitTimer_;
    CacheFlusher flusher_;
    SurfaceMover chunkWriter_;
    SurfaceMover remainderWriter_;
    SurfaceMover chunkReader_;
    SurfaceMover remainderReader_;
    FailureReporter chunkWriteFailures_;
    FailureReporter remainderWriteFailures_;
    FailureReporter readFailures_;
    CommandStatistics writes_;
    CommandStatistics readBacks_;
    std::ofstream log_;
    std::string writeErrorText_;
    std::string readErrorText_;
    std::string startTime_;
    std::string endTime_;
    MessageList powerLines_;

    std::uint8_t result_ = ResultPass;
    std::uint8_t atOnce_ = 0;
    // The range and its transfers (Variable Initialization).
    std::uint64_t startOffset_ = 0;
    std::uint64_t chunkCount_ = 0;
    std::uint64_t transferCount_ = 0;
    std::uint32_t transferBytes_ = 0; // the full transfer size
    std::uint32_t remainderBytes_ = 0;
    std::uint32_t currentTransferBytes_ = 0; // the size in use: transferBytes_ or remainderBytes_
    std::uint64_t rangeEndBytes_ = 0;        // the first byte after the range
    std::uint64_t dataLimitBytes_ = 0;
    // The transfer in hand.
    std::uint64_t offset_ = 0;
    std::uint64_t lba_ = 0;
    std::string writeTime_;
    // Run figures.
    std::uint64_t bytesDone_ = 0; // every transfer that reached its end-of-transfer step
    std::uint64_t compareFailures_ = 0;
    double passSeconds_ = 0.0;

    // ---- closing state ----
};
