#pragma once

#include "bridge_models/json_coding_fwd.hpp"
#include "bridge_models/uuid.hpp"

#include <optional>
#include <string>

namespace corvane {

/// Names a session inside errors and request records: the id alone, or the full reference of a
/// registered session (id, title, tty).
struct SessionReference {
    UUID sessionId;
    std::optional<std::string> title;
    std::optional<std::string> tty;

    SessionReference() = default;
    explicit SessionReference(UUID sessionId, std::optional<std::string> title = std::nullopt,
                              std::optional<std::string> tty = std::nullopt)
        : sessionId(sessionId), title(std::move(title)), tty(std::move(tty)) {}

    friend bool operator==(const SessionReference& a, const SessionReference& b);
};

CORVANE_DECLARE_JSON_CODING(SessionReference)

} // namespace corvane
