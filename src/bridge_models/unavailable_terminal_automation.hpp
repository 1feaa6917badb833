#pragma once

#include "bridge_models/terminal_automating.hpp"

namespace corvane {

/// The adapter used when the terminal script cannot be loaded: the status reports the terminal as
/// not running (0 windows, permission unknown); every other operation fails at once with
/// "Corvane.Automation", -2700 and no description.
class UnavailableTerminalAutomation final : public TerminalAutomating {
public:
    TerminalRuntimeStatus status() override;
    std::vector<TerminalTabSnapshot> listSessions(const CallBound& call) override;
    TerminalTabSnapshot createWindow(const CallBound& call) override;
    void sendCommand(const CallBound& call, const std::string& command, const FoundTab& tab,
                     bool allowBusy) override;
    void sendKey(const CallBound& call, TerminalKey key, std::int64_t repeatCount, const FoundTab& tab,
                 bool allowBusy) override;
    TerminalOutput readOutput(const CallBound& call, OutputSource source, std::int64_t maxCharacters,
                              const FoundTab& tab) override;
    TerminalScreenCapture captureScreen(const CallBound& call, const FoundTab& tab) override;
    void focus(const CallBound& call, const FoundTab& tab) override;
};

} // namespace corvane
