#pragma once

#include "bridge_core/connected_client_tracking.hpp"
#include "bridge_models/call_bound.hpp"
#include "bridge_models/json_value.hpp"
#include "local_control/local_control_messages.hpp"
#include "local_control/local_control_routing.hpp"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <vector>

namespace corvane::testing {

/// Waits are generous: they only end a test that would otherwise hang.
inline constexpr auto patience = std::chrono::seconds(30);

/// Answers every request with `ok` true and its arguments as data. A request whose arguments hold
/// "hold": true waits until `release()`, and notes meanwhile whether its call was cancelled.
class FakeRouter : public LocalControlRouting {
public:
    LocalControlResponse route(const LocalControlRequest& request, const CallBound& call) override {
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        limits_.push_back(call.limit());
        changed_.notify_all();
        if (auto hold = request.arguments.find("hold"); hold != request.arguments.end() && *hold == true) {
            ++holding_;
            changed_.notify_all();
            bool noted = false;
            while (!released_) {
                if (!noted && call.isCancelled()) {
                    noted = true;
                    ++cancelledWhileHeld_;
                    changed_.notify_all();
                }
                changed_.wait_for(lock, std::chrono::milliseconds(10));
            }
            --holding_;
        }
        LocalControlResponse response;
        response.requestId = request.requestId;
        response.ok = true;
        response.data.emplace(request.arguments);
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
    /// The limit of each request's call, in the order of `requests()`.
    std::vector<std::chrono::milliseconds> limits() const {
        std::lock_guard lock(mutex_);
        return limits_;
    }
    /// True once `count` held requests have seen their call cancelled.
    bool waitUntilCancelledWhileHeld(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return cancelledWhileHeld_ >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LocalControlRequest> requests_;
    std::vector<std::chrono::milliseconds> limits_;
    int cancelledWhileHeld_ = 0;
    bool released_ = false;
    int holding_ = 0;
};

/// Keeps the client list the server reports, and every event in order.
class FakeClientTracking : public ConnectedClientTracking {
public:
    void addClient(const ClientIdentity& client) override {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(clients_.count(client.connectionId), 0u) << "added twice";
        clients_[client.connectionId] = client;
        changed_.notify_all();
    }
    void updateClient(const ClientIdentity& client) override {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(clients_.count(client.connectionId), 1u) << "updated before added";
        clients_[client.connectionId] = client;
        changed_.notify_all();
    }
    void removeClient(const UUID& connectionId) override {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(clients_.erase(connectionId), 1u) << "removed without being added";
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
};

} // namespace corvane::testing
