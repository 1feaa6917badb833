#pragma once

#include "bridge_core/coalescing_writer.hpp"
#include "bridge_models/clock.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/uuid.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane {

struct ClientIdentitySummary;
struct SessionReference;
class StructuredError;

class HistoryStore;

/// The request history of this run: one record per tool request, from its arrival to its completion.
/// It decides nothing about statuses or errors; the coordinator supplies them. The list is pruned to the
/// settings in force only when it is persisted; between persists it never holds more than the highest
/// maximum record count the settings allow, so a run of many requests keeps its memory bounded while a
/// raised maximum still finds every record that it keeps.
///
/// A record once made is never changed: a change puts a changed copy in its place. A save is handed the
/// records themselves, and the store knows the ones it wrote before by their addresses.
class RequestRecorder {
public:
    /// `now` stamps arrival and completion, and is the present that retention measures age from.
    explicit RequestRecorder(Clock now);

    /// Appends a record in state "processing" and returns a copy of it. A second begin with the same id
    /// adds a second record.
    MCPRequestRecord begin(const UUID& requestId, const ClientIdentitySummary& client, ToolName tool,
                           const std::optional<SessionReference>& session);

    /// Completes the first record with the id; absent arguments clear what an earlier call set. An id
    /// that no record has changes nothing (and reads no clock).
    void complete(const UUID& requestId, RequestStatus status, std::optional<std::int64_t> outputCount,
                  std::optional<bool> truncated, const std::optional<StructuredError>& error);

    /// Keeps the command text and the output preview as far as the settings allow; never clears a field.
    void setSensitiveContent(const UUID& requestId, const std::optional<std::string>& command,
                             const std::optional<std::string>& output,
                             const PrivacyRetentionSettings& settings);

    /// A copy of the records, in list order.
    std::vector<MCPRequestRecord> snapshot() const;

    /// Counts every change of the records; equal readings mean an unchanged list.
    std::uint64_t revision() const;

    /// The most records the list holds, the settings' upper bound of the maximum record count unless set
    /// otherwise: `begin` first drops the oldest records (by arrival) beyond it, as the retention pruning
    /// would. Below 1 counts as 1.
    void setMaximumRecordCount(std::int64_t count);

    /// Installs the given list as it is (the saved history at start-up, or an empty one).
    void replace(std::vector<MCPRequestRecord> records);

    /// Prunes the records to the retention settings (newest first) and hands the pruned list to the
    /// store. Throws what the store throws; the pruning stays either way. Callers that come while another
    /// one's save runs wait for it, and one save of the list as it then stands serves them all (the
    /// recorder persists to one store).
    void persist(HistoryStore& store, const PrivacyRetentionSettings& settings);

    /// Prunes the records in memory only, as `persist` does, without touching the history document.
    void prune(const PrivacyRetentionSettings& settings);

    /// Clears the command texts and output previews that the settings no longer allow, then saves the
    /// whole list through the store. Throws what the store throws; the clearing stays either way.
    void scrub(HistoryStore& store, const PrivacyRetentionSettings& settings);

private:
    using Record = std::shared_ptr<const MCPRequestRecord>;

    /// The first record with the id, as a copy to change that is put in the record's place; null when
    /// no record has the id.
    MCPRequestRecord* editableFirstRecord(const UUID& requestId);
    void pruneLocked(const PrivacyRetentionSettings& settings);
    void installLocked(std::vector<Record> records);
    void dropOldestLocked();

    mutable std::mutex mutex_;
    std::vector<Record> records_;
    // How many records carry each request id: a lookup of an id held once searches from the newest end.
    std::unordered_map<UUID, std::size_t> idCounts_;
    std::size_t maximumRecordCount_ =
        static_cast<std::size_t>(PrivacyRetentionSettings::maximumRecordCountBound);
    std::uint64_t revision_ = 0;
    Clock now_;
    CoalescingWriter saves_;
};

} // namespace corvane
