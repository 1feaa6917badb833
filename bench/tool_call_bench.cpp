// Every tool call as an MCP client sees it, through corvane-relay and the real application, timed call by
// call against the raw tmux commands that do the same work, each run as its own process, in one run on a
// private tmux server. Also: many clients at once, the application's memory and idle processor time after
// many status calls, a command with the saved history on, and window captures. A call is timed from the
// request's line to the whole answer's line, as the raw side is timed up to tmux's whole output; the time
// the client then takes to read the answer's JSON is its own work, shown beside each row.
//
// Usage: tool_call_bench [--quick] [--saved-history] [--captures]
// --saved-history times only the command with the saved history on against the one with it off.
// --captures times only the window captures.
#include "bench_support.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "platform/child_process.hpp"
#include "platform/tmux_invocation.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using corvane::runChildProcess;
namespace tmux_invocation = corvane::tmux_invocation;

fs::path benchRoot;
std::vector<pid_t> started; // applications to end when the bench exits early

void endApplications() {
    for (pid_t pid : started)
        ::kill(pid, SIGTERM);
}

// The fields of the tab listing and the client listing that a tool reads from tmux: the fields that
// place every tab, and those that describe one. A field that may hold any text is written as its length,
// a colon and itself, any other one is ended by a separator. Only a window's active pane is a tab.
std::string fieldsFormat(std::initializer_list<const char*> fields) {
    const std::set<std::string> measured = {"@corvane-front", "@corvane-slot", "host",
                                            "host_short",     "pane_title",    "window_name"};
    std::string format;
    for (const char* field : fields)
        format += measured.count(field) ? std::string("#{n:") + field + "}:#{" + field + "}"
                                        : std::string("#{") + field + "}\x1f";
    return format;
}
const std::string placeFormat =
    fieldsFormat({"session_id", "window_id", "window_index", "pane_tty", "pane_dead", "session_activity",
                  "@corvane-front", "@corvane-slot"});
const std::string detailFormat =
    fieldsFormat({"window_active", "pane_id", "pane_pid", "window_width", "window_height", "host",
                  "host_short", "pane_title", "window_name"});
const std::string tabFormat = placeFormat + detailFormat;
const std::string activePanes = "#{pane_active}";
const std::string clientFormat = "C\x1f#{client_activity}\x1f#{client_name}\x1f#{session_id}";

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

