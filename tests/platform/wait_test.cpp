/*
 * Checks that FixedWait hands each delay, in call order, to a handler installed with
 * SetWaitHandler instead of sleeping.
 */
#include "platform/wait.h"

#include <gtest/gtest.h>
#include <vector>

using korvel::platform::FixedWait;
using korvel::platform::SetWaitHandler;

TEST(FixedWait, InstalledHandlerRecordsInsteadOfSleeping) {
    std::vector<int> waits;
    auto previous = SetWaitHandler([&](int ms) { waits.push_back(ms); });
    FixedWait(10000);
    FixedWait(500);
    // Puts the earlier handler back before the check, so a failing expectation cannot leave later
    // tests with the recording handler.
    SetWaitHandler(previous);
    EXPECT_EQ(waits, (std::vector<int>{10000, 500}));
}
