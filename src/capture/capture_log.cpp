#include "capture/capture_log.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace corvane {

void logCaptureInfo(const std::string& text) {
    const char* level = std::getenv("CORVANE_LOG");
    if (level != nullptr && (std::string_view(level) == "warn" || std::string_view(level) == "error"))
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char time[32];
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff / 60;
    const long offsetHours = (offset < 0 ? -offset : offset) / 60;
    const long offsetMinutes = (offset < 0 ? -offset : offset) % 60;
    std::fprintf(stderr, "%s.%03lld%c%02ld:%02ld capture info: %s\n", time,
                 static_cast<long long>(milliseconds), offset < 0 ? '-' : '+', offsetHours, offsetMinutes,
                 text.c_str());
}

} // namespace corvane
