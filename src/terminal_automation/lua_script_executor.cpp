#include "terminal_automation/lua_script_executor.hpp"

#include "bridge_models/caught_failure.hpp"
#include "bridge_models/uuid.hpp"
#include "capture_protocol/capture_exchange.hpp"
#include "platform/application_folder.hpp"
#include "platform/child_process.hpp"
#include "platform/files.hpp"
#include "terminal_automation/capture_folder.hpp"
#include "terminal_automation/capture_request.hpp"
#include "terminal_automation/kept_capture_program.hpp"
#include "terminal_automation/lua_host.hpp"
#include "terminal_automation/script_host_library.hpp"
#include "terminal_automation/script_reply.hpp"

#include <array>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

namespace corvane {

namespace {

namespace domains = platform_error_domains;
namespace codes = platform_error_codes;

constexpr std::array<std::pair<TerminalKey, std::int32_t>, 13> keyCodes{{
    {TerminalKey::upArrow, 126},
    {TerminalKey::downArrow, 125},
    {TerminalKey::leftArrow, 123},
    {TerminalKey::rightArrow, 124},
    {TerminalKey::returnKey, 36},
    {TerminalKey::escape, 53},
    {TerminalKey::tab, 48},
    {TerminalKey::deleteKey, 51},
    {TerminalKey::forwardDelete, 117},
    {TerminalKey::home, 115},
    {TerminalKey::end, 119},
    {TerminalKey::pageUp, 116},
    {TerminalKey::pageDown, 121},
}};

/// A handler's integer argument; no tab has a window id outside the 32-bit range, so one that does
/// not fit names no tab.
std::int32_t int32Argument(std::int64_t value) {
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        throw scriptOperationError(codes::noSuchObject);
    }
    return static_cast<std::int32_t>(value);
}

/// The cause `error` carries (see throwWithCause), as its text; empty when it carries none.
std::string causeOf(const std::exception& error) {
    const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
    if (!nested || !nested->nested_ptr())
        return {};
    try {
        std::rethrow_exception(nested->nested_ptr());
    } catch (const std::exception& cause) {
        return cause.what();
    } catch (...) {
        return {};
    }
}

/// Where the script found a tab, from the item "place" of the tab's list in a lookup's reply; empty
/// fields where it holds none.
TmuxPlace placeOfTab(const ScriptValue& tabList) {
    const ScriptValue* place = tabList.namedItem("place");
    const auto field = [&](std::string_view name) {
        const ScriptValue* value = place ? place->namedItem(name) : nullptr;
        return value && value->kind == ScriptValue::Kind::text ? value->text : std::string();
    };
    return TmuxPlace{field("server"), field("window"), field("session"), field("pane"), field("client")};
}

/// The found tab as the script's handlers take it: where tmux showed it, and its tty.
ScriptRecord placeArgument(const FoundTab& found) {
    const TmuxPlace& place = found.place;
    return ScriptRecord{{{"server", place.server},
                         {"window", place.window},
                         {"session", place.session},
                         {"pane", place.pane},
                         {"client", place.client},
                         {"tty", found.tab.tty}}};
}

} // namespace

void LuaScriptExecutor::close() {
    turns_.close();
}

LuaScriptExecutor::LuaScriptExecutor(const ScriptSource& source, Clock clock,
                                     LuaScriptExecutorOptions options)
    : clock_(std::move(clock)), options_(std::move(options)) {
    script_ = std::make_unique<LuaHost>(source, terminalScriptLibrary(clock_, options_.tmuxDeadline, bounds_),
                                        "TerminalBridge");
}

LuaScriptExecutor::~LuaScriptExecutor() = default;

std::filesystem::path LuaScriptExecutor::bundledCaptureToolPath() {
    return helperProgramPath(runningApplicationFolder(), "corvane-capture");
}

std::int32_t LuaScriptExecutor::keyCode(TerminalKey key) {
    for (const auto& [candidate, code] : keyCodes) {
        if (candidate == key) {
            return code;
        }
    }
    return 0;
}

