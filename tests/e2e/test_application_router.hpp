/*
 * Stands in for the application for end-to-end tests. `route` first records every request under
 * the lock. It throws for any tool marked with `dropConnectionOn`. It refuses a session-bound
 * operation unless its arguments name the one known session. Otherwise it answers ok with a fixed
 * payload for that tool. `mutex_` guards both the recorded requests and the dropped tools, so
 * tests may call `requests()` and `dropConnectionOn` while `route` runs on other threads.
 */
#pragma once

#include "bridge_models/call_bound.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/tool_name.hpp"
#include "local_control/local_control_messages.hpp"
#include "local_control/local_control_routing.hpp"
#include "support/json_value.hpp"

#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

/// Stands in for the application behind the socket: answers every request at once with a plausible
/// payload, knows exactly one session, and keeps every request it was sent.
class TestApplicationRouter : public LocalControlRouting {
public:
    // The only session that `namesKnownSession` accepts; the comparison is between parsed UUIDs,
    // not between strings.
    static constexpr const char* knownSessionId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    // Returned unchanged as the `path` of every `captureScreen` answer.
    static constexpr const char* capturePath =
        "/tmp/corvane-test/Corvane/terminal-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.png";

    // The request is recorded before the drop check, so a dropped request still shows up in
    // `requests()`.
    LocalControlResponse route(const LocalControlRequest& request, const CallBound&) override {
        {
            // The lock covers only the shared record and the drop set; building the answer touches
            // no shared state.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (dropped_.contains(request.operation)) {
                throw std::runtime_error("the connection ends without an answer");
            }
        }
        LocalControlResponse response;
        response.requestId = request.requestId;
        // The tool's raw name becomes the operation field of any error or warning below.
        std::string operation(rawValue(request.operation));
        // Only status, listSessions, getActiveSession and createSession go without a session; for
        // example, a sendCommand whose sessionId is missing or differs gets sessionNotFound and no
        // data.
        const bool needsSession =
            request.operation != ToolName::status && request.operation != ToolName::listSessions &&
            request.operation != ToolName::getActiveSession && request.operation != ToolName::createSession;
        if (needsSession && !namesKnownSession(request.arguments)) {
            response.ok = false;
            response.error = StructuredError(ErrorCode::sessionNotFound, "Session not found.", operation,
                                             std::nullopt, false, "Call terminal_list_sessions and retry.");
            return response;
        }
        response.ok = true;
        // The data is the tool's fixed payload converted to JSON, so callers see the same shape
        // the real application would send.
        response.data.emplace(payload(request).toJSON());
        // readOutput answers ok and still carries an outputTruncated warning, matching the
        // `truncated: true` in its payload.
        if (request.operation == ToolName::readOutput) {
            response.warnings.push_back(StructuredError(ErrorCode::outputTruncated, "Output was truncated.",
                                                        operation, std::nullopt, false,
                                                        "Ask for fewer characters."));
        }
        return response;
    }

    // Returns a copy taken under the lock, so callers can inspect it while other threads keep
    // routing.
    std::vector<LocalControlRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    /// Requests for this tool end the connection without an answer.
    void dropConnectionOn(ToolName tool) {
        std::lock_guard lock(mutex_);
        dropped_.insert(tool);
    }

private:
    // A missing or non-string sessionId is refused outright; an unparseable one fails the `id &&`
    // check.
    static bool namesKnownSession(const nlohmann::json& arguments) {
        auto found = arguments.find("sessionId");
        if (found == arguments.end() || !found->is_string()) {
            return false;
        }
        auto id = UUID::parse(found->get<std::string>());
        return id && id == UUID::parse(knownSessionId);
    }

    // One fixed session record, shared by the listSessions, getActiveSession and createSession
    // answers, so every answer describes the same session.
    static JSONValue session() {
        return JSONValue::Object{
            {"sessionId", knownSessionId},
            {"registryGeneration", "11111111-2222-3333-4444-555555555555"},
            {"tty", "/dev/pts/3"},
            {"windowId", 7},
            {"windowIndex", 1},
            {"tabIndex", 1},
            {"title", "bash — 80×24"},
            {"busy", false},
            {"selected", true},
            {"validity", "valid"},
            {"permission", "allowed"},
            {"bridgeCreated", false},
            {"firstSeenAt", 787000000.5},
            {"lastSeenAt", 787000010.25},
        };
    }

    // Each tool gets a constant object; only sendKey reflects its input, echoing the "key"
    // argument or a default JSONValue when it is absent. A ToolName outside the listed cases falls
    // through to an empty object.
    static JSONValue payload(const LocalControlRequest& request) {
        switch (request.operation) {
        case ToolName::status:
            return JSONValue::Object{{"status", JSONValue::Object{
                                                    {"mcpState", "active"},
                                                    {"terminalState", "available"},
                                                    {"automationPermission", "granted"},
                                                    {"connectedClients", JSONValue::Array{}},
                                                    {"windowCount", 1},
                                                    {"sessionCount", 1},
                                                    {"controllableSessionCount", 1},
                                                    {"updatedAt", 787000000.125},
                                                }}};
        case ToolName::listSessions:
            return JSONValue::Object{{"sessions", JSONValue::Array{session()}}};
        case ToolName::getActiveSession:
        case ToolName::createSession:
            return JSONValue::Object{{"session", session()}};
        case ToolName::sendCommand:
            return JSONValue::Object{{"sessionId", knownSessionId},
                                     {"deliveryStatus", "delivered_to_terminal"},
                                     {"deliveredAt", 787000001.5}};
        case ToolName::sendKey:
            return JSONValue::Object{{"sessionId", knownSessionId},
                                     {"key", request.arguments.contains("key")
                                                 ? JSONValue::fromJSON(request.arguments.at("key"))
                                                 : JSONValue()},
                                     {"deliveredAt", 787000002.5}};
        case ToolName::readOutput:
            return JSONValue::Object{{"sessionId", knownSessionId},
                                     {"text", "$ echo hi\nhi\n"},
                                     {"characterCount", 13},
                                     {"truncated", true}};
        case ToolName::captureScreen:
            return JSONValue::Object{
                {"sessionId", knownSessionId}, {"path", capturePath}, {"capturedAt", 787000003.0}};
        case ToolName::focusSession:
            return JSONValue::Object{{"sessionId", knownSessionId}, {"focusedAt", 787000004.5}};
        }
        return JSONValue::Object{};
    }

    // Mutable so the const `requests()` can lock it.
    mutable std::mutex mutex_;
    std::vector<LocalControlRequest> requests_;
    // Tools only ever added, so a tool once dropped stays dropped for this router's lifetime.
    std::set<ToolName> dropped_;
};

} // namespace corvane
