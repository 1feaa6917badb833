#pragma once

#include <string>

namespace corvane {

/// The system's text for an errno value ("No such file or directory"); safe to call from any thread,
/// unlike strerror.
std::string systemErrorText(int errorNumber);

} // namespace corvane
