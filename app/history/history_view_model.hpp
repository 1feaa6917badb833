#pragma once

#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/tool_name.hpp"

#include <QObject>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// The History page's search: the text typed, the tool chosen, a status (no control sets it) and the
/// page's copy of the model's records. A page makes a fresh one each time it is built.
class HistoryViewModel : public QObject {
    Q_OBJECT
public:
    explicit HistoryViewModel(QObject* parent = nullptr);

    const std::string& query() const { return query_; }
    std::optional<ToolName> tool() const { return tool_; }
    std::optional<RequestStatus> status() const { return status_; }
    const std::vector<MCPRequestRecord>& records() const { return records_; }

    void setQuery(std::string query);
    void setTool(std::optional<ToolName> tool);
    void setStatus(std::optional<RequestStatus> status);
    /// Takes the list unless it equals the one held.
    void setRecords(const std::vector<MCPRequestRecord>& records);

    /// The records that pass the search and the tool choice, newest first; among records received
    /// at the same moment, the greater request id (as canonical upper-case text) first.
    std::vector<MCPRequestRecord> filtered() const;

    /// Newest first, ties by request id descending; equal elements keep their order.
    static void sortNewestFirst(std::vector<MCPRequestRecord>& records);

signals:
    void changed();

private:
    std::string query_;
    std::optional<ToolName> tool_;
    std::optional<RequestStatus> status_;
    std::vector<MCPRequestRecord> records_;
};

} // namespace corvane
