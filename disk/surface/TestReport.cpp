/*
 * Turns a run's command statistics and report record into colored text lines appended to a message
 * list. Each line is a label right-aligned to a fixed width, a separator and a figure. Each public
 * summary builds its report through small helpers for counts, signed values, rates and the
 * valid-command block. It then closes with the power step's lines and TestVerdict's hand-over, in
 * that order. Every decimal figure goes through Fixed2, which rounds on the printed digit string
 * rather than on the binary value.
 */
#include "disk/surface/TestReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "disk/AnsiString.h"

namespace {

// Significant digits kept before the halves are decided: enough for every figure of the reports, few
// enough that a value such as 0.675 (stored as 0.67499999...) is rounded as written.
constexpr int kSignificantDigits = 15;

// The report lines put their labels right-aligned so that the colons stand one below the other: the read
// report in 19 characters, the write report in 20.
constexpr int kReadLabelWidth = 19;
constexpr int kWriteLabelWidth = 20;

// Pads on the left so the label ends at column width. A label as long as width or longer gets no
// padding: "Total Read Commands" is exactly 19 characters and gets none, while "Max. Transfer
// Rate" (18) gets one space.
std::string Label(std::string_view label, int width, std::string_view separator = " : ") {
    std::string text(static_cast<std::size_t>(std::max(0, width - static_cast<int>(label.size()))), ' ');
    text += label;
    text += separator;
    return text;
}

std::string Count(std::string_view label, int width, std::uint64_t value) {
    return Label(label, width) + AnsiFormat("%llu", static_cast<unsigned long long>(value));
}

std::string Signed(std::string_view label, int width, std::int32_t value) {
    return Label(label, width) + AnsiFormat("%d", value);
}

// The figure is right-aligned in 20 characters before the unit, so the numbers of these lines
// stand in one column.
std::string Wide(std::string_view label, int width, double value, const char* unit) {
    return Label(label, width) + TestReport::Fixed2(value, 20) + unit;
}

// A zero whole gives 0 instead of a division by zero, so a run with no commands reports a 0.00%
// failure rate and a 0.000 ms average.
double Share(double part, double whole) {
    return whole == 0.0 ? 0.0 : part / whole;
}

void AppendFailureRate(MessageList* messages, std::string_view label, int width,
                       const _COMMAND_STATISTICS& f) {
    // Example: 3 failures out of 400 commands give 0.0075 × 100 = 0.75, printed "0.75%".
    const double rate =
        Share(static_cast<double>(f.FailureCount), static_cast<double>(f.CommandTotal)) * 100.0;
    AppendLine(messages, Label(label, width) + TestReport::Fixed2(rate, 3) + "%", clAqua);
}

void AppendSenseKey(MessageList* messages, int width, bool valid, std::uint16_t key) {
    // Four upper-case hex digits, e.g. 0x0003; when the latest query failed, 0xFFFF stands in
    // place of a key.
    const std::string text = valid ? AnsiFormat("0x%.4X", static_cast<unsigned>(key)) : std::string("0xFFFF");
    AppendLine(messages, Label("SenseKey", width) + text, clAqua);
}

// The "Valid Command :" heading and the count and times of the good commands under it.
void AppendValidCommands(MessageList* messages, int width, const _COMMAND_STATISTICS& f) {
    // The average divides the summed time, scaled by 1000 to the milliseconds the lines print, by
    // the commands that did not fail only. Example: a TimeSum of 2.5 over 500 valid commands gives
    // 5.000 ms.
    const std::uint64_t valid = f.CommandTotal - f.FailureCount;
    const double average = Share(f.TimeSum * 1000.0, static_cast<double>(valid));
    AppendLine(messages, Label("Valid Command", width, " :"), clYellow);
    AppendLine(messages,
               Label("Count", width, " = ") + AnsiFormat("%llu", static_cast<unsigned long long>(valid)),
               clWhite);
    AppendLine(messages, Label("Max", width, " = ") + TestReport::Fixed2(f.LongestTime * 1000.0, 3) + " ms",
               clWhite);
    AppendLine(messages, Label("Min", width, " = ") + TestReport::Fixed2(f.ShortestTime * 1000.0, 3) + " ms",
               clWhite);
    AppendLine(messages, Label("Average", width, " = ") + TestReport::Fixed2(average, 3) + " ms", clWhite);
}

// The data total, the average rate and the fastest and slowest command; noun is "Read" or "Write".
void AppendTransfer(MessageList* messages, int width, std::string_view noun, const _COMMAND_STATISTICS& f) {
    const std::string data = std::string(noun) + " Data";
    AppendLine(messages, Wide("Total " + data, width, f.DataTotal, " MB"), clAqua);
    AppendLine(messages, Wide("Transfer Rate", width, f.AverageRate, " KB/s"), clAqua);
    AppendLine(messages, Wide("Max. Tx. " + data, width, f.FastestMB, " MB"), clAqua);
    AppendLine(messages, Wide("Max. Transfer Rate", width, f.FastestRate, " KB/s"), clAqua);
    AppendLine(messages, Wide("Min. Tx. " + data, width, f.SlowestMB, " MB"), clAqua);
    AppendLine(messages, Wide("Min. Transfer Rate", width, f.SlowestRate, " KB/s"), clAqua);
}

void AppendDates(MessageList* messages, int width, const std::string& start, const std::string& end) {
    AppendLine(messages, Label("Start Date", width) + start, clSkyBlue);
    AppendLine(messages, Label("End Date", width) + end, clSkyBlue);
}

// What follows the report lines in both tests: the power step's lines when the power option is on, then
// the shared state's hand-over.
void AppendClosingLines(MessageList* messages, const _POWER_STEP& power, const MessageList& powerLines,
                        const _SHARED_STATE& shared) {
    // The lines are copied in their order and with their colors.
    if (power.PowerCycle == 1) {
        for (const _MESSAGE_REPLY& line : powerLines) {
            AppendLine(messages, line.Text, line.Colour);
        }
    }
    // The hand-over comes last, so any pending lines of the shared state end the report after the
    // dates and power lines.
    TestVerdict::HandOverPending(shared, messages);
}

// Adds one to the decimal digits of text (no sign, may hold a '.'), carrying leftwards.
void RoundUpDigits(std::string& digits) {
    // Walks from the last character to the first; testing before the decrement lets i reach 0
    // without the unsigned index wrapping.
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '.') {
            continue;
        }
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    // Reached only when every digit was 9 and became 0, e.g. "9.99" becomes "0.00" and then
    // "10.00".
    digits.insert(digits.begin(), '1');
}

} // namespace