ScriptValue LuaScriptExecutor::runHandler(const std::string& handler,
                                          const std::vector<Argument>& arguments) {
    try {
        return script_->call(handler, arguments);
    } catch (const UnconfirmedActionError&) {
        throw;
    } catch (const PlatformError& failure) {
        // A tmux that the call's end did not start, or killed, before the acting step: the call's end is
        // the reason, and the script's failure its cause. (A failure of the terminal's own keeps its
        // number.)
        if (failure.code != codes::generalScriptError)
            throw;
        const CallBound* bound = bounds_.call;
        std::optional<CallEndedError::Reason> ended;
        if (turns_.isClosed())
            ended = CallEndedError::Reason::quitting;
        else if (bound && bound->isCancelled())
            ended = CallEndedError::Reason::cancelled;
        else if (bound && bound->hasPassed())
            ended = CallEndedError::Reason::pastLimit;
        if (!ended)
            throw;
        const std::string cause = causeOf(failure);
        throwWithCause(CallEndedError(*ended),
                       cause.empty() ? "the terminal script's " + handler + " failed" : cause);
    }
}

TerminalRuntimeStatus LuaScriptExecutor::status() {
    const CallBound call = CallBound::startingNow(options_.tmuxDeadline);
    const ScriptTurnGate::Turn turn = turns_.take(call);
    const ScriptValue reply = runHandler("bridgeStatus", {});
    // A handler that finds no server says nothing of the windows or of the permission.
    if (!script_reply::boolean(reply, 1, true))
        return TerminalRuntimeStatus(false, 0, AutomationPermission::unknown);
    return TerminalRuntimeStatus(true, script_reply::integer(reply, 2), AutomationPermission::granted);
}

void LuaScriptExecutor::requestAutomationAccess() {
    const CallBound call = CallBound::startingNow(options_.tmuxDeadline);
    const ScriptTurnGate::Turn turn = turns_.take(call);
    runHandler("bridgeStatus", {});
}

void LuaScriptExecutor::requestSystemEventsAccess() {
    const CallBound call = CallBound::startingNow(options_.tmuxDeadline);
    const ScriptTurnGate::Turn turn = turns_.take(call);
    runHandler("systemEventsStatus", {});
}

std::vector<TerminalTabSnapshot> LuaScriptExecutor::listSessions(const CallBound& call) {
    return listings_.tabs(call, [this](const CallBound& listingCall) {
        const ScriptTurnGate::Turn turn = turns_.take(listingCall);
        return script_reply::tabSnapshots(runHandler("listSessions", {}));
    });
}

std::vector<FoundTab> LuaScriptExecutor::findTabs(const CallBound& call, const std::string& tty,
                                                  std::optional<std::int64_t> captureWindow) {
    // A window id outside the 32-bit range names no window: the capture then reads the screen itself.
    if (captureWindow && (*captureWindow < 0 || *captureWindow > std::numeric_limits<std::int32_t>::max()))
        captureWindow.reset();
    const ScriptTurnGate::Turn turn = turns_.take(call);
    const ScriptValue reply =
        captureWindow ? runHandler("tabsWithTTY", {tty, static_cast<std::int32_t>(*captureWindow)})
                      : runHandler("tabsWithTTY", {tty});
    std::vector<FoundTab> found;
    for (const ScriptValue& item : reply.items) {
        if (script_reply::itemCount(item) >= script_reply::tabListLength)
            found.push_back(FoundTab{script_reply::tabSnapshot(item), placeOfTab(item)});
    }
    const ScriptValue* bounds = captureWindow && reply.isList() ? reply.namedItem("capture") : nullptr;
    if (found.size() == 1 && found[0].tab.windowId == *captureWindow && !found[0].tab.identity.empty() &&
        bounds && script_reply::itemCount(*bounds) >= 4) {
        found[0].capture = captureRequest(*bounds, found[0].address());
    }
    return found;
}

TerminalTabSnapshot LuaScriptExecutor::createWindow(const CallBound& call) {
    const ScriptTurnGate::Turn turn = turns_.take(call);
    const ScriptValue reply = runHandler("createWindow", {});
    if (script_reply::itemCount(reply) < script_reply::tabListLength) {
        throw PlatformError(domains::scriptEngine, codes::noSuchObject);
    }
    return script_reply::tabSnapshot(reply);
}

