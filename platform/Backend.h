// The layer's way to its current machine. A broken machine description stops the program with its
// reason: nothing can run on a machine that does not exist.
#pragma once

#include <memory>

#include "platform/Machine.h"

namespace platform {

std::shared_ptr<Machine> Backend();

} // namespace platform
