#include "terminal_automation/lua_script_executor.hpp"

#include "bridge_models/caught_failure.hpp"
#include "bridge_models/uuid.hpp"
#include "capture_protocol/capture_exchange.hpp"
#include "platform/application_folder.hpp"
#include "platform/child_process.hpp"
#include "platform/log.hpp"
#include "platform/system_error_text.hpp"
#include "platform/temporary_files.hpp"
#include "platform/user_folders.hpp"
#include "platform/utf8.hpp"
#include "terminal_automation/kept_capture_program.hpp"
#include "terminal_automation/lua_host.hpp"
#include "terminal_automation/script_host_library.hpp"
#include "terminal_automation/script_reply.hpp"
#include "terminal_automation/tmux_error.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace corvane {

namespace {

namespace domains = platform_error_domains;
namespace codes = platform_error_codes;

constexpr const char* compileFailure = "Bundled Terminal AppleScript failed to compile.";
constexpr const char* operationFailure = "Terminal AppleScript operation failed.";
constexpr const char* posixDomain = "POSIX";
constexpr std::size_t tabListLength = 7;
constexpr std::size_t boundsLength = 4;
/// The folder of the captures inside the temporary folder.
constexpr const char* captureFolderName = "Corvane";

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
        throw PlatformError(domains::scriptEngine, codes::noSuchObject, operationFailure);
    }
    return static_cast<std::int32_t>(value);
}

/// The rectangle of the bounds "captureBounds" gave: left, top, right, bottom; a side shorter than 1
/// becomes 1.
ScreenRect captureRectangle(const ScriptValue& bounds) {
    const std::int64_t left = script_reply::integer(bounds, 1);
    const std::int64_t top = script_reply::integer(bounds, 2);
    return {left, top, std::max<std::int64_t>(script_reply::integer(bounds, 3) - left, 1),
            std::max<std::int64_t>(script_reply::integer(bounds, 4) - top, 1)};
}

/// How many hand-overs of lookups the executor keeps at most, one per thread: a thread that ends
/// between a lookup and its action leaves one behind.
constexpr std::size_t handOverLimit = 16;

/// The calling thread, by a number that no other thread of the process ever has: a thread's id may
/// pass to a later thread, which must not take over a hand-over that an ended thread left behind.
std::uint64_t callingThread() {
    static std::atomic<std::uint64_t> threads{0};
    static thread_local const std::uint64_t thread = ++threads;
    return thread;
}

/// The screen that a lookup for a capture read: its reply's item "screen", the reading's marker and
/// its output, when there is one.
std::optional<screen_reading::ScreenReading> screenOfLookup(const ScriptValue& reply) {
    const ScriptValue* screen = reply.isList() ? reply.namedItem("screen") : nullptr;
    const ScriptValue* marker = screen ? screen->namedItem("marker") : nullptr;
    const ScriptValue* text = screen ? screen->namedItem("text") : nullptr;
    if (!marker || !text || marker->kind != ScriptValue::Kind::text || text->kind != ScriptValue::Kind::text)
        return std::nullopt;
    return screen_reading::split(text->text, marker->text);
}

/// The text on one line: each line break and other control character a space, the trailing ones gone.
std::string oneLine(std::string text) {
    for (char& character : text) {
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F)
            character = ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

/// A name that a capture program gives the file it writes before the capture: unfinishedCapturePrefix
/// and six letters and digits, or the prefix for the capture's own name (unfinishedCapturePrefixFor)
/// and six letters and digits.
bool isUnfinishedCaptureName(std::string_view name) {
    const std::string_view prefix = capture_exchange::unfinishedCapturePrefix;
    if (!name.starts_with(prefix))
        return false;
    const std::size_t dot = name.rfind('.');
    return isTemporaryFileName(name, prefix) || (dot != std::string_view::npos && dot > prefix.size() &&
                                                 isTemporaryFileName(name, name.substr(0, dot + 1)));
}

/// Removes what a failed capture left in its folder: its picture, which a program may have written before
/// the failure, and the file that a program ended in the middle of writing it left. Called once no
/// program works on the capture any longer. What cannot be removed is logged: the capture's failure is
/// the one to report.
void removeFailedCapture(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error)
        logging::automation().warn("removing the picture of a failed capture {}: {}", file.string(),
                                   error.message());
    try {
        removeTemporaryFiles(file.parent_path(), capture_exchange::unfinishedCapturePrefixFor(file));
    } catch (const std::system_error& failure) {
        logging::automation().warn("removing the unfinished file of a failed capture: {}", failure.what());
    }
}