corvane::ChildProcessResult tmux(std::vector<std::string> arguments,
                                 const std::optional<std::string>& input = std::nullopt) {
    return runChildProcess(
        tmux_invocation::commandLine({tmux_invocation::Option::utf8}, std::move(arguments)), input);
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

/// The private folders of one application: its runtime, data, configuration and temporary folders.
struct AppFolders {
    fs::path runtime, data, config, tmp;

    explicit AppFolders(const std::string& name) {
        for (auto* folder : {&runtime, &data, &config, &tmp}) {
            static const char* names[] = {"runtime", "data", "config", "tmp"};
            *folder = benchRoot / name / names[folder - &runtime];
            fs::create_directories(*folder);
            fs::permissions(*folder, fs::perms::owner_all);
        }
        fs::create_directories(config / "Corvane");
        std::ofstream(config / "Corvane" / "Corvane.conf") << "[General]\nonboardingCompleted=true\n";
    }

    std::vector<std::string> environment() const {
        const char* path = std::getenv("PATH");
        return {"TMUX_TMPDIR=" + (benchRoot / "tmux").string(),
                "XDG_RUNTIME_DIR=" + runtime.string(),
                "XDG_DATA_HOME=" + data.string(),
                "XDG_CONFIG_HOME=" + config.string(),
                "XDG_STATE_HOME=" + (tmp / "state").string(),
                "TMPDIR=" + tmp.string(),
                "HOME=" + (benchRoot / "home").string(),
                "SHELL=/bin/bash",
                "LANG=C.UTF-8",
                "QT_QPA_PLATFORM=offscreen",
                std::string("PATH=") + (path ? path : "/usr/bin:/bin")};
    }
};

/// The application, started headless in its own folders.
class Application {
public:
    explicit Application(const AppFolders& folders) {
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        pid_ = corvane::bench::spawnWith({CORVANE_APP_PROGRAM}, folders.environment(), -1, quiet);
        ::close(quiet);
        started.push_back(pid_);
        const fs::path socket = folders.runtime / "app.corvane.Corvane" / "control-v1.sock";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(socket)) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "the application never made its socket\n");
                std::exit(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Application() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    /// Resident memory now, in KiB.
    long residentKilobytes() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        return 0;
    }

    /// Processor time the application itself has used, in clock ticks (its children not counted).
    long long processorTicks() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::string rest = text.substr(text.rfind(')') + 2);
        std::vector<std::string> fields;
        std::string field;
        for (char c : rest) {
            if (c == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
        return std::stoll(fields[11]) + std::stoll(fields[12]);
    }

private:
    pid_t pid_ = 0;
};

/// One MCP client: a relay process on a pair of pipes, initialized once and kept.
class McpClient {
public:
    explicit McpClient(const AppFolders& folders) : relay_({CORVANE_RELAY_PROGRAM}, folders.environment()) {
        send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
             R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
        relay_.readLine();
        send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    }

    /// How long the last call took: from writing the request to having the whole answer line, as the raw
    /// side is timed up to tmux's whole output; and then how long this client took to read the answer's
    /// JSON, which is the client's own work.
    struct Timing {
        double answer = 0;
        double parse = 0;
    };
    const Timing& lastTiming() const { return timing_; }

    /// The tool's structured result; exits on a failed call, which would make every figure meaningless.
    nlohmann::json call(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object()) {
        nlohmann::json request = {{"jsonrpc", "2.0"},
                                  {"id", ++nextId_},
                                  {"method", "tools/call"},
                                  {"params", {{"name", tool}, {"arguments", arguments}}}};
        const std::string line = request.dump();
        const auto start = std::chrono::steady_clock::now();
        send(line);
        const std::string answer = relay_.readLine();
        const auto answered = std::chrono::steady_clock::now();
        const nlohmann::json reply = nlohmann::json::parse(answer);
        timing_ = {std::chrono::duration<double, std::milli>(answered - start).count(),
                   millisecondsSince(answered)};
        const auto found = reply.find("result");
        if (found == reply.end() || !found->is_object() || found->value("isError", false) ||
            !found->contains("structuredContent")) {
            std::fprintf(stderr, "%s failed: %s\n", tool.c_str(), reply.dump().c_str());
            std::exit(1);
        }
        return (*found)["structuredContent"]["data"];
    }

private:
    void send(const std::string& line) { relay_.write(line + "\n"); }

    corvane::bench::PipedProcess relay_;
    long long nextId_ = 0;
    Timing timing_;
};

struct Row {
    std::string name;
    double corvane = 0, raw = 0, goal = 0;
    std::string note;
};
std::vector<Row> rows;

void report(const std::string& name, const std::vector<double>& corvane, const std::vector<double>& raw,
            double goal, const std::string& note = "") {
    Row row{name, median(corvane), median(raw), goal, note};
    std::printf("%-44s corvane %8.3f ms   raw tmux %8.3f ms   ratio %5.2f   goal <= %.1f %s\n", name.c_str(),
                row.corvane, row.raw, row.corvane / row.raw, goal, note.c_str());
    std::fflush(stdout);
    rows.push_back(row);
}

/// The note that says how long the client itself took to read the answers' JSON, beyond the time shown.
std::string parseNote(const std::vector<double>& parseTimes) {
    char note[80];
    std::snprintf(note, sizeof note, "(client's JSON reading +%.3f ms)", median(parseTimes));
    return note;
}

/// Times `corvane`, one call of `client`, and `raw` alternately, call by call.
void compare(const std::string& name, int calls, double goal, const McpClient& client,
             const std::function<void()>& corvane, const std::function<void()>& raw,
             const std::function<void()>& between = {}) {
    std::vector<double> corvaneTimes, parseTimes, rawTimes;
    for (int call = 0; call < calls; ++call) {
        corvane();
        corvaneTimes.push_back(client.lastTiming().answer);
        parseTimes.push_back(client.lastTiming().parse);
        if (between)
            between();
        const auto start = std::chrono::steady_clock::now();
        raw();
        rawTimes.push_back(millisecondsSince(start));
        if (between)
            between();
    }
    report(name, corvaneTimes, rawTimes, goal, parseNote(parseTimes));
}

struct Target {
    std::string sessionId; // the bridge's session id
    std::string session;   // tmux session id
    std::string pane;      // tmux pane id
    std::string tty;
};

Target createTarget(McpClient& client) {
    const nlohmann::json created = client.call("terminal_create_session");
    Target target;
    target.sessionId = created["session"]["sessionId"];
    const long long windowId = created["session"]["windowId"];
    target.session = "$" + std::to_string(windowId);
    target.pane =
        firstLine(tmux({"display-message", "-p", "-t", target.session, "#{pane_id}"}).standardOutput);
    target.tty = created["session"]["tty"];
    // Wait for the shell's prompt, so that the tab is idle.
    while (tmux({"capture-pane", "-p", "-t", target.pane}).standardOutput.find_first_not_of(" \n") ==
           std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return target;
}

/// The read that checks one tab against tmux's state: every tab placed, only that tab described.
std::vector<std::string> stateRead(const std::string& tty, bool withClients) {
    std::vector<std::string> arguments{
        "list-panes", "-a", "-f",
        activePanes,  "-F", placeFormat + "#{?#{==:#{pane_tty}," + tty + "}," + detailFormat + ",}"};
    if (withClients)
        arguments.insert(arguments.begin(), {"list-clients", "-F", clientFormat, ";"});
    return arguments;
}

void expectRaw(const corvane::ChildProcessResult& result) {
    if (result.exitStatus != 0) {
        std::fprintf(stderr, "raw tmux failed: %s\n", result.standardError.c_str());
        std::exit(1);
    }
}

void singleSessionTools(McpClient& client, const Target& target, int calls, const std::string& label) {
    const nlohmann::json session = {{"sessionId", target.sessionId}};

    compare(
        "terminal_status" + label, calls, 1.2, client, [&] { client.call("terminal_status"); },
        [&] {
            expectRaw(tmux({"list-sessions", "-F", "#{session_id}"}));
        });
    compare(
        "terminal_list_sessions" + label, calls, 1.5, client,
        [&] {
            client.call("terminal_list_sessions", {{"includeBusy", true}, {"includeReadOnly", true}});
        },
        [&] {
            expectRaw(tmux({"list-panes", "-a", "-f", activePanes, "-F", tabFormat}));
        });
    compare(
        "terminal_read_output" + label, calls, 1.3, client,
        [&] {
            client.call("terminal_read_output", {{"sessionId", target.sessionId}, {"source", "visible"}});
        },
        [&] {
            expectRaw(tmux(stateRead(target.tty, false)));
            expectRaw(tmux({"capture-pane", "-p", "-t", target.pane}));
        });
    compare(
        "terminal_send_command" + label, calls, 1.3, client,
        [&] {
            client.call("terminal_send_command", {{"sessionId", target.sessionId}, {"command", "# bench"}});
        },
        [&] {
            expectRaw(tmux(stateRead(target.tty, false)));
            expectRaw(tmux(corvane::bench::rawSendCommand(target.pane), std::string("# bench")));
        },
        // The shell must be back at its prompt before the next command, or the tab is busy.
        [&] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); });
    tmux({"send-keys", "-t", target.pane, "C-l", ";", "clear-history", "-t", target.pane});
    compare(
        "terminal_send_key" + label, calls, 1.3, client,
        [&] {
            client.call("terminal_send_key",
                        {{"sessionId", target.sessionId}, {"key", "end"}, {"repeatCount", 3}});
        },
        [&] {
            expectRaw(tmux(stateRead(target.tty, true)));
            expectRaw(tmux(corvane::bench::rawSendKey(target.session, target.pane)));
        });
    compare(
        "terminal_focus_session" + label, calls, 1.3, client,
        [&] { client.call("terminal_focus_session", session); },
        [&] {
            expectRaw(tmux(stateRead(target.tty, true)));
            expectRaw(tmux(corvane::bench::rawFocus(target.session, target.pane)));
        });
    // Each side's new window is closed again outside the timing.
    std::vector<std::string> created;
    compare(
        "terminal_create_session" + label, std::max(calls / 4, 10), 1.3, client,
        [&] {
            const nlohmann::json result = client.call("terminal_create_session");
            const auto windowId = result["session"]["windowId"].get<long long>();
            created.push_back(std::string("$").append(std::to_string(windowId)));
        },
        [&] {
            const auto result =
                tmux({"new-session", "-d", "-P", "-F", "#{session_id}", ";", "set-option", "@corvane-front",
                      "1", ";", "list-panes", "-a", "-f", activePanes, "-F", tabFormat});
            expectRaw(result);
            created.push_back(firstLine(result.standardOutput));
        },
        [&] {
            for (const std::string& id : created)
                tmux({"kill-session", "-t", id});
            created.clear();
        });
}

