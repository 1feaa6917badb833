/*
 * Tests how a caught failure becomes one line of text for logs. Structured errors are shown by
 * code and message, and decoding failures only by where reading stopped, never by the input text.
 * Other error types are shown by their own text, and non-error throws by a fixed phrase.
 * throwWithCause attaches a cause that appears in that text while the thrown error still compares
 * equal to the original.
 */
#include "bridge_models/caught_failure.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/structured_error.hpp"
#include "platform/platform_error.hpp"
#include "support/caught_description.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace corvane {
namespace {

// descriptionOf runs raise and returns the description of whatever it threw. "secret-words" stands
// for input text that must never appear in a description.
TEST(CaughtFailureTest, EachKindOfFailureIsDescribedWithoutTheTextItFailedOn) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string description;
    };
    const Case cases[] = {
        {"a structured error by its code and message",
         [] {
             throw StructuredError(ErrorCode::historyStorageFailed, "History could not be saved locally.",
                                   "history_storage", std::nullopt, true, "Check local disk permissions.");
         },
         "HISTORY_STORAGE_FAILED: History could not be saved locally."},
        {"a record that did not read, by where it stopped",
         [] { decodeJSONText<StructuredError>(R"({"code":"secret-words"})"); },
         "the message could not be read (StructuredError.code)"},
        {"text that is not JSON", [] { parseJSONText(R"({"command":"secret-words)"); },
         "the message could not be read (malformed JSON text)"},
        {"a value that did not read, with no path",
         [] { throw JSONDecodingError("\"secret-words\" is not a UUID"); }, "the message could not be read"},
        {"an error of the JSON library itself", [] { (void)nlohmann::json("secret-words").at("key"); },
         "the message could not be read"},
        {"any other error by its own text",
         [] { throw PlatformError("POSIX", 13, "open /x: Permission denied"); },
         "open /x: Permission denied (POSIX 13)"},
        {"something that is no error type", [] { throw 42; }, "an unknown failure"},
    };
    // Labels a failing case by its name.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(descriptionOf(test.raise), test.description);
    }
}

TEST(CaughtFailureTest, AnErrorCarriesItsCauseToTheLogButNotToItsCatchers) {
    const PlatformError error("Corvane.ScreenCapture", 1);
    try {
        // Attaches the cause string to the error as it is thrown.
        throwWithCause(error, "corvane-capture: no such window");
    } catch (const PlatformError& caught) {
        // The caught error still equals the original; the cause is not part of its value.
        EXPECT_EQ(caught, error);
        // Inside the handler, describeCaughtFailure appends the cause in parentheses after the
        // error's own text.
        EXPECT_EQ(describeCaughtFailure(), "Corvane.ScreenCapture error 1 (corvane-capture: no such window)");
    }
    const StructuredError outer(ErrorCode::historyStorageFailed, "Stored history could not be read.",
                                "history_storage", std::nullopt, true, "Check.");
    EXPECT_EQ(descriptionOf([&] {
                  try {
                      throwWithCause(PlatformError("POSIX", 5), "reading the disk");
                  } catch (...) {
                      // The outer cause embeds the inner described failure, which gives the nested
                      // parentheses expected below.
                      throwWithCause(outer, "reading the history document: " + describeCaughtFailure());
                  }
              }),
              "HISTORY_STORAGE_FAILED: Stored history could not be read. (reading the history document: "
              "POSIX error 5 (reading the disk))");
}

} // namespace
} // namespace corvane