/// The tab that "captureBounds" gave the bounds for, under its reply's item "tab": the server's pid and
/// start time and the number of tmux's window id; none when the reply holds no such numbers.
std::optional<screen_reading::TabIdentity> tabOfBounds(const ScriptValue& reply) {
    const ScriptValue* tab = reply.isList() ? reply.namedItem("tab") : nullptr;
    if (!tab || !tab->isList() || tab->items.size() < 3)
        return std::nullopt;
    for (std::size_t index = 0; index < 3; ++index) {
        if (tab->items[index].kind != ScriptValue::Kind::integer)
            return std::nullopt;
    }
    const screen_reading::TabIdentity identity{tab->items[0].integer, tab->items[1].integer,
                                               tab->items[2].integer};
    if (!capture_exchange::isTab(identity))
        return std::nullopt;
    return identity;
}

} // namespace

LuaScriptExecutor::LuaScriptExecutor(const std::string& source, LuaScriptExecutorOptions options)
    : options_(std::move(options)) {
    try {
        script_ =
            std::make_unique<LuaHost>(source, terminalScriptLibrary(options_.tmuxDeadline), "TerminalBridge");
    } catch (const ScriptLoadError&) {
        throw PlatformError(domains::scriptEngine, codes::generalScriptError, compileFailure);
    }
}

LuaScriptExecutor::~LuaScriptExecutor() = default;

std::vector<std::filesystem::path> LuaScriptExecutor::bundledScriptCandidates() {
    const std::filesystem::path bundle = runningApplicationFolder();
    const std::filesystem::path resource =
        std::filesystem::path("Corvane_TerminalAutomation.bundle") / "TerminalBridge.lua";
    return {resourcesFolder(bundle) / resource, bundle / resource};
}

namespace {

/// The file's text; no value when it cannot be read or is not UTF-8.
std::optional<std::string> readScript(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    // Close-on-exec, as every descriptor of ours: another thread may start a program meanwhile.
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, count);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || !isWellFormedUTF8(text)) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::string LuaScriptExecutor::scriptSource(const std::filesystem::path& path) {
    return readScript(path).value_or("");
}

std::string LuaScriptExecutor::firstScriptSource(const std::vector<std::filesystem::path>& candidates) {
    for (const std::filesystem::path& candidate : candidates) {
        if (std::optional<std::string> text = readScript(candidate)) {
            return *text;
        }
    }
    return "";
}

const std::string& LuaScriptExecutor::bundledScriptSource() {
    static const std::string source = firstScriptSource(bundledScriptCandidates());
    return source;
}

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

ScriptValue LuaScriptExecutor::call(const std::string& handler, const std::vector<Argument>& arguments) {
    try {
        return script_->call(handler, arguments);
    } catch (const ScriptCallError& error) {
        const PlatformError failure(domains::scriptEngine, error.number.value_or(codes::generalScriptError),
                                    operationFailure);
        // The script's own words (tmux's message, or the fault's) stay with the error as its cause, for
        // whoever handles it to log; the script puts no command text or output in them.
        const std::string message = oneLine(error.message);
        if (message.empty())
            throw failure;
        throwWithCause(failure, "the terminal script's " + handler + " failed: " + message);
    }
}

TerminalRuntimeStatus LuaScriptExecutor::status() {
    std::lock_guard lock(mutex_);
    if (options_.terminalRunning && !options_.terminalRunning()) {
        return TerminalRuntimeStatus(false, 0, AutomationPermission::unknown);
    }
    const ScriptValue reply = call("bridgeStatus", {});
    const bool running = script_reply::boolean(reply, 1, true);
    if (!running && !options_.terminalRunning) {
        // Without a probe of its own, the handler's own reading is the one that finds no server.
        return TerminalRuntimeStatus(false, 0, AutomationPermission::unknown);
    }
    return TerminalRuntimeStatus(running, script_reply::integer(reply, 2), AutomationPermission::granted);
}