void fillTabs(int tabs) {
    // The extra tabs are windows of one more session, each running a plain shell.
    std::vector<std::string> arguments{"new-session", "-d", "-s", "filler", "/bin/sh"};
    for (int tab = 1; tab < tabs; ++tab)
        arguments.insert(arguments.end(), {";", "new-window", "-d", "-t", "filler:", "/bin/sh"});
    expectRaw(tmux(arguments));
}

void captures(McpClient& client, const Target& target, int calls) {
    const nlohmann::json session = {{"sessionId", target.sessionId}};
    // A screen of coloured text: 256-colour and 24-bit foregrounds, some bold.
    client.call(
        "terminal_send_command",
        {{"sessionId", target.sessionId},
         {"command", "clear; i=0; while [ $i -lt 80 ]; do printf '\\033[38;5;%dm%s \\033[1;38;2;%d;200;90m%s"
                     "\\033[0m\\n' $((i*3+16)) 'The quick brown fox jumps over the lazy dog' $((i*3)) "
                     "'0123456789 abcdefghij'; i=$((i+1)); done"}});
    for (const auto& [width, height, goal] : {std::tuple{80, 24, 2.5}, std::tuple{250, 70, 4.0}}) {
        tmux({"set-option", "-t", target.session, "window-size", "manual", ";", "resize-window", "-t",
              target.session, "-x", std::to_string(width), "-y", std::to_string(height)});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<double> corvaneTimes, parseTimes, rawTimes;
        std::uintmax_t pngBytes = 0;
        for (int call = 0; call < calls; ++call) {
            const nlohmann::json result = client.call("terminal_capture_screen", session);
            corvaneTimes.push_back(client.lastTiming().answer);
            parseTimes.push_back(client.lastTiming().parse);
            const std::string path = result["imagePath"];
            pngBytes = fs::file_size(path);
            fs::remove(path);
            const auto start = std::chrono::steady_clock::now();
            expectRaw(tmux({"capture-pane", "-e", "-p", "-t", target.pane}));
            rawTimes.push_back(millisecondsSince(start));
        }
        report("terminal_capture_screen " + std::to_string(width) + "x" + std::to_string(height),
               corvaneTimes, rawTimes, goal,
               "(png " + std::to_string(pngBytes) + " bytes) " + parseNote(parseTimes));
    }
    tmux({"set-option", "-u", "-t", target.session, "window-size"});
}

