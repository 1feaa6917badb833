/*
 * Shares tab listings among calls that want one at once, using two counters under one mutex:
 * started_ counts listings begun, finished_ the ones whose result or exception sits in last_. One
 * call at a time runs `list` with the lock released; the others wait on done_ and then share its
 * outcome.
 */
#include "terminal_automation/shared_listing.hpp"

#include "terminal_automation/script_turn_gate.hpp"

#include <string>
#include <utility>

namespace corvane {

std::vector<TerminalTabSnapshot>
SharedListing::tabs(const CallBound& call,
                    const std::function<std::vector<TerminalTabSnapshot>(const CallBound&)>& list) {
    std::unique_lock lock(mutex_);
    std::shared_ptr<const Listing> listing;
    do {
        // Example: with started_ 3 and finished_ 2 (listing 3 running), wanted is 4, so listing
        // 3's end wakes this call and it then starts listing 4 itself.
        const std::uint64_t wanted = started_ + 1;
        while (finished_ < wanted) {
            if (listing_) {
                if (done_.wait_until(lock, call.end()) == std::cv_status::timeout && listing_) {
                    endWithoutActing(CallEndedError::Reason::pastLimit,
                                     "the call's limit of " + std::to_string(call.limit().count()) +
                                         " ms passed while it waited for another listing to end");
                }
                continue;
            }
            auto started = std::make_shared<Listing>();
            listing_ = true;
            ++started_;
            lock.unlock();
            try {
                started->tabs = list(call);
            } catch (const CallEndedError& ended) {
                started->error = std::current_exception();
                started->endedItsCall = ended.reason != CallEndedError::Reason::quitting;
            } catch (...) {
                started->error = std::current_exception();
            }
            lock.lock();
            last_ = std::move(started);
            finished_ = started_;
            listing_ = false;
            done_.notify_all();
        }
        listing = last_;
        // A listing that the end of another call ended is no answer to this one, while it goes on: it
        // lists again.
    } while (listing->endedItsCall && !call.isCancelled() && !call.hasPassed());
    lock.unlock();
    if (listing->error)
        std::rethrow_exception(listing->error);
    return listing->tabs;
}

} // namespace corvane
