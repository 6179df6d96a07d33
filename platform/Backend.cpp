/*
 * Returns the current machine, or prints the std::exception's reason to stderr and exits with
 * status 2.
 */
#include "platform/Backend.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace platform {

std::shared_ptr<Machine> Backend() {
    try {
        return CurrentMachine();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::exit(2);
    }
}

} // namespace platform
