// simctl's view of the machine's devices, read through the Win32-shaped layer as a program would:
// the device tree through the configuration manager, the USB topology through the host-controller and
// hub requests.
#pragma once

namespace simctl {

void ShowDeviceTree();
void ShowUsbTopology();

} // namespace simctl
