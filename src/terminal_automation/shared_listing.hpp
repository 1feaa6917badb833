#pragma once

#include "bridge_models/call_bound.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane {

/// Listings of every tab shared by the calls that want one at the same time: each call takes the result
/// of a listing that started after it arrived, so every caller still sees the terminal's state as it
/// was after its call began, while calls that arrive together cost one listing.
class SharedListing {
public:
    /// The tabs as the first listing that starts after this call arrived finds them, or its failure;
    /// `list` makes a listing, for the call it is given, when none that would do is running. A listing
    /// that the end of another call ended is no answer while this call goes on: it lists again.
    std::vector<TerminalTabSnapshot>
    tabs(const CallBound& call, const std::function<std::vector<TerminalTabSnapshot>(const CallBound&)>& list);

private:
    struct Listing {
        std::vector<TerminalTabSnapshot> tabs;
        std::exception_ptr error;
        bool endedItsCall = false; ///< the call that made it was cancelled or passed its limit first
    };

    std::mutex mutex_;
    std::condition_variable done_;
    bool listing_ = false;             ///< guarded by mutex_
    std::uint64_t started_ = 0;        ///< guarded by mutex_
    std::uint64_t finished_ = 0;       ///< guarded by mutex_
    std::shared_ptr<const Listing> last_; ///< guarded by mutex_
};

} // namespace corvane
