/*
 * Tests the history query service against fixed records whose ids are compared as ordered lists.
 * It covers text containment under the ICU default locale, filtering by structured criteria and a
 * free-text query, retention by age in local calendar days and by count, and deletion by request
 * id. ScopedLocale and ScopedTimeZone set process-wide defaults for one test and put the old ones
 * back when destroyed, so results do not depend on the machine that runs them.
 */
#include "bridge_core/history_filter.hpp"
#include "bridge_core/history_query_service.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/uuid.hpp"
#include "support/scoped_time_zone.hpp"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <unicode/locid.h>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::ScopedTimeZone;

// Builds the instant from calendar fields as UTC through sys_days, so no time zone applies;
// utc(2026, 1, 1, 12) is noon UTC on 1 January 2026 whatever ScopedTimeZone is set.
Date utc(int year, unsigned month, unsigned day, int hour, int minute = 0, int second = 0) {
    const std::chrono::sys_days days =
        std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day);
    return Date(days) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

// Every call draws a new random request id, so two records share an id only when a test assigns
// one, as the deletion test does.
MCPRequestRecord record(ToolName tool, Date receivedAt = utc(2026, 1, 1, 12),
                        std::optional<SessionReference> session = std::nullopt,
                        std::string client = "MCP stdio client") {
    return MCPRequestRecord(UUID::random(), receivedAt, ClientIdentitySummary(std::move(client)), tool,
                            std::move(session), RequestStatus::delivered);
}

// Projects records onto their ids in order, so one EXPECT_EQ checks both which records came back
// and their order.
std::vector<UUID> ids(const std::vector<MCPRequestRecord>& records) {
    std::vector<UUID> result;
    for (const auto& r : records)
        result.push_back(r.requestId);
    return result;
}

/// Sets the user's locale for comparisons and puts the old one back.
class ScopedLocale {
public:
    // The old default is captured before the new one is set, which is what lets the destructor
    // restore it.
    explicit ScopedLocale(const char* name) : old_(icu::Locale::getDefault()) { set(icu::Locale(name)); }
    ~ScopedLocale() { set(old_); }

private:
    static void set(const icu::Locale& locale) {
        // ICU calls expect a status that is not already a failure on entry, hence the fresh
        // U_ZERO_ERROR for each call.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
    }
    // The default locale in effect before construction, restored by the destructor.
    icu::Locale old_;
};

// The containment test behind every text criterion.

struct ContainmentCase {
    // The text searched.
    const char* text;
    const char* needle;
    // Whether the needle is expected to be found in the text.
    bool contained;
};

class ContainmentTest : public ::testing::TestWithParam<ContainmentCase> {
protected:
    // A fixture member, so en_US is set before each case runs and the old default comes back after
    // it.
    ScopedLocale locale{"en_US"};
};

TEST_P(ContainmentTest, FollowsTheSearchRules) {
    const ContainmentCase& c = GetParam();
    // Both strings go into the failure message so a failing case can be told apart among the
    // instantiated values.
    EXPECT_EQ(HistoryQueryService::localizedCaseInsensitiveContains(c.text, c.needle), c.contained)
        << "text \"" << c.text << "\", needle \"" << c.needle << "\"";
}

// Cases cover case folding, canonical equivalence of precomposed and decomposed accents,
// sensitivity to diacritics, empty inputs and blanks; a decomposed text does not contain "cafe"
// because that match would end inside the letter e-with-accent.
INSTANTIATE_TEST_SUITE_P(
    Rules, ContainmentTest,
    ::testing::Values(ContainmentCase{"terminal_send_command", "SEND", true},
                      ContainmentCase{"TERMINAL_SEND_KEY", "send_key", true},
                      ContainmentCase{"terminal_status", "sent", false},
                      // Precomposed and decomposed accents are the same letter, either way round.
                      ContainmentCase{"caf\u00e9 au lait", "cafe\u0301", true},
                      ContainmentCase{"cafe\u0301 au lait", "caf\u00e9", true},
                      ContainmentCase{"CAF\u00c9", "caf\u00e9", true},
                      // Letters that differ by a diacritic do not match, also inside a decomposed letter.
                      ContainmentCase{"caf\u00e9", "cafe", false},
                      ContainmentCase{"cafe\u0301", "cafe", false},
                      ContainmentCase{"resume", "r\u00e9sum\u00e9", false},
                      // An empty needle is contained in nothing; a blank is an ordinary character.
                      ContainmentCase{"anything", "", false}, ContainmentCase{"", "", false},
                      ContainmentCase{"", "a", false}, ContainmentCase{"a b", " ", true},
                      ContainmentCase{"ab", " ", false}));

