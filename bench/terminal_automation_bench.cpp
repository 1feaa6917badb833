// Each terminal handler called through the executor (Lua script, tmux, /proc reads) against the raw
// tmux commands it runs, on a private tmux server with one idle bash window.
#include "bench_support.hpp"
#include "bridge_models/call_bound.hpp"
#include "platform/child_process.hpp"
#include "platform/tmux_invocation.hpp"
#include "terminal_automation/lua_script_executor.hpp"
#include "terminal_automation/terminal_script_source.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using corvane::runChildProcess;
namespace tmux_invocation = corvane::tmux_invocation;

// These globals are shared by setUp, every benchmark and tearDown: the temporary root, the
// executor, the tab it created, and that tab's tmux pane and session ids. setUp must have filled
// them before any benchmark runs.
fs::path benchRoot;
std::unique_ptr<corvane::LuaScriptExecutor> executor;
corvane::TerminalTabSnapshot tab;
std::string pane;
std::string session;

// The fields the script's listing reads, those that may hold any text as their length, a colon and
// themselves, the others ended by a separator; the raw runs ask tmux for the same work.
const std::string tabFormat =
    "#{session_id}\x1f#{window_id}\x1f#{window_index}\x1f#{pane_tty}\x1f#{pane_dead}\x1f#{session_activity}"
    "\x1f"
    "#{n:@corvane-front}:#{@corvane-front}#{n:@corvane-slot}:#{@corvane-slot}#{window_active}\x1f#{pane_id}"
    "\x1f"
    "#{pane_pid}\x1f#{window_width}\x1f#{window_height}\x1f#{n:host}:#{host}#{n:host_short}:#{host_short}"
    "#{n:pane_title}:#{pane_title}#{n:window_name}:#{window_name}";
// One line per attached client. The leading C tells these lines apart from pane lines when both
// listings come back from one tmux run.
const std::string clientFormat = "C\x1f#{client_activity}\x1f#{client_name}\x1f#{session_id}";

// Runs tmux with the UTF-8 option, optionally feeding `input` on standard input. Only standard
// output is returned, and the exit status is not checked.
std::string tmuxOutput(std::vector<std::string> arguments,
                       const std::optional<std::string>& input = std::nullopt) {
    return runChildProcess(
               tmux_invocation::commandLine({tmux_invocation::Option::utf8}, std::move(arguments)), input)
        .standardOutput;
}

/// The bound of one call, as the application gives each call it reads.
corvane::CallBound oneCall() {
    return corvane::CallBound::startingNow(corvane::CallBound::toolCallLimit);
}

/// The bench's tab as `adapter` looks it up before it acts on it, as the bridge does for every action
/// (for a capture of window `captureWindow`, with the screen read in the same tmux run).
corvane::FoundTab lookedUp(corvane::LuaScriptExecutor& adapter = *executor,
                           std::optional<std::int64_t> captureWindow = std::nullopt) {
    // Exactly one match is required. A missing or duplicated tab throws instead of being acted on.
    std::vector<corvane::FoundTab> found = adapter.findTabs(oneCall(), tab.tty, captureWindow);
    if (found.size() != 1)
        throw std::runtime_error("the bench's tab was not found");
    return found[0];
}

// This is the raw counterpart of the handler's lookup: the client listing and the pane listing in
// a single tmux run, joined by the ";" argument.
std::vector<std::string> stateQuery() {
    return {"list-clients", "-F", clientFormat, ";", "list-panes", "-a", "-F", tabFormat};
}

// Returns false only when the temporary folder cannot be made. The tmux socket folder, the XDG
// folders, TMPDIR and HOME all point inside the root, and TMUX is unset, so the tmux server used
// here lives under the root.
bool setUp(const char* scriptPath) {
    std::string pattern = (fs::temp_directory_path() / "corvane-automation-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return false;
    }
    benchRoot = pattern;
    for (const char* name : {"tmux", "runtime", "data", "config", "tmp", "home"}) {
        fs::create_directory(benchRoot / name);
    }
    ::setenv("TMUX_TMPDIR", (benchRoot / "tmux").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (benchRoot / "runtime").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (benchRoot / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (benchRoot / "config").c_str(), 1);
    ::setenv("TMPDIR", (benchRoot / "tmp").c_str(), 1);
    ::setenv("HOME", (benchRoot / "home").c_str(), 1);
    ::setenv("SHELL", "/bin/bash", 1);
    ::unsetenv("TMUX");

    // The executor is made only after the environment above is set, so the variables are in place
    // for the tmux runs it starts.
    executor =
        std::make_unique<corvane::LuaScriptExecutor>(corvane::scriptSource(scriptPath), corvane::currentDate);
    tab = executor->createWindow(oneCall());
    // The window id is used as a tmux session id with a "$" prefix, so 4 gives "$4". The pane id
    // is then asked of that session and cut at its first line break.
    session = std::string("$").append(std::to_string(tab.windowId));
    pane = tmuxOutput({"display-message", "-p", "-t", session, "#{pane_id}"});
    pane = pane.substr(0, pane.find('\n'));
    // Waits in 20 ms steps, with no time limit, until the visible screen holds text. That means
    // the shell has drawn its prompt, so the benchmarks start on an idle tab.
    while (executor
               ->readOutput(oneCall(), corvane::OutputSource::visible, 100, lookedUp())
               .text.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The executor is dropped before the tmux server is killed. The root is then removed and any error
// is ignored.
void tearDown() {
    executor.reset();
    runChildProcess({"tmux", "kill-server"});
    std::error_code ignored;
    fs::remove_all(benchRoot, ignored);
}

void Status_Handler(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(executor->status());
    }
}
// Two tmux runs per iteration, one plain with -N and one through the UTF-8 command line, against
// the handler's single status call.
void Status_RawTmux(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(runChildProcess({"tmux", "-N", "list-sessions", "-F", "#{session_id}"}));
        benchmark::DoNotOptimize(tmuxOutput({"list-sessions", "-F", "#{session_id}"}));
    }
}

void ListSessions_Handler(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(executor->listSessions(oneCall()));
    }
}
void ListSessions_RawTmux(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tmuxOutput({"list-panes", "-a", "-F", tabFormat}));
    }
}

