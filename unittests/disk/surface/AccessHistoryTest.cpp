// The access history: write time texts and recorded steps.
#include <gtest/gtest.h>

#include "disk/surface/AccessHistory.h"
#include "platform/Clock.h"
#include "platform/Framework.h"

namespace {

TEST(AccessHistory, WriteTimeTextIsTheLocalTimeWithoutYearToTheMillisecond) {
    const std::string text = AccessHistory::WriteTimeText();
    // Thirteen digits: month, day, hour, minute and second at two each, then three for
    // milliseconds, matching mmddhhnnsszzz.
    ASSERT_EQ(text.size(), 13u);
    EXPECT_EQ(text, platform::FormatDateTime("mmddhhnnsszzz", platform::LocalTimeNow()));
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos);
    // Two commands within one millisecond share their text.
    EXPECT_EQ(AccessHistory::WriteTimeText(), text);
    platform::Elapse(platform::FromMilliseconds(1));
    EXPECT_NE(AccessHistory::WriteTimeText(), text);
}

TEST(AccessHistory, RecordedStepsAreCopiesInTheOrderOfTheCommands) {
    std::vector<_ACCESS_STEP> history;
    _ACCESS_STEP scratch;
    // scratch is passed for each step and altered afterwards; the checks show each step kept its
    // own values.
    AccessHistory::Record(&history, scratch, 4096, 512, "1212205500123");
    AccessHistory::Record(&history, scratch, 0, 1024, "1212205500124");
    scratch.WriteTime = "changed";

    ASSERT_EQ(AccessHistory::StepCount(&history), 2u);
    EXPECT_EQ(AccessHistory::Step(&history, 0)->Offset, 4096u);
    EXPECT_EQ(AccessHistory::Step(&history, 0)->WriteTime, "1212205500123");
    EXPECT_EQ(AccessHistory::Step(&history, 1)->Length, 1024u);
    EXPECT_EQ(AccessHistory::Step(&history, 1)->WriteTime, "1212205500124");
    // An index past the last step gives null, as a null history does for both Step and StepCount.
    EXPECT_EQ(AccessHistory::Step(&history, 2), nullptr);

    AccessHistory::Clear(&history);
    EXPECT_EQ(AccessHistory::StepCount(&history), 0u);
    EXPECT_EQ(AccessHistory::StepCount(nullptr), 0u);
    EXPECT_EQ(AccessHistory::Step(nullptr, 0), nullptr);
}

} // namespace
