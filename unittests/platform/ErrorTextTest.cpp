/*
 * Checks the message text and last-error behaviour the platform layer gives through
 * FormatMessageA, GetLastError and SetLastError. Each error number the layer sets must have a
 * system text ending in CR LF, and an unknown number gives no text and no buffer. A caller's
 * buffer must fit the text and its terminator, and the last error is kept per thread. SystemText
 * wraps the allocating form of FormatMessageA and frees the buffer it gets.
 */
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32.h"

namespace {

std::string SystemText(DWORD code) {
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr);
    // The returned length excludes the terminator, so the string holds exactly the message; a zero
    // length or a null buffer gives an empty string.
    std::string result = length != 0 && text != nullptr ? std::string(text, length) : std::string();
    LocalFree(text);
    return result;
}

TEST(ErrorText, EveryNumberTheLayerSetsHasATextEndingInCrLf) {
    const DWORD codes[] = {ERROR_SUCCESS,
                           ERROR_INVALID_FUNCTION,
                           ERROR_FILE_NOT_FOUND,
                           ERROR_PATH_NOT_FOUND,
                           ERROR_ACCESS_DENIED,
                           ERROR_INVALID_HANDLE,
                           ERROR_NOT_ENOUGH_MEMORY,
                           ERROR_NOT_READY,
                           ERROR_CRC,
                           ERROR_SECTOR_NOT_FOUND,
                           ERROR_GEN_FAILURE,
                           ERROR_SHARING_VIOLATION,
                           ERROR_NOT_SUPPORTED,
                           ERROR_FILE_EXISTS,
                           ERROR_INVALID_PARAMETER,
                           ERROR_DISK_FULL,
                           ERROR_SEM_TIMEOUT,
                           ERROR_INSUFFICIENT_BUFFER,
                           ERROR_INVALID_NAME,
                           ERROR_MOD_NOT_FOUND,
                           ERROR_PROC_NOT_FOUND,
                           ERROR_NEGATIVE_SEEK,
                           ERROR_ALREADY_EXISTS,
                           WAIT_TIMEOUT,
                           ERROR_NOACCESS,
                           ERROR_IO_DEVICE,
                           ERROR_COUNTER_TIMEOUT,
                           ERROR_DEVICE_NOT_CONNECTED,
                           ERROR_TIMEOUT,
                           ERROR_DIR_NOT_EMPTY};
    for (DWORD code : codes) {
        const std::string text = SystemText(code);
        ASSERT_GE(text.size(), 3u) << code;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << code;
        // No carriage return comes before the closing CR LF.
        EXPECT_EQ(text.find('\r'), text.size() - 2) << code;
    }
    EXPECT_EQ(SystemText(ERROR_SUCCESS), "The operation completed successfully.\r\n");
    EXPECT_EQ(SystemText(ERROR_ACCESS_DENIED), "Access is denied.\r\n");
}

TEST(ErrorText, NumberWithoutTextGivesNothing) {
    // Set to a non-null value so the check below proves the failed call cleared it.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0,
                             reinterpret_cast<LPSTR>(&text), 0, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(text, nullptr); // nothing for the caller to free
}

TEST(ErrorText, CallerBufferMustHoldTextAndNul) {
    const std::string expected = "The parameter is incorrect.\r\n";
    // The 29-character text needs 30 bytes with its terminator, so 8 bytes are too few and the
    // call fails.
    char small[8] = {};
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INVALID_PARAMETER, 0, small,
                             sizeof small, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char exact[64] = {};
    // A buffer of exactly 30 bytes is enough, and the call returns 29, the length without the
    // terminator.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INVALID_PARAMETER, 0, exact,
                             static_cast<DWORD>(expected.size() + 1), nullptr),
              expected.size());
    EXPECT_EQ(std::string(exact), expected);
}

TEST(ErrorText, LastErrorBelongsToEachThread) {
    SetLastError(ERROR_CRC);
    DWORD seenByOther = 1;
    // A new thread starts with ERROR_SUCCESS, and its own SetLastError does not reach the main
    // thread.
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_DISK_FULL);
    });
    other.join();
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_CRC);
}

} // namespace
