/*
 * Sets spdlog up for every program. A process-wide Registry holds the sinks, the level and every
 * logger made so far, all under one mutex. logger() finds a category by name or makes and
 * configures it. configure() rebuilds the sinks (stderr, plus a rotating file when asked) and
 * reapplies them to every existing logger, so loggers obtained earlier follow the new setup. Each
 * logger writes lines through logLine and flushes at warn and above.
 */
#include "platform/log.hpp"

#include "platform/log_line.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spdlog/formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace corvane::logging {
namespace {

/// Writes each message as logLine() makes a line, so that every program's log reads the same.
class LineFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& message, spdlog::memory_buf_t& destination) override {
        const spdlog::string_view_t level = spdlog::level::to_string_view(message.level);
        const std::string line =
            logLine(message.time, {message.logger_name.data(), message.logger_name.size()},
                    {level.data(), level.size()}, {message.payload.data(), message.payload.size()});
        destination.append(line.data(), line.data() + line.size());
        destination.push_back('\n');
    }

    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

struct Registry {
    std::mutex mutex;
    std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stderr_sink_mt>()};
    // Read at the registry's first use; configure reads it again.
    spdlog::level::level_enum level = levelFromEnvironment(std::getenv("CORVANE_LOG"));
    std::vector<std::shared_ptr<spdlog::logger>> loggers;
};

Registry& registry() {
    static Registry* instance = new Registry(); // outlives every thread that may still log at exit
    return *instance;
}

void apply(Registry& r, spdlog::logger& logger) {
    // Copies the vector of shared sink pointers, so later changes to r.sinks reach a logger only
    // through another apply, which is why configure loops over every logger.
    logger.sinks() = r.sinks;
    logger.set_level(r.level);
    logger.set_formatter(std::make_unique<LineFormatter>());
    logger.flush_on(spdlog::level::warn);
}

std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> openFileSink(const Destination& destination) {
    const std::filesystem::path& file = *destination.file;
    std::error_code error;
    // Its error is not checked here: a folder that could not be made fails the chmod below, and no
    // sink is opened.
    std::filesystem::create_directories(file.parent_path(), error);
    if (::chmod(file.parent_path().c_str(), 0700) != 0) {
        return nullptr;
    }
    spdlog::file_event_handlers handlers;
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* stream) {
        // The library opens the file without close-on-exec; no program that we start may hold it.
        ::fcntl(::fileno(stream), F_SETFD, FD_CLOEXEC);
        ::fchmod(::fileno(stream), 0600);
    };
    try {
        // The false asks spdlog not to rotate on opening. If the file cannot be opened, the
        // constructor throws spdlog_ex, which becomes nullptr and makes configure return false.
        return std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            file.string(), destination.maximumFileSize, destination.rotatedFiles, false, handlers);
    } catch (const spdlog::spdlog_ex&) {
        return nullptr;
    }
}

} // namespace

spdlog::level::level_enum levelFromEnvironment(const char* value) {
    switch (levelNamed(value)) {
    case Level::error:
        return spdlog::level::err;
    case Level::warning:
        return spdlog::level::warn;
    case Level::debug:
        return spdlog::level::debug;
    case Level::info:
        break;
    }
    // Info, and any value the switch does not name, give info.
    return spdlog::level::info;
}

spdlog::logger& logger(std::string_view category) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& existing : r.loggers) {
        if (existing->name() == category) {
            return *existing;
        }
    }
    auto made = std::make_shared<spdlog::logger>(std::string(category));
    apply(r, *made);
    r.loggers.push_back(made);
    return *made;
}

spdlog::logger& automation() {
    // A function-local static, so the lookup under the mutex runs once per category and later
    // calls take no lock.
    static spdlog::logger& kept = logger("automation");
    return kept;
}

spdlog::logger& core() {
    static spdlog::logger& kept = logger("core");
    return kept;
}

spdlog::logger& control() {
    static spdlog::logger& kept = logger("control");
    return kept;
}

spdlog::logger& relay() {
    static spdlog::logger& kept = logger("relay");
    return kept;
}

spdlog::logger& app() {
    static spdlog::logger& kept = logger("app");
    return kept;
}

bool configure(const Destination& destination) {
    Registry& r = registry();
    std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> file;
    if (destination.file) {
        // Opened before taking the mutex, so file-system work never holds up logger().
        file = openFileSink(destination);
    }
    std::lock_guard lock(r.mutex);
    r.level = levelFromEnvironment(std::getenv("CORVANE_LOG"));
    r.sinks = {std::make_shared<spdlog::sinks::stderr_sink_mt>()};
    if (file) {
        r.sinks.push_back(file);
    }
    for (const auto& existing : r.loggers) {
        apply(r, *existing);
    }
    // False only when a file was asked for and could not be opened; logging to stderr goes on
    // either way.
    return !destination.file || file != nullptr;
}

std::optional<std::filesystem::path> applicationLogFile(const char* stateHome, const char* home) {
    // Only absolute paths count: stateHome "state" is passed over, and home "/h" then gives
    // /h/.local/state/Corvane/corvane.log.
    if (stateHome && *stateHome == '/') {
        return std::filesystem::path(stateHome) / "Corvane" / "corvane.log";
    }
    if (home && *home == '/') {
        return std::filesystem::path(home) / ".local" / "state" / "Corvane" / "corvane.log";
    }
    return std::nullopt;
}

} // namespace corvane::logging
