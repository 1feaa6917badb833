/*
 * Builds the HostLibrary that the terminal script gets: its host functions under their script
 * names, two texts and one integer taken from the tmux and capture modules, and the clock and run
 * bounds as untyped objects that the host functions fetch back by key through hostObject. The run
 * deadline goes in as a setting in milliseconds, which runTmux reads. The library stores pointers
 * to `clock` and `bounds`, not copies of them.
 */
#include "terminal_automation/script_host_library.hpp"

#include "capture_protocol/virtual_screen.hpp"
#include "platform/tmux_invocation.hpp"
#include "terminal_automation/script_host_functions.hpp"

#include <string>

namespace corvane {

HostLibrary terminalScriptLibrary(const Clock& clock, std::chrono::milliseconds runDeadline,
                                  ScriptRunBounds& bounds) {
    using namespace script_host;
    HostLibrary library;
    library.functions = {
        {"runTmux", hostRunTmux},
        {"tmuxErrorCode", hostTmuxErrorCode},
        {"readFile", hostReadFile},
        {"realPath", hostRealPath},
        {"homeFolder", hostHomeFolder},
        {"foregroundGroup", hostForegroundGroup},
        {"processStates", hostProcessStates},
        {"dateMicroseconds", hostDateMicroseconds},
        {"steadyMicroseconds", hostSteadyMicroseconds},
        {"callEndMicroseconds", hostCallEndMicroseconds},
        {"sleep", hostSleep},
        {"graphemeCount", hostGraphemeCount},
        {"graphemeSuffix", hostGraphemeSuffix},
        {"windowArea", hostWindowArea},
        {"screenReading", hostScreenReading},
        {"splitAtMarker", hostSplitAtMarker},
        {"readRecords", hostReadRecords},
    };
    // slotCount and the two texts become plain fields of the script's table "host", beside the
    // functions.
    library.integers = {
        {"slotCount", virtual_screen::slotCount},
    };
    library.texts = {
        {"serverFormat", std::string(tmux_invocation::serverFormat)},
        {"slotOption", std::string(virtual_screen::slotOption)},
    };
    // The functions only read them: the objects are kept as HostLibrary keeps every object, untyped.
    library.objects = {
        {terminal_script_settings::runBounds, &bounds},
        {terminal_script_settings::clock, const_cast<Clock*>(&clock)},
    };
    // runTmux gives tmux a deadline of its own only when this count is above zero, so a zero or
    // negative runDeadline leaves tmux bounded only by the call and the stop.
    library.settings = {
        {terminal_script_settings::runDeadlineMilliseconds, runDeadline.count()},
    };
    return library;
}

} // namespace corvane