void TestReport::ReadSummary(MessageList* messages, const _COMMAND_STATISTICS& figures,
                             const _READ_REPORT& report, const _POWER_STEP& power,
                             const MessageList& powerLines, const _SHARED_STATE& shared) {
    AppendReadReport(messages, figures, report);
    AppendClosingLines(messages, power, powerLines, shared);
}

void TestReport::AppendReadReport(MessageList* messages, const _COMMAND_STATISTICS& f,
                                  const _READ_REPORT& r) {
    constexpr int w = kReadLabelWidth;
    AppendLine(messages, Count("Total Read Commands", w, f.CommandTotal), clAqua);
    AppendLine(messages, Count("Total Failed", w, f.FailureCount), clAqua);
    AppendLine(messages, Label("Error Message", w) + r.LastErrorText, clAqua);
    AppendFailureRate(messages, "Failure Rate", w, f);
    AppendLine(messages, Count("Checksum Error", w, r.ChecksumErrorCount), clAqua);
    AppendLine(messages, Count("Check Lba Error", w, r.LbaErrorCount), clAqua);
    AppendLine(messages, Count("Check Time Error", w, r.TimeErrorCount), clAqua);
    AppendLine(messages, Signed("Retry Count", w, r.RetryCount), clAqua);
    AppendLine(messages, Signed("SenseKey Retry", w, r.SenseKeyRetryCount), clAqua);
    AppendSenseKey(messages, w, r.SenseKeyValid, r.LastSenseKey);
    AppendValidCommands(messages, w, f);
    AppendTransfer(messages, w, "Read", f);
    // Without this line the read report has 23 lines instead of 24.
    if (r.BufferSizeLine) {
        AppendLine(messages, Count("ReadBuffer Size", w, r.LastCommandLength) + " Bytes", clAqua);
    }
    AppendDates(messages, w, r.StartTime, r.EndTime);
}

