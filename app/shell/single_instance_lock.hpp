#pragma once

#include "platform/open_file.hpp"
#include "platform/user_folders.hpp"

#include <filesystem>
#include <optional>
#include <utility>

namespace corvane {

/// One application per user: a lock on a file in the private folder of the control socket, held for
/// the life of the process. The kernel drops it when the process ends, however it ends.
class SingleInstanceLock {
public:
    enum class Outcome { acquired, heldByAnotherCopy, unavailable };

    static constexpr const char* lockFileName = "instance.lock";

    /// The control socket's folder, created and checked as the socket server does (a directory of
    /// this user with mode 0700), so no other user can have put a lock file or socket there first.
    /// Throws the reason when the folder cannot be made private.
    static std::filesystem::path privateFolder(const Environment& environment);

    /// Takes the lock without waiting. `heldByAnotherCopy` when another process (or another lock
    /// object) holds it; `unavailable` when the file cannot be opened as a regular file of ours.
    static std::pair<Outcome, std::optional<SingleInstanceLock>>
    acquire(const std::filesystem::path& lockFile);

private:
    explicit SingleInstanceLock(OpenFile file) : file_(std::move(file)) {}

    OpenFile file_;
};

} // namespace corvane