// The same pair of strings gives opposite answers under en_US and tr_TR, so the case folding must
// come from the default locale and not from a fixed table.
TEST(LocalizedContainmentTest, FollowsTheUsersLocale) {
    {
        ScopedLocale locale("en_US");
        EXPECT_TRUE(HistoryQueryService::localizedCaseInsensitiveContains("TITLE", "title"));
        EXPECT_FALSE(HistoryQueryService::localizedCaseInsensitiveContains("\u0130stanbul", "istanbul"));
    }
    {
        // In Turkish the capital of i is the dotted capital I (U+0130), and I is the capital of the dotless
        // i.
        ScopedLocale locale("tr_TR");
        EXPECT_FALSE(HistoryQueryService::localizedCaseInsensitiveContains("TITLE", "title"));
        EXPECT_TRUE(HistoryQueryService::localizedCaseInsensitiveContains("\u0130stanbul", "istanbul"));
    }
    {
        // The POSIX locale orders capitals apart from small letters; the search still ignores case.
        ScopedLocale locale("en_US_POSIX");
        EXPECT_TRUE(HistoryQueryService::localizedCaseInsensitiveContains("terminal_send_key", "SEND"));
    }
}

// Filtering.

class HistoryFilterTest : public ::testing::Test {
protected:
    // Builds four records an hour apart from 10:00 UTC: 0 is a sent command in the shared session,
    // 1 a rejected key in the same session, 2 a status call with no session, and 3 a failed read
    // in a session of its own; tests name them by index through id().
    HistoryFilterTest() {
        // The title holds a precomposed é, so the query test that spells it decomposed exercises
        // canonical equivalence.
        session = SessionReference(UUID::random(), "Build \u00e9tape", "/dev/pts/7");
        auto send = record(ToolName::sendCommand, utc(2026, 1, 1, 10), session, "Claude Desktop");
        send.commandSummary = "make install";
        // The body carries text the summary lacks, so a query for it shows the body is not
        // searched.
        send.commandBody = "make install && secret-token";
        send.outputPreview = "preview-only-text";
        auto key = record(ToolName::sendKey, utc(2026, 1, 1, 11), session);
        key.status = RequestStatus::rejected;
        key.error = StructuredError(ErrorCode::sessionBusy, "The Terminal session is busy.",
                                    "terminal_send_key", session, true, "wait");
        auto status = record(ToolName::status, utc(2026, 1, 1, 12), std::nullopt, "Corvane.app");
        status.status = RequestStatus::readComplete;
        // A session with only an id has no title or tty, so record 3 can be found by a blank only
        // through its client name.
        auto read = record(ToolName::readOutput, utc(2026, 1, 1, 13), SessionReference(UUID::random()));
        read.status = RequestStatus::failed;
        // Message and operation words are unique to this record, so queries for them show those
        // fields are not searched.
        read.error = StructuredError(ErrorCode::scriptExecutionFailed, "message-words", "op-words",
                                     std::nullopt, true, "retry");
        records = {send, key, status, read};
    }

    // Runs the service's filter over the fixture records and keeps only the ids.
    std::vector<UUID> matching(const HistoryFilter& filter) const {
        return ids(HistoryQueryService::filter(records, filter));
    }
    // A filter with only the query set, every other criterion left unset.
    std::vector<UUID> matchingQuery(const std::string& query) const {
        HistoryFilter filter;
        filter.query = query;
        return matching(filter);
    }
    // The id of the fixture record at that index.
    UUID id(std::size_t index) const { return records[index].requestId; }

    ScopedLocale locale{"en_US"};
    SessionReference session;
    std::vector<MCPRequestRecord> records;
};

TEST_F(HistoryFilterTest, DefaultFilterKeepsEverythingInOrder) {
    // With no criterion set every record passes, in input order.
    EXPECT_EQ(matching(HistoryFilter()), ids(records));
}

TEST_F(HistoryFilterTest, StructuredCriteria) {
    HistoryFilter byTool;
    byTool.tool = ToolName::sendKey;
    EXPECT_EQ(matching(byTool), std::vector<UUID>{id(1)});

    HistoryFilter bySession;
    bySession.sessionId = session.sessionId;
    // Record 2 has no session and record 3 has another one, so only 0 and 1 pass.
    EXPECT_EQ(matching(bySession), (std::vector<UUID>{id(0), id(1)}))
        << "records without a session never pass";

    HistoryFilter byStatus;
    // A record passes when its status is any one of those listed.
    byStatus.statuses = {RequestStatus::rejected, RequestStatus::failed};
    EXPECT_EQ(matching(byStatus), (std::vector<UUID>{id(1), id(3)}));

    HistoryFilter byCode;
    byCode.errorCode = ErrorCode::sessionBusy;
    EXPECT_EQ(matching(byCode), std::vector<UUID>{id(1)});

    HistoryFilter combined;
    combined.sessionId = session.sessionId;
    // Criteria combine with AND: the session keeps 0 and 1, the status then keeps only 0.
    combined.statuses = {RequestStatus::delivered};
    EXPECT_EQ(matching(combined), std::vector<UUID>{id(0)});
}

