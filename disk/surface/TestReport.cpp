#include "disk/surface/TestReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "disk/AnsiString.h"

namespace {

// Significant digits kept before the halves are decided: enough for every figure of the reports, few
// enough that a value such as 0.675 (stored as 0.67499999...) is rounded as written.
constexpr int kSignificantDigits = 15;

std::string Count(const char* label, std::uint64_t value) {
    return AnsiFormat("%s%llu", label, static_cast<unsigned long long>(value));
}

std::string Signed(const char* label, std::int32_t value) {
    return AnsiFormat("%s%d", label, value);
}

std::string Milliseconds(const char* label, double seconds) {
    return label + TestReport::Fixed2(seconds * 1000.0, 3) + " ms";
}

std::string Wide(const char* label, double value, const char* unit) {
    return label + TestReport::Fixed2(value, 20) + unit;
}

double Share(double part, double whole) {
    return whole == 0.0 ? 0.0 : part / whole;
}

// Adds one to the decimal digits of text (no sign, may hold a '.'), carrying leftwards.
void RoundUpDigits(std::string& digits) {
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
    digits.insert(digits.begin(), '1');
}

} // namespace

void TestReport::ReadSummary(MessageList* messages, const _COMMAND_STATISTICS& figures,
                             const _READ_REPORT& report, const _POWER_STEP& power,
                             const MessageList& powerLines, const _SHARED_STATE& shared) {
    AppendReadReport(messages, figures, report);
    if (power.PowerCycle == 1) {
        for (const _MESSAGE_REPLY& line : powerLines) {
            AppendLine(messages, line.Text, line.Colour);
        }
    }
    TestVerdict::HandOverPending(shared, messages);
}

void TestReport::AppendReadReport(MessageList* messages, const _COMMAND_STATISTICS& f,
                                  const _READ_REPORT& r) {
    const std::uint64_t valid = f.CommandTotal - f.FailureCount;
    const double failureRate =
        Share(static_cast<double>(f.FailureCount), static_cast<double>(f.CommandTotal)) * 100.0;
    const double average = Share(f.TimeSum * 1000.0, static_cast<double>(valid));
    const std::string senseKey =
        r.SenseKeyValid ? AnsiFormat("0x%.4X", static_cast<unsigned>(r.LastSenseKey)) : std::string("0xFFFF");

    AppendLine(messages, Count("Total Read Commands : ", f.CommandTotal), clAqua);
    AppendLine(messages, Count("       Total Failed : ", f.FailureCount), clAqua);
    AppendLine(messages, "      Error Message : " + r.LastErrorText, clAqua);
    AppendLine(messages, "       Failure Rate : " + Fixed2(failureRate, 3) + "%", clAqua);
    AppendLine(messages, Count("     Checksum Error : ", r.ChecksumErrorCount), clAqua);
    AppendLine(messages, Count("    Check Lba Error : ", r.LbaErrorCount), clAqua);
    AppendLine(messages, Count("   Check Time Error : ", r.TimeErrorCount), clAqua);
    AppendLine(messages, Signed("        Retry Count : ", r.RetryCount), clAqua);
    AppendLine(messages, Signed("     SenseKey Retry : ", r.SenseKeyRetryCount), clAqua);
    AppendLine(messages, "           SenseKey : " + senseKey, clAqua);
    AppendLine(messages, "      Valid Command :", clYellow);
    AppendLine(messages, Count("              Count = ", valid), clWhite);
    AppendLine(messages, Milliseconds("                Max = ", f.LongestTime), clWhite);
    AppendLine(messages, Milliseconds("                Min = ", f.ShortestTime), clWhite);
    AppendLine(messages, "            Average = " + Fixed2(average, 3) + " ms", clWhite);
    AppendLine(messages, Wide("    Total Read Data : ", f.DataTotal, " MB"), clAqua);
    AppendLine(messages, Wide("      Transfer Rate : ", f.AverageRate, " KB/s"), clAqua);
    AppendLine(messages, Wide(" Max. Tx. Read Data : ", f.FastestMB, " MB"), clAqua);
    AppendLine(messages, Wide(" Max. Transfer Rate : ", f.FastestRate, " KB/s"), clAqua);
    AppendLine(messages, Wide(" Min. Tx. Read Data : ", f.SlowestMB, " MB"), clAqua);
    AppendLine(messages, Wide(" Min. Transfer Rate : ", f.SlowestRate, " KB/s"), clAqua);
    AppendLine(messages, Count("    ReadBuffer Size : ", r.LastCommandLength) + " Bytes", clAqua);
    AppendLine(messages, "         Start Date : " + r.StartTime, clSkyBlue);
    AppendLine(messages, "           End Date : " + r.EndTime, clSkyBlue);
}

std::string TestReport::Fixed2(double value, int width) {
    std::string text;
    if (!std::isfinite(value)) {
        text = AnsiFormat("%.2f", value);
    } else {
        const double magnitude = std::fabs(value);
        const int integerDigits =
            magnitude < 1.0 ? 1 : static_cast<int>(std::floor(std::log10(magnitude))) + 1;
        const int decimals = std::max(3, kSignificantDigits - integerDigits);
        std::string digits = AnsiFormat("%.*f", decimals, magnitude);
        const std::size_t point = digits.find('.');
        const bool up = digits[point + 3] >= '5';
        digits.resize(point + 3);
        if (up) {
            RoundUpDigits(digits);
        }
        const bool zero = digits.find_first_not_of("0.") == std::string::npos;
        text = (value < 0.0 && !zero ? "-" : "") + digits;
    }
    if (static_cast<int>(text.size()) < width) {
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    }
    return text;
}
