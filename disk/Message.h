// Results and message lines of the disk library: every operation returns a row of the error-message
// table and appends coloured lines to a list its caller owns.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Error-message table
// ---------------------------------------------------------------------------------------------
struct _ERROR_MESSAGE {
    std::int32_t Number; // equal to the row's index
    char Message[256];   // NUL-terminated, zero-filled
    char Code[8];        // four upper-case hexadecimal digits, NUL-terminated, zero-filled
};

inline constexpr int ErrorMessageCount = 207;
extern const _ERROR_MESSAGE ErrorMessageTable[ErrorMessageCount];

// Rows the library names in its own code.
inline constexpr std::uint8_t ResultFail = 0;             // "Execution Fail"
inline constexpr std::uint8_t ResultPass = 1;             // "Execution Pass"
inline constexpr std::uint8_t ResultUserCancel = 2;       // "User Cancel"
inline constexpr std::uint8_t ResultSyntaxError = 4;      // "Command Syntax Error"
inline constexpr std::uint8_t ResultOpenFailed = 10;      // "Open Device Failed"
inline constexpr std::uint8_t ResultDumpOpenFailed = 70;  // "Save Buffer Data Open File Failed"
inline constexpr std::uint8_t ResultSaveWriteBuffer = 71; // "Save Write Buffer Failed"
inline constexpr std::uint8_t ResultSaveReadBuffer = 72;  // "Save Read Buffer Failed"
inline constexpr std::uint8_t ResultException = 119;      // "Exception Occur"
inline constexpr std::uint8_t ResultNoLogicalDrive = 132; // "No Primary Or Logical Drive"
inline constexpr std::uint8_t ResultDiskTooSmall = 133;   // "Disk Size Is Not Enough"

// ---------------------------------------------------------------------------------------------
// Message lines
// ---------------------------------------------------------------------------------------------
struct _MESSAGE_REPLY {
    std::string Text;
    std::int32_t Colour = 0;
};

using MessageList = std::vector<_MESSAGE_REPLY>;

// Framework colour values: blue, green and red bytes from high to low.
inline constexpr std::int32_t clWhite = 0xFFFFFF;   // information and register dumps
inline constexpr std::int32_t clYellow = 0x00FFFF;  // table headings, retry notices and warnings
inline constexpr std::int32_t clAqua = 0xFFFF00;    // summaries and tables
inline constexpr std::int32_t clRed = 0x0000FF;     // errors and exception lines
inline constexpr std::int32_t clSkyBlue = 0xF0CAA6; // start and end dates of the tests

// Appends one line; a null list takes nothing.
void AppendLine(MessageList* messages, std::string text, std::int32_t colour);

// ---------------------------------------------------------------------------------------------
// System error text and exception lines
// ---------------------------------------------------------------------------------------------

// "Error Code : <n> -- " followed by the system's text for n without its line end (empty when the
// system has none).
std::string SystemErrorText(std::uint32_t code);
// The same for the calling thread's last Win32 error.
std::string LastSystemErrorText();

// "<Class>-<Method>(<Step>)", or "<Class>-<Method>" for a handler around a whole operation.
std::string ExceptionPrefix(const std::string& className, const std::string& method,
                            const std::string& step = {});

// The red lines for a caught exception: for the framework's exception first
// prefix + " VCL Exception Error : " + class name + " - " + message, then for every exception
// prefix + " Exception Error : " + systemErrorText.
std::vector<std::string> ExceptionLines(const std::string& prefix, const std::exception_ptr& error,
                                        const std::string& systemErrorText);

// Call from inside a catch block: takes the last-error text now, appends the red lines of the
// exception being handled to messages and returns that text.
std::string AppendExceptionLines(MessageList* messages, const std::string& prefix);
