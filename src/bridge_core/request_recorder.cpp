/*
 * Records each tool request from its arrival to its completion as shared records that are never
 * changed. Every change puts an edited copy in a record's place, so a save that still holds the
 * old pointer sees the record unchanged. A count per id lets lookups of unique ids search from the
 * newest end. A revision counter moves on every change, which lets persist tell a saved list from
 * a changed one. Begin bounds the list by dropping the oldest records. Persist prunes under the
 * lock and saves with the lock released, and scrub clears fields that are no longer allowed before
 * saving.
 */
#include "bridge_core/request_recorder.hpp"

#include "bridge_core/history_query_service.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/grapheme.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/structured_error.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvane {

namespace {

// A summary keeps the first 256 grapheme clusters of a stored command.
constexpr std::int64_t commandSummaryCharacters = 256;

/// Whole milliseconds from arrival to completion, truncated toward zero and never below 0.
std::int64_t elapsedMilliseconds(Date from, Date to) {
    // A completion at or before the arrival gives 0 instead of a negative duration. The cast
    // truncates, so 1.9999 s gives 1999 ms.
    if (to <= from)
        return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace

RequestRecorder::RequestRecorder(Clock now) : now_(std::move(now)) {}

MCPRequestRecord RequestRecorder::begin(const UUID& requestId, const ClientIdentitySummary& client,
                                        ToolName tool, const std::optional<SessionReference>& session) {
    std::lock_guard lock(mutex_);
    auto record = std::make_shared<const MCPRequestRecord>(requestId, now_(), client, tool, session,
                                                           RequestStatus::processing);
    // Drops records until there is room for one more. For example, with a maximum of 3 and 3
    // records, one record goes, and the list holds 3 again after the push. The empty check ends
    // the loop on an empty list.
    while (!records_.empty() && records_.size() >= maximumRecordCount_)
        dropOldestLocked();
    records_.push_back(record);
    // The count is kept in step with `records_` on every add and drop, so `editableFirstRecord`
    // can return null for an unknown id without a search.
    ++idCounts_[requestId];
    ++revision_;
    // A plain copy is returned, so the caller never holds the shared record.
    return *record;
}

void RequestRecorder::dropOldestLocked() {
    // Among records of the same arrival the later one in the list goes, as the retention pruning does.
    auto oldest = records_.begin();
    for (auto record = records_.begin(); record != records_.end(); ++record) {
        // Because of `<=`, a later record with an equal arrival replaces the earlier candidate.
        // For example, arrivals 5, 3, 3 drop the third record.
        if ((*record)->receivedAt <= (*oldest)->receivedAt)
            oldest = record;
    }
    // The id's count falls with the record, and at zero the id leaves the map.
    const auto count = idCounts_.find((*oldest)->requestId);
    if (count != idCounts_.end() && --count->second == 0)
        idCounts_.erase(count);
    records_.erase(oldest);
}

void RequestRecorder::installLocked(std::vector<Record> records) {
    // The counts are rebuilt from scratch, since the new list may share no records with the old
    // one.
    records_ = std::move(records);
    idCounts_.clear();
    for (const Record& record : records_)
        ++idCounts_[record->requestId];
    ++revision_;
}

MCPRequestRecord* RequestRecorder::editableFirstRecord(const UUID& requestId) {
    const auto count = idCounts_.find(requestId);
    if (count == idCounts_.end())
        return nullptr;
    auto matches = [&](const Record& record) { return record->requestId == requestId; };
    Record* slot = nullptr;
    // An id that is held once is searched for from the back. With duplicates, the first record
    // must be found, so the search runs from the front.
    if (count->second == 1) {
        // Requests are completed soon after they begin: the record is near the end.
        const auto found = std::find_if(records_.rbegin(), records_.rend(), matches);
        slot = found == records_.rend() ? nullptr : &*found;
    } else {
        const auto found = std::find_if(records_.begin(), records_.end(), matches);
        slot = found == records_.end() ? nullptr : &*found;
    }
    if (slot == nullptr)
        return nullptr;
    // A save may hold the record as it was.
    auto copy = std::make_shared<MCPRequestRecord>(**slot);
    // The slot now holds a fresh copy. Anyone who still holds the old pointer, such as a save in
    // progress or the store's texts that it knows by address, keeps seeing the unchanged record.
    MCPRequestRecord* editable = copy.get();
    *slot = std::move(copy);
    return editable;
}

std::uint64_t RequestRecorder::revision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

void RequestRecorder::setMaximumRecordCount(std::int64_t count) {
    std::lock_guard lock(mutex_);
    // Counts below 1 become 1, so `begin` always keeps at least the new record. For example, 0 and
    // -5 both give 1.
    maximumRecordCount_ = static_cast<std::size_t>(std::max<std::int64_t>(count, 1));
}

void RequestRecorder::complete(const UUID& requestId, RequestStatus status,
                               std::optional<std::int64_t> outputCount, std::optional<bool> truncated,
                               const std::optional<StructuredError>& error) {
    std::lock_guard lock(mutex_);
    // An unknown id returns here, before the clock is read.
    MCPRequestRecord* record = editableFirstRecord(requestId);
    if (record == nullptr)
        return;
    const Date completedAt = now_();
    record->status = status;
    record->completedAt = completedAt;
    // The duration is measured from the stored arrival to this completion.
    record->durationMilliseconds = elapsedMilliseconds(record->receivedAt, completedAt);
    record->outputCharacterCount = outputCount;
    record->outputTruncated = truncated;
    record->error = error;
    ++revision_;
}

void RequestRecorder::setSensitiveContent(const UUID& requestId, const std::optional<std::string>& command,
                                          const std::optional<std::string>& output,
                                          const PrivacyRetentionSettings& settings) {
    std::lock_guard lock(mutex_);
    MCPRequestRecord* record = editableFirstRecord(requestId);
    if (record == nullptr)
        return;
    // Each field is set only when the settings allow it and a value was given. An absent value
    // leaves the field as it was, and the summary is cut from the same command as the body.
    if (settings.storeCommandBody && command) {
        record->commandBody = *command;
        record->commandSummary = graphemePrefix(*command, commandSummaryCharacters);
    }
    // The preview keeps the first clusters of the output, up to the settings' preview maximum.
    if (settings.storeOutputPreview && output) {
        record->outputPreview = graphemePrefix(*output, settings.outputPreviewMaxCharacters);
    }
    // The revision moves even when the settings allowed neither field.
    ++revision_;
}

std::vector<MCPRequestRecord> RequestRecorder::snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<MCPRequestRecord> records;
    records.reserve(records_.size());
    for (const Record& record : records_)
        records.push_back(*record);
    return records;
}

void RequestRecorder::replace(std::vector<MCPRequestRecord> records) {
    // The records are wrapped before the lock is taken, so building the shared records does not
    // hold up other requests.
    std::vector<Record> installed;
    installed.reserve(records.size());
    for (MCPRequestRecord& record : records)
        installed.push_back(std::make_shared<const MCPRequestRecord>(std::move(record)));
    std::lock_guard lock(mutex_);
    installLocked(std::move(installed));
}

void RequestRecorder::pruneLocked(const PrivacyRetentionSettings& settings) {
    // As HistoryQueryService::retain, but ordering positions and moving each kept record once: the
    // list is mostly in order already, and a list that is in order and in bounds stays as it is.
    const Date cutoff = HistoryQueryService::retentionCutoff(now_(), settings.retentionDays);
    // Records older than the retention cutoff are left out first. Positions are sorted rather than
    // records, so the list is touched only when something changes.
    std::vector<std::size_t> order;
    order.reserve(records_.size());
    for (std::size_t position = 0; position < records_.size(); ++position) {
        if (records_[position]->receivedAt >= cutoff)
            order.push_back(position);
    }
    // Sorts newest first. The sort is stable, so records with equal arrivals keep their list
    // order. For example, arrivals 1, 3, 2 give positions 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        return records_[a]->receivedAt > records_[b]->receivedAt;
    });
    // A negative maximum counts as 0, which keeps nothing.
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(settings.maximumRecordCount, 0));
    if (order.size() > limit)
        order.resize(limit);
    // The list is unchanged only when every record was kept and already stood in newest-first
    // order, as with positions 0, 1, 2 for three records.
    bool unchanged = order.size() == records_.size();
    for (std::size_t position = 0; unchanged && position < order.size(); ++position)
        unchanged = order[position] == position;
    if (unchanged)
        return;
    // The kept records are moved out, which leaves null pointers where they stood.
    std::vector<Record> kept;
    kept.reserve(order.size());
    for (std::size_t position : order)
        kept.push_back(std::move(records_[position]));
    // What is left in the old list are the records pruned away; the others only moved.
    for (const Record& dropped : records_) {
        // Null slots are records that were kept and moved, so only the remaining records lower
        // their id counts.
        if (!dropped)
            continue;
        const auto count = idCounts_.find(dropped->requestId);
        if (count != idCounts_.end() && --count->second == 0)
            idCounts_.erase(count);
    }
    records_ = std::move(kept);
    ++revision_;
}

