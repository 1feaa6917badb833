#pragma once

#include "platform/log.hpp"
#include "support/temporary_folder.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

/// While it lives, every logger also writes to a file in a folder of its own, at the level given (or
/// the one CORVANE_LOG names); afterwards to standard error alone at the environment's level again.
class CapturedLog {
public:
    explicit CapturedLog(const char* level = nullptr) {
        if (level) {
            if (const char* previous = std::getenv("CORVANE_LOG")) {
                previous_ = previous;
            }
            levelSet_ = true;
            ::setenv("CORVANE_LOG", level, 1);
        }
        logging::configure(logging::Destination{file()});
    }
    ~CapturedLog() {
        if (levelSet_) {
            if (previous_) {
                ::setenv("CORVANE_LOG", previous_->c_str(), 1);
            } else {
                ::unsetenv("CORVANE_LOG");
            }
        }
        logging::configure(logging::Destination{});
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::filesystem::path file() const { return folder_ / "logs" / "corvane.log"; }

    /// Every line written so far, after flushing every category's logger.
    std::vector<std::string> lines() const {
        for (const char* category : {"models", "automation", "capture", "core", "control", "relay", "app"}) {
            logging::logger(category).flush();
        }
        std::ifstream in(file());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::string text() const {
        std::string joined;
        for (const auto& line : lines()) {
            joined += line + '\n';
        }
        return joined;
    }

    int linesContaining(std::string_view part) const {
        int count = 0;
        for (const auto& line : lines()) {
            count += line.find(part) != std::string::npos ? 1 : 0;
        }
        return count;
    }

private:
    TemporaryFolder folder_;
    std::optional<std::string> previous_;
    bool levelSet_ = false;
};

} // namespace corvane::testing
