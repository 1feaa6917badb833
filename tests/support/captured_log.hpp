#pragma once

#include "platform/log.hpp"
#include "support/temporary_folder.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace corvane {

/// Sends every logger to a file of its own for the life of the value, then back to standard error.
class CapturedLog {
public:
    CapturedLog() { logging::configure(logging::Destination{file()}); }
    ~CapturedLog() { logging::configure(logging::Destination{}); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::filesystem::path file() const { return folder_ / "test.log"; }

    std::string text() const {
        for (const char* category : {"core", "automation", "capture", "control", "relay", "models", "app"}) {
            logging::logger(category).flush();
        }
        std::ifstream stream(file());
        std::stringstream contents;
        contents << stream.rdbuf();
        return contents.str();
    }

    int linesContaining(std::string_view part) const {
        std::istringstream lines(text());
        int count = 0;
        for (std::string line; std::getline(lines, line);) {
            count += line.find(part) != std::string::npos ? 1 : 0;
        }
        return count;
    }

private:
    TemporaryFolder folder_;
};

} // namespace corvane
