/*
 * Tests the disk layer's message helpers: the fixed error table's rows, numbering, codes and zero
 * padding; the text built from a system error code; the red lines added for a caught exception,
 * two for a framework exception and one otherwise; and the integer, trimming and format string
 * helpers.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>

#include "disk/AnsiString.h"
#include "disk/Message.h"
#include "platform/Framework.h"
#include "platform/win32.h"

namespace {

TEST(ErrorMessageTable, EveryRowIsNumberedByItsIndexWithAFourDigitCode) {
    for (int row = 0; row < ErrorMessageCount; ++row) {
        const auto& entry = ErrorMessageTable[row];
        SCOPED_TRACE(row);
        // The row number equals its index, so a number can index the table directly, as the next
        // test does.
        EXPECT_EQ(entry.Number, row);
        EXPECT_GT(std::strlen(entry.Message), 0u);
        ASSERT_EQ(std::strlen(entry.Code), 4u);
        for (int i = 0; i < 4; ++i) {
            // Codes are four upper-case hexadecimal digits.
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(entry.Code[i])) &&
                        !std::islower(static_cast<unsigned char>(entry.Code[i])));
        }
        // Zero-filled behind the texts.
        for (std::size_t i = std::strlen(entry.Message); i < sizeof entry.Message; ++i) {
            ASSERT_EQ(entry.Message[i], '\0');
        }
        // sizeof gives the field's fixed length, so every byte after the terminator is checked.
        for (std::size_t i = 4; i < sizeof entry.Code; ++i) {
            ASSERT_EQ(entry.Code[i], '\0');
        }
    }
}

TEST(ErrorMessageTable, RowsKeepTheirTextsSpellingsAndSharedCodes) {
    struct Row {
        int number;
        const char* message;
        const char* code;
    };
    const Row rows[] = {
        {0, "Execution Fail", "FF01"},
        {1, "Execution Pass", "0000"},
        {2, "User Cancel", "B000"},
        {4, "Command Syntax Error", "1002"},
        {10, "Open Device Failed", "F201"},
        {27, "Format Disk Wait Vloume Timeout", "F212"},
        {70, "Save Buffer Data Open File Failed", "F201"},
        {89, "Unable To Save File", "E201"},
        {95, "Drive Arrival Time Is Out Of Spec.", "5D07"},
        {119, "Exception Occur", "C0FF"},
        {133, "Disk Size Is Not Enough", "C009"},
        {151, "Unable To Save File", "E701"},
        {171, "Patton Not Found!", "0E01"},
        {205, "EEPROM Manufactur Area Data Shift", "E00B"},
        {206, "Work Order Number Not Match", "D01C"},
    };
    for (const auto& row : rows) {
        EXPECT_STREQ(ErrorMessageTable[row.number].Message, row.message) << row.number;
        EXPECT_STREQ(ErrorMessageTable[row.number].Code, row.code) << row.number;
    }
    std::multiset<std::string> codes;
    for (const auto& entry : ErrorMessageTable) {
        codes.insert(entry.Code);
    }
    // These codes each appear in exactly two rows, such as F201 in rows 10 and 70.
    for (const char* shared : {"F201", "F801", "F60A", "F60B", "D009"}) {
        EXPECT_EQ(codes.count(shared), 2u) << shared;
    }
}

TEST(SystemErrorText, QuotesTheCodeAndTheSystemTextWithoutItsLineEnd) {
    const std::string denied = SystemErrorText(ERROR_ACCESS_DENIED);
    const std::string lead = "Error Code : <5> -- ";
    // rfind from position 0 returning 0 is a starts-with test.
    ASSERT_EQ(denied.rfind(lead, 0), 0u) << denied;
    EXPECT_GT(denied.size(), lead.size());
    EXPECT_NE(denied.back(), '\n');
    EXPECT_NE(denied.back(), '\r');

    const std::string success = SystemErrorText(ERROR_SUCCESS);
    EXPECT_EQ(success.rfind("Error Code : <0> -- ", 0), 0u);
    EXPECT_GT(success.size(), std::string("Error Code : <0> -- ").size());

    // A code with no system text gives the lead alone, the code written in decimal: 0xDEAD becomes
    // 57005.
    EXPECT_EQ(SystemErrorText(0xDEAD), "Error Code : <57005> -- ");
}

TEST(ExceptionLines, FrameworkExceptionsGiveTwoRedLinesOthersOne) {
    const std::string prefix = ExceptionPrefix("DiskDevice", "SaveBuf", "W Buffer");
    EXPECT_EQ(prefix, "DiskDevice-SaveBuf(W Buffer)");
    EXPECT_EQ(ExceptionPrefix("CommandRunner", "RadnomRead"), "CommandRunner-RadnomRead");

    MessageList messages{{"earlier", clWhite}};
    std::string systemText;
    try {
        // The last error is set before the throw; the appended lines and the returned text quote
        // that code.
        SetLastError(ERROR_ACCESS_DENIED);
        throw platform::FrameworkException("EConvertError", "'x' is not a valid integer value");
    } catch (...) {
        systemText = AppendExceptionLines(&messages, prefix);
    }
    EXPECT_EQ(systemText, SystemErrorText(ERROR_ACCESS_DENIED));
    // The earlier line stays first, and the two new lines follow it.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].Text, "DiskDevice-SaveBuf(W Buffer) VCL Exception Error : EConvertError - 'x' is "
                                "not a valid integer value");
    EXPECT_EQ(messages[2].Text, "DiskDevice-SaveBuf(W Buffer) Exception Error : " + systemText);
    EXPECT_EQ(messages[1].Colour, clRed);
    EXPECT_EQ(messages[2].Colour, clRed);

    messages.clear();
    try {
        SetLastError(ERROR_FILE_NOT_FOUND);
        // An exception that is not the framework's adds only the line with the system text.
        throw std::runtime_error("not the framework's");
    } catch (...) {
        AppendExceptionLines(&messages, prefix);
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, prefix + " Exception Error : " + SystemErrorText(ERROR_FILE_NOT_FOUND));
}

TEST(AnsiString, IntegersAndTrimming) {
    std::string text = "old";
    // IntToAnsiString writes into its argument and returns that same string.
    EXPECT_EQ(&IntToAnsiString(-12, text), &text);
    EXPECT_EQ(text, "-12");
    EXPECT_EQ(IntToAnsiString(0, text), "0");
    EXPECT_EQ(Trim(" \t C:\\Test.tmp \r\n"), "C:\\Test.tmp");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(AnsiFormat("0x%.4X", 0x378), "0x0378");
}

} // namespace
