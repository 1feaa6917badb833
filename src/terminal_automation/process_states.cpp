#include "terminal_automation/process_states.hpp"

#include "platform/files.hpp"
#include "platform/worker_threads.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace corvane {

namespace {

/// Lists shorter than this are read on the calling thread alone: waking the workers would cost more.
constexpr std::size_t sharedFrom = 128;

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/// Field `number` (from 1) after the closing parenthesis at `close` in a /proc/<pid>/stat line, if the
/// line goes on with that many fields there.
std::optional<std::string_view> fieldAfter(std::string_view stat, std::size_t close, int number) {
    std::size_t at = close + 1;
    std::string_view field;
    for (int count = 0; count < number; ++count) {
        const std::size_t start = at;
        while (at < stat.size() && isSpace(stat[at])) {
            ++at;
        }
        if (at == start || at == stat.size()) {
            return std::nullopt;
        }
        const std::size_t fieldStart = at;
        while (at < stat.size() && !isSpace(stat[at])) {
            ++at;
        }
        field = stat.substr(fieldStart, at - fieldStart);
    }
    return field;
}

/// The field of /proc/<pid>/stat, counted after the command name, that holds the foreground process
/// group of the process's terminal.
constexpr int foregroundGroupField = 6;

/// The whole of file `path` from its start, as far as it fits into `buffer`; 0 when it cannot be read.
std::size_t readInto(const char* path, char* buffer, std::size_t size) {
    return readFileStart(path, std::span<char>(buffer, size)).value_or(0);
}

/// The state that stat line `stat` and the program link `program` give.
ProcessState describe(std::string_view stat, std::optional<std::string_view> program) {
    ProcessState result;
    // The command name may itself hold spaces and parentheses: the fields are counted from the last
    // closing parenthesis after which they are all there.
    for (std::size_t close = stat.rfind(')'); close != std::string_view::npos;
         close = close == 0 ? std::string_view::npos : stat.rfind(')', close - 1)) {
        if (const auto group = fieldAfter(stat, close, foregroundGroupField)) {
            result.foregroundGroup.emplace(*group);
            // The kernel's link already names the program by its resolved path.
            if (program) {
                result.program.emplace(*program);
            }
            break;
        }
    }
    return result;
}

} // namespace

bool isProcessId(std::string_view pid) {
    return !pid.empty() && pid.size() <= 32 && pid.find_first_not_of("0123456789") == std::string_view::npos;
}

ProcessState processState(const std::string& pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid.c_str());
    char stat[4096];
    const std::size_t statLength = readInto(path, stat, sizeof stat);
    std::snprintf(path, sizeof path, "/proc/%s/exe", pid.c_str());
    const std::optional<std::string> program = linkTarget(path);
    return describe(std::string_view(stat, statLength),
                    program ? std::optional<std::string_view>(*program) : std::nullopt);
}

std::vector<ProcessState> processStates(const std::vector<std::string>& pids) {
    std::vector<ProcessState> states(pids.size());
    // A state that a worker could not make for want of memory is made again on this thread, where the
    // failure passes on.
    std::vector<char> failed(pids.size(), 0);
    const auto read = [&](std::size_t index) {
        try {
            if (isProcessId(pids[index])) {
                states[index] = processState(pids[index]);
            }
        } catch (const std::bad_alloc&) {
            failed[index] = 1;
        }
    };
    if (pids.size() < sharedFrom) {
        for (std::size_t index = 0; index < pids.size(); ++index) {
            read(index);
        }
    } else {
        WorkerThreads::shared().run(static_cast<int>(pids.size()),
                                    [&](int index) { read(static_cast<std::size_t>(index)); });
    }
    for (std::size_t index = 0; index < pids.size(); ++index) {
        if (failed[index]) {
            states[index] = processState(pids[index]);
        }
    }
    return states;
}

} // namespace corvane
