/*
 * Value types for who made a request and for a connected local-control client, each with its own
 * equality and a declared JSON coding.
 */
#pragma once

#include "bridge_models/date.hpp"
#include "bridge_models/json_coding_fwd.hpp"
#include "bridge_models/uuid.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

/// The caller of a request: its name and optional version ("Corvane.app" for the application itself).
struct ClientIdentitySummary {
    std::string name;
    // Optional: a caller that sends no version keeps nullopt here, which is distinct from an empty
    // string.
    std::optional<std::string> version;

    ClientIdentitySummary() = default;
    // Explicit, so a bare string does not turn into a summary by conversion; the version is absent
    // unless given.
    explicit ClientIdentitySummary(std::string name, std::optional<std::string> version = std::nullopt)
        : name(std::move(name)), version(std::move(version)) {}

    friend bool operator==(const ClientIdentitySummary& a, const ClientIdentitySummary& b);
};

/// A connected local-control client as the status may list it.
struct ClientIdentity {
    UUID connectionId;
    std::string name;
    std::optional<std::string> version;
    // Zero by default, as is effectiveUserId; a default-built identity also has both dates at the
    // system clock's epoch.
    std::int32_t processId = 0;
    std::uint32_t effectiveUserId = 0;
    Date connectedAt{};
    Date lastSeenAt{};

    ClientIdentity() = default;
    ClientIdentity(UUID connectionId, std::string name, std::optional<std::string> version,
                   std::int32_t processId, std::uint32_t effectiveUserId, Date connectedAt, Date lastSeenAt)
        : connectionId(connectionId), name(std::move(name)), version(std::move(version)),
          processId(processId), effectiveUserId(effectiveUserId), connectedAt(connectedAt),
          lastSeenAt(lastSeenAt) {}

    // id() gives the connection id, not the process id.
    const UUID& id() const { return connectionId; }

    friend bool operator==(const ClientIdentity& a, const ClientIdentity& b);
};

CORVANE_DECLARE_JSON_CODING(ClientIdentitySummary)

CORVANE_DECLARE_JSON_CODING(ClientIdentity)

} // namespace corvane
