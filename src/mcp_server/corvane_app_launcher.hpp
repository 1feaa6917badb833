#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace corvane {

/// Opens the Corvane application when its control socket is missing, then gives it about five seconds
/// to create the socket. Never fails and reports nothing: the relay serves MCP whatever happens.
class CorvaneAppLauncher {
public:
    struct Options {
        /// Application folders tried in order; the first that ends in ".app" and exists is opened.
        std::vector<std::filesystem::path> candidates = defaultCandidates();
        int polls = 50;
        std::chrono::milliseconds pollInterval{100};
        /// Starts the application in the given folder without waiting for it.
        std::function<void(const std::filesystem::path& bundle)> open = openInBackground;
        std::function<void(std::chrono::milliseconds)> sleep = sleepOnContinuousTime;
    };

    static void launchIfNeeded(const std::filesystem::path& socketPath);
    static void launchIfNeeded(const std::filesystem::path& socketPath, const Options& options);

    /// The application folder that carries the running relay, then "/Applications/Corvane.app".
    static std::vector<std::filesystem::path> defaultCandidates();

    /// The first candidate whose name ends in ".app" and at whose path something exists.
    static std::optional<std::filesystem::path>
    chooseBundle(const std::vector<std::filesystem::path>& candidates);

    /// Starts the bundle's program detached from the relay: in a session of its own, with its standard
    /// streams on /dev/null, not a child of the relay. Errors are ignored.
    static void openInBackground(const std::filesystem::path& bundle);

    /// Sleeps on a clock that keeps counting while the machine is suspended.
    static void sleepOnContinuousTime(std::chrono::milliseconds interval);
};

} // namespace corvane
