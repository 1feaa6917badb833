#pragma once

#include <chrono>

namespace corvane {

/// True unless tmux reports that no server runs on the user's socket (a socket that the user may
/// not use counts as running: the script then reports the refusal). A tmux that does not answer
/// within `deadline` is killed, and the check fails with the error of any failed operation.
bool tmuxServerAnswers(std::chrono::milliseconds deadline = std::chrono::seconds(10));

} // namespace corvane