TEST_F(HistoryFilterTest, ClientNameIsContainedIgnoringCaseAndEmptyMatchesNothing) {
    HistoryFilter filter;
    // The fragment differs in case from record 0's client name and is still found.
    filter.clientName = "claude DESK";
    EXPECT_EQ(matching(filter), std::vector<UUID>{id(0)});
    // An empty string is a criterion that is set, unlike an unset one, and since an empty needle
    // is contained in nothing no record passes.
    filter.clientName = "";
    EXPECT_TRUE(matching(filter).empty());
}

TEST_F(HistoryFilterTest, QuerySearchesTheSevenFields) {
    // The seven fields: command summary, tool name, session title, session id, tty, error code and
    // client name.
    EXPECT_EQ(matchingQuery("MAKE INST"), std::vector<UUID>{id(0)}) << "command summary";
    EXPECT_EQ(matchingQuery("send"), (std::vector<UUID>{id(0), id(1)})) << "tool name";
    // A decomposed é in the query finds the precomposed one in the title.
    EXPECT_EQ(matchingQuery("BUILD E\u0301TAPE"), (std::vector<UUID>{id(0), id(1)})) << "session title";
    // Takes nine characters from offset 9 of the session id and lowers them, so the match must
    // ignore case whatever case uuidString produces.
    std::string idPiece = session.sessionId.uuidString().substr(9, 9);
    for (char& c : idPiece)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(matchingQuery(idPiece), (std::vector<UUID>{id(0), id(1)})) << "session id, lower case";
    EXPECT_EQ(matchingQuery("pts/7"), (std::vector<UUID>{id(0), id(1)})) << "tty";
    EXPECT_EQ(matchingQuery("applescript_execution"), std::vector<UUID>{id(3)}) << "error code";
    EXPECT_EQ(matchingQuery("corvane.APP"), std::vector<UUID>{id(2)}) << "client name";
}

TEST_F(HistoryFilterTest, QueryLeavesOtherFieldsAlone) {
    // Command body, output preview, error message and error operation are all outside the searched
    // fields.
    for (const std::string query : {"secret-token", "preview-only", "message-words", "op-words"})
        EXPECT_TRUE(matchingQuery(query).empty()) << query;
    // The request id is not a searched field, unlike the session id.
    EXPECT_TRUE(matchingQuery(records[0].requestId.uuidString()).empty()) << "the request id";
    EXPECT_EQ(matchingQuery(" "), (std::vector<UUID>{id(0), id(1), id(3)}))
        << "a blank query is not trimmed: it finds the blanks in titles and client names";
}

// The needle sits after 256 characters of the body while the summary holds only the x's; only the
// summary is searched, so nothing is found.
TEST_F(HistoryFilterTest, TextBeyondTheSummaryIsNotFound) {
    auto longCommand = record(ToolName::sendCommand);
    longCommand.commandBody = std::string(256, 'x') + "needle";
    longCommand.commandSummary = std::string(256, 'x');
    HistoryFilter filter;
    filter.query = "needle";
    EXPECT_TRUE(HistoryQueryService::filter({longCommand}, filter).empty());
}

// Retention.

TEST(HistoryRetentionTest, KeepsTheRetentionWindowNewestFirst) {
    // In UTC every calendar day is 24 hours, so the cutoff is exactly seven times 24 hours before
    // now.
    ScopedTimeZone zone("UTC");
    const Date now = utc(2026, 6, 15, 12);
    PrivacyRetentionSettings settings;
    settings.retentionDays = 7;
    // A record exactly at the cutoff is kept, and the one a second earlier is dropped: the bound
    // is inclusive.
    const auto atCutoff = record(ToolName::status, now - 7 * 24h);
    const auto justBefore = record(ToolName::status, now - 7 * 24h - 1s);
    const auto recent = record(ToolName::status, now - 1h);
    const auto newest = record(ToolName::status, now);
    // The input mixes ages; the result comes back newest first.
    const auto kept = HistoryQueryService::retain({atCutoff, justBefore, recent, newest}, settings, now);
    EXPECT_EQ(ids(kept), (std::vector<UUID>{newest.requestId, recent.requestId, atCutoff.requestId}));
    // An empty history stays empty.
    EXPECT_TRUE(HistoryQueryService::retain({}, settings, now).empty());
}

struct DaylightSavingCase {
    const char* name;
    Date now;
    Date cutoff; // the same local clock time seven calendar days earlier
};

