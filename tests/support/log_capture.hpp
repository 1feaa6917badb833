#pragma once

#include "platform/log.hpp"
#include "support/temporary_folder.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing {

/// Sends every logger to a file in a folder of its own at `level` for the life of the object, then
/// back to standard error alone at the level the environment had.
class LogCapture {
public:
    explicit LogCapture(const char* level) {
        if (const char* previous = std::getenv("CORVANE_LOG")) {
            previous_ = previous;
        }
        ::setenv("CORVANE_LOG", level, 1);
        logging::configure({file()});
    }
    ~LogCapture() {
        if (previous_) {
            ::setenv("CORVANE_LOG", previous_->c_str(), 1);
        } else {
            ::unsetenv("CORVANE_LOG");
        }
        logging::configure({});
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// The lines written so far, after flushing the loggers of `categories`.
    std::vector<std::string> lines(std::initializer_list<const char*> categories) const {
        for (const char* category : categories) {
            logging::logger(category).flush();
        }
        std::ifstream in(file());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    std::filesystem::path file() const { return folder_ / "logs" / "corvane.log"; }

    TemporaryFolder folder_;
    std::optional<std::string> previous_;
};

} // namespace corvane::testing
