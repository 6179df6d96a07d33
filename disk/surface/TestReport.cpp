#include "disk/surface/TestReport.h"

#include <cstdio>

void TestReport::ReadSummary(MessageList* messages, const _COMMAND_STATISTICS& figures,
                             const _READ_REPORT& report, const _POWER_STEP& power,
                             const MessageList& powerLines, const _SHARED_STATE& shared) {
    AppendReadReport(messages, figures, report);
    (void)power;
    (void)powerLines;
    (void)shared;
}

void TestReport::AppendReadReport(MessageList*, const _COMMAND_STATISTICS&, const _READ_REPORT&) {}

std::string TestReport::Fixed2(double value, int width) {
    char text[64];
    std::snprintf(text, sizeof text, "%*.2f", width, value);
    return text;
}
