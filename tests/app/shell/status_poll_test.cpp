#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_core/session_registry.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/uuid.hpp"
#include "shell/status_poll.hpp"
#include "support/fake_terminal_automation.hpp"
#include "support/temporary_folder.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

Date pollNow() {
    static const Date moment = currentDate();
    return moment;
}

/// A bridge of real parts over the fake adapter, and what each round of a poll over it carried.
class StatusPollTest : public ::testing::Test {
protected:
    struct Seen {
        MCPState state;
        std::optional<std::size_t> recordCount;
    };

    /// Runs the poll on a thread of its own and hands each round to `onRound`, which says whether to go
    /// on; the poll stops after the first round it refuses.
    std::vector<Seen> pollUntil(StatusPoll& poll, const std::function<bool(std::size_t round)>& onRound) {
        std::vector<Seen> seen;
        auto finished = std::async(std::launch::async, [&] {
            poll.run([&](StatusPoll::Round round) {
                seen.push_back({round.status.mcpState,
                                round.records ? std::optional(round.records->size()) : std::nullopt});
                if (!onRound(seen.size())) {
                    poll.stop();
                }
            });
        });
        EXPECT_EQ(finished.wait_for(30s), std::future_status::ready) << "the poll did not stop";
        finished.get();
        return seen;
    }

    void recordOneRequest() {
        recorder.begin(UUID::random(), ClientIdentitySummary("test"), ToolName::listSessions, std::nullopt);
    }

    TemporaryFolder folder;
    FakeTerminalAutomation automation;
    SessionRegistry registry{UUID::random(), pollNow};
    BridgeOperationState operationState;
    RequestRecorder recorder{pollNow};
    PrivacySettingsStore settingsStore{folder.path() / "settings.json", pollNow};
    HistoryStore historyStore{folder.path() / "history.json", pollNow};
    BridgeCoordinator coordinator{automation,    registry,     operationState, recorder,
                                  settingsStore, historyStore, pollNow};
};

TEST_F(StatusPollTest, RoundsCarryTheCurrentStatusAndTheRecordsOnlyAfterTheyChanged) {
    StatusPoll poll(coordinator, recorder, 1ms);
    // Each change is made between two rounds, on the poll's own thread, so that every round sees it.
    const auto seen = pollUntil(poll, [this](std::size_t round) {
        if (round == 2) {
            recordOneRequest();
            operationState.set(MCPState::paused);
        }
        return round < 4;
    });

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].state, MCPState::active);
    EXPECT_EQ(seen[0].recordCount, std::optional<std::size_t>(0)) << "the first round carries the records";
    EXPECT_EQ(seen[1].recordCount, std::nullopt) << "unchanged records are not copied again";
    EXPECT_EQ(seen[2].state, MCPState::paused);
    EXPECT_EQ(seen[2].recordCount, std::optional<std::size_t>(1));
    EXPECT_EQ(seen[3].recordCount, std::nullopt);
}

TEST_F(StatusPollTest, StopEndsTheRunDuringItsPauseAndARunAfterStopReadsNothing) {
    // An hour's pause: only stop() can end these runs within the test's bound.
    StatusPoll poll(coordinator, recorder, std::chrono::hours(1));
    std::vector<StatusPoll::Round> rounds;
    auto running = std::async(std::launch::async, [&] {
        poll.run([&](StatusPoll::Round round) { rounds.push_back(std::move(round)); });
    });
    EXPECT_EQ(running.wait_for(50ms), std::future_status::timeout) << "the run ended before it was stopped";
    poll.stop();
    ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
    running.get();

    poll.run([&](StatusPoll::Round round) { rounds.push_back(std::move(round)); });
    EXPECT_TRUE(rounds.empty());
}

} // namespace
} // namespace corvane
