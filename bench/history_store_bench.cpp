// What saving the history costs a command when persistent history is on: the recorder's persist after one
// more command, with a full history of 1,000 records (the default maximum) in a document on the disk
// under $TMPDIR, from one client and from several at once. The bytes written stay the same in every round:
// the oldest record goes as the new one comes.
#include "bridge_core/history_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/session_reference.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvane;

constexpr int historySize = 1000;

PrivacyRetentionSettings keptSettings() {
    PrivacyRetentionSettings settings;
    settings.persistentHistoryEnabled = true;
    settings.storeCommandBody = true;
    settings.deleteOnAppExit = false;
    settings.maximumRecordCount = historySize;
    return settings;
}

/// A fresh folder under $TMPDIR (or /tmp), removed with its contents at the end.
class BenchFolder {
public:
    BenchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvane-history-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// A completed command of the recorder: arrival, the command text, completion.
void recordCommand(RequestRecorder& recorder, const UUID& session, int index,
                   const PrivacyRetentionSettings& settings) {
    const UUID requestId = UUID::random();
    recorder.begin(requestId, ClientIdentitySummary("bench"), ToolName::sendCommand,
                   SessionReference(session));
    recorder.setSensitiveContent(requestId, "echo history entry " + std::to_string(index), std::nullopt,
                                 settings);
    recorder.complete(requestId, RequestStatus::delivered, std::nullopt, std::nullopt, std::nullopt);
}

/// One command and the save that follows it, as the coordinator does after a delivered command.
void BM_PersistAfterCommand(benchmark::State& state) {
    BenchFolder folder;
    HistoryStore store(folder / "Corvane" / "history.json", currentDate);
    const PrivacyRetentionSettings settings = keptSettings();
    RequestRecorder recorder(currentDate);
    recorder.setMaximumRecordCount(settings.maximumRecordCount);
    const UUID session = UUID::random();
    int next = 0;
    while (next < historySize) {
        recordCommand(recorder, session, next++, settings);
    }
    recorder.persist(store, settings);
    for (auto _ : state) {
        recordCommand(recorder, session, next++, settings);
        recorder.persist(store, settings);
    }
}
BENCHMARK(BM_PersistAfterCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();

/// The same from several clients at once: saves that pile up behind a running one are served by one
/// save of the list as it then stands. The time is per command.
void BM_PersistAfterCommandFromManyClients(benchmark::State& state) {
    static std::unique_ptr<BenchFolder> folder;
    static std::unique_ptr<HistoryStore> store;
    static std::unique_ptr<RequestRecorder> recorder;
    static std::atomic<int> next = 0;
    static const UUID session = UUID::random();
    const PrivacyRetentionSettings settings = keptSettings();
    if (state.thread_index() == 0) {
        folder = std::make_unique<BenchFolder>();
        store = std::make_unique<HistoryStore>(*folder / "history.json", currentDate);
        recorder = std::make_unique<RequestRecorder>(currentDate);
        recorder->setMaximumRecordCount(settings.maximumRecordCount);
        next = 0;
        while (next < historySize) {
            recordCommand(*recorder, session, next++, settings);
        }
        recorder->persist(*store, settings);
    }
    for (auto _ : state) {
        recordCommand(*recorder, session, next++, settings);
        recorder->persist(*store, settings);
    }
    if (state.thread_index() == 0) {
        recorder.reset();
        store.reset();
        folder.reset();
    }
}
BENCHMARK(BM_PersistAfterCommandFromManyClients)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(8);

} // namespace

BENCHMARK_MAIN();
