#include "capture_protocol/screen_reading.hpp"

#include <cstdio>
#include <random>
#include <string_view>

namespace corvane::screen_reading {

namespace {

constexpr std::string_view markerPrefix = "corvane-capture-";

} // namespace

const char* const paneFormat =
    "S#{@corvane-slot} #{session_id} #{window_active} #{window_width} #{window_height} "
    "#{window_zoomed_flag} #{pane_id} #{pane_left} #{pane_top} #{pane_width} "
    "#{pane_height} #{pane_active} #{cursor_x} #{cursor_y} #{cursor_flag}";

std::string newMarker() {
    std::random_device random;
    char marker[48];
    std::snprintf(marker, sizeof marker, "%.*s%08x%08x%08x", static_cast<int>(markerPrefix.size()),
                  markerPrefix.data(), random(), random(), random());
    return marker;
}

std::vector<std::string> listingCommand() {
    return {"list-panes", "-a", "-F", paneFormat};
}

std::vector<std::string> paneTextCommand(const std::string& target) {
    return {"capture-pane", "-p", "-e", "-N", "-t", target};
}

std::vector<std::string> commands(const std::string& window, const std::string& marker) {
    std::vector<std::string> result = listingCommand();
    result.insert(result.end(), {";", "display-message", "-p", "-t", window, marker + " #{pane_id}", ";"});
    const std::vector<std::string> paneText = paneTextCommand(window);
    result.insert(result.end(), paneText.begin(), paneText.end());
    return result;
}

std::optional<ScreenReading> split(const std::string& output, const std::string& marker) {
    const std::string markerLine = marker + " ";
    const std::size_t found =
        output.compare(0, markerLine.size(), markerLine) == 0 ? 0 : output.find("\n" + markerLine);
    if (found == std::string::npos)
        return std::nullopt;
    const std::size_t idStart = found == 0 ? markerLine.size() : found + 1 + markerLine.size();
    const std::size_t idEnd = output.find('\n', idStart);
    if (idEnd == std::string::npos)
        return std::nullopt;
    ScreenReading reading;
    reading.listing = output.substr(0, found == 0 ? 0 : found + 1);
    reading.paneId = output.substr(idStart, idEnd - idStart);
    reading.paneText = output.substr(idEnd + 1);
    return reading;
}

} // namespace corvane::screen_reading
