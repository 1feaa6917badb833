/*
 * Coalesces settings saves under one mutex: enqueue overwrites the waiting value and collects
 * completions, and the saver drains next() until it returns none.
 */
#include "shell/settings_save_queue.hpp"

#include <utility>

namespace corvane {

bool SettingsSaveQueue::enqueue(const PrivacyRetentionSettings& settings, Completion done) {
    const std::lock_guard lock(mutex_);
    queued_ = settings;
    if (done) {
        completions_.push_back(std::move(done));
    }
    // std::exchange sets saving_ and returns its old value, so only the caller that found no save
    // running gets true and starts the saver.
    return !std::exchange(saving_, true);
}

std::optional<SettingsSaveQueue::Batch> SettingsSaveQueue::next() {
    const std::lock_guard lock(mutex_);
    if (!queued_) {
        saving_ = false;
        return std::nullopt;
    }
    return Batch{*std::exchange(queued_, std::nullopt), std::exchange(completions_, {})};
}

} // namespace corvane
