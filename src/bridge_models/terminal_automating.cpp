#include "bridge_models/terminal_automating.hpp"

namespace corvane {

void TerminalAutomating::sendKey(TerminalKey, std::int64_t, const std::string&, std::int64_t, bool) {
    throw PlatformError(platform_error_domains::automation, platform_error_codes::eventNotHandled,
                        "Special key input is not supported by this automation adapter.");
}

} // namespace corvane
