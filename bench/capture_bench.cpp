// A whole window capture (the capture program run and its PNG) against a bare `tmux capture-pane`, on a
// private tmux server with an 80×24 window full of coloured text.
#include "capture/capture_arguments.hpp"
#include "capture/png_file.hpp"
#include "capture/screen_capture.hpp"
#include "capture/tmux_screen_source.hpp"
#include "capture/window_renderer.hpp"
#include "platform/child_process.hpp"
#include "platform/virtual_screen.hpp"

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
std::string paneId;
std::string windowRectangle;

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
    // 23 lines of text in changing 256-colour and 24-bit colours, then a marker line.
    const std::string script =
        "i=0; while [ $i -lt 23 ]; do printf '\\033[38;5;%dm%s \\033[1;38;2;%d;200;90m%s\\033[0m\\n' "
        "$((i*9+16)) 'The quick brown fox jumps over the lazy dog' $((i*10)) "
        "'0123456789 abcdefghij'; i=$((i+1)); done; printf ready; exec sleep 100000";
    if (tmux({"new-session", "-d", "-s", "bench", "-x", "80", "-y", "24", script}).exitStatus != 0)
        return false;
    while (tmux({"capture-pane", "-p", "-t", "bench"}).standardOutput.find("ready") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    paneId = firstLine(tmux({"display-message", "-p", "-t", "bench", "#{pane_id}"}).standardOutput);
    // The slot that the terminal script gives a window before it captures it.
    if (tmux({"set-option", "-t", "bench", "@corvane-slot", "0"}).exitStatus != 0)
        return false;
    const corvane::ScreenRect area = *corvane::virtual_screen::windowArea(0, 80, 24);
    windowRectangle = std::to_string(area.left) + "," + std::to_string(area.top) + "," +
                      std::to_string(area.width) + "," + std::to_string(area.height);
    return true;
}

void stopServer() {
    tmux({"kill-server"});
    std::error_code ignored;
    fs::remove_all(benchRoot, ignored);
}

void BM_BareCapturePane(benchmark::State& state) {
    for (auto _ : state) {
        const corvane::ChildProcessResult result = tmux({"capture-pane", "-p", "-e", "-t", paneId});
        if (result.exitStatus != 0)
            state.SkipWithError("capture-pane failed");
        benchmark::DoNotOptimize(result.standardOutput.data());
    }
}
BENCHMARK(BM_BareCapturePane)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholeCapture(benchmark::State& state) {
    const fs::path output = benchRoot / "tmp" / "window.png";
    for (auto _ : state) {
        const corvane::ChildProcessResult result =
            corvane::runChildProcess({CORVANE_CAPTURE_PROGRAM, "-x", "-R", windowRectangle, output.string()});
        if (result.exitStatus != 0 || !fs::exists(output))
            state.SkipWithError("capture failed");
    }
    state.counters["png_bytes"] = static_cast<double>(fs::file_size(output));
}
BENCHMARK(BM_WholeCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

// The program's own work without starting processes: drawing the window, and writing the PNG.
void BM_Render(benchmark::State& state) {
    const corvane::ScreenRect rect = corvane::parseRectangle(windowRectangle);
    const std::vector<corvane::WindowSnapshot> windows = corvane::TmuxScreenSource{}.windowsMeeting(rect);
    corvane::WindowRenderer renderer;
    for (auto _ : state) {
        const corvane::RgbImage image = corvane::renderScreen(rect, windows, renderer);
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WritePng(benchmark::State& state) {
    const corvane::ScreenRect rect = corvane::parseRectangle(windowRectangle);
    corvane::WindowRenderer renderer;
    const corvane::RgbImage image =
        corvane::renderScreen(rect, corvane::TmuxScreenSource{}.windowsMeeting(rect), renderer);
    const fs::path output = benchRoot / "tmp" / "in-process.png";
    for (auto _ : state)
        corvane::writePngFile(output.string(), image);
    state.counters["png_bytes"] = static_cast<double>(fs::file_size(output));
}
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond)->UseRealTime();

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