void concurrentClients(const AppFolders& folders, int clients, int callsEach) {
    std::vector<std::unique_ptr<McpClient>> relays;
    for (int index = 0; index < clients; ++index)
        relays.push_back(std::make_unique<McpClient>(folders));
    const nlohmann::json arguments = {{"includeBusy", true}, {"includeReadOnly", true}};
    auto run = [&](const std::function<void(int)>& work) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int index = 0; index < clients; ++index)
            threads.emplace_back([&, index] {
                for (int call = 0; call < callsEach; ++call)
                    work(index);
            });
        for (auto& thread : threads)
            thread.join();
        return clients * callsEach / (millisecondsSince(start) / 1000.0);
    };
    const double corvane = run([&](int index) { relays[index]->call("terminal_list_sessions", arguments); });
    const double raw = run([&](int) {
        expectRaw(tmux({"list-panes", "-a", "-f", activePanes, "-F", tabFormat}));
    });
    std::printf(
        "%-44s corvane %8.0f /s    raw tmux %8.0f /s    share %4.0f%%  goal >= 50%%\n",
        ("terminal_list_sessions, " + std::to_string(clients) + " clients x " + std::to_string(callsEach))
            .c_str(),
        corvane, raw, 100.0 * corvane / raw);
    std::fflush(stdout);
}

