#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corvane {

/// The four behaviour hints of a tool, always written out, false ones included.
struct ToolAnnotations {
    bool destructiveHint = false;
    bool idempotentHint = false;
    bool openWorldHint = false;
    bool readOnlyHint = false;
};

/// One tool as "tools/list" advertises it.
struct ToolDefinition {
    std::string name;
    std::string title;
    std::string description;
    nlohmann::json inputSchema;
    nlohmann::json outputSchema;
    ToolAnnotations annotations;

    /// The MCP tool object: name, title, description, both schemas and the annotations.
    nlohmann::json toJSON() const;
};

} // namespace corvane