void LuaScriptExecutor::requestAutomationAccess() {
    std::lock_guard lock(mutex_);
    call("bridgeStatus", {});
}

void LuaScriptExecutor::requestSystemEventsAccess() {
    std::lock_guard lock(mutex_);
    call("systemEventsStatus", {});
}

namespace {

std::vector<TerminalTabSnapshot> tabSnapshots(const ScriptValue& reply) {
    std::vector<TerminalTabSnapshot> tabs;
    for (std::size_t position = 1; position <= script_reply::itemCount(reply); ++position) {
        const ScriptValue& tabList = reply.items[position - 1];
        if (tabList.isList() && tabList.items.size() >= tabListLength) {
            tabs.push_back(script_reply::tabSnapshot(tabList));
        }
    }
    return tabs;
}

} // namespace

std::vector<TerminalTabSnapshot> LuaScriptExecutor::listSessions() {
    std::unique_lock lock(listingMutex_);
    const std::uint64_t wanted = listingsStarted_ + 1;
    while (listingsFinished_ < wanted) {
        if (listing_) {
            listingDone_.wait(lock);
            continue;
        }
        auto listing = std::make_shared<Listing>();
        listing_ = true;
        ++listingsStarted_;
        lock.unlock();
        try {
            std::lock_guard scriptLock(mutex_);
            listing->tabs = tabSnapshots(call("listSessions", {}));
        } catch (...) {
            listing->error = std::current_exception();
        }
        lock.lock();
        lastListing_ = std::move(listing);
        listingsFinished_ = listingsStarted_;
        listing_ = false;
        listingDone_.notify_all();
    }
    const std::shared_ptr<const Listing> listing = lastListing_;
    lock.unlock();
    if (listing->error)
        std::rethrow_exception(listing->error);
    return listing->tabs;
}

void LuaScriptExecutor::handOver(const std::string& tty, const ScriptValue& reply) {
    std::vector<TerminalTabSnapshot> tabs = tabSnapshots(reply);
    if (tabs.size() != 1 || tabs[0].tty != tty)
        return;
    if (handOvers_.size() >= handOverLimit)
        handOvers_.erase(handOvers_.begin());
    handOvers_.push_back(LookupHandOver{callingThread(), tty, tabs[0].windowId, std::move(tabs[0].identity),
                                        screenOfLookup(reply)});
}

std::optional<LuaScriptExecutor::LookupHandOver> LuaScriptExecutor::takeHandOver() {
    const auto own = std::find_if(handOvers_.begin(), handOvers_.end(), [](const LookupHandOver& handOver) {
        return handOver.caller == callingThread();
    });
    if (own == handOvers_.end())
        return std::nullopt;
    LookupHandOver handOver = std::move(*own);
    handOvers_.erase(own);
    return handOver;
}

std::optional<LuaScriptExecutor::LookupHandOver> LuaScriptExecutor::takeHandOver(const std::string& tty,
                                                                                 std::int64_t windowId) {
    std::optional<LookupHandOver> handOver = takeHandOver();
    if (handOver && (handOver->tty != tty || handOver->windowId != windowId))
        return std::nullopt;
    return handOver;
}

ScriptValue LuaScriptExecutor::callOnTab(const std::optional<LookupHandOver>& handOver,
                                         const std::string& handler, const std::vector<Argument>& arguments) {
    const HandedOverTab handedOver(handOver ? handOver->identity : std::string());
    return call(handler, arguments);
}

std::vector<TerminalTabSnapshot> LuaScriptExecutor::tabsWithTTY(const std::string& tty) {
    std::lock_guard lock(mutex_);
    takeHandOver();
    const ScriptValue reply = call("tabsWithTTY", {tty});
    handOver(tty, reply);
    return tabSnapshots(reply);
}

