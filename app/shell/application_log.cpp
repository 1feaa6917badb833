/*
 * Sends the application's log to standard error and to a file, and routes Qt's own messages into
 * the same "app" logger. startApplicationLog picks the file from the state-folder variables in the
 * environment, configures logging, then installs the Qt handler. The handler maps each Qt message
 * type to a log level and writes the message text alone.
 */
#include "shell/application_log.hpp"

#include "platform/log.hpp"

#include <QString>
#include <QtGlobal>
#include <cstdlib>

namespace corvane {

namespace {

// An unknown message type falls through the switch and is logged as a warning.
spdlog::level::level_enum levelOf(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return spdlog::level::debug;
    case QtInfoMsg:
        return spdlog::level::info;
    case QtWarningMsg:
        return spdlog::level::warn;
    case QtCriticalMsg:
        return spdlog::level::err;
    case QtFatalMsg:
        return spdlog::level::critical;
    }
    return spdlog::level::warn;
}

// A fatal message is flushed before std::abort, so that its line reaches the file before the
// process ends.
void logQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    spdlog::logger& log = logging::app();
    log.log(levelOf(type), "{}", message.toStdString());
    if (type == QtFatalMsg) {
        log.flush();
        std::abort();
    }
}

// An absent variable gives nullptr, not an empty string.
const char* valueOf(const Environment& environment, const char* name) {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
}

} // namespace

std::optional<std::filesystem::path> startApplicationLog(const Environment& environment) {
    std::optional<std::filesystem::path> file =
        logging::applicationLogFile(valueOf(environment, "XDG_STATE_HOME"), valueOf(environment, "HOME"));
    const bool opened = logging::configure(logging::Destination{file});
    // The handler is installed even when the file could not be opened, so Qt's messages still
    // reach standard error.
    qInstallMessageHandler(logQtMessage);
    if (file && !opened) {
        logging::app().warn("the log file {} could not be opened; logging to standard error only",
                            file->string());
        return std::nullopt;
    }
    return file;
}

} // namespace corvane
