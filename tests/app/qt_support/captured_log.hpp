#pragma once

#include "platform/log.hpp"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace corvane::testing {

/// While it lives, the log also goes to a file in a folder of its own; afterwards to standard error
/// alone again.
class CapturedLog {
public:
    CapturedLog() { logging::configure(logging::Destination{file()}); }
    ~CapturedLog() { logging::configure(logging::Destination{}); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::filesystem::path file() const {
        return std::filesystem::path(folder_.path().toStdString()) / "test.log";
    }

    std::string text() const {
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
    QTemporaryDir folder_;
};

} // namespace corvane::testing
