#pragma once

#include <spdlog/common.h>
#include <string_view>

namespace corvane {

/// Logs the error being handled, once, under the "app" category, with what was being done; call it
/// only inside a catch block. The error reads as describeCaughtFailure() gives it, which names files
/// and rules, never a command or terminal output.
void logCaughtFailure(std::string_view whatWasBeingDone,
                      spdlog::level::level_enum level = spdlog::level::warn);

} // namespace corvane
