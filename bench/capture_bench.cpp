// A whole window capture (the capture program run and its PNG) against a bare `tmux capture-pane`, on a
// private tmux server with windows of 80×24 and 250×70 cells full of coloured text (argument 0 and 1).
#include "capture/png_file.hpp"
#include "capture/screen_capture.hpp"
#include "capture/tmux_screen_source.hpp"
#include "capture/window_renderer.hpp"
#include "capture_protocol/screen_reading.hpp"
#include "capture_protocol/virtual_screen.hpp"
#include "platform/child_process.hpp"
#include "terminal_automation/kept_capture_program.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path benchRoot;

/// One window of the private server.
struct BenchWindow {
    std::string session;
    int columns = 0;
    int rows = 0;
    long long slot = 0;
    std::string paneId;
    std::string sessionId;
    corvane::ScreenRect area;
};
BenchWindow windows[] = {{"small", 80, 24, 0, {}, {}, {}}, {"large", 250, 70, 1, {}, {}, {}}};

/// Removes a capture's file outside the timing: the application's captures never replace a file, and
/// replacing one makes the file system write the new one out at once.
void removeUntimed(benchmark::State& state, const fs::path& file) {
    state.PauseTiming();
    fs::remove(file);
    state.ResumeTiming();
}

corvane::ChildProcessResult tmux(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"tmux", "-f", "/dev/null"});
    return corvane::runChildProcess(arguments);
}

std::string firstLine(std::string text) {
    return text.substr(0, text.find('\n'));
}

