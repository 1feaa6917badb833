/*
 * Checks the raw-value enumerations in three ways: allCases lists every case in declaration order
 * with its raw string, fromRawValue accepts only the exact raw text, and the cases can be used as
 * hash-set members. The helper rawValues maps each case through rawValue, so one expectation
 * compares a whole enumeration against the expected list of strings.
 */
#include "bridge_models/error_code.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/session_creation_kind.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_key.hpp"
#include "bridge_models/tool_name.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace corvane {
namespace {

// The raw strings come out in allCases order, and the tests compare whole vectors. Reordering a
// declaration therefore fails the test even when the set of strings is unchanged.
template <class E> std::vector<std::string> rawValues() {
    std::vector<std::string> values;
    for (const E value : allCases<E>()) {
        values.emplace_back(rawValue(value));
    }
    return values;
}

using Strings = std::vector<std::string>;

TEST(EnumerationTest, CasesInDeclarationOrder) {
    // The parentheses around each braced list keep its commas from being read as extra macro
    // arguments by EXPECT_EQ.
    EXPECT_EQ(rawValues<MCPState>(), (Strings{"active", "paused"}));
    EXPECT_EQ(rawValues<TerminalState>(), (Strings{"notRunning", "noWindows", "available", "unavailable"}));
    EXPECT_EQ(rawValues<AutomationPermission>(), (Strings{"unknown", "granted", "denied"}));
    EXPECT_EQ(rawValues<SessionPermission>(), (Strings{"managed", "allowed", "readOnly", "blocked"}));
    EXPECT_EQ(rawValues<SessionValidity>(), (Strings{"valid", "stale", "closed"}));
    EXPECT_EQ(rawValues<SessionPolicy>(), (Strings{"safe", "selective"}));
    EXPECT_EQ(rawValues<OutputSource>(), (Strings{"visible", "history"}));
    EXPECT_EQ(rawValues<RequestStatus>(), (Strings{"received", "processing", "delivered", "readComplete",
                                                   "rejected", "failed", "cancelled"}));
    EXPECT_EQ(rawValues<ToolName>(),
              (Strings{"terminal_status", "terminal_list_sessions", "terminal_get_active_session",
                       "terminal_create_session", "terminal_send_command", "terminal_send_key",
                       "terminal_read_output", "terminal_capture_screen", "terminal_focus_session"}));
    EXPECT_EQ(rawValues<TerminalKey>(),
              (Strings{"upArrow", "downArrow", "leftArrow", "rightArrow", "return", "escape", "tab", "delete",
                       "forwardDelete", "home", "end", "pageUp", "pageDown"}));
    EXPECT_EQ(rawValues<SessionCreationKind>(), (Strings{"window", "tab"}));
    // ErrorCode is pinned only by its count and its two ends. Adding a code means changing the 18,
    // and a code added first or last also breaks the front or back check.
    EXPECT_EQ(allCases<ErrorCode>().size(), 18u);
    EXPECT_EQ(rawValue(allCases<ErrorCode>().front()), "MCP_PAUSED");
    EXPECT_EQ(rawValue(allCases<ErrorCode>().back()), "INTERNAL_ERROR");
    // The raw value is upper snake case while the enumerator is lower camel case, so the raw text
    // is not spelled like the identifier.
    EXPECT_EQ(rawValue(ErrorCode::sessionNotFound), "SESSION_NOT_FOUND");
    // Index 4 of the TerminalKey list above has the raw value "return". This check ties that
    // position to the enumerator returnKey, whose name differs from its raw text.
    EXPECT_EQ(allCases<TerminalKey>()[4], TerminalKey::returnKey);
}

TEST(EnumerationTest, ParsingIsExact) {
    EXPECT_EQ(fromRawValue<ToolName>("terminal_status"), ToolName::status);
    EXPECT_EQ(fromRawValue<ToolName>("terminal_focus_session"), ToolName::focusSession);
    // Neither case folding nor trimming happens: a changed letter case, a leading or trailing
    // space, a missing prefix and the empty string are all refused.
    for (const char* text : {"Terminal_status", " terminal_status", "terminal_status ", "status", ""}) {
        EXPECT_FALSE(fromRawValue<ToolName>(text).has_value()) << text;
    }
    EXPECT_EQ(fromRawValue<TerminalKey>("pageUp"), TerminalKey::pageUp);
    EXPECT_FALSE(fromRawValue<TerminalKey>("PageUp").has_value());
    EXPECT_FALSE(fromRawValue<TerminalKey>("page_up").has_value());
    EXPECT_EQ(fromRawValue<SessionPermission>("readOnly"), SessionPermission::readOnly);
    EXPECT_FALSE(fromRawValue<SessionPermission>("ReadOnly").has_value());
    // An ErrorCode parses only from its upper-case raw text, never from the enumerator's own
    // spelling.
    EXPECT_FALSE(fromRawValue<ErrorCode>("sessionNotFound").has_value());
}

TEST(EnumerationTest, CasesServeAsSetMembers) {
    // This needs a std::hash for RequestStatus. A size of 7 shows that all seven cases are
    // distinct values.
    std::unordered_set<RequestStatus> statuses(allCases<RequestStatus>().begin(),
                                               allCases<RequestStatus>().end());
    EXPECT_EQ(statuses.size(), 7u);
    EXPECT_TRUE(statuses.contains(RequestStatus::readComplete));
}

} // namespace
} // namespace corvane