// Each iteration includes a fresh lookup, since every action is given one. The raw side pairs the
// same state query with a capture of the whole history (-S -).
void ReadOutput_Handler(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(executor->readOutput(oneCall(), corvane::OutputSource::history, 5000,
                                                      lookedUp()));
    }
}
void ReadOutput_RawTmux(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tmuxOutput(stateQuery()));
        benchmark::DoNotOptimize(tmuxOutput({"capture-pane", "-p", "-S", "-", "-t", pane}));
    }
}

void SendCommand_Handler(benchmark::State& state) {
    for (auto _ : state) {
        executor->sendCommand(oneCall(), "# corvane bench", lookedUp(), false);
    }
    // Every sent line stays in the pane. Clearing the history afterwards keeps the later history
    // reads from carrying these runs' lines.
    runChildProcess({"tmux", "clear-history", "-t", pane});
}
void SendCommand_RawTmux(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tmuxOutput(stateQuery()));
        benchmark::DoNotOptimize(
            tmuxOutput(corvane::bench::rawSendCommand(pane), std::string("# corvane bench")));
    }
    runChildProcess({"tmux", "clear-history", "-t", pane});
}

void SendKey_Handler(benchmark::State& state) {
    for (auto _ : state) {
        // The end key is sent three times per call. The raw side runs the same state query and
        // then what rawSendKey builds.
        executor->sendKey(oneCall(), corvane::TerminalKey::end, 3, lookedUp(), false);
    }
}
void SendKey_RawTmux(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tmuxOutput(stateQuery()));
        benchmark::DoNotOptimize(tmuxOutput(corvane::bench::rawSendKey(session, pane)));
    }
}

void Focus_Handler(benchmark::State& state) {
    for (auto _ : state) {
        executor->focus(oneCall(), lookedUp());
    }
}
void Focus_RawTmux(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tmuxOutput(stateQuery()));
        benchmark::DoNotOptimize(tmuxOutput(corvane::bench::rawFocus(session, pane)));
    }
}

// The capture through the executor: its lookup, which reads the screen in the same tmux run, then the
// capture program, kept running between captures as the application keeps it.
void CaptureScreen_Handler(benchmark::State& state) {
    // The benchmark is skipped with an error, rather than failed, when the capture program has not
    // been built.
    if (!fs::exists(CORVANE_CAPTURE_PROGRAM)) {
        state.SkipWithError("the capture program is not built");
        return;
    }
    corvane::LuaScriptExecutorOptions options;
    options.captureTool = CORVANE_CAPTURE_PROGRAM;
    // This separate executor is the one with the capture tool set; the shared executor has none.
    corvane::LuaScriptExecutor capturing(corvane::scriptSource(CORVANE_TERMINAL_SCRIPT), corvane::currentDate,
                                         options);
    for (auto _ : state) {
        const corvane::TerminalScreenCapture capture =
            capturing.captureScreen(oneCall(), lookedUp(capturing, tab.windowId));
        // Each capture writes an image file. Removing it is kept out of the timing, so only the
        // capture is measured.
        state.PauseTiming();
        fs::remove(capture.imagePath);
        state.ResumeTiming();
    }
}
void CaptureScreen_RawTmux(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tmuxOutput(stateQuery()));
        benchmark::DoNotOptimize(tmuxOutput({"capture-pane", "-p", "-e", "-t", pane}));
    }
}

BENCHMARK(Status_Handler)->Unit(benchmark::kMillisecond);
BENCHMARK(Status_RawTmux)->Unit(benchmark::kMillisecond);
BENCHMARK(ListSessions_Handler)->Unit(benchmark::kMillisecond);
BENCHMARK(ListSessions_RawTmux)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOutput_Handler)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOutput_RawTmux)->Unit(benchmark::kMillisecond);
BENCHMARK(SendCommand_Handler)->Unit(benchmark::kMillisecond);
BENCHMARK(SendCommand_RawTmux)->Unit(benchmark::kMillisecond);
BENCHMARK(SendKey_Handler)->Unit(benchmark::kMillisecond);
BENCHMARK(SendKey_RawTmux)->Unit(benchmark::kMillisecond);
BENCHMARK(Focus_Handler)->Unit(benchmark::kMillisecond);
BENCHMARK(Focus_RawTmux)->Unit(benchmark::kMillisecond);
BENCHMARK(CaptureScreen_Handler)->Unit(benchmark::kMillisecond);
BENCHMARK(CaptureScreen_RawTmux)->Unit(benchmark::kMillisecond);

} // namespace

// setUp has to run after Initialize has parsed the flags and before any benchmark, and tearDown
// after Shutdown, because every benchmark shares the one tab and executor. A failed setUp ends the
// run with status 1.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!setUp(CORVANE_TERMINAL_SCRIPT)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown();
    return 0;
}
