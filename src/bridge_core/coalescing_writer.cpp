#include "bridge_core/coalescing_writer.hpp"

#include <exception>

namespace corvane {

void CoalescingWriter::write(std::uint64_t revision, const PrivacyRetentionSettings& settings,
                             const WriteLatest& writeLatest) {
    std::unique_lock lock(mutex_);
    if (writing_) {
        ++waiting_;
        finished_.wait(lock, [this] { return !writing_; });
        --waiting_;
        // Only a write that finished while this caller waited can hold its state: an older one may have
        // been undone since (the document deleted, say).
        if (last_ && last_->succeeded && last_->revision >= revision && last_->settings == settings)
            return;
    }
    writing_ = true;
    lock.unlock();
    Outcome outcome{false, 0, settings};
    std::exception_ptr failure;
    try {
        outcome.revision = writeLatest();
        outcome.succeeded = true;
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    writing_ = false;
    last_ = outcome;
    lock.unlock();
    finished_.notify_all();
    if (failure)
        std::rethrow_exception(failure);
}

std::size_t CoalescingWriter::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

} // namespace corvane
