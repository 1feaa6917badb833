#include "support/fake_terminal_automation.hpp"

namespace corvane {

void FakeTerminalAutomation::setStatus(const TerminalRuntimeStatus& status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void FakeTerminalAutomation::setTabs(std::vector<TerminalTabSnapshot> tabs) {
    std::lock_guard lock(mutex_);
    tabs_ = std::move(tabs);
}

std::vector<TerminalTabSnapshot> FakeTerminalAutomation::tabs() const {
    std::lock_guard lock(mutex_);
    return tabs_;
}

void FakeTerminalAutomation::setCreatedTab(const TerminalTabSnapshot& tab) {
    std::lock_guard lock(mutex_);
    createdTab_ = tab;
}

void FakeTerminalAutomation::setOutput(const TerminalOutput& output) {
    std::lock_guard lock(mutex_);
    output_ = output;
}

void FakeTerminalAutomation::setCapture(const TerminalScreenCapture& capture) {
    std::lock_guard lock(mutex_);
    capture_ = capture;
}

// Replaces any failure already set for this operation, so each operation has at most one at a
// time. With a count of 2, the first two calls throw and the failure is erased on the second; the
// third call succeeds.
void FakeTerminalAutomation::failWith(Operation operation, std::exception_ptr error,
                                      std::optional<std::size_t> times) {
    std::lock_guard lock(mutex_);
    failures_[operation] = Failure{std::move(error), times};
}

void FakeTerminalAutomation::clearFailure(Operation operation) {
    std::lock_guard lock(mutex_);
    failures_.erase(operation);
}

void FakeTerminalAutomation::setHandler(Operation operation, std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    handlers_[operation] = std::move(handler);
}

std::vector<FakeTerminalAutomation::Call> FakeTerminalAutomation::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<FakeTerminalAutomation::Operation> FakeTerminalAutomation::operations() const {
    std::lock_guard lock(mutex_);
    std::vector<Operation> operations;
    for (const auto& call : calls_) {
        operations.push_back(call.operation);
    }
    return operations;
}

// Counts recorded calls of one kind only. Calls removed by clearCalls() no longer count, so a test
// can clear after setup and count just the steps that follow.
std::size_t FakeTerminalAutomation::count(Operation operation) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& call : calls_) {
        count += call.operation == operation ? 1 : 0;
    }
    return count;
}

void FakeTerminalAutomation::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

const char* FakeTerminalAutomation::name(Operation operation) {
    switch (operation) {
    case Operation::status:
        return "status";
    case Operation::listSessions:
        return "listSessions";
    case Operation::createWindow:
        return "createWindow";
    case Operation::sendCommand:
        return "sendCommand";
    case Operation::sendKey:
        return "sendKey";
    case Operation::readOutput:
        return "readOutput";
    case Operation::captureScreen:
        return "captureScreen";
    case Operation::focus:
        return "focus";
    }
    // Reached only for a value outside the listed enumerators, such as an integer cast to
    // Operation.
    return "unknown";
}

