/*
 * Runs one secure erase off the main thread. The constructor copies the parameter record and
 * starts the thread at once. Execute erases only when a device was given, and the device's return
 * byte goes out through the record's result pointer. Once the thread has finished, Terminated
 * calls the owner's callback and schedules the object's own deletion.
 */
#include "toolbox/SecureEraseThread.h"

SecureEraseThread::SecureEraseThread(const _SECURE_ERASE_PARAM* param, std::function<void()> onTerminate)
    : FParam(*param), FDevice(param->EraseDevice), OnTerminate(std::move(onTerminate)) {
    // Connected before start, so a quick erase cannot finish before the slot is attached.
    connect(this, &QThread::finished, this, &SecureEraseThread::Terminated);
    start();
}

SecureEraseThread::~SecureEraseThread() {
    // An erase is never cut short: whoever deletes the object waits for its end.
    wait();
}

void SecureEraseThread::run() {
    Execute();
}

void SecureEraseThread::Execute() {
    try {
        if (FDevice != nullptr) {
            RunSecureErase();
        }
    } catch (...) {
        // The result byte keeps its 0.
    }
}

void SecureEraseThread::RunSecureErase() {
    // Only the record is copied, not the drive it points to, so that drive must stay alive until
    // the erase returns.
    _HARD_DRIVE& drive = *FParam.EraseDrive;
    MessageList messages; // the erase's lines are not kept
    const std::uint8_t result =
        FDevice->SecureErase(drive.DevicePath, &messages, drive.TaskFileOutPrev, drive.TaskFileOut,
                             static_cast<int>(drive.CommandPortBase & 0xFFFFFFFF),
                             static_cast<int>(drive.ControlPortBase & 0xFFFFFFFF), drive.Master, 60, 0,
                             FParam.ScsiFlag, FParam.PortIoFlag, &drive.ScsiAddressRaw, drive.OsType,
                             FParam.UsbOrSasFlag, FParam.RaidFlag, FParam.Password);
    if (FParam.ResultByte != nullptr) {
        *FParam.ResultByte = result;
    }
}

void SecureEraseThread::Terminated() {
    wait();
    try {
        if (OnTerminate) {
            OnTerminate();
        }
    } catch (...) {
    }
    deleteLater();
}
