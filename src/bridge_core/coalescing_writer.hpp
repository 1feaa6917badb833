#pragma once

#include "bridge_models/privacy_retention_settings.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace corvane {

/// Runs the writes of a changing state one at a time, each writing the state as it stands when the write
/// begins. A caller that comes while a write runs waits for it; when the write that then finishes held the
/// state the caller needs (a revision at least the caller's, under the same settings), the caller is done,
/// so that one write serves every caller that piled up behind another. A failed write serves nobody else:
/// its own caller gets the failure, and each caller that waited writes for itself.
class CoalescingWriter {
public:
    /// Writes the state as it stands now and returns the revision it wrote; throws when the write fails.
    using WriteLatest = std::function<std::uint64_t()>;

    /// Returns once a write of the state at `revision` or later, under `settings`, has succeeded, whether
    /// this caller's or one that finished while it waited; throws the failure of this caller's own write.
    void write(std::uint64_t revision, const PrivacyRetentionSettings& settings,
               const WriteLatest& writeLatest);

    /// How many callers wait for a running write.
    std::size_t waiting() const;

private:
    struct Outcome {
        bool succeeded = false;
        std::uint64_t revision = 0;
        PrivacyRetentionSettings settings;
    };

    mutable std::mutex mutex_;
    std::condition_variable finished_;
    bool writing_ = false;
    std::size_t waiting_ = 0;
    // The last write that finished.
    std::optional<Outcome> last_;
};

} // namespace corvane