void FakeTerminalAutomation::enter(const Call& call) {
    // The handler is copied out under the lock so it can run after the lock is released. That lets
    // it block, or call back into the fake (calls(), setTabs(), failWith()), without deadlocking.
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        auto found = handlers_.find(call.operation);
        if (found != handlers_.end()) {
            handler = found->second;
        }
    }
    if (handler) {
        handler();
    }
    // Failures are looked up after the handler runs. A handler can therefore set or clear a
    // failure that applies to the very call it is running in.
    std::exception_ptr error;
    {
        std::lock_guard lock(mutex_);
        auto failure = failures_.find(call.operation);
        if (failure != failures_.end()) {
            error = failure->second.error;
            // Only a counted failure is used up; one set without a count stays until
            // clearFailure().
            if (failure->second.remaining && --*failure->second.remaining == 0) {
                failures_.erase(failure);
            }
        }
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

namespace {

// A null bound is passed only by status(), which leaves callEnd empty. The default tab address
// leaves tty, windowId and identity at their defaults for listSessions() and createWindow().
FakeTerminalAutomation::Call callOf(FakeTerminalAutomation::Operation operation, const CallBound* bound,
                                    const TerminalTabAddress& tab = {}) {
    FakeTerminalAutomation::Call call;
    call.operation = operation;
    if (bound)
        call.callEnd = bound->end();
    call.tty = tab.tty;
    call.windowId = tab.windowId;
    call.identity = tab.identity;
    return call;
}

} // namespace

TerminalRuntimeStatus FakeTerminalAutomation::status() {
    enter(callOf(Operation::status, nullptr));
    // The reply is read after enter(), so a handler that calls setStatus() changes what this same
    // call returns.
    std::lock_guard lock(mutex_);
    return status_;
}

std::vector<TerminalTabSnapshot> FakeTerminalAutomation::listSessions(const CallBound& bound) {
    enter(callOf(Operation::listSessions, &bound));
    std::lock_guard lock(mutex_);
    return tabs_;
}

std::vector<FoundTab> FakeTerminalAutomation::findTabs(const CallBound& bound, const std::string& tty,
                                                       std::optional<std::int64_t> captureWindow) {
    // Only lookups tied to a capture are noted. A call without captureWindow goes straight to the
    // default lookup.
    if (captureWindow) {
        std::lock_guard lock(mutex_);
        lookupsBeforeCapture_.push_back(*captureWindow);
    }
    return TerminalAutomating::findTabs(bound, tty, captureWindow);
}

std::vector<std::int64_t> FakeTerminalAutomation::lookupsBeforeCapture() const {
    std::lock_guard lock(mutex_);
    return lookupsBeforeCapture_;
}

TerminalTabSnapshot FakeTerminalAutomation::createWindow(const CallBound& bound) {
    enter(callOf(Operation::createWindow, &bound));
    std::lock_guard lock(mutex_);
    // This runs only when enter() did not throw. A failed createWindow() therefore leaves the
    // listed tabs unchanged, while a successful one makes the new tab appear in the next
    // listSessions().
    tabs_.push_back(createdTab_);
    return createdTab_;
}

void FakeTerminalAutomation::sendCommand(const CallBound& bound, const std::string& command,
                                         const FoundTab& tab, bool allowBusy) {
    // The tab's address is recorded, not the FoundTab itself. Tests compare tty, windowId and
    // identity.
    auto call = callOf(Operation::sendCommand, &bound, tab.address());
    call.command = command;
    call.allowBusy = allowBusy;
    enter(call);
}

void FakeTerminalAutomation::sendKey(const CallBound& bound, TerminalKey key, std::int64_t repeatCount,
                                     const FoundTab& tab, bool allowBusy) {
    auto call = callOf(Operation::sendKey, &bound, tab.address());
    call.key = key;
    call.repeatCount = repeatCount;
    call.allowBusy = allowBusy;
    enter(call);
}

TerminalOutput FakeTerminalAutomation::readOutput(const CallBound& bound, OutputSource source,
                                                  std::int64_t maxCharacters, const FoundTab& tab) {
    auto call = callOf(Operation::readOutput, &bound, tab.address());
    call.source = source;
    call.maxCharacters = maxCharacters;
    enter(call);
    std::lock_guard lock(mutex_);
    return output_;
}

TerminalScreenCapture FakeTerminalAutomation::captureScreen(const CallBound& bound,
                                                            const FoundTab& tab) {
    enter(callOf(Operation::captureScreen, &bound, tab.address()));
    std::lock_guard lock(mutex_);
    return capture_;
}

void FakeTerminalAutomation::focus(const CallBound& bound, const FoundTab& tab) {
    enter(callOf(Operation::focus, &bound, tab.address()));
}

} // namespace corvane