void TestReport::WriteSummary(MessageList* messages, const _COMMAND_STATISTICS& writes,
                              const _COMMAND_STATISTICS& readBacks, const _WRITE_REPORT& report,
                              const _POWER_STEP& power, const MessageList& powerLines,
                              const _SHARED_STATE& shared) {
    AppendWriteReport(messages, writes, readBacks, report);
    AppendClosingLines(messages, power, powerLines, shared);
}

void TestReport::AppendWriteReport(MessageList* messages, const _COMMAND_STATISTICS& writes,
                                   const _COMMAND_STATISTICS& readBacks, const _WRITE_REPORT& r) {
    constexpr int w = kWriteLabelWidth;
    AppendLine(messages, Count("Total Write Commands", w, writes.CommandTotal), clAqua);
    AppendLine(messages, Count("Total Write Failed", w, writes.FailureCount), clAqua);
    AppendLine(messages, Label("Write Error Message", w) + r.WriteErrorText, clAqua);
    AppendFailureRate(messages, "Write Failure Rate", w, writes);
    AppendLine(messages, Signed("Retry Count", w, r.RetryCount), clAqua);
    AppendLine(messages, Signed("SenseKey Retry", w, r.SenseKeyRetryCount), clAqua);
    AppendSenseKey(messages, w, r.SenseKeyValid, r.LastSenseKey);
    AppendValidCommands(messages, w, writes);
    AppendTransfer(messages, w, "Write", writes);
    // Write-only runs skip these 16 read-back lines, giving 20 lines instead of 36.
    if (!r.WriteOnly) {
        AppendLine(messages, Count("Total Read Commands", w, readBacks.CommandTotal), clAqua);
        AppendLine(messages, Count("Total Read Failed", w, readBacks.FailureCount), clAqua);
        AppendLine(messages, Label("Read Error Message", w) + r.ReadErrorText, clAqua);
        AppendLine(messages, Count("Total Compare Failed", w, r.CompareFailCount), clAqua);
        AppendFailureRate(messages, "Read Failure Rate", w, readBacks);
        AppendValidCommands(messages, w, readBacks);
        AppendTransfer(messages, w, "Read", readBacks);
    }
    AppendDates(messages, w, r.StartTime, r.EndTime);
}

std::string TestReport::Fixed2(double value, int width) {
    std::string text;
    // Infinity and NaN have no digits to round, so printf's text for them is kept and only padded.
    if (!std::isfinite(value)) {
        text = AnsiFormat("%.2f", value);
    } else {
        const double magnitude = std::fabs(value);
        // Counts the digits before the point so that the rest of the 15 significant digits go to
        // decimals. Example: 1234.5 has a log10 of 3.09, so it has 4 integer digits and gets 11
        // decimals.
        const int integerDigits =
            magnitude < 1.0 ? 1 : static_cast<int>(std::floor(std::log10(magnitude))) + 1;
        // At least 3 decimals, so the digit that decides the rounding always exists. Magnitudes of
        // 10^12 or more have 13 or more integer digits and would otherwise get fewer.
        const int decimals = std::max(3, kSignificantDigits - integerDigits);
        std::string digits = AnsiFormat("%.*f", decimals, magnitude);
        const std::size_t point = digits.find('.');
        // The third decimal decides the rounding. Example: 2.675, stored just below itself, prints
        // with 14 decimals as "2.67500000000000", so the '5' rounds "2.67" up to "2.68"; a direct
        // "%.2f" would give "2.67".
        const bool up = digits[point + 3] >= '5';
        digits.resize(point + 3);
        if (up) {
            RoundUpDigits(digits);
        }
        // A negative value that rounds to all zeros, e.g. -0.004 to "0.00", gets no sign, so
        // "-0.00" is never printed.
        const bool zero = digits.find_first_not_of("0.") == std::string::npos;
        text = (value < 0.0 && !zero ? "-" : "") + digits;
    }
    // Pads on the left like a printf field width; text already at width or longer is left as it
    // is.
    if (static_cast<int>(text.size()) < width) {
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    }
    return text;
}
