// The main of every benchmark program: it runs on a temporary machine in temporary folders, like a test,
// never in the user's state folder.
#include <benchmark/benchmark.h>

#include "support/TempFolder.h"
#include "support/TestMachine.h"

int main(int argc, char** argv) {
    const auto processFolder = test::BeginTestProcess();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
