/*
 * Checks that systemErrorText turns an errno value into the system's message, even for numbers the
 * system does not know, and that threads calling it at the same time each get the text for their
 * own number.
 */
#include "platform/system_error_text.hpp"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace corvane {
namespace {

TEST(SystemErrorText, GivesTheSystemsTextForKnownAndUnknownNumbers) {
    EXPECT_EQ(systemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(systemErrorText(EACCES), "Permission denied");
    EXPECT_EQ(systemErrorText(123456), "Unknown error 123456");
}

// Eight threads each ask 2000 times for their own unknown number (100000 to 100007), so a text
// shared between threads would show up as a mismatch counted against that thread.
TEST(SystemErrorText, ThreadsEachGetTheirOwnText) {
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int index = 0; index < 8; ++index) {
        threads.emplace_back([index, &mismatches] {
            const int number = 100000 + index;
            const std::string expected = "Unknown error " + std::to_string(number);
            for (int round = 0; round < 2000; ++round) {
                if (systemErrorText(number) != expected) {
                    ++mismatches[index];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

} // namespace
} // namespace corvane