class HistoryRetentionAcrossDaylightSavingTest : public ::testing::TestWithParam<DaylightSavingCase> {};

// In Berlin, seven calendar days back to the same local clock time is 167 hours across the spring
// change, 169 across the autumn one and 168 otherwise; the expected cutoffs carry exactly those
// gaps from now.
TEST_P(HistoryRetentionAcrossDaylightSavingTest, CountsCalendarDaysInTheLocalZone) {
    ScopedTimeZone zone("Europe/Berlin");
    const DaylightSavingCase& c = GetParam();
    // The cutoff is checked on its own and then through retain, which must use it inclusively.
    EXPECT_EQ(HistoryQueryService::retentionCutoff(c.now, 7), c.cutoff);

    PrivacyRetentionSettings settings;
    settings.retentionDays = 7;
    const auto atCutoff = record(ToolName::status, c.cutoff);
    const auto secondEarlier = record(ToolName::status, c.cutoff - 1s);
    const auto kept = HistoryQueryService::retain({secondEarlier, atCutoff}, settings, c.now);
    EXPECT_EQ(ids(kept), std::vector<UUID>{atCutoff.requestId});
}

INSTANTIATE_TEST_SUITE_P(Berlin, HistoryRetentionAcrossDaylightSavingTest,
                         ::testing::Values(
                             // Clocks go forward on 29 March 2026: that week is an hour short.
                             DaylightSavingCase{"Spring", utc(2026, 4, 2, 10), utc(2026, 3, 26, 11)},
                             // Clocks go back on 25 October 2026: that week is an hour long.
                             DaylightSavingCase{"Autumn", utc(2026, 10, 28, 11), utc(2026, 10, 21, 10)},
                             DaylightSavingCase{"NoChange", utc(2026, 7, 15, 10), utc(2026, 7, 8, 10)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryRetentionTest, KeepsFractionsOfASecondOfNow) {
    ScopedTimeZone zone("UTC");
    // Now carries 750 ms; the cutoff keeps that fraction rather than flooring now to whole
    // seconds.
    const Date now = utc(2026, 6, 15, 12) + 750ms;
    EXPECT_EQ(HistoryQueryService::retentionCutoff(now, 1), now - 24h);
}

// First and second share a time; with room for one, the earlier of the two in the input survives,
// so ties keep input order.
TEST(HistoryRetentionTest, CutsToTheMaximumCountKeepingInputOrderForTies) {
    ScopedTimeZone zone("UTC");
    const Date now = utc(2026, 6, 15, 12);
    PrivacyRetentionSettings settings;
    settings.maximumRecordCount = 1;
    const auto first = record(ToolName::status, now - 1h);
    const auto second = record(ToolName::listSessions, now - 1h);
    EXPECT_EQ(ids(HistoryQueryService::retain({first, second}, settings, now)),
              std::vector<UUID>{first.requestId});

    // With room for two, newest first gives newer and then the tie at one hour old, where first
    // precedes second in the input; older is cut.
    settings.maximumRecordCount = 2;
    const auto older = record(ToolName::status, now - 2h);
    const auto newer = record(ToolName::status, now - 1min);
    EXPECT_EQ(ids(HistoryQueryService::retain({older, first, newer, second}, settings, now)),
              (std::vector<UUID>{newer.requestId, first.requestId}));
}

// A retention of 200,000 days or the largest int64 must not wrap round to a cutoff in the future:
// the 1970 record is expected to survive both.
TEST(HistoryRetentionTest, AnAbsurdRetentionDropsNothingForAge) {
    const Date now = utc(2026, 6, 15, 12);
    PrivacyRetentionSettings settings;
    const auto ancient = record(ToolName::status, utc(1970, 1, 2, 0));
    for (const std::int64_t days : {std::int64_t{200'000}, std::numeric_limits<std::int64_t>::max()}) {
        settings.retentionDays = days;
        EXPECT_EQ(HistoryQueryService::retain({ancient}, settings, now).size(), 1u) << days;
    }
}

// Deletion.

TEST(HistoryDeleteTest, DropsEveryRecordOfTheId) {
    // twin takes a's id, so one deletion must remove two records while leaving b in place.
    auto a = record(ToolName::status);
    auto b = record(ToolName::sendKey);
    auto twin = record(ToolName::readOutput);
    twin.requestId = a.requestId;
    EXPECT_EQ(ids(HistoryQueryService::deleteRecords(a.requestId, {a, b, twin})),
              std::vector<UUID>{b.requestId});
    // An id that matches nothing leaves the list as it was, in order.
    EXPECT_EQ(ids(HistoryQueryService::deleteRecords(UUID::random(), {a, b})),
              (std::vector<UUID>{a.requestId, b.requestId}));
}

} // namespace
} // namespace corvane