std::vector<TerminalTabSnapshot> LuaScriptExecutor::tabsWithTTYBeforeCapture(const std::string& tty,
                                                                             std::int64_t windowId) {
    // A window id outside the 32-bit range names no window: the capture then reads the screen itself.
    if (windowId < 0 || windowId > std::numeric_limits<std::int32_t>::max())
        return tabsWithTTY(tty);
    std::lock_guard lock(mutex_);
    takeHandOver();
    const ScriptValue reply = call("tabsWithTTY", {tty, static_cast<std::int32_t>(windowId)});
    handOver(tty, reply);
    return tabSnapshots(reply);
}

TerminalTabSnapshot LuaScriptExecutor::createWindow() {
    std::lock_guard lock(mutex_);
    takeHandOver();
    const ScriptValue reply = call("createWindow", {});
    if (script_reply::itemCount(reply) < tabListLength) {
        throw PlatformError(domains::scriptEngine, codes::noSuchObject);
    }
    return script_reply::tabSnapshot(reply);
}

void LuaScriptExecutor::sendCommand(const std::string& command, const std::string& tty, std::int64_t windowId,
                                    bool allowBusy) {
    std::lock_guard lock(mutex_);
    callOnTab(takeHandOver(tty, windowId), "sendCommand", {command, tty, int32Argument(windowId), allowBusy});
}

void LuaScriptExecutor::sendKey(TerminalKey key, std::int64_t repeatCount, const std::string& tty,
                                std::int64_t windowId, bool allowBusy) {
    std::lock_guard lock(mutex_);
    callOnTab(takeHandOver(tty, windowId), "sendKey",
              {keyCode(key), int32Argument(repeatCount), tty, int32Argument(windowId), allowBusy});
}

TerminalOutput LuaScriptExecutor::readOutput(OutputSource source, std::int64_t maxCharacters,
                                             const std::string& tty, std::int64_t windowId) {
    std::lock_guard lock(mutex_);
    const std::string sourceName = source == OutputSource::history ? "history" : "visible";
    const ScriptValue reply =
        callOnTab(takeHandOver(tty, windowId), "readOutput",
                  {sourceName, int32Argument(maxCharacters), tty, int32Argument(windowId)});
    return TerminalOutput(script_reply::text(reply, 1), source, script_reply::integer(reply, 2));
}

void LuaScriptExecutor::focus(const std::string& tty, std::int64_t windowId) {
    std::lock_guard lock(mutex_);
    callOnTab(takeHandOver(tty, windowId), "focusSession", {tty, int32Argument(windowId)});
}

void LuaScriptExecutor::closeTestWindow(std::int64_t windowId) {
    std::lock_guard lock(mutex_);
    takeHandOver();
    call("closeWindow", {int32Argument(windowId)});
}

std::filesystem::path LuaScriptExecutor::captureFolder() const {
    std::filesystem::path base = options_.temporaryFolder;
    std::string problem;
    if (base.empty()) {
        const auto privateFolder = privateTemporaryFolder(currentEnvironment(), {}, &problem);
        if (!privateFolder) {
            throwWithCause(PlatformError(posixDomain, EACCES, "The private temporary folder cannot be used."),
                           "no capture folder: " + problem);
        }
        base = *privateFolder;
    } else {
        std::error_code error;
        std::filesystem::create_directories(base, error);
        if (error) {
            throw PlatformError(posixDomain, error.value(), error.message());
        }
    }
    // The capture's path is handed to clients that do not share this process's working folder.
    std::error_code error;
    base = std::filesystem::absolute(base, error);
    if (error) {
        throw PlatformError(posixDomain, error.value(), error.message());
    }
    const std::filesystem::path folder = base / captureFolderName;
    errno = 0;
    if (!ensurePrivateDirectory(folder, ::geteuid(), &problem)) {
        const int reason = errno != 0 ? errno : EACCES;
        throwWithCause(PlatformError(posixDomain, reason, systemErrorText(reason)),
                       "no capture folder: " + problem);
    }
    return folder;
}

