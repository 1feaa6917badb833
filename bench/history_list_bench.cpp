// The History page over the largest history the settings allow: how long a publication of the
// model's records takes to reach the list's model, and what an equal republication (the one-second
// poll's usual case) costs. Runs on Qt's offscreen platform unless another is set.
#include "history/history_view.hpp"
#include "history/recent_requests_view.hpp"
#include "qt_support/fake_app_model.hpp"

#include <QApplication>
#include <QListView>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace corvane;

/// The page's list of requests, found by its object name.
RecentRequestsView* requestList(const HistoryView& page) {
    return page.findChild<RecentRequestsView*>(QStringLiteral("recentRequests"));
}

constexpr int historySize = 10'000;

MCPRequestRecord sampleRecord(int index, bool longCommands = false) {
    constexpr ToolName tools[] = {ToolName::sendCommand, ToolName::readOutput, ToolName::status,
                                  ToolName::listSessions, ToolName::sendKey};
    MCPRequestRecord record(
        UUID::random(), Date(std::chrono::seconds(1'800'000'000 + index)),
        ClientIdentitySummary("MCP stdio client"), tools[index % 5],
        SessionReference(UUID::random(), "build " + std::to_string(index % 7), "/dev/pts/3"),
        RequestStatus::delivered);
    record.completedAt = record.receivedAt + std::chrono::milliseconds(40);
    record.durationMilliseconds = 40;
    if (record.toolName == ToolName::sendCommand) {
        record.commandSummary = "make -j8 test " + std::to_string(index);
        if (longCommands) {
            // Wider than the row: the box wraps it onto several lines.
            record.commandSummary =
                "cmake --build build -j8 && ctest --test-dir build --output-on-failure -j6 "
                "&& ./build/bench/history_list_bench --benchmark_filter=Publish " +
                std::to_string(index);
        }
    }
    if (record.toolName == ToolName::readOutput) {
        record.status = RequestStatus::readComplete;
        record.outputPreview = "line one\nline two\nline three\nline four\nline five";
    }
    return record;
}

std::vector<MCPRequestRecord> sampleHistory(int size, bool longCommands = false) {
    std::vector<MCPRequestRecord> records;
    records.reserve(static_cast<std::size_t>(size));
    for (int index = 0; index < size; ++index) {
        records.push_back(sampleRecord(index, longCommands));
    }
    return records;
}

struct ListChanges {
    explicit ListChanges(QAbstractItemModel& model) {
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this] { ++insertions; });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [this] { ++rowChanges; });
    }
    int resets = 0;
    int insertions = 0;
    int rowChanges = 0;
};

void report(benchmark::State& state, const ListChanges& changes) {
    const double rounds = static_cast<double>(state.iterations());
    state.counters["resets_per_publication"] = changes.resets / rounds;
    state.counters["insertions_per_publication"] = changes.insertions / rounds;
    state.counters["row_changes_per_publication"] = changes.rowChanges / rounds;
}

/// What the poll publishes while requests come in: the held list with a new record appended and the
/// one before it completed. The list model receives one insertion and one row change.
void BM_PublishNewRequest(benchmark::State& state) {
    FakeAppModel model;
    std::vector<MCPRequestRecord> records = sampleHistory(historySize);
    model.publishRecords(records);
    HistoryView page(model);
    ListChanges changes(*requestList(page)->model());
    int next = historySize;
    for (auto _ : state) {
        state.PauseTiming();
        records.erase(records.begin());
        records.back().status = RequestStatus::failed;
        MCPRequestRecord added = sampleRecord(next++);
        added.status = RequestStatus::processing;
        records.push_back(std::move(added));
        std::vector<MCPRequestRecord> published = records;
        state.ResumeTiming();
        model.publishRecords(std::move(published));
    }
    report(state, changes);
    if (requestList(page)->model()->rowCount() != historySize) {
        state.SkipWithError("the list does not show every record");
    }
}
BENCHMARK(BM_PublishNewRequest)->Unit(benchmark::kMillisecond);

/// A whole new history of the same size (a load at start-up, a clear followed by new requests).
void BM_PublishNewHistory(benchmark::State& state) {
    FakeAppModel model;
    const std::vector<MCPRequestRecord> first = sampleHistory(historySize);
    const std::vector<MCPRequestRecord> second = sampleHistory(historySize);
    HistoryView page(model);
    ListChanges changes(*requestList(page)->model());
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<MCPRequestRecord> published = flip ? first : second;
        flip = !flip;
        state.ResumeTiming();
        model.publishRecords(std::move(published));
    }
    report(state, changes);
}
BENCHMARK(BM_PublishNewHistory)->Unit(benchmark::kMillisecond);

/// Lets the shown list finish its batched layout and drawing.
void settle() {
    for (int round = 0; round < 200; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

/// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

/// The poll's usual round: the same records again, on a shown page. Nothing in the list may change
/// and the list may not be drawn again.
void BM_RepublishEqualHistory(benchmark::State& state) {
    FakeAppModel model;
    const std::vector<MCPRequestRecord> records = sampleHistory(historySize);
    model.publishRecords(records);
    HistoryView page(model);
    page.resize(900, 700);
    page.show();
    settle();
    ListChanges changes(*requestList(page)->model());
    PaintCounter counter;
    requestList(page)->viewport()->installEventFilter(&counter);
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();
        std::vector<MCPRequestRecord> published = records;
        state.ResumeTiming();
        model.publishRecords(std::move(published));
    }
    settle();
    report(state, changes);
    state.counters["repaints_per_publication"] = counter.paints / static_cast<double>(state.iterations());
    if (changes.resets + changes.insertions + changes.rowChanges + counter.paints != 0) {
        std::fprintf(stderr, "paints %d\n", counter.paints);
        state.SkipWithError("an equal publication changed or redrew the list");
    }
}
BENCHMARK(BM_RepublishEqualHistory)->Unit(benchmark::kMillisecond);

/// A publication with a new request, then the shown page drawn again until the event loop is idle;
/// with the argument 1 every command is wider than the row and wraps.
void BM_PublishAndRedraw(benchmark::State& state) {
    const bool longCommands = state.range(0) != 0;
    FakeAppModel model;
    std::vector<MCPRequestRecord> records = sampleHistory(historySize, longCommands);
    model.publishRecords(records);
    HistoryView page(model);
    page.resize(900, 700);
    page.show();
    QCoreApplication::processEvents();
    int next = historySize;
    for (auto _ : state) {
        state.PauseTiming();
        records.erase(records.begin());
        records.push_back(sampleRecord(next++, longCommands));
        std::vector<MCPRequestRecord> published = records;
        state.ResumeTiming();
        model.publishRecords(std::move(published));
        QCoreApplication::processEvents();
        requestList(page)->viewport()->repaint();
    }
}
BENCHMARK(BM_PublishAndRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
