/*
 * Holds the History page's filter state and its copy of the records. Each setter stores a value
 * only when it differs from the one held and then emits changed, so repeating a value causes no
 * redraw. filtered builds a HistoryFilter from the state, lets HistoryQueryService pick the
 * records, and orders the result with sortNewestFirst.
 */
#include "history/history_view_model.hpp"

#include "bridge_core/history_filter.hpp"
#include "bridge_core/history_query_service.hpp"

#include <algorithm>

namespace corvane {

HistoryViewModel::HistoryViewModel(QObject* parent) : QObject(parent) {}

void HistoryViewModel::setQuery(std::string query) {
    if (query != query_) {
        query_ = std::move(query);
        emit changed();
    }
}

void HistoryViewModel::setTool(std::optional<ToolName> tool) {
    if (tool != tool_) {
        tool_ = tool;
        emit changed();
    }
}

void HistoryViewModel::setStatus(std::optional<RequestStatus> status) {
    if (status != status_) {
        status_ = status;
        emit changed();
    }
}

void HistoryViewModel::setRecords(const std::vector<MCPRequestRecord>& records) {
    if (records != records_) {
        records_ = records;
        emit changed();
    }
}

void HistoryViewModel::sortNewestFirst(std::vector<MCPRequestRecord>& records) {
    // Canonical UUID text is fixed-width upper-case hexadecimal with hyphens in fixed places, so
    // comparing the bytes orders ids exactly as comparing their texts by code point does.
    std::stable_sort(records.begin(), records.end(),
                     [](const MCPRequestRecord& a, const MCPRequestRecord& b) {
                         // A later receivedAt comes first: records received at 12 and 10 come out
                         // as 12, 10.
                         if (a.receivedAt != b.receivedAt) {
                             return a.receivedAt > b.receivedAt;
                         }
                         return a.requestId.bytes() > b.requestId.bytes();
                     });
}

std::vector<MCPRequestRecord> HistoryViewModel::filtered() const {
    HistoryFilter filter;
    filter.query = query_;
    filter.tool = tool_;
    // Without a chosen status, filter.statuses is left as HistoryFilter sets it.
    if (status_) {
        filter.statuses = {*status_};
    }
    std::vector<MCPRequestRecord> shown = HistoryQueryService::filter(records_, filter);
    // Sorting happens after filtering, so only the records shown are sorted.
    sortNewestFirst(shown);
    return shown;
}

} // namespace corvane
