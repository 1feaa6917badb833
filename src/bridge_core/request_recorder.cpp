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

constexpr std::int64_t commandSummaryCharacters = 256;

/// Whole milliseconds from arrival to completion, truncated toward zero and never below 0.
std::int64_t elapsedMilliseconds(Date from, Date to) {
    if (to <= from)
        return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace

RequestRecorder::RequestRecorder(Clock now)
    : now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

MCPRequestRecord RequestRecorder::begin(const UUID& requestId, const ClientIdentitySummary& client,
                                        ToolName tool, const std::optional<SessionReference>& session) {
    std::lock_guard lock(mutex_);
    MCPRequestRecord record(requestId, now_(), client, tool, session, RequestStatus::processing);
    while (!records_.empty() && records_.size() >= maximumRecordCount_)
        dropOldestLocked();
    records_.push_back(record);
    ++idCounts_[requestId];
    ++revision_;
    return record;
}

void RequestRecorder::dropOldestLocked() {
    // Among records of the same arrival the later one in the list goes, as the retention pruning does.
    auto oldest = records_.begin();
    for (auto record = records_.begin(); record != records_.end(); ++record) {
        if (record->receivedAt <= oldest->receivedAt)
            oldest = record;
    }
    const auto count = idCounts_.find(oldest->requestId);
    if (count != idCounts_.end() && --count->second == 0)
        idCounts_.erase(count);
    records_.erase(oldest);
}

void RequestRecorder::installLocked(std::vector<MCPRequestRecord> records) {
    records_ = std::move(records);
    idCounts_.clear();
    for (const MCPRequestRecord& record : records_)
        ++idCounts_[record.requestId];
    ++revision_;
}

MCPRequestRecord* RequestRecorder::firstRecord(const UUID& requestId) {
    const auto count = idCounts_.find(requestId);
    if (count == idCounts_.end())
        return nullptr;
    auto matches = [&](const MCPRequestRecord& record) { return record.requestId == requestId; };
    if (count->second == 1) {
        // Requests are completed soon after they begin: the record is near the end.
        const auto found = std::find_if(records_.rbegin(), records_.rend(), matches);
        return found == records_.rend() ? nullptr : &*found;
    }
    const auto found = std::find_if(records_.begin(), records_.end(), matches);
    return found == records_.end() ? nullptr : &*found;
}

std::uint64_t RequestRecorder::revision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

void RequestRecorder::setMaximumRecordCount(std::int64_t count) {
    std::lock_guard lock(mutex_);
    maximumRecordCount_ = static_cast<std::size_t>(std::max<std::int64_t>(count, 1));
}

void RequestRecorder::complete(const UUID& requestId, RequestStatus status,
                               std::optional<std::int64_t> outputCount, std::optional<bool> truncated,
                               const std::optional<StructuredError>& error) {
    std::lock_guard lock(mutex_);
    MCPRequestRecord* record = firstRecord(requestId);
    if (record == nullptr)
        return;
    const Date completedAt = now_();
    record->status = status;
    record->completedAt = completedAt;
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
    MCPRequestRecord* record = firstRecord(requestId);
    if (record == nullptr)
        return;
    if (settings.storeCommandBody && command) {
        record->commandBody = *command;
        record->commandSummary = graphemePrefix(*command, commandSummaryCharacters);
    }
    if (settings.storeOutputPreview && output) {
        record->outputPreview = graphemePrefix(*output, settings.outputPreviewMaxCharacters);
    }
    ++revision_;
}

std::vector<MCPRequestRecord> RequestRecorder::snapshot() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void RequestRecorder::replace(std::vector<MCPRequestRecord> records) {
    std::lock_guard lock(mutex_);
    installLocked(std::move(records));
}

void RequestRecorder::pruneLocked(const PrivacyRetentionSettings& settings) {
    // Retention is measured against real time, not the recorder's own clock.
    // As HistoryQueryService::retain, but ordering positions and moving each kept record once: the
    // list is mostly in order already, and a list that is in order and in bounds stays as it is.
    const Date cutoff =
        HistoryQueryService::retentionCutoff(std::chrono::system_clock::now(), settings.retentionDays);
    std::vector<std::size_t> order;
    order.reserve(records_.size());
    for (std::size_t position = 0; position < records_.size(); ++position) {
        if (records_[position].receivedAt >= cutoff)
            order.push_back(position);
    }
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        return records_[a].receivedAt > records_[b].receivedAt;
    });
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(settings.maximumRecordCount, 0));
    if (order.size() > limit)
        order.resize(limit);
    bool unchanged = order.size() == records_.size();
    for (std::size_t position = 0; unchanged && position < order.size(); ++position)
        unchanged = order[position] == position;
    if (!unchanged) {
        std::vector<MCPRequestRecord> kept;
        kept.reserve(order.size());
        for (std::size_t position : order)
            kept.push_back(std::move(records_[position]));
        installLocked(std::move(kept));
    }
}

void RequestRecorder::persist(HistoryStore& store, const PrivacyRetentionSettings& settings) {
    std::vector<MCPRequestRecord> pruned;
    {
        std::lock_guard lock(mutex_);
        pruneLocked(settings);
        pruned = records_;
    }
    // The store is waited on with the recorder free, so other requests can begin and complete meanwhile.
    store.save(pruned, settings);
}

void RequestRecorder::prune(const PrivacyRetentionSettings& settings) {
    std::lock_guard lock(mutex_);
    pruneLocked(settings);
}

void RequestRecorder::scrub(HistoryStore& store, const PrivacyRetentionSettings& settings) {
    std::vector<MCPRequestRecord> scrubbed;
    {
        std::lock_guard lock(mutex_);
        for (MCPRequestRecord& record : records_) {
            if (!settings.storeCommandBody) {
                record.commandBody.reset();
                record.commandSummary.reset();
            }
            if (!settings.storeOutputPreview)
                record.outputPreview.reset();
        }
        ++revision_;
        scrubbed = records_;
    }
    store.save(scrubbed, settings);
}

} // namespace corvane
