#pragma once

#include "bridge_core/history_filter.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/mcp_request_record.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane {

struct PrivacyRetentionSettings;
class UUID;

/// Pure operations over lists of request records: search, pruning and deletion.
class HistoryQueryService {
public:
    HistoryQueryService() = delete;

    /// The records that pass every criterion of the filter, in their input order.
    static std::vector<MCPRequestRecord> filter(const std::vector<MCPRequestRecord>& records,
                                                const HistoryFilter& filter);

    /// The records received no earlier than `retentionDays` calendar days (in the local time zone)
    /// before `now`, newest first, at most `maximumRecordCount` of them.
    static std::vector<MCPRequestRecord> retain(const std::vector<MCPRequestRecord>& records,
                                                const PrivacyRetentionSettings& settings, Date now);

    /// The list without every record of the given request id.
    static std::vector<MCPRequestRecord> deleteRecords(const UUID& requestId,
                                                       const std::vector<MCPRequestRecord>& records);

    /// The point `days` calendar days before `now` at the same local clock time; the distant past when
    /// the calendar cannot produce that date.
    static Date retentionCutoff(Date now, std::int64_t days);

    /// Locale-aware, case-insensitive containment: canonically equivalent forms match, letters that
    /// differ by a diacritic do not. An empty needle is contained in nothing.
    static bool localizedCaseInsensitiveContains(std::string_view text, std::string_view needle);
};

} // namespace corvane
