#include "terminal_automation/process_files.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace corvane {

namespace {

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

/// Reads link `path` into `buffer`; gives its length, or no value when it cannot be read or does not
/// fit.
std::optional<std::size_t> readLinkInto(const char* path, char* buffer, std::size_t size) {
    const ssize_t length = ::readlink(path, buffer, size);
    if (length < 0 || static_cast<std::size_t>(length) >= size) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(length);
}

constexpr std::size_t maximumCapacity = 1024;
/// Threads that read stat files at once, the calling one among them, and the files each takes at least.
constexpr std::size_t maximumReaders = 4;
constexpr std::size_t filesPerReader = 64;

std::string exePath(const std::string& pid) {
    return "/proc/" + pid + "/exe";
}

std::optional<std::string> linkTarget(const std::string& path) {
    char target[PATH_MAX];
    const std::optional<std::size_t> length = readLinkInto(path.c_str(), target, sizeof target);
    return length ? std::optional(std::string(target, *length)) : std::nullopt;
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

/// The whole file from its start, as far as it fits.
std::size_t readFrom(int descriptor, char* buffer, std::size_t size) {
    std::size_t length = 0;
    while (length < size) {
        const ssize_t readBytes =
            ::pread(descriptor, buffer + length, size - length, static_cast<off_t>(length));
        if (readBytes < 0 && errno == EINTR) {
            continue;
        }
        if (readBytes <= 0) {
            break;
        }
        length += static_cast<std::size_t>(readBytes);
    }
    return length;
}

/// Calls `work` with every index below `count`, on this thread and, for many indexes, on `helpers`.
/// `work` must not throw.
template <typename Work> void forEachIndex(WorkerThreads& helpers, std::size_t count, const Work& work) {
    if (std::min(maximumReaders, count / filesPerReader) <= 1) {
        for (std::size_t index = 0; index < count; ++index) {
            work(index);
        }
        return;
    }
    helpers.run(static_cast<int>(count), [&](int index) { work(static_cast<std::size_t>(index)); });
}

} // namespace

bool isProcessId(std::string_view pid) {
    return !pid.empty() && pid.size() <= 32 && pid.find_first_not_of("0123456789") == std::string_view::npos;
}

ProcessFiles::ProcessFiles() {
    // Each kept file holds a descriptor: a quarter of what the process may open at most.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        capacity_ = std::min<std::size_t>(limit.rlim_cur / 4, maximumCapacity);
    }
}

ProcessFiles::~ProcessFiles() {
    for (const auto& [pid, descriptor] : files_) {
        ::close(descriptor);
    }
}

ProcessState ProcessFiles::state(const std::string& pid) {
    char buffer[4096];
    std::size_t length = 0;
    if (const auto kept = files_.find(pid); kept != files_.end()) {
        length = readFrom(kept->second, buffer, sizeof buffer);
        if (length == 0) {
            forget(kept);
        }
    }
    if (length == 0) {
        length = readAndKeep(pid, buffer, sizeof buffer);
    }
    char link[PATH_MAX];
    const std::optional<std::size_t> linkLength = readLinkInto(exePath(pid).c_str(), link, sizeof link);
    return describe(std::string_view(buffer, length),
                    linkLength ? std::optional(std::string_view(link, *linkLength)) : std::nullopt);
}

std::vector<ProcessState> ProcessFiles::states(const std::vector<std::string>& pids) {
    // Each kept process is read into slots of its own; no thread but this one touches the table.
    struct Reading {
        int descriptor = -1;
        std::size_t statLength = 0;
        std::optional<std::size_t> linkLength;
        bool described = false;
    };
    constexpr std::size_t statSize = 2048;
    constexpr std::size_t linkSize = 1024;
    std::vector<Reading> readings(pids.size());
    for (std::size_t index = 0; index < pids.size(); ++index) {
        if (const auto kept = files_.find(pids[index]); kept != files_.end()) {
            readings[index].descriptor = kept->second;
        }
    }
    const std::unique_ptr<char[]> stats(new char[pids.size() * statSize]);
    const std::unique_ptr<char[]> links(new char[pids.size() * linkSize]);
    std::vector<ProcessState> result(pids.size());
    forEachIndex(helpers_, pids.size(), [&](std::size_t index) {
        Reading& reading = readings[index];
        if (reading.descriptor >= 0) {
            reading.statLength = readFrom(reading.descriptor, &stats[index * statSize], statSize);
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%s/exe", pids[index].c_str());
            reading.linkLength = readLinkInto(path, &links[index * linkSize], linkSize);
            // Each process that both slots hold is described where it was read, the rest below, as
            // is one whose description failed here for want of memory, so that it fails there.
            if (reading.statLength > 0 && reading.statLength < statSize && reading.linkLength) {
                try {
                    result[index] = describe(std::string_view(&stats[index * statSize], reading.statLength),
                                             std::string_view(&links[index * linkSize], *reading.linkLength));
                    reading.described = true;
                } catch (const std::bad_alloc&) {
                }
            }
        }
    });
    for (std::size_t index = 0; index < pids.size(); ++index) {
        const Reading& reading = readings[index];
        if (reading.described) {
            continue;
        }
        if (reading.descriptor >= 0 && reading.statLength > 0 && reading.statLength < statSize) {
            // A program too long for its slot is read again by itself.
            const std::optional<std::string> longProgram =
                reading.linkLength ? std::nullopt : linkTarget(exePath(pids[index]));
            result[index] =
                describe(std::string_view(&stats[index * statSize], reading.statLength),
                         reading.linkLength
                             ? std::optional(std::string_view(&links[index * linkSize], *reading.linkLength))
                         : longProgram ? std::optional(std::string_view(*longProgram))
                                       : std::nullopt);
        } else if (isProcessId(pids[index])) {
            result[index] = state(pids[index]);
        }
    }
    return result;
}

void ProcessFiles::forget(std::unordered_map<std::string, int>::iterator file) {
    ::close(file->second);
    files_.erase(file);
}

std::size_t ProcessFiles::readAndKeep(const std::string& pid, char* buffer, std::size_t size) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid.c_str());
    int descriptor;
    do {
        descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return 0;
    }
    const std::size_t length = readFrom(descriptor, buffer, size);
    if (length > 0 && makeRoom()) {
        try {
            files_.emplace(pid, descriptor);
            return length;
        } catch (const std::bad_alloc&) {
        }
    }
    ::close(descriptor);
    return length;
}

bool ProcessFiles::makeRoom() {
    if (files_.size() < capacity_) {
        return true;
    }
    if (refusalsSinceSearch_ > 0 && refusalsSinceSearch_ < capacity_) {
        ++refusalsSinceSearch_;
        return false;
    }
    char probe[1];
    std::erase_if(files_, [&](const auto& file) {
        if (::pread(file.second, probe, sizeof probe, 0) > 0) {
            return false;
        }
        ::close(file.second);
        return true;
    });
    refusalsSinceSearch_ = files_.size() < capacity_ ? 0 : 1;
    return refusalsSinceSearch_ == 0;
}

} // namespace corvane
