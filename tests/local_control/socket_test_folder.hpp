#pragma once

#include "support/temporary_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane::testing {

/// A private temporary folder for one test, also set as XDG_RUNTIME_DIR, TMPDIR, TMUX_TMPDIR,
/// XDG_DATA_HOME and XDG_CONFIG_HOME; removed with everything in it at the end.
class SocketTestFolder {
public:
    SocketTestFolder() {
        for (const char* name :
             {"XDG_RUNTIME_DIR", "TMPDIR", "TMUX_TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            ::setenv(name, path_.c_str(), 1);
        }
    }
    const std::filesystem::path& path() const { return path_; }

    /// The socket path the programs would use with this folder as the runtime folder.
    std::filesystem::path socketPath() const { return path_ / "app.corvane.Corvane" / "control-v1.sock"; }

    /// A socket path inside this folder whose full text is exactly `length` bytes long.
    std::filesystem::path socketPathOfLength(std::size_t length) const {
        std::string prefix = (path_ / "").string();
        std::string fileName = "s.sock";
        std::string folder(length - prefix.size() - fileName.size() - 1, 'd');
        return path_ / folder / fileName;
    }

private:
    /// Directly in /tmp, so that socket paths stay short whatever TMPDIR is.
    TemporaryFolder folder_{"/tmp"};
    const std::filesystem::path& path_ = folder_.path();
};

/// Binds a socket file at `path` without listening on it, and closes it: the file stays behind.
inline void leaveDeadSocket(const std::filesystem::path& path) {
    int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    text.copy(address.sun_path, sizeof address.sun_path - 1);
    int result = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(descriptor);
    if (result != 0) {
        throw std::runtime_error("bind failed for " + text);
    }
}

} // namespace corvane::testing