void RequestRecorder::persist(HistoryStore& store, const PrivacyRetentionSettings& settings) {
    // The list as it stands now must be saved, by this call or by one that serves it too.
    saves_.write(revision(), settings, [&] {
        // The revision read above is what this call needs saved. This callback returns the
        // revision its own save covers, which may be newer.
        std::vector<Record> pruned;
        std::uint64_t savedRevision = 0;
        {
            std::lock_guard lock(mutex_);
            // Pruning and copying happen in one locked step, so the saved list matches the
            // revision returned with it.
            pruneLocked(settings);
            // Only the shared pointers are copied, so the store sees the same record addresses as
            // the recorder.
            pruned = records_;
            savedRevision = revision_;
        }
        // The store is waited on with the recorder free, so other requests can begin and complete
        // meanwhile.
        store.saveShared(pruned, settings);
        return savedRevision;
    });
}

void RequestRecorder::prune(const PrivacyRetentionSettings& settings) {
    std::lock_guard lock(mutex_);
    pruneLocked(settings);
}

void RequestRecorder::scrub(HistoryStore& store, const PrivacyRetentionSettings& settings) {
    std::vector<Record> scrubbed;
    {
        std::lock_guard lock(mutex_);
        for (Record& record : records_) {
            // A command is cleared when the settings no longer allow it and the record still has a
            // body or a summary.
            const bool clearsCommand =
                !settings.storeCommandBody && (record->commandBody || record->commandSummary);
            const bool clearsOutput = !settings.storeOutputPreview && record->outputPreview;
            if (!clearsCommand && !clearsOutput)
                continue;
            // As with every change, an edited copy replaces the record, so the store cannot reuse
            // the text it made for the old address.
            auto cleared = std::make_shared<MCPRequestRecord>(*record);
            if (clearsCommand) {
                cleared->commandBody.reset();
                cleared->commandSummary.reset();
            }
            if (clearsOutput)
                cleared->outputPreview.reset();
            record = std::move(cleared);
        }
        // The revision moves and the whole list is saved even when nothing was cleared.
        ++revision_;
        scrubbed = records_;
    }
    // The list is saved directly, outside the lock, and not through the coalescing writer that
    // persist uses.
    store.saveShared(scrubbed, settings);
}

} // namespace corvane
