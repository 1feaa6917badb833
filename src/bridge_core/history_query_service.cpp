/*
 * Implements search, retention pruning and deletion over lists of request records. Text criteria
 * go through an ICU collation search that is built once per needle and reused across records. When
 * no collator is available, the search falls back to an exact code-unit lookup. The retention
 * cutoff steps back whole days on the local calendar through localtime_r and mktime. Filter,
 * retain and deleteRecords each return a new list and leave their input untouched.
 */
#include "bridge_core/history_query_service.hpp"

#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/uuid.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

namespace corvane {

namespace {

/// The user's locale for comparisons. The POSIX locale orders capitals apart from small letters, which
/// would make the search case-sensitive, so it falls back to the root rules.
icu::Locale searchLocale() {
    icu::Locale locale = icu::Locale::getDefault();
    // An empty language means no usable locale, so the root rules apply there as well.
    if (std::strcmp(locale.getVariant(), "POSIX") == 0 || std::strlen(locale.getLanguage()) == 0)
        return icu::Locale::getRoot();
    return locale;
}

/// Searches one needle in many texts with a collator that ignores case (secondary strength) but not
/// accents, and compares canonically equivalent forms as equal.
class ContainmentSearch {
public:
    explicit ContainmentSearch(std::string_view needle)
        : needle_(icu::UnicodeString::fromUTF8(icu::StringPiece(needle.data(), needle.size()))) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(searchLocale(), status));
        // On failure collator_ stays null, and every search uses the exact indexOf fallback below.
        if (U_FAILURE(status) || !collator)
            return;
        collator->setStrength(icu::Collator::SECONDARY);
        // Normalization makes a precomposed letter and its decomposed form compare equal.
        collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
        if (U_FAILURE(status))
            return;
        // StringSearch needs a RuleBasedCollator; any other kind casts to null and leaves the
        // search on the fallback.
        collator_.reset(dynamic_cast<icu::RuleBasedCollator*>(collator.release()));
    }

    bool foundIn(std::string_view text) const {
        if (needle_.isEmpty())
            return false;
        const auto haystack = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
        if (haystack.isEmpty())
            return false;
        if (collator_) {
            UErrorCode status = U_ZERO_ERROR;
            icu::StringSearch search(needle_, haystack, collator_.get(), nullptr, status);
            if (U_SUCCESS(status)) {
                // first() gives the offset of the earliest match, or USEARCH_DONE when there is
                // none.
                const int32_t position = search.first(status);
                if (U_SUCCESS(status))
                    return position != USEARCH_DONE;
            }
        }
        // A needle the collator cannot search for (only ignorable characters, say) is looked up as is.
        return haystack.indexOf(needle_) >= 0;
    }

private:
    icu::UnicodeString needle_;
    std::unique_ptr<icu::RuleBasedCollator> collator_;
};

// A record matches the free-text query when any one searched field contains it; fields are tried
// in order and the first hit returns.
bool matchesQuery(const MCPRequestRecord& record, const ContainmentSearch& search) {
    if (record.commandSummary && search.foundIn(*record.commandSummary))
        return true;
    if (search.foundIn(rawValue(record.toolName)))
        return true;
    if (record.sessionSnapshot) {
        const SessionReference& session = *record.sessionSnapshot;
        if (session.title && search.foundIn(*session.title))
            return true;
        // The id is searched as text, so a fragment of it matches.
        if (search.foundIn(session.sessionId.uuidString()))
            return true;
        if (session.tty && search.foundIn(*session.tty))
            return true;
    }
    if (record.error && search.foundIn(rawValue(record.error->code)))
        return true;
    return search.foundIn(record.client.name);
}

} // namespace

bool HistoryQueryService::localizedCaseInsensitiveContains(std::string_view text, std::string_view needle) {
    return ContainmentSearch(needle).foundIn(text);
}

