/*
 * Keeps the process's one current machine behind a mutex. CurrentMachine builds it from the
 * factory on first use, and InstallMachine replaces it only while the handle table is empty. The
 * handle helpers forward to the HandleTable singleton.
 */
#include "platform/Machine.h"

#include <mutex>
#include <stdexcept>

#include "platform/HandleTable.h"

namespace platform {

namespace {
std::mutex machineMutex;
std::shared_ptr<Machine> currentMachine;
MachineFactory machineFactory;
} // namespace

void SetMachineFactory(MachineFactory factory) {
    std::lock_guard lock(machineMutex);
    machineFactory = std::move(factory);
}

std::shared_ptr<Machine> CurrentMachine() {
    std::lock_guard lock(machineMutex);
    if (!currentMachine) {
        if (!machineFactory) {
            throw std::logic_error("no machine: the program named none (see platform::SetMachineFactory)");
        }
        // The factory runs under the mutex, so concurrent first calls build one machine; if it
        // throws, currentMachine stays null and the next call tries again.
        currentMachine = machineFactory();
    }
    return currentMachine;
}

void InstallMachine(std::shared_ptr<Machine> machine) {
    std::lock_guard lock(machineMutex);
    if (const auto open = HandleTable::Instance().Count(); open != 0) {
        throw std::logic_error("a machine can be installed only while no handle is open (" +
                               std::to_string(open) + " open)");
    }
    currentMachine = std::move(machine);
}

std::size_t OpenHandleCount() {
    return HandleTable::Instance().Count();
}

void CloseAllHandles() {
    HandleTable::Instance().Clear();
}

} // namespace platform
