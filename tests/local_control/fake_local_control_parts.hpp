#pragma once

#include "local_control/connected_client_tracking.hpp"
#include "local_control/local_control_routing.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace corvane::testing {

/// Waits are generous: they only end a test that would otherwise hang.
inline constexpr auto patience = std::chrono::seconds(30);

/// Answers every request with `ok` true and its arguments as data. A request whose arguments hold
/// "hold": true waits until `release()`.
class FakeRouter : public LocalControlRouting {
public:
    LocalControlResponse route(const LocalControlRequest& request) override {
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        changed_.notify_all();
        if (auto hold = request.arguments.find("hold");
            hold != request.arguments.end() && hold->second == JSONValue(true)) {
            ++holding_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            --holding_;
        }
        LocalControlResponse response;
        response.requestId = request.requestId;
        response.ok = true;
        response.data = JSONValue(request.arguments);
        return response;
    }

    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    /// True once `count` requests are held inside `route`.
    bool waitUntilHolding(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return holding_ >= count; });
    }
    std::vector<LocalControlRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LocalControlRequest> requests_;
    bool released_ = false;
    int holding_ = 0;
};

/// Keeps the client list the server reports, and every event in order.
class FakeClientTracking : public ConnectedClientTracking {
public:
    void clientSeen(const ClientIdentity& client) override {
        std::lock_guard lock(mutex_);
        clients_[client.connectionId] = client;
        ++events_;
        changed_.notify_all();
    }
    void clientGone(const UUID& connectionId) override {
        std::lock_guard lock(mutex_);
        clients_.erase(connectionId);
        ++events_;
        changed_.notify_all();
    }

    std::vector<ClientIdentity> clients() const {
        std::lock_guard lock(mutex_);
        std::vector<ClientIdentity> result;
        for (const auto& [id, client] : clients_) {
            result.push_back(client);
        }
        return result;
    }
    /// True once the list holds `count` clients.
    bool waitForClientCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return clients_.size() == count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<UUID, ClientIdentity> clients_;
    int events_ = 0;
};

} // namespace corvane::testing
