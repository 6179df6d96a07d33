// Every GoogleTest program of the project: the layer's virtual clock is installed before any object
// of the system exists, so the long waits of the system run instantly; shell opens are only recorded;
// and each test runs on a fresh built-in machine in its own temporary folders.
#include <cstdio>

#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "support/TestMachine.h"

namespace {

// A test that leaves a handle open fails the program: the library closes what it opens.
std::size_t leakedHandles = 0;

class TestMachineListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        test::BeginTestMachine(std::string(info.test_suite_name()) + "." + info.name());
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (const std::size_t leaked = test::EndTestMachine(); leaked != 0) {
            std::fprintf(stderr, "%s.%s left %zu handle(s) open\n", info.test_suite_name(), info.name(),
                         leaked);
            leakedHandles += leaked;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    const auto processFolder = test::BeginTestProcess();
    ::testing::InitGoogleTest(&argc, argv);
    // The listener list owns what it is given.
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestMachineListener);
    const int result = RUN_ALL_TESTS();
    return result != 0 ? result : (leakedHandles != 0 ? 1 : 0);
}