void memoryAndIdle(McpClient& client, const Application& application, int first, int total) {
    for (int call = 0; call < first; ++call)
        client.call("terminal_status");
    const long afterFirst = application.residentKilobytes();
    for (int call = first; call < total; ++call)
        client.call("terminal_status");
    const long afterAll = application.residentKilobytes();
    std::printf(
        "application RSS after %d status calls %7.1f MiB, after %d %7.1f MiB, growth %6.1f MiB  goal <= 5\n",
        first, afterFirst / 1024.0, total, afterAll / 1024.0, (afterAll - afterFirst) / 1024.0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long long ticksBefore = application.processorTicks();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double seconds = millisecondsSince(start) / 1000.0;
    const double used = double(application.processorTicks() - ticksBefore) / double(::sysconf(_SC_CLK_TCK));
    std::printf("application idle processor time with that history %5.2f%% of a core  goal <= 0.2%%\n",
                100.0 * used / seconds);
    std::fflush(stdout);
}

/// A saved history of `count` completed commands and the settings that keep it.
void seedSavedHistory(const AppFolders& folders, int count) {
    corvane::PrivacyRetentionSettings settings;
    settings.persistentHistoryEnabled = true;
    settings.storeCommandBody = true;
    settings.deleteOnAppExit = false;
    settings.maximumRecordCount = count;
    corvane::PrivacySettingsStore(folders.data / "Corvane" / "settings.json", corvane::currentDate)
        .save(settings);
    std::vector<corvane::MCPRequestRecord> records;
    const auto now = std::chrono::system_clock::now();
    for (int index = 0; index < count; ++index) {
        corvane::MCPRequestRecord record(
            corvane::UUID::random(), now - std::chrono::seconds(count - index),
            corvane::ClientIdentitySummary("bench"), corvane::ToolName::sendCommand,
            corvane::SessionReference(corvane::UUID::random()), corvane::RequestStatus::delivered);
        record.completedAt = record.receivedAt + std::chrono::milliseconds(3);
        record.durationMilliseconds = 3;
        record.commandBody = "echo history entry " + std::to_string(index);
        record.commandSummary = record.commandBody;
        records.push_back(record);
    }
    corvane::HistoryStore(folders.data / "Corvane" / "history.json", corvane::currentDate)
        .save(records, settings);
}

std::string sessionIdOfPane(McpClient& client, const std::string& tty) {
    const nlohmann::json listed =
        client.call("terminal_list_sessions", {{"includeBusy", true}, {"includeReadOnly", true}});
    for (const auto& session : listed["sessions"])
        if (session["tty"] == tty)
            return session["sessionId"];
    std::fprintf(stderr, "the second application does not list the tab\n");
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    bool quick = false, savedOnly = false, capturesOnly = false;
    for (int index = 1; index < argc; ++index) {
        quick = quick || std::string(argv[index]) == "--quick";
        savedOnly = savedOnly || std::string(argv[index]) == "--saved-history";
        capturesOnly = capturesOnly || std::string(argv[index]) == "--captures";
    }
    const int calls = quick ? 30 : 200;
    std::signal(SIGPIPE, SIG_IGN);
    std::atexit(endApplications);
    std::set_terminate([] {
        endApplications();
        std::abort();
    });
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string pattern = (fs::temp_directory_path() / "corvane-tool-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return 1;
    benchRoot = pattern;
    fs::create_directories(benchRoot / "tmux");
    fs::create_directories(benchRoot / "home");
    AppFolders plain("plain"), persistent("persistent");
    for (const std::string& entry : plain.environment())
        ::putenv(strdup(entry.c_str()));
    ::unsetenv("TMUX");
    seedSavedHistory(persistent, 1000);

    {
        Application application(plain);
        McpClient client(plain);
        const Target target = createTarget(client);
        const std::string tty =
            firstLine(tmux({"display-message", "-p", "-t", target.pane, "#{pane_tty}"}).standardOutput);

        if (!savedOnly && !capturesOnly) {
            std::printf("== one tab ==\n");
            singleSessionTools(client, target, calls, ", 1 tab");
        }
        if (capturesOnly) {
            captures(client, target, quick ? 10 : 50);
        } else {
            Application saving(persistent);
            McpClient savingClient(persistent);
            const std::string savingId = sessionIdOfPane(savingClient, tty);
            std::vector<double> on, off;
            for (int call = 0; call < calls; ++call) {
                client.call("terminal_send_command", {{"sessionId", target.sessionId}, {"command", "# off"}});
                off.push_back(client.lastTiming().answer);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                savingClient.call("terminal_send_command", {{"sessionId", savingId}, {"command", "# on"}});
                on.push_back(savingClient.lastTiming().answer);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            std::printf("%-44s saved on %8.3f ms   saved off %7.3f ms   ratio %5.2f   goal <= 1.3\n",
                        "terminal_send_command, 1000 saved records", median(on), median(off),
                        median(on) / median(off));
            tmux({"send-keys", "-t", target.pane, "C-l", ";", "clear-history", "-t", target.pane});
        }
        if (!savedOnly && !capturesOnly) {
            concurrentClients(plain, 20, quick ? 20 : 200);
            captures(client, target, quick ? 10 : 50);

            std::printf("== 300 tabs ==\n");
            fillTabs(299);
            singleSessionTools(client, target, quick ? 10 : 40, ", 300 tabs");
            tmux({"kill-session", "-t", "filler"});

            std::printf("== memory ==\n");
            // The request list in memory grows up to the most records the settings allow, and the
            // allocator settles while the first full list is replaced record by record; growth is
            // measured after that, where it must stay flat.
            const int full = int(corvane::PrivacyRetentionSettings::maximumRecordCountBound);
            memoryAndIdle(client, application, quick ? 1000 : 2 * full, quick ? 3000 : 3 * full);
        }
    }
    tmux({"kill-server"});
    std::error_code ignored;
    fs::remove_all(benchRoot, ignored);
    return 0;
}