void LuaScriptExecutor::sendCommand(const CallBound& call, const std::string& command, const FoundTab& tab,
                                    bool allowBusy) {
    const ScriptTurnGate::Turn turn = turns_.take(call);
    runHandler("sendCommand", {command, placeArgument(tab), allowBusy});
}

void LuaScriptExecutor::sendKey(const CallBound& call, TerminalKey key, std::int64_t repeatCount,
                                const FoundTab& tab, bool allowBusy) {
    const ScriptTurnGate::Turn turn = turns_.take(call);
    runHandler("sendKey", {keyCode(key), int32Argument(repeatCount), placeArgument(tab), allowBusy});
}

TerminalOutput LuaScriptExecutor::readOutput(const CallBound& call, OutputSource source,
                                             std::int64_t maxCharacters, const FoundTab& tab) {
    const ScriptTurnGate::Turn turn = turns_.take(call);
    const std::string sourceName = source == OutputSource::history ? "history" : "visible";
    const ScriptValue reply =
        runHandler("readOutput", {sourceName, int32Argument(maxCharacters), placeArgument(tab)});
    return TerminalOutput(script_reply::text(reply, 1), source, script_reply::integer(reply, 2));
}

void LuaScriptExecutor::focus(const CallBound& call, const FoundTab& tab) {
    const ScriptTurnGate::Turn turn = turns_.take(call);
    runHandler("focusSession", {placeArgument(tab)});
}

TerminalScreenCapture LuaScriptExecutor::captureScreen(const CallBound& call, const FoundTab& tab) {
    const ScriptTurnGate::Turn turn = turns_.take(call);
    // The capture program draws the window only while it still holds the tab, whichever screen it draws.
    if (tab.capture)
        return capture(call, *tab.capture);
    return capture(call, captureRequest(runHandler("captureBounds", {placeArgument(tab)}), tab.address()));
}

TerminalScreenCapture LuaScriptExecutor::capture(const CallBound& call, capture_exchange::Request request) {
    const std::filesystem::path file =
        captureFolder(options_.temporaryFolder) / ("terminal-" + UUID::random().uuidString() + ".png");
    request.outputPath = file.string();

    // The program runs for its own deadline, or for what is left of the call when that is less.
    const std::chrono::milliseconds left = call.left();
    const bool endsWithTheCall = left < options_.captureDeadline;
    capture_exchange::Answer answer;
    try {
        if (left.count() <= 0)
            endWithoutActing(CallEndedError::Reason::pastLimit,
                             "the call's time was over before the capture program ran");
        if (!captureProgram_) {
            captureProgram_ = std::make_unique<KeptCaptureProgram>(
                options_.captureTool.empty() ? bundledCaptureToolPath() : options_.captureTool,
                options_.captureIdleTime, &bounds_.stop);
        }
        answer = captureProgram_->capture(request, endsWithTheCall ? left : options_.captureDeadline);
    } catch (const ChildProcessTimeout&) {
        // The program was killed, and waited for, before this.
        removeFailedCapture(file);
        if (endsWithTheCall) {
            throwWithCause(CallEndedError(CallEndedError::Reason::pastLimit),
                           "the capture program was killed when the call's time was over");
        }
        throwWithCause(scriptOperationError(codes::generalScriptError),
                       "the capture program did not end in time and was killed");
    } catch (const ChildProcessStopped&) {
        removeFailedCapture(file);
        throwWithCause(CallEndedError(CallEndedError::Reason::quitting),
                       "the capture program was stopped: the application is quitting");
    } catch (...) {
        removeFailedCapture(file);
        throw;
    }
    if (answer.status == 0 && somethingExistsAt(file)) {
        return TerminalScreenCapture(file.string());
    }
    // A program that wrote the picture and then failed, or ended before it answered, leaves a picture
    // that no client is told of; one killed while writing leaves its unfinished file.
    removeFailedCapture(file);
    std::string message = answer.message;
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    // A tab that has changed since its lookup fails the capture as it fails every other action on it.
    const PlatformError failure = answer.status == capture_exchange::tabChangedStatus
                                      ? scriptOperationError(codes::noSuchObject)
                                      : PlatformError(domains::screenCapture, answer.status);
    if (!message.empty())
        throwWithCause(failure, "the capture program failed: " + message);
    throw failure;
}

} // namespace corvane
