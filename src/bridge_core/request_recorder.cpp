#include "bridge_core/request_recorder.hpp"

#include "bridge_core/history_query_service.hpp"
#include "bridge_core/history_store.hpp"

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
    records_.push_back(record);
    return record;
}

MCPRequestRecord* RequestRecorder::firstRecord(const UUID& requestId) {
    const auto found = std::find_if(records_.begin(), records_.end(), [&](const MCPRequestRecord& record) {
        return record.requestId == requestId;
    });
    return found == records_.end() ? nullptr : &*found;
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
}

std::vector<MCPRequestRecord> RequestRecorder::snapshot() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void RequestRecorder::replace(std::vector<MCPRequestRecord> records) {
    std::lock_guard lock(mutex_);
    records_ = std::move(records);
}

std::vector<MCPRequestRecord> RequestRecorder::pruneLocked(const PrivacyRetentionSettings& settings) {
    // Retention is measured against real time, not the recorder's own clock.
    records_ = HistoryQueryService::retain(records_, settings, std::chrono::system_clock::now());
    return records_;
}

void RequestRecorder::persist(HistoryStore& store, const PrivacyRetentionSettings& settings) {
    std::vector<MCPRequestRecord> pruned;
    {
        std::lock_guard lock(mutex_);
        pruned = pruneLocked(settings);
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
        scrubbed = records_;
    }
    store.save(scrubbed, settings);
}

} // namespace corvane
