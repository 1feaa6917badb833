#pragma once

#include "bridge_models/privacy_retention_settings.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace corvane {

/// The settings waiting to be saved, so that saves run one at a time and an older value never lands after
/// a newer one: only the newest settings wait, with every caller waiting for them, and a value overtaken
/// while it waited is not saved at all. Safe to use from any thread.
class SettingsSaveQueue {
public:
    using Completion = std::function<void()>;

    /// The settings to save next and the callers waiting for them.
    struct Batch {
        PrivacyRetentionSettings settings;
        std::vector<Completion> completions;
    };

    /// Queues `settings` in place of any still waiting, and `done` (when given) to run once they are saved.
    /// True when no save runs: the caller then starts the one that takes the batches (next()).
    bool enqueue(const PrivacyRetentionSettings& settings, Completion done);

    /// The batch to save now; none when nothing waits, and from then on no save counts as running.
    std::optional<Batch> next();

private:
    std::mutex mutex_;
    std::optional<PrivacyRetentionSettings> queued_;
    std::vector<Completion> completions_;
    bool saving_ = false;
};

} // namespace corvane
