/*
 * Wraps a tool operation's outcome together with the id of the request that asked for it.
 * `success` sets `ok`, stores the payload and any warnings, and leaves the error empty. `failure`
 * clears `ok`, leaves data and warnings empty, and stores the error.
 */
#pragma once

#include "bridge_models/structured_error.hpp"
#include "bridge_models/uuid.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace corvane {

/// The envelope of every tool operation's outcome, generic over its payload.
template <class Payload> struct ToolResult {
    UUID requestId;
    // Defaults to false, so a default-built result reads as not ok and has neither data nor error.
    bool ok = false;
    std::optional<Payload> data;
    std::vector<StructuredError> warnings;
    std::optional<StructuredError> error;

    ToolResult() = default;
    // This constructor does not check that `ok` agrees with `data` and `error`; `success` and
    // `failure` are the ways that keep them consistent.
    ToolResult(UUID requestId, bool ok, std::optional<Payload> data = std::nullopt,
               std::vector<StructuredError> warnings = {},
               std::optional<StructuredError> error = std::nullopt)
        : requestId(requestId), ok(ok), data(std::move(data)), warnings(std::move(warnings)),
          error(std::move(error)) {}

    /// A successful result carrying `payload`.
    static ToolResult success(UUID requestId, Payload payload, std::vector<StructuredError> warnings = {}) {
        return ToolResult(requestId, true, std::move(payload), std::move(warnings), std::nullopt);
    }
    /// A failed result carrying `failure`.
    static ToolResult failure(UUID requestId, StructuredError failure) {
        return ToolResult(requestId, false, std::nullopt, {}, std::move(failure));
    }

    // Compares all five fields, and the warnings in their order.
    friend bool operator==(const ToolResult&, const ToolResult&) = default;
};

} // namespace corvane