bool startServer() {
    std::string pattern = (fs::temp_directory_path() / "corvane-capture-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return false;
    benchRoot = pattern;
    for (const char* name : {"tmux", "runtime", "data", "config", "tmp"})
        fs::create_directory(benchRoot / name);
    setenv("TMUX_TMPDIR", (benchRoot / "tmux").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (benchRoot / "runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (benchRoot / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (benchRoot / "config").c_str(), 1);
    setenv("TMPDIR", (benchRoot / "tmp").c_str(), 1);
    unsetenv("TMUX");
    for (BenchWindow& window : windows) {
        // Lines of text in changing 256-colour and 24-bit colours, then a marker line.
        const std::string script =
            "i=0; while [ $i -lt " + std::to_string(window.rows - 1) +
            " ]; do printf '\\033[38;5;%dm%s \\033[1;38;2;%d;200;90m%s\\033[0m\\n' "
            "$((i*9%200+16)) 'The quick brown fox jumps over the lazy dog' $((i*10%250)) "
            "'0123456789 abcdefghij'; i=$((i+1)); done; printf ready; exec sleep 100000";
        if (tmux({"new-session", "-d", "-s", window.session, "-x", std::to_string(window.columns), "-y",
                  std::to_string(window.rows), script})
                .exitStatus != 0)
            return false;
        while (tmux({"capture-pane", "-p", "-t", window.session}).standardOutput.find("ready") ==
               std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        window.paneId =
            firstLine(tmux({"display-message", "-p", "-t", window.session, "#{pane_id}"}).standardOutput);
        window.sessionId =
            firstLine(tmux({"display-message", "-p", "-t", window.session, "#{session_id}"}).standardOutput);
        // The slot that the terminal script gives a window before it captures it.
        if (tmux({"set-option", "-t", window.session, "@corvane-slot", std::to_string(window.slot)})
                .exitStatus != 0)
            return false;
        window.area = *corvane::virtual_screen::windowArea(window.slot, window.columns, window.rows);
    }
    return true;
}

void stopServer() {
    tmux({"kill-server"});
    std::error_code ignored;
    fs::remove_all(benchRoot, ignored);
}

const BenchWindow& windowOf(const benchmark::State& state) {
    return windows[state.range(0)];
}

/// What the application hands the capture program: the window, and the screen read for it.
corvane::capture_exchange::Request requestWithReading(const BenchWindow& window, const fs::path& output) {
    const std::string marker = corvane::screen_reading::newMarker();
    std::vector<std::string> arguments;
    for (std::string& argument : corvane::screen_reading::commands(window.sessionId, marker))
        arguments.push_back(std::move(argument));
    return {window.area, output.string(), std::stoll(window.sessionId.substr(1)),
            corvane::screen_reading::split(tmux(arguments).standardOutput, marker)};
}

void BM_BareCapturePane(benchmark::State& state) {
    for (auto _ : state) {
        const corvane::ChildProcessResult result =
            tmux({"capture-pane", "-p", "-e", "-t", windowOf(state).paneId});
        if (result.exitStatus != 0)
            state.SkipWithError("capture-pane failed");
        benchmark::DoNotOptimize(result.standardOutput.data());
    }
}
BENCHMARK(BM_BareCapturePane)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A capture by a program started for it and ended after it, which reads the screen itself: the
// capture after the kept program has ended.
void BM_WholeCapture(benchmark::State& state) {
    const fs::path output = benchRoot / "tmp" / "window.png";
    for (auto _ : state) {
        corvane::capture_exchange::Answer answer;
        {
            corvane::KeptCaptureProgram program(CORVANE_CAPTURE_PROGRAM, std::chrono::seconds(60));
            answer = program.capture({windowOf(state).area, output.string(), std::nullopt, std::nullopt},
                                     std::chrono::seconds(30));
        }
        if (answer.status != 0 || !fs::exists(output))
            state.SkipWithError("capture failed");
        state.counters["png_bytes"] = static_cast<double>(fs::file_size(output));
        removeUntimed(state, output);
    }
}
BENCHMARK(BM_WholeCapture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same capture by a capture program kept running, as the application makes it.
void BM_KeptProgramCapture(benchmark::State& state) {
    const fs::path output = benchRoot / "tmp" / "kept.png";
    const corvane::capture_exchange::Request request = requestWithReading(windowOf(state), output);
    corvane::KeptCaptureProgram helper(CORVANE_CAPTURE_PROGRAM, std::chrono::seconds(60));
    for (auto _ : state) {
        const corvane::capture_exchange::Answer answer = helper.capture(request, std::chrono::seconds(30));
        if (answer.status != 0 || !fs::exists(output))
            state.SkipWithError("capture failed");
        state.counters["png_bytes"] = static_cast<double>(fs::file_size(output));
        removeUntimed(state, output);
    }
}
BENCHMARK(BM_KeptProgramCapture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The program's own work without starting processes: drawing the window, and writing the PNG.
void BM_Render(benchmark::State& state) {
    const corvane::ScreenRect rect = windowOf(state).area;
    const std::vector<corvane::WindowSnapshot> shown = corvane::TmuxScreenSource{}.windowsInSlot(
        windowOf(state).slot, std::nullopt, std::nullopt, std::nullopt);
    corvane::WindowRenderer renderer;
    for (auto _ : state) {
        const corvane::RgbImage image = corvane::renderScreen(rect, shown, renderer);
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(BM_Render)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WritePng(benchmark::State& state) {
    const corvane::ScreenRect rect = windowOf(state).area;
    corvane::WindowRenderer renderer;
    const corvane::RgbImage image =
        corvane::renderScreen(rect,
                              corvane::TmuxScreenSource{}.windowsInSlot(windowOf(state).slot, std::nullopt,
                                                                        std::nullopt, std::nullopt),
                              renderer);
    const fs::path output = benchRoot / "tmp" / "in-process.png";
    for (auto _ : state) {
        corvane::writePngFile(output.string(), image);
        state.counters["png_bytes"] = static_cast<double>(fs::file_size(output));
        removeUntimed(state, output);
    }
}
BENCHMARK(BM_WritePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!startServer()) {
        std::fprintf(stderr, "cannot start a private tmux server\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopServer();
    return 0;
}
