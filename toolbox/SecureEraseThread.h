// The worker thread of the secure format: one ATA security erase of one drive on the form's disk
// device. Its result goes through the parameter record's result pointer; the form's termination handler
// runs on the main thread once the thread has ended, and the thread object deletes itself after it.
#pragma once

#include <QThread>

#include <cstdint>
#include <functional>
#include <string>

#include "disk/HardDrive.h"
#include "disk/device/DiskDevice.h"

struct _SECURE_ERASE_PARAM {
    DiskDevice* EraseDevice = nullptr;
    _HARD_DRIVE* EraseDrive = nullptr;
    std::uint8_t ScsiFlag = 0;     // "SCSI" bus: viaCmdIde
    std::uint8_t PortIoFlag = 0;   // always 0: viaPortIo
    std::uint8_t UsbOrSasFlag = 0; // "USB" or "SAS" bus: viaSat
    std::uint8_t RaidFlag = 0;     // "RAID" bus: viaLsi
    std::uint8_t* ResultByte = nullptr;
    // The program's erase password setting; handed to the library, never shown or logged.
    std::string Password;
};

class SecureEraseThread : public QThread {
    Q_OBJECT
public:
    // Copies the record and starts; onTerminate runs on the main thread after the erase has returned.
    SecureEraseThread(const _SECURE_ERASE_PARAM* param, std::function<void()> onTerminate);
    ~SecureEraseThread() override;

protected:
    void run() override;

private:
    void Execute();
    void RunSecureErase();
    void Terminated();

    _SECURE_ERASE_PARAM FParam;
    DiskDevice* FDevice;
    std::function<void()> OnTerminate;
};