void LuaScriptExecutor::removeUnfinishedCaptures(const Environment& environment) {
    std::string problem;
    const auto temporary = privateTemporaryFolder(environment, {}, &problem);
    if (!temporary) {
        throw PlatformError(posixDomain, errno != 0 ? errno : EACCES, problem);
    }
    const std::filesystem::path folder = *temporary / captureFolderName;
    // No folder yet, or one that is not ours (a link, say): it holds no captures of this user's.
    if (!isPrivateDirectory(folder, ::geteuid())) {
        return;
    }
    std::size_t removed = 0;
    try {
        removed = removeTemporaryFiles(folder, isUnfinishedCaptureName);
    } catch (const std::system_error& error) {
        throw PlatformError(posixDomain, error.code().value(), error.what());
    }
    if (removed > 0) {
        logging::automation().info("removed {} unfinished capture file(s) from {}", removed, folder.string());
    }
}

TerminalScreenCapture LuaScriptExecutor::captureScreen(const std::string& tty, std::int64_t windowId) {
    std::lock_guard lock(mutex_);
    std::optional<LookupHandOver> handOver = takeHandOver(tty, windowId);
    const ScriptValue reply = callOnTab(handOver, "captureBounds", {tty, int32Argument(windowId)});
    if (script_reply::itemCount(reply) < boundsLength) {
        throw PlatformError(domains::screenCapture, codes::noSuchObject);
    }
    capture_exchange::Request request;
    request.rect = captureRectangle(reply);
    const std::filesystem::path file = captureFolder() / ("terminal-" + UUID::random().uuidString() + ".png");
    request.outputPath = file.string();
    // The window's tmux session lets the capture program read the screen with one tmux call; the screen
    // that the tab's lookup read for this capture, while the script finds that it still shows the window
    // in its place, spares it that call. The tab's identity makes the program draw the window only while
    // it still holds the tab, whichever screen it draws.
    if (windowId >= 0) {
        request.window = windowId;
        request.tab = tabOfBounds(reply);
        if (handOver && handOver->screen && script_reply::boolean(reply, boundsLength + 1))
            request.reading = std::move(handOver->screen);
    }

    capture_exchange::Answer answer;
    try {
        if (!captureProgram_) {
            captureProgram_ = std::make_unique<KeptCaptureProgram>(
                options_.captureTool.empty() ? bundledCaptureToolPath() : options_.captureTool,
                options_.captureIdleTime);
        }
        answer = captureProgram_->capture(request, options_.captureDeadline);
    } catch (const ChildProcessStartError& error) {
        removeFailedCapture(file);
        throw PlatformError(posixDomain, error.errorNumber, error.description);
    } catch (const ChildProcessTimeout&) {
        // The program was killed, and waited for, before this.
        removeFailedCapture(file);
        throw PlatformError(domains::scriptEngine, codes::generalScriptError, operationFailure);
    } catch (...) {
        removeFailedCapture(file);
        throw;
    }
    std::error_code error;
    if (answer.status == 0 && std::filesystem::exists(file, error)) {
        return TerminalScreenCapture(file.string());
    }
    // A program that wrote the picture and then failed, or ended before it answered, leaves a picture
    // that no client is told of; one killed while writing leaves its unfinished file.
    removeFailedCapture(file);
    std::string message = answer.message;
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    // A tab that has changed since its lookup fails the capture as it fails every other action on it.
    const PlatformError failure =
        answer.status == capture_exchange::tabChangedStatus
            ? PlatformError(domains::scriptEngine, codes::noSuchObject, operationFailure)
            : PlatformError(domains::screenCapture, answer.status);
    if (!message.empty())
        throwWithCause(failure, "the capture program failed: " + message);
    throw failure;
}

bool tmuxServerAnswers(std::chrono::milliseconds deadline) {
    ChildProcessResult result;
    try {
        result =
            runChildProcess({"tmux", "-N", "list-sessions", "-F", "#{session_id}"}, std::nullopt, deadline);
    } catch (const ChildProcessStartError&) {
        return false;
    } catch (const ChildProcessTimeout&) {
        throw PlatformError(domains::scriptEngine, codes::generalScriptError, operationFailure);
    }
    if (result.exitStatus == 0) {
        return true;
    }
    return tmuxErrorCode(result.standardError) != codes::applicationNotRunning;
}

} // namespace corvane