std::vector<MCPRequestRecord> HistoryQueryService::filter(const std::vector<MCPRequestRecord>& records,
                                                          const HistoryFilter& filter) {
    // A present but empty client name gives an empty needle, which foundIn rejects, so every
    // record is dropped.
    std::optional<ContainmentSearch> clientSearch;
    if (filter.clientName)
        clientSearch.emplace(*filter.clientName);
    std::optional<ContainmentSearch> querySearch;
    if (!filter.query.empty())
        querySearch.emplace(filter.query);

    std::vector<MCPRequestRecord> matching;
    for (const MCPRequestRecord& record : records) {
        // Exact criteria are checked before the collation searches, which cost more per record.
        if (filter.tool && record.toolName != *filter.tool)
            continue;
        // A record without a session snapshot never matches a session filter.
        if (filter.sessionId &&
            (!record.sessionSnapshot || record.sessionSnapshot->sessionId != *filter.sessionId))
            continue;
        if (clientSearch && !clientSearch->foundIn(record.client.name))
            continue;
        if (!filter.statuses.empty() && !filter.statuses.contains(record.status))
            continue;
        if (filter.errorCode && (!record.error || record.error->code != *filter.errorCode))
            continue;
        if (querySearch && !matchesQuery(record, *querySearch))
            continue;
        matching.push_back(record);
    }
    return matching;
}

Date HistoryQueryService::retentionCutoff(Date now, std::int64_t days) {
    using namespace std::chrono;
    // Far beyond any normalized setting; the day arithmetic below works in int.
    constexpr std::int64_t dayLimit = 1'000'000;
    // Beyond the limit the cutoff is Date::min(), which keeps everything; below its negative it is
    // Date::max(), which keeps nothing. This also keeps the int cast below from overflowing.
    if (days > dayLimit)
        return Date::min();
    if (days < -dayLimit)
        return Date::max();

    const auto wholeSeconds = floor<seconds>(now);
    // The sub-second part is set aside and added back at the end, since time_t holds whole
    // seconds.
    const auto fraction = now - wholeSeconds;
    const std::time_t nowSeconds = static_cast<std::time_t>(wholeSeconds.time_since_epoch().count());

    ::tzset();
    std::tm local{};
    if (::localtime_r(&nowSeconds, &local) == nullptr)
        return Date::min();
    // mktime normalizes an out-of-range day: 3 March minus 5 days gives tm_mday -2, which becomes
    // 26 February in a non-leap year.
    local.tm_mday -= static_cast<int>(days);
    local.tm_isdst = -1; // the day that many days earlier may lie on the other side of a DST change
    errno = 0;
    const std::time_t cutoffSeconds = ::mktime(&local);
    // -1 is also the valid time one second before the epoch, so only -1 with errno set counts as
    // failure.
    if (cutoffSeconds == static_cast<std::time_t>(-1) && errno != 0)
        return Date::min();
    // A date beyond what a Date can hold is as good as the distant past or future.
    const auto earliest = ceil<seconds>(Date::min().time_since_epoch()).count() + 1;
    const auto latest = floor<seconds>(Date::max().time_since_epoch()).count() - 1;
    if (cutoffSeconds < earliest)
        return Date::min();
    if (cutoffSeconds > latest)
        return Date::max();
    return Date(duration_cast<Date::duration>(seconds(cutoffSeconds))) + fraction;
}

std::vector<MCPRequestRecord> HistoryQueryService::retain(const std::vector<MCPRequestRecord>& records,
                                                          const PrivacyRetentionSettings& settings,
                                                          Date now) {
    const Date cutoff = retentionCutoff(now, settings.retentionDays);
    std::vector<MCPRequestRecord> kept;
    std::copy_if(records.begin(), records.end(), std::back_inserter(kept),
                 [&](const MCPRequestRecord& record) { return record.receivedAt >= cutoff; });
    // Stable, so records with equal receive times keep their input order.
    std::stable_sort(kept.begin(), kept.end(), [](const MCPRequestRecord& a, const MCPRequestRecord& b) {
        return a.receivedAt > b.receivedAt;
    });
    // A negative maximum is clamped to zero, which empties the list; truncation keeps the newest
    // records.
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(settings.maximumRecordCount, 0));
    if (kept.size() > limit)
        kept.resize(limit);
    return kept;
}

std::vector<MCPRequestRecord>
HistoryQueryService::deleteRecords(const UUID& requestId, const std::vector<MCPRequestRecord>& records) {
    std::vector<MCPRequestRecord> rest;
    // Removes every record with that id; an unknown id returns an unchanged copy.
    std::copy_if(records.begin(), records.end(), std::back_inserter(rest),
                 [&](const MCPRequestRecord& record) { return record.requestId != requestId; });
    return rest;
}

} // namespace corvane
